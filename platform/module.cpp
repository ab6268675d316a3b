#include "platform/module.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "platform/failure_text.h"
#include "platform/path_map.h"

namespace platform {
namespace {

// The last failure of the calling thread, as GetLastError keeps it; read by tools for messages.
// A FailureText, so that a library that holds this can still be unloaded.
thread_local FailureText lastError;

void SetError(std::string_view text) {
    lastError.Set(text);
}

}  // namespace

HMODULE LoadLibrary(std::string_view windowsPath) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) {
        SetError("cannot map " + std::string(windowsPath));
        return nullptr;
    }
    // Loaded by its real place, not through the machine root's drive links, so that the name
    // the loader keeps for it (ModulePathOf) stays valid whatever becomes of the root.
    char real[PATH_MAX];
    if (::realpath(host.c_str(), real)) host = real;
    void* handle = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = ::dlerror();
        SetError(e ? e : "cannot load " + host);
    }
    return handle;
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) return nullptr;
    ::dlerror();
    void* symbol = ::dlsym(module, name);
    if (!symbol) SetError(std::string("no entry point ") + name);
    return symbol;
}

bool FreeLibrary(HMODULE module) {
    return module && ::dlclose(module) == 0;
}

std::string LastModuleError() {
    return lastError.Text();
}

RegistrationCall CallRegistrationEntry(std::string_view windowsPath, const char* entryName) {
    RegistrationCall call;
    HMODULE module = LoadLibrary(windowsPath);
    if (!module) return call;
    try {
        using Entry = int32_t (*)();
        void* address = GetProcAddress(module, entryName);
        if (address) {
            call.result = reinterpret_cast<Entry>(address)();
            call.outcome = RegistrationCall::Called;
        } else {
            call.outcome = RegistrationCall::NoEntryPoint;
        }
    } catch (...) {
        // A foreign library's exception must not cross into its caller.
        call.outcome = RegistrationCall::Threw;
    }
    FreeLibrary(module);
    return call;
}

RegistrationCall CallInstallEntry(std::string_view windowsPath, bool install,
                                  const std::u16string& cmdLine) {
    RegistrationCall call;
    HMODULE module = LoadLibrary(windowsPath);
    if (!module) return call;
    try {
        using Entry = int32_t (*)(int32_t, const char16_t*);
        void* address = GetProcAddress(module, "DllInstall");
        if (address) {
            call.result = reinterpret_cast<Entry>(address)(install ? 1 : 0, cmdLine.c_str());
            call.outcome = RegistrationCall::Called;
        } else {
            call.outcome = RegistrationCall::NoEntryPoint;
        }
    } catch (...) {
        call.outcome = RegistrationCall::Threw;
    }
    FreeLibrary(module);
    return call;
}

std::string ModulePathOf(const void* address) {
    Dl_info info;
    if (!::dladdr(address, &info) || !info.dli_fname) return {};
    std::string windows;
    return ToWindowsPath(info.dli_fname, windows) ? windows : std::string();
}

}  // namespace platform
