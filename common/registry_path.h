// Registry paths: one text names a registry value, ROOT\key\path\ValueName.
//
//  - ROOT is HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS, tested in
//    that order as a byte-exact prefix (case matters);
//  - the byte after the root is the separator, skipped unexamined; the path must not end there;
//  - the rest splits at its last backslash (its first byte is never taken as that backslash):
//    key path before, value name after; an empty value name is the key's default value; with
//    no such backslash the key path is empty (the root itself) and the rest is the value name.
//
// All results: 0 success, -1 failure; `error` then holds the cause (platform::
// RegistryErrorMessage names it).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/registry.h"

struct RegistryPath {
    static constexpr int KeyPathSize = 1024;   // up to 1023 characters
    static constexpr int ValueNameSize = 128;  // up to 127 characters

    platform::HKEY root = nullptr;
    char keyPath[KeyPathSize] = {};
    char valueName[ValueNameSize] = {};
    std::vector<uint8_t> valueData;  // filled by QueryValue, replaced by the next one
    platform::DWORD valueType = 0;
    // The registry's result of the last operation: ERROR_SUCCESS after a success, the failing
    // call's result after a failure, ERROR_INVALID_PARAMETER for a path that does not split.
    mutable platform::LONG error = platform::ERROR_SUCCESS;

    // -1 when the path is not a registry path, or its key path or value name does not fit.
    int SplitPath(const char* path);
    // The key path opened for reading / opened or created with every missing parent; the root
    // itself when the key path is empty. Null on failure. Close with platform::RegCloseKey.
    platform::HKEY OpenForReading() const;
    platform::HKEY OpenForWriting() const;

    // valueType and valueData of the value the path names.
    int QueryValue(const char* path);
    int SetValue(const char* path, platform::DWORD type, const void* bytes, platform::DWORD length);
    int WriteText(const char* path, const char* text);  // REG_SZ, the NUL included
    int WriteNumber(const char* path, uint32_t value);  // REG_DWORD
    // The subkey the last component names, else the value of that name; a missing key or
    // value counts as deleted.
    int DeleteKeyOrValue(const char* path);
    // Only the value the path names (the default value for a path ending in a backslash),
    // never a key; a missing key or value counts as deleted.
    int DeleteValue(const char* path);
    // Deletes every value of the subkey the last component names (of the key itself for a
    // path ending in a backslash) and leaves its subkeys; a missing key counts as done.
    int DeleteSubkeyValues(const char* path);
};
