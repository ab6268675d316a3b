/*
 * Checks with isatty whether a user can be asked questions.
 */
#include "platform/console.h"

#include <unistd.h>

namespace platform {

bool IsInteractive() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

}  // namespace platform
