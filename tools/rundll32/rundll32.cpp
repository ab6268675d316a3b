// rundll32: runs an entry point of a library, as "rundll32 MODULE,ENTRY [ARGUMENTS]" does.
//
// The entry has the signature void ENTRY(window, instance, command line, show command): it gets
// no parent window, the loaded module as its instance, the arguments after MODULE,ENTRY as one
// command line (cp1252) and SW_SHOWDEFAULT.
#include <cstdio>
#include <string>

#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/module.h"
#include "platform/path_map.h"

namespace {

const char kUsage[] =
    "usage: rundll32 MODULE,ENTRY [ARGUMENTS...]\n"
    "  Loads MODULE and calls its entry point ENTRY(window, instance, command line, show) with\n"
    "  the ARGUMENTS as the command line, in the machine root PLATFORM_ROOT. MODULE is a\n"
    "  Windows path (C:\\WINDOWS\\SYSTEM32\\x.ax) or a host path; a bare name is looked for in\n"
    "  the system directory, then in the current one (\".dll\" is added when it has no\n"
    "  extension). Exit status 0 when the entry was called, 1 when the module or the entry\n"
    "  cannot be found, 2 for a malformed command line.\n";

constexpr int SW_SHOWDEFAULT = 10;
using RunDllEntry = void (*)(void* window, void* instance, char* commandLine, int showCommand);

bool IsWindowsPath(const std::string& path) {
    return (path.size() >= 2 && path[1] == ':') || (!path.empty() && path[0] == '\\');
}

// The module's Windows path, or empty when it cannot be named.
std::string FindModule(std::string name) {
    if (IsWindowsPath(name)) return name;
    if (name.find('/') != std::string::npos) {
        std::string windows;
        return platform::ToWindowsPath(name, windows) ? windows : std::string();
    }
    size_t folder = name.find_last_of('\\');
    std::string base = folder == std::string::npos ? name : name.substr(folder + 1);
    if (base.find('.') == std::string::npos) name += ".dll";
    if (folder != std::string::npos) return name;  // relative to the current directory
    std::string inSystem = platform::SystemDirectory() + "\\" + name;
    if (platform::PathExists(inSystem)) return inSystem;
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string first = argv[1];
    if (first == "-h" || first == "--help" || first == "/?") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // "MODULE,ENTRY", also written "MODULE, ENTRY" or "MODULE ,ENTRY".
    int next = 2;
    std::string spec = first;
    while (next < argc &&
           (spec.back() == ',' || (spec.find(',') == std::string::npos && argv[next][0] == ',')))
        spec += argv[next++];
    size_t comma = spec.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 == spec.size()) {
        std::fprintf(stderr, "rundll32: %s: expected MODULE,ENTRY\n", spec.c_str());
        return 2;
    }
    std::string moduleName = spec.substr(0, comma), entry = spec.substr(comma + 1);
    std::string commandLine;
    for (int i = next; i < argc; ++i) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argv[i];
    }

    if (platform::EnsureMachineRoot() != 0) {
        std::fprintf(stderr, "rundll32: %s: cannot set up the machine root\n",
                     platform::MachineRoot().c_str());
        return 1;
    }
    std::string windowsPath = FindModule(moduleName);
    if (windowsPath.empty()) {
        std::fprintf(stderr, "rundll32: %s: no Windows name for this file\n", moduleName.c_str());
        return 1;
    }
    platform::HMODULE module = platform::LoadLibrary(windowsPath);
    if (module == nullptr) {
        std::fprintf(stderr, "rundll32: %s: cannot load: %s\n", windowsPath.c_str(),
                     platform::LastModuleError().c_str());
        return 1;
    }
    auto call = reinterpret_cast<RunDllEntry>(platform::GetProcAddress(module, entry.c_str()));
    if (call == nullptr) {
        std::fprintf(stderr, "rundll32: %s: no entry point %s\n", windowsPath.c_str(),
                     entry.c_str());
        platform::FreeLibrary(module);
        return 1;
    }
    call(nullptr, module, commandLine.data(), SW_SHOWDEFAULT);
    platform::FreeLibrary(module);
    return 0;
}
