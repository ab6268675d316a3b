/*
 * Turns the argument list into a CommandLine in one pass from left to right. Switches are compared
 * in lower case, while values and error texts are taken from the arguments as given. The first
 * usage error ends the pass and is returned in the error field, with the fields set so far kept.
 * When several host switches appear, the last one wins.
 */
#include "installer/ui/command_line.h"

namespace {

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

const char* const InstallerUsage =
    "usage: setvane [/U] [/D] [--console | --unattended [--lang ID] [--dir PATH]]\n"
    "\n"
    "Installs what its payload's setup script installs: with dialogs when a display can be\n"
    "opened, else on the terminal.\n"
    "\n"
    "  /U                 uninstall (the uninstaller's mode)\n"
    "  /D                 delete this program's file when the run is over\n"
    "  --console          ask the questions on the terminal\n"
    "  --unattended, /S   ask nothing; the details lines go to standard error\n"
    "  --lang ID          the language to choose when the script offers several\n"
    "  --dir PATH         the directory to answer every directory question with\n"
    "  -h, --help         this text\n"
    "\n"
    "Exit status: 0 success, 1 the installation or uninstallation failed, 2 the\n"
    "initialisation failed, a question was cancelled, or a usage error.\n";

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string arg = lower(arguments[i]);
        bool takesValue = arg == "--lang" || arg == "--dir";
        // Checked before the branches below, so that their arguments[++i] cannot run past the end.
        if (takesValue && i + 1 == arguments.size()) {
            line.error = arguments[i] + " needs a value";
            return line;
        }
        if (arg == "/u") {
            line.uninstall = true;
        } else if (arg == "/d") {
            line.deleteSelf = true;
        } else if (arg == "-h" || arg == "--help" || arg == "/?") {
            line.help = true;
        } else if (arg == "--console") {
            line.host = HostKind::Console;
        } else if (arg == "--unattended" || arg == "/s") {
            line.host = HostKind::Unattended;
        } else if (arg == "--lang") {
            line.language = arguments[++i];
        } else if (arg == "--dir") {
            // The next argument is taken whatever it looks like: "--dir --console" makes
            // "--console" the directory. hasDirectory tells an empty path that was given from no
            // path at all.
            line.directory = arguments[++i];
            line.hasDirectory = true;
        } else {
            line.error = "unknown argument " + arguments[i];
            return line;
        }
    }
    return line;
}
