// regsvr32: calls a component library's registration entry points, as the installer's
// register and unregister built-ins do.
#include <cstdio>
#include <string>

#include "platform/machine.h"
#include "platform/module.h"
#include "platform/path_map.h"

namespace {

const char kUsage[] =
    "usage: regsvr32 [/u] MODULE\n"
    "  Loads MODULE (a host path, or a Windows path such as C:\\WINDOWS\\SYSTEM32\\x.ax) and\n"
    "  calls its DllRegisterServer, or with /u its DllUnregisterServer, in the machine root\n"
    "  PLATFORM_ROOT. Exit status 0 when the entry point returned S_OK, 1 otherwise.\n";

bool IsWindowsPath(const std::string& path) {
    return path.size() >= 2 && path[1] == ':';
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    std::string module;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "/?") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "/u" || arg == "/U" || arg == "-u") {
            unregister = true;
        } else if (module.empty()) {
            module = arg;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (module.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (platform::EnsureMachineRoot() != 0) {
        std::fprintf(stderr, "regsvr32: %s: cannot set up the machine root\n",
                     platform::MachineRoot().c_str());
        return 1;
    }
    std::string windowsPath = module;
    if (!IsWindowsPath(module) && !platform::ToWindowsPath(module, windowsPath)) {
        std::fprintf(stderr, "regsvr32: %s: no Windows name for this file\n", module.c_str());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    platform::RegistrationCall call = platform::CallRegistrationEntry(windowsPath, entry);
    switch (call.outcome) {
        case platform::RegistrationCall::NotLoaded:
            std::fprintf(stderr, "regsvr32: %s: cannot load: %s\n", module.c_str(),
                         platform::LastModuleError().c_str());
            return 1;
        case platform::RegistrationCall::NoEntryPoint:
            std::fprintf(stderr, "regsvr32: %s: no entry point %s\n", module.c_str(), entry);
            return 1;
        case platform::RegistrationCall::Threw:
            std::fprintf(stderr, "regsvr32: %s: %s raised an exception\n", module.c_str(), entry);
            return 1;
        case platform::RegistrationCall::Called:
            break;
    }
    if (call.result != 0) {
        std::fprintf(stderr, "regsvr32: %s: %s failed with 0x%08X\n", module.c_str(), entry,
                     static_cast<unsigned>(call.result));
        return 1;
    }
    std::printf("%s in %s succeeded.\n", entry, windowsPath.c_str());
    return 0;
}
