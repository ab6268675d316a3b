/*
 * Asks the C library whether the stream's descriptor refers to a terminal.
 */
#include "platform/ui/terminal.h"

#include <unistd.h>

namespace platform::ui {

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

}  // namespace platform::ui
