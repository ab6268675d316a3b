// setvane: the installer program. An installer is this program with a payload archive appended;
// the uninstaller that saveundo writes is a copy of it started with /U /D.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "installer/ui/command_line.h"
#include "installer/ui/gui_host.h"
#include "installer/ui/messages.h"
#include "installer/ui/registration.h"
#include "installer/ui/run_flow.h"
#include "installer/ui/setup_controller.h"
#include "installer/ui/text_hosts.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/path_map.h"
#include "platform/shell/shell_execute.h"
#include "platform/ui/dialog.h"
#include "platform/ui/terminal.h"

namespace {

// The box of an installer whose payload does not decode (a truncated or damaged download).
constexpr const char* DamagedPayloadText = "The installer is damaged; nothing was changed.";

bool openAddress(const std::string& address) {
    // ShellExecute's convention: results up to 32 are error codes, larger ones mean success.
    return platform::ShellOpen(address) > 32;
}

// --dir takes a Windows path (C:\...) or a host path.
bool windowsDirectory(const std::string& given, std::string& windows) {
    std::string cp1252;
    if (!platform::Utf8ToCp1252(given, cp1252)) return false;
    // A colon in second place marks a Windows path, so C:\Games is taken as it stands. Anything
    // else, such as /home/me/games, is mapped as a host path from the original UTF-8 text.
    if (cp1252.size() >= 2 && cp1252[1] == ':') {
        windows = cp1252;
        return true;
    }
    return platform::ToWindowsPath(given, windows);
}

// Status 2 covers a run that was stopped or whose init failed, and main also returns it for errors
// before the run starts.
int exitStatus(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Succeeded:
            return 0;
        case RunOutcome::Failed:
            return 1;
        case RunOutcome::Stopped:
        case RunOutcome::InitFailed:
            break;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The details and the result text are a report beside the installation: a reader that
    // goes away (a `| head`, a log reader that stopped) must not kill the run between two steps.
    platform::KeepRunningWithoutReader();
    CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (line.help) {
        std::fputs(InstallerUsage, stdout);
        return 0;
    }
    if (line.version) {
        std::puts("setvane 1.0");
        return 0;
    }
    if (!line.error.empty()) {
        std::fprintf(stderr, "setvane: %s (see setvane --help)\n", line.error.c_str());
        return 2;
    }
    if (platform::EnsureMachineRoot() != 0) {
        std::fprintf(stderr, "setvane: %s: cannot lay out the machine root\n",
                     platform::MachineRoot().c_str());
        return 2;
    }
    std::string program = platform::RunningProgramPath();
    if (program.empty()) {
        std::fprintf(stderr, "setvane: no drive of the machine root holds this program\n");
        return 2;
    }

    std::unique_ptr<DialogHost> host;
    if (line.host == HostKind::Unattended) {
        auto unattended = std::make_unique<UnattendedHost>(stdout, stderr);
        unattended->setLanguage(line.language);
        if (line.hasDirectory) {
            std::string directory;
            if (!windowsDirectory(line.directory, directory)) {
                std::fprintf(stderr, "setvane: %s: no Windows name for this directory\n",
                             line.directory.c_str());
                return 2;
            }
            unattended->setDirectory(directory);
        }
        host = std::move(unattended);
    } else if (line.host == HostKind::Automatic && platform::ui::OpenDisplay()) {
        host = std::make_unique<GuiHost>();
    } else {
        host = std::make_unique<ConsoleHost>(stdin, stdout, platform::ui::IsTerminal(stdout));
    }

    RunOptions options;
    options.uninstallMode = line.uninstall;
    options.registrationAddress = RegistrationAddress();
    options.openAddress = &openAddress;
    RunOutcome outcome;
    {
        SetupController controller(program.c_str());
        // Every member is decoded and checked before init runs: a damaged installer is
        // refused before it changes anything, not half way through its install. (Without a
        // script there is nothing to run: the flow reports that its init failed.)
        std::string damaged;
        if (controller.hasScript() && controller.payload().verify(damaged) != 0) {
            host->showInitFailure(damaged.empty()
                                      ? std::string(DamagedPayloadText)
                                      : std::string(DamagedPayloadText) + " (" + damaged + ")",
                                  InitFailedCaption);
            outcome = RunOutcome::InitFailed;
        } else {
            outcome = RunSetup(controller, *host, options);
        }
    }
    host.reset();
    // A running program may unlink its own file: the process keeps its image until it ends.
    // An uninstallation that did not go through keeps its uninstall entry, and the entry
    // names this file: the file stays, so that the entry can be run again. A failed
    // initialisation ends the program before the run, and so before the self-deletion: a
    // damaged installer that says nothing was changed keeps its file too.
    bool keepForEntry = line.uninstall && outcome != RunOutcome::Succeeded;
    if (line.deleteSelf && !keepForEntry && outcome != RunOutcome::InitFailed)
        platform::DeleteFile(program);
    return exitStatus(outcome);
}
