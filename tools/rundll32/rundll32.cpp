// rundll32: runs an entry point of a library, as the Windows program of that name does:
//   rundll32 MODULE,ENTRY [ARGUMENTS...]
// MODULE is found in the system directory, then the current one, unless it is a path itself.
// The entry is called as ENTRY(parent window, module instance, command line, show state) with
// no parent, the loaded module, the ARGUMENTS joined by blanks (cp1252) and the normal show
// state; it runs on this thread, so a settings sheet it opens is modal to nothing.
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/module.h"
#include "platform/path_map.h"

namespace {

const char kUsage[] =
    "usage: rundll32 MODULE,ENTRY [ARGUMENTS...]\n"
    "  Loads MODULE (a name found in the system directory or the current one, a Windows path\n"
    "  or a host path) and calls ENTRY(parent, instance, command line, show) with the\n"
    "  ARGUMENTS as its command line. What the entry returns is not looked at (an entry of\n"
    "  this kind has no result on Windows; the filter's Configure returns the sheet's).\n"
    "  Exit status 0 when the entry was called, 1 when the module or entry cannot be found,\n"
    "  2 for bad arguments.\n";

// The entry's form in this toolkit's modules: Windows passes HWND, HINSTANCE, LPSTR, int.
using RunEntry = int (*)(void* parentWindow, void* instance, char* commandLine, int showCommand);
constexpr int ShowNormal = 1;  // SW_SHOWNORMAL

bool hasDirectory(const std::string& name) {
    return name.find_first_of("\\/:") != std::string::npos;
}

// The module's Windows path: a bare name in the system directory first, then the current one.
bool findModule(const std::string& given, std::string& windowsPath) {
    std::string name;
    if (!platform::Utf8ToCp1252(given, name)) return false;
    if (hasDirectory(name)) {
        if (name.size() >= 2 && name[1] == ':') {
            windowsPath = name;
            return true;
        }
        return platform::ToWindowsPath(given, windowsPath);
    }
    for (const std::string& directory :
         {platform::SystemDirectory(), platform::CurrentDirectory()}) {
        std::string candidate = directory;
        if (candidate.empty() || candidate.back() != '\\') candidate += '\\';
        candidate += name;
        if (platform::PathExists(candidate) && !platform::IsDirectory(candidate)) {
            windowsPath = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

static int run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string first = argv[1];
    if (first == "-h" || first == "--help" || first == "/?") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    size_t comma = first.rfind(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == first.size()) {
        std::fprintf(stderr, "rundll32: %s: not MODULE,ENTRY (see rundll32 --help)\n",
                     first.c_str());
        return 2;
    }
    std::string moduleName = first.substr(0, comma), entryName = first.substr(comma + 1);
    if (platform::EnsureMachineRoot() != 0) {
        std::fprintf(stderr, "rundll32: %s: cannot lay out the machine root\n",
                     platform::MachineRoot().c_str());
        return 1;
    }
    std::string modulePath;
    if (!findModule(moduleName, modulePath)) {
        std::fprintf(stderr, "rundll32: %s: no such module in the system or current directory\n",
                     moduleName.c_str());
        return 1;
    }
    std::string commandLine;
    for (int i = 2; i < argc; ++i) {
        std::string argument;
        if (!platform::Utf8ToCp1252(argv[i], argument)) argument = argv[i];
        if (i > 2) commandLine += ' ';
        commandLine += argument;
    }

    platform::HMODULE module = platform::LoadLibrary(modulePath);
    if (!module) {
        std::fprintf(stderr, "rundll32: %s: cannot load: %s\n", moduleName.c_str(),
                     platform::LastModuleError().c_str());
        return 1;
    }
    auto entry = reinterpret_cast<RunEntry>(platform::GetProcAddress(module, entryName.c_str()));
    if (!entry) {
        std::fprintf(stderr, "rundll32: %s: no entry point %s\n", moduleName.c_str(),
                     entryName.c_str());
        platform::FreeLibrary(module);
        return 1;
    }
    entry(nullptr, module, commandLine.data(), ShowNormal);
    platform::FreeLibrary(module);
    return 0;
}

// Output that did not reach standard output turns a success into a failure.
int main(int argc, char** argv) {
    return platform::FinishOutput("rundll32", run(argc, argv));
}
