// setvane-run: runs setup-script functions from a payload without dialogs, printing every
// details line as the engine reports it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "installer/script/installer_engine.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/path_map.h"

namespace {

// The text promises the exit statuses that fail() and usageError() return, so a change to either
// must be matched here.
const char* const Usage =
    "usage: setvane-run [--root DIR] [--set NAME=VALUE]... [--program PATH] PAYLOAD FUNCTION...\n"
    "\n"
    "Builds the setup engine on PAYLOAD (an installer, or a file holding only an archive),\n"
    "calls each FUNCTION in order and assigns each NAME=VALUE as a global text variable.\n"
    "Every details line is printed as it is reported; a percent() call prints a line\n"
    "\"progress N%\".\n"
    "\n"
    "  --root DIR       the machine root to work on (default: PLATFORM_ROOT or the user's one)\n"
    "  --set NAME=VALUE a global assigned after init (or before the first function when\n"
    "                   init is not called), as the front end assigns windir and sysdir\n"
    "                   (for example --set 'windir=C:\\WINDOWS')\n"
    "  --program PATH   the file whose image an uninstaller written by saveundo copies\n"
    "                   (default: PAYLOAD itself)\n"
    "  -h, --help       this text\n"
    "\n"
    "Exit status: 0 when every call succeeded, 1 when one failed (its name is printed),\n"
    "2 for a usage error.\n";

// The console is a host edge: the engine's texts are cp1252 there, UTF-8 here.
class ConsoleEngine : public InstallerEngine {
  public:
    using InstallerEngine::InstallerEngine;

    // An empty text is the signal that progress moved, not a blank details line, and the number is
    // then read from the engine. With progress at 40, an empty report prints "progress 40%".
    void report(const char* text) override {
        if (*text)
            std::printf("%s\n", platform::Cp1252ToUtf8(text).c_str());
        else
            std::printf("progress %d%%\n", progressPercent());
        // When stdout is a pipe or a file it is normally buffered in blocks. Without the flush,
        // lines would show up late and out of step with the unbuffered messages on stderr.
        std::fflush(stdout);
    }
};

// Returns the status for a failed run, so a caller can report and leave main in one statement.
int fail(const std::string& subject, const std::string& cause) {
    std::fprintf(stderr, "setvane-run: %s: %s\n", subject.c_str(), cause.c_str());
    return 1;
}

// Returns 2, which keeps a malformed command line apart from a run that failed.
int usageError(const char* message) {
    std::fprintf(stderr, "setvane-run: %s (see setvane-run --help)\n", message);
    return 2;
}

// A host path given on the command line as the Windows path the engine works with.
bool windowsPathOf(const std::string& hostPath, std::string& windowsPath) {
    return platform::ToWindowsPath(hostPath, windowsPath);
}

}  // namespace

static int run(int argc, char** argv) {
    std::string root, program;
    std::vector<std::string> assignments, positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("setvane-run 1.0");
            return 0;
        }
        bool takesValue = arg == "--root" || arg == "--set" || arg == "--program";
        if (takesValue && i + 1 == argc) return usageError((arg + " needs a value").c_str());
        if (arg == "--root")
            root = argv[++i];
        else if (arg == "--set")
            assignments.push_back(argv[++i]);
        else if (arg == "--program")
            program = argv[++i];
        else if (arg.size() > 1 && arg[0] == '-' && positional.empty())
            return usageError(("unknown option " + arg).c_str());
        else
            positional.push_back(arg);
    }
    if (positional.size() < 2) return usageError("a payload and at least one function are needed");
    // Checked before anything runs: a bad assignment found after init would stop the run with
    // init's work done.
    std::vector<std::pair<std::string, std::string>> globals;
    for (const std::string& assignment : assignments) {
        size_t equals = assignment.find('=');
        std::string name = assignment.substr(0, equals), value;
        if (equals == std::string::npos || !IsVariableName(name))
            return usageError(("--set needs NAME=VALUE with a script name: " + assignment).c_str());
        if (!platform::Utf8ToCp1252(assignment.substr(equals + 1), value))
            return usageError(
                ("--set " + name + ": the value has a character outside the ANSI code page")
                    .c_str());
        globals.emplace_back(name, value);
    }

    if (!root.empty()) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(root, error);
        platform::SetMachineRoot(error ? root : absolute.string());
    }
    if (platform::EnsureMachineRoot() != 0)
        return fail(platform::MachineRoot(), "cannot lay out the machine root");

    const std::string& payloadHost = positional[0];
    std::string payloadPath;
    if (!windowsPathOf(payloadHost, payloadPath))
        return fail(payloadHost, "no drive of the machine root holds this file");
    if (!platform::PathExists(payloadPath) || platform::IsDirectory(payloadPath))
        return fail(payloadHost, "no such file");

    ConsoleEngine engine(payloadPath.c_str());
    // Every member is checked before any function runs: a damaged installer changes nothing.
    std::string damaged;
    if (engine.payload().verify(damaged) != 0) {
        if (damaged.empty()) return fail(payloadHost, "damaged installer: the payload's directory");
        return fail(payloadHost,
                    "damaged installer: member " + damaged + " does not match its CRC or size");
    }
    if (!engine.hasScript()) return fail(payloadHost, "the payload holds no readable setup.nfo");

    if (!program.empty()) {
        std::string programPath;
        if (!windowsPathOf(program, programPath))
            return fail(program, "no drive of the machine root holds this file");
        engine.setProgramImage(programPath);
    }

    // The assignments are made after init, as the front end assigns windir and sysdir: init
    // itself never sees them. Without an init call they come before the first function.
    auto assign = [&]() -> int {
        for (const auto& [name, value] : globals) {
            std::string statement = name + "=\"" + quoteText(value) + "\"";
            if (engine.executeLine(statement.c_str()) != 0)
                return fail(name, "the value cannot be assigned (too long, or a line break in it)");
        }
        return 0;
    };
    bool assigned = false;
    for (size_t i = 1; i < positional.size(); ++i) {
        bool isInit = positional[i] == "init";
        if (!assigned && !isInit) {
            if (int rc = assign()) return rc;
            assigned = true;
        }
        if (engine.callFunction(positional[i].c_str()) != 0) {
            std::fprintf(stderr, "setvane-run: %s: function %s failed\n", payloadHost.c_str(),
                         positional[i].c_str());
            const ScriptInterpreter::Failure& failure = engine.lastFailure();
            if (!failure.function.empty())
                std::fprintf(stderr, "setvane-run: line %d, in function %s: %s\n", failure.line,
                             failure.function.c_str(),
                             platform::Cp1252ToUtf8(failure.statement).c_str());
            return 1;
        }
        if (!assigned && isInit) {
            if (int rc = assign()) return rc;
            assigned = true;
        }
    }
    if (!assigned) return assign();
    return 0;
}

// Output that did not reach standard output turns a success into a failure.
int main(int argc, char** argv) {
    return platform::FinishOutput("setvane-run", run(argc, argv));
}
