#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

namespace platform {

bool IsInteractive() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

namespace {
void ignoreSignal(int) {}
}  // namespace

void KeepRunningWithoutReader() {
    // A handler rather than SIG_IGN: an ignored SIGPIPE would be inherited through exec, a
    // handler is reset to the default there.
    struct sigaction action {};
    action.sa_handler = &ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace platform
