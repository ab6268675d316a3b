// regsvr32: calls a component library's registration entry points, as the installer's
// register and unregister built-ins do.
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/module.h"
#include "platform/path_map.h"

namespace {

// Parses switches and one MODULE, turns the module name into a Windows path in cp1252, then calls
// the module's registration entry point, DllInstall, or both. run does the parsing and fixes the
// order of the calls, and Report turns each call's outcome into a message and a true or false that
// decides whether the next call is made. Messages name the module as the user typed it, while the
// calls themselves take the converted path. The machine root must be set up before any path is
// converted or any module is called.
const char kVersion[] = "regsvr32 2.0\n";

const char kUsage[] =
    "usage: regsvr32 [/u] [/s] [/n] [/i[:CMDLINE]] MODULE\n"
    "  Loads MODULE (a host path, or a Windows path such as C:\\WINDOWS\\SYSTEM32\\x.ax) in the\n"
    "  machine root PLATFORM_ROOT and calls its DllRegisterServer, or with /u its\n"
    "  DllUnregisterServer.\n"
    "  /i[:CMDLINE]  also call DllInstall(TRUE, CMDLINE) after registering (with /u:\n"
    "                DllInstall(FALSE, CMDLINE) before unregistering)\n"
    "  /n            do not call DllRegisterServer or DllUnregisterServer (only with /i)\n"
    "  /s            silent: no line on success, only the errors\n"
    "Exit status: 0 when every entry point called returned S_OK, 1 otherwise, 2 for bad\n"
    "arguments.\n";

// Only the second character is tested, so a host file named a:b counts as a Windows path unless it
// is given as ./a:b.
bool IsWindowsPath(const std::string& path) {
    return path.size() >= 2 && path[1] == ':';
}

// A switch in either spelling (/u, -u), letters in any case.
bool IsSwitch(const std::string& arg, char letter) {
    return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') &&
           (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

// UTF-8 to UTF-16 (the command line DllInstall takes); invalid bytes become U+FFFD.
std::u16string ToUtf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
        char32_t c = extra == 0   ? lead
                     : extra == 1 ? lead & 0x1F
                     : extra == 2 ? lead & 0x0F
                                  : lead & 0x07;
        // Continuation bytes (80 to BF) and F8 upwards also get extra = 3 above, so they have to
        // be ruled out as leads here.
        bool valid = lead < 0x80 || (lead >= 0xC0 && lead < 0xF8);
        for (size_t k = 1; valid && k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // Four-byte forms can exceed Unicode's range: F4 90 80 80 decodes to 0x110000.
        if (!valid || c > 0x10FFFF) {
            out += u'\xFFFD';
            // Only the lead is skipped, so the bytes after it are tried again as leads: E2 41
            // gives U+FFFD and then "A".
            ++i;
            continue;
        }
        i += extra + 1;
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into D83D
        // and DE00.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

int UsageError(const std::string& what) {
    std::fprintf(stderr, "regsvr32: %s (see regsvr32 --help)\n", what.c_str());
    return 2;
}

// Reports one call; true when it returned S_OK.
bool Report(const platform::RegistrationCall& call, const std::string& module,
            const std::string& windowsPath, const char* entry, bool silent) {
    switch (call.outcome) {
        case platform::RegistrationCall::NotLoaded:
            std::fprintf(stderr, "regsvr32: %s: cannot load: %s\n", module.c_str(),
                         platform::LastModuleError().c_str());
            return false;
        case platform::RegistrationCall::NoEntryPoint:
            std::fprintf(stderr, "regsvr32: %s: no entry point %s\n", module.c_str(), entry);
            return false;
        case platform::RegistrationCall::Threw:
            std::fprintf(stderr, "regsvr32: %s: %s raised an exception\n", module.c_str(), entry);
            return false;
        case platform::RegistrationCall::Called:
            break;
    }
    // Any nonzero result counts as failure, including success codes such as S_FALSE (1).
    if (call.result != 0) {
        std::fprintf(stderr, "regsvr32: %s: %s failed with 0x%08X\n", module.c_str(), entry,
                     static_cast<unsigned>(call.result));
        return false;
    }
    if (!silent)
        std::printf("%s in %s succeeded.\n", entry, platform::Cp1252ToUtf8(windowsPath).c_str());
    return true;
}

}  // namespace

// All arguments are read before anything is called, so switches may stand before or after MODULE.
static int run(int argc, char** argv) {
    bool unregister = false, silent = false, noRegister = false, install = false;
    std::string module, cmdLine;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "/?") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs(kVersion, stdout);
            return 0;
        }
        // The exact length keeps a host path such as /usr/lib/x.ax from being read as /u.
        if (arg.size() == 2 && IsSwitch(arg, 'u')) {
            unregister = true;
        } else if (arg.size() == 2 && IsSwitch(arg, 's')) {
            silent = true;
        } else if (arg.size() == 2 && IsSwitch(arg, 'n')) {
            noRegister = true;
        } else if (IsSwitch(arg, 'i') && (arg.size() == 2 || arg[2] == ':')) {
            install = true;
            // The text after the colon is taken whole, so /i:quiet gives "quiet"; /i and /i: both
            // give an empty command line. A repeated /i replaces the earlier text.
            cmdLine = arg.size() > 2 ? arg.substr(3) : "";
        } else if (arg[0] == '-' || (arg.size() == 2 && arg[0] == '/')) {
            // A host path that begins with "-" is given as ./-name.
            return UsageError(arg + ": unknown switch");
        } else if (module.empty()) {
            module = arg;
        } else {
            return UsageError(arg + ": one MODULE only (" + module + " is given)");
        }
    }
    // An empty argument ends up here too, because it leaves module empty.
    if (module.empty()) return UsageError("no MODULE given");
    // Without this check both steps below would be skipped as successes, and the exit status would
    // be 0 with nothing called.
    if (noRegister && !install) return UsageError("/n needs /i");
    if (platform::EnsureMachineRoot() != 0) {
        std::fprintf(stderr, "regsvr32: %s: cannot set up the machine root\n",
                     platform::MachineRoot().c_str());
        return 1;
    }
    // The command line is UTF-8; a Windows path is made of code-page bytes.
    std::string windowsPath;
    // Both conversions are negated, so either branch is true when no Windows path could be made.
    if (IsWindowsPath(module) ? !platform::Utf8ToCp1252(module, windowsPath)
                              : !platform::ToWindowsPath(module, windowsPath)) {
        std::fprintf(stderr, "regsvr32: %s: no Windows name for this file\n", module.c_str());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // The two steps are lambdas so that && decides whether and when each one runs. A step that was
    // not asked for returns true, which lets the other go ahead.
    auto registration = [&] {
        return noRegister || Report(platform::CallRegistrationEntry(windowsPath, entry), module,
                                    windowsPath, entry, silent);
    };
    auto installation = [&] {
        return !install ||
               Report(platform::CallInstallEntry(windowsPath, !unregister, ToUtf16(cmdLine)),
                      module, windowsPath, "DllInstall", silent);
    };
    // Installing follows registering; uninstalling comes before unregistering. A failing first
    // call skips the second, as the component is then in no state to take it.
    bool ok = unregister ? installation() && registration() : registration() && installation();
    return ok ? 0 : 1;
}

// Output that did not reach standard output turns a success into a failure.
int main(int argc, char** argv) {
    return platform::FinishOutput("regsvr32", run(argc, argv));
}
