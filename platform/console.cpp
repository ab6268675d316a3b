#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

int FinishOutput(const char* program, int status) {
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    if (status != 0 || (flushed && !std::ferror(stdout))) return status;
    int cause = flushed ? 0 : errno;
    std::fprintf(stderr, "%s: standard output: cannot write%s%s\n", program, cause ? ": " : "",
                 cause ? std::strerror(cause) : "");
    return 1;
}

}  // namespace platform
