/*
 * Converts Windows paths, addresses and command lines to host text and runs them as child
 * processes. Both entry points build an argument list for spawnAndWait, which blocks until the
 * child ends, then translate its status into their own result codes. ShellOpen has xdg-open looked
 * up on PATH, while RunCommandLine starts the mapped program path directly.
 */
#include "platform/shell/shell_execute.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include "platform/codepage.h"
#include "platform/path_map.h"

extern char** environ;

namespace platform {
namespace {

// Starts `arguments` (host texts; the first is looked up on PATH when `searchPath`) and waits.
// The exit status, 127 when exec failed in the child, or -1 when no child was made.
int spawnAndWait(const std::vector<std::string>& arguments, bool searchPath) {
    std::vector<char*> argv;
    // The pointers borrow the strings' storage, so `arguments` must stay unchanged until the spawn
    // call returns. It must also hold at least one entry, since argv[0] names the program.
    for (const std::string& arg : arguments) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    int rc = searchPath ? ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ)
                        : ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait while the child still runs; without the retry its status
    // would be lost.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // Death by signal maps above 128, so signal 9 gives 137 and cannot be mistaken for the -1 of a
    // failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool hasScheme(std::string_view text) {
    size_t colon = text.find(':');
    // "C:\..." is a drive, not a scheme: a scheme has at least two letters.
    if (colon == std::string_view::npos || colon < 2) return false;
    // Every character before the first colon must fit, so "docs\a:b" fails at its backslash and is
    // handled as a path.
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int ShellOpen(std::string_view documentOrAddress) {
    std::string target;
    if (hasScheme(documentOrAddress)) {
        target = Cp1252ToUtf8(documentOrAddress);
    } else if (!ToHostPath(documentOrAddress, target)) {
        return 2;  // ERROR_FILE_NOT_FOUND
    }
    int status = spawnAndWait({"xdg-open", target}, true);
    if (status < 0 || status == 127) return 31;  // SE_ERR_NOASSOC: nothing to open it with
    return status == 0 ? 42 : 2;
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> arguments;
    size_t i = 0, n = commandLine.size();
    while (true) {
        while (i < n && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
        if (i == n) break;
        std::string arg;
        bool quoted = false;
        for (; i < n; ++i) {
            char c = commandLine[i];
            if (c == '"') {
                // The doubled quote is tested before the toggle: "a""b" gives a"b, while a bare ""
                // opens and closes, leaving an empty argument that is still pushed.
                if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else {
                arg += c;
            }
        }
        arguments.push_back(std::move(arg));
    }
    return arguments;
}

int RunCommandLine(std::string_view commandLine) {
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    if (arguments.empty()) return -1;
    std::string program;
    if (!ToHostPath(arguments[0], program) || ::access(program.c_str(), X_OK) != 0) return -1;
    arguments[0] = program;
    // Starts at 1 because ToHostPath has already put the program in host form.
    for (size_t i = 1; i < arguments.size(); ++i) arguments[i] = Cp1252ToUtf8(arguments[i]);
    int status = spawnAndWait(arguments, false);
    return status == 127 ? -1 : status;
}

}  // namespace platform
