// A component library for the regsvr32 test: each entry point appends its call to the value
// HKEY_CURRENT_USER\Software\InstallTest\Calls, and DllInstall fails for the command line
// "fail".
#include <cstdint>
#include <string>

#include "common/registry_path.h"

namespace {

const char kLog[] = "HKEY_CURRENT_USER\\Software\\InstallTest\\Calls";

int32_t Log(const std::string& call) {
    RegistryPath path;
    std::string calls;
    if (path.QueryValue(kLog) == 0 && !path.valueData.empty())
        calls.assign(path.valueData.begin(), path.valueData.end() - 1);
    calls += call + ";";
    return path.WriteText(kLog, calls.c_str()) == 0 ? 0 : static_cast<int32_t>(0x80004005);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
    return Log("register");
}

extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer() {
    return Log("unregister");
}

extern "C" __attribute__((visibility("default"))) int32_t DllInstall(int32_t install,
                                                                     const char16_t* cmdLine) {
    std::string text;
    for (; cmdLine && *cmdLine; ++cmdLine)
        text += *cmdLine < 0x80 ? static_cast<char>(*cmdLine) : '?';
    if (text == "fail") return static_cast<int32_t>(0x80070057);
    return Log(std::string(install ? "install(" : "uninstall(") + text + ")");
}
