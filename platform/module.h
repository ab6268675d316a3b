// Loading libraries by Windows path (LoadLibraryA, GetProcAddress, FreeLibrary). A library finds
// its own dependencies beside itself through its $ORIGIN run path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using HMODULE = void*;

// dlopen of the mapped host path, resolving every symbol at once. Null on failure.
HMODULE LoadLibrary(std::string_view windowsPath);
// The entry point of that name, or null.
void* GetProcAddress(HMODULE module, const char* name);
// true when the module was unloaded (or rather its reference dropped).
bool FreeLibrary(HMODULE module);
// The text of the last LoadLibrary/GetProcAddress failure (for tools' error messages).
std::string LastModuleError();

// Calls a component library's self-registration entry (DllRegisterServer or
// DllUnregisterServer, taking nothing and returning an HRESULT): loads the library by path,
// looks the entry up, calls it and unloads the library again on every path. An exception that
// leaves the library's code is caught here, so it never reaches the caller.
struct RegistrationCall {
    enum Outcome { Called, NotLoaded, NoEntryPoint, Threw } outcome = NotLoaded;
    int32_t result = 0;  // the entry's HRESULT when outcome is Called
    bool succeeded() const { return outcome == Called && result == 0; }  // S_FALSE fails too
};
RegistrationCall CallRegistrationEntry(std::string_view windowsPath, const char* entryName);

// Calls a library's DllInstall(install, cmdLine) as CallRegistrationEntry calls the others.
// Its signature is the Windows one: HRESULT DllInstall(BOOL, const WCHAR*), the command line a
// NUL-terminated UTF-16 text.
RegistrationCall CallInstallEntry(std::string_view windowsPath, bool install,
                                  const std::u16string& cmdLine);

// The Windows path of the module that holds `address` (a function or object of that module);
// empty when it cannot be told. A component's DllRegisterServer uses it to record its own path.
std::string ModulePathOf(const void* address);

}  // namespace platform
