// setvane-apps: the machine's installed programs, as a control panel shows them. Lists the
// uninstall entries (their DisplayName and UninstallString) and starts the uninstall command of
// one of them.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/shell/shell_execute.h"

namespace {

// Reads every uninstall entry of the machine's registry into memory, then either prints them or
// runs the command of the first one that matches NAME. Registry text stays in cp1252 inside the
// program: NAME and the extra arguments are converted to it on the way in, and utf8 converts
// entries back for printing. The registry is read only after the arguments have been checked and
// the machine root is set up.
const char kUsage[] =
    "usage: setvane-apps list | uninstall NAME [ARG...]\n"
    "  list            print every uninstall entry of the machine: key, display name, command\n"
    "  uninstall NAME  run the uninstall command of the entry whose key or display name is NAME\n"
    "                  (ignoring case), with ARG... appended (such as --unattended), and wait\n"
    "Exit status: 0 success, 1 no such entry or the command failed (its status is printed),\n"
    "2 usage.\n";

// Relative to HKEY_LOCAL_MACHINE; each subkey is one installed program.
constexpr const char* UninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The strings are cp1252. An empty displayName or uninstallString means that the value is empty,
// missing, unreadable or not text.
struct Entry {
    std::string key, displayName, uninstallString;
};

// Asks for type and size first, then for the data. Failures and non-text types give an empty
// string, and a REG_EXPAND_SZ value is returned with its %NAME% references unexpanded.
std::string textValue(platform::HKEY key, const char* name) {
    platform::DWORD type = 0, size = 0;
    if (platform::RegQueryValueExA(key, name, &type, nullptr, &size) != 0) return {};
    if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) return {};
    // The extra byte leaves room for a terminator, as registry text may be stored without one:
    // "abc" stored as 3 bytes gets 4, with data[3] set to 0 below.
    std::vector<platform::BYTE> data(size + 1);
    if (platform::RegQueryValueExA(key, name, &type, data.data(), &size) != 0) return {};
    data[size] = 0;
    return reinterpret_cast<const char*>(data.data());  // up to the stored NUL
}

// If the uninstall key cannot be opened the result is empty, so list then prints nothing and still
// succeeds.
std::vector<Entry> readEntries() {
    std::vector<Entry> entries;
    platform::HKEY root;
    if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, UninstallKey, 0, platform::KEY_READ,
                                &root) != 0)
        return entries;
    std::string name;
    for (platform::DWORD i = 0; platform::RegEnumKeyExA(root, i, name) == 0; ++i) {
        platform::HKEY key;
        // A subkey that cannot be opened is left out, and the enumeration goes on with the next
        // index.
        if (platform::RegOpenKeyExA(root, name.c_str(), 0, platform::KEY_READ, &key) != 0) continue;
        entries.push_back({name, textValue(key, "DisplayName"), textValue(key, "UninstallString")});
        platform::RegCloseKey(key);
    }
    platform::RegCloseKey(root);
    return entries;
}

std::string utf8(const std::string& text) {
    return platform::Cp1252ToUtf8(text);
}

}  // namespace

static int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::puts("setvane-apps 1.0");
        return 0;
    }
    // The command must match exactly and so must the argument count; what fails here is sorted
    // into a message below.
    bool list = args.size() == 1 && args[0] == "list";
    bool uninstall = args.size() >= 2 && args[0] == "uninstall";
    if (!list && !uninstall) {
        // The empty case has to come first, since the other tests read args[0]. "uninstall" gets
        // this far only without a NAME, and "list" only with something after it.
        const std::string what = args.empty()                      ? "no command given"
                                 : args[0] == "uninstall"          ? "uninstall needs a NAME"
                                 : args[0] == "list"               ? "list takes no arguments"
                                 : args[0].compare(0, 1, "-") == 0 ? "unknown option " + args[0]
                                                                   : "unknown command " + args[0];
        std::fprintf(stderr, "setvane-apps: %s (see setvane-apps --help)\n", what.c_str());
        return 2;
    }
    if (platform::EnsureMachineRoot() != 0) {
        std::fprintf(stderr, "setvane-apps: %s: cannot lay out the machine root\n",
                     platform::MachineRoot().c_str());
        return 1;
    }
    std::vector<Entry> entries = readEntries();
    if (list) {
        // The tabs are printed even around empty values, so a line keeps its three fields.
        for (const Entry& entry : entries)
            std::printf("%s\t%s\t%s\n", utf8(entry.key).c_str(), utf8(entry.displayName).c_str(),
                        utf8(entry.uninstallString).c_str());
        return 0;
    }
    std::string wanted;
    // Text that cannot be converted is compared as typed.
    if (!platform::Utf8ToCp1252(args[1], wanted)) wanted = args[1];
    // Entries are tried in registry order and the first match decides: each path after it returns,
    // so a second entry with the same display name is not reached.
    for (const Entry& entry : entries) {
        if (!platform::EqualsIgnoreCase(entry.key, wanted) &&
            !platform::EqualsIgnoreCase(entry.displayName, wanted))
            continue;
        if (entry.uninstallString.empty()) {
            std::fprintf(stderr, "setvane-apps: %s: the entry has no UninstallString\n",
                         args[1].c_str());
            return 1;
        }
        // Works on a copy, because the message for a failed start prints the command as the
        // registry has it.
        std::string command = entry.uninstallString;
        for (size_t i = 2; i < args.size(); ++i) {
            std::string arg;
            if (!platform::Utf8ToCp1252(args[i], arg)) arg = args[i];
            // Quotes keep an argument with blanks in one piece: --unattended is appended as
            // "--unattended" after a space.
            command += " \"" + arg + "\"";
        }
        int status = platform::RunCommandLine(command);
        // A negative status means that the command did not start; other values are the command's
        // own status.
        if (status < 0) {
            std::fprintf(stderr, "setvane-apps: %s: cannot start %s\n", args[1].c_str(),
                         utf8(entry.uninstallString).c_str());
            return 1;
        }
        // The command's status appears only in the message; the exit status is 1 whatever its
        // value, which keeps 2 for usage errors.
        if (status != 0) {
            std::fprintf(stderr, "setvane-apps: %s: the uninstall command ended with status %d\n",
                         args[1].c_str(), status);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "setvane-apps: %s: no such uninstall entry\n", args[1].c_str());
    return 1;
}

// Output that did not reach standard output turns a success into a failure.
int main(int argc, char** argv) {
    return platform::FinishOutput("setvane-apps", run(argc, argv));
}
