#include "common/registry_path.h"

#include <cstring>
#include <string>

using namespace platform;

namespace {

struct RootPrefix {
    const char* name;
    HKEY key;
};

}  // namespace

int RegistryPath::SplitPath(const char* path) {
    // Failure is assumed, so the early returns need not set the cause; only a complete split
    // resets it.
    error = ERROR_INVALID_PARAMETER;
    if (!path) return -1;
    // Tested in this order, byte for byte.
    const RootPrefix roots[] = {
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKEY_USERS", HKEY_USERS},
    };
    const char* rest = nullptr;
    for (const RootPrefix& r : roots) {
        size_t n = std::strlen(r.name);
        if (std::strncmp(path, r.name, n) == 0) {
            root = r.key;
            rest = path + n;
            break;
        }
    }
    // The separator after the root is skipped unexamined; something must follow it.
    if (!rest || rest[0] == '\0' || rest[1] == '\0') return -1;
    rest += 1;

    // The last backslash, not looking at the first character of the rest.
    const char* cut = std::strrchr(rest + 1, '\\');
    size_t keyLength = cut ? static_cast<size_t>(cut - rest) : 0;
    const char* name = cut ? cut + 1 : rest;
    size_t nameLength = std::strlen(name);
    // Both limits leave a byte for the NUL. The check precedes both copies, so an oversized path
    // leaves keyPath and valueName as they were, though root has already changed.
    if (keyLength >= KeyPathSize || nameLength >= ValueNameSize) return -1;
    std::memcpy(keyPath, rest, keyLength);
    keyPath[keyLength] = '\0';
    std::memcpy(valueName, name, nameLength + 1);
    error = ERROR_SUCCESS;
    return 0;
}

HKEY RegistryPath::OpenForReading() const {
    if (keyPath[0] == '\0') return root;
    HKEY key = nullptr;
    error = RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key);
    return error == ERROR_SUCCESS ? key : nullptr;
}

HKEY RegistryPath::OpenForWriting() const {
    if (keyPath[0] == '\0') return root;
    HKEY key = nullptr;
    DWORD disposition = 0;
    error =
        RegCreateKeyExA(root, keyPath, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key, &disposition);
    return error == ERROR_SUCCESS ? key : nullptr;
}

int RegistryPath::QueryValue(const char* path) {
    if (SplitPath(path) != 0) return -1;
    HKEY key = OpenForReading();
    if (!key) return -1;
    DWORD type = 0, size = 0;
    int result = -1;
    if ((error = RegQueryValueExA(key, valueName, &type, nullptr, &size)) == ERROR_SUCCESS) {
        // Another process may make the value longer between the two queries; the read then
        // answers ERROR_MORE_DATA with the size it has now, and is made again with that. The
        // buffer has a byte to spare, so that it is never null (a null buffer only asks for
        // the size and would leave the data unread).
        for (int attempt = 0; attempt < 100; ++attempt) {
            valueData.assign(size + 1, 0);
            size += 1;
            error = RegQueryValueExA(key, valueName, &type, valueData.data(), &size);
            if (error != ERROR_MORE_DATA) break;
        }
        if (error == ERROR_SUCCESS) {
            valueData.resize(size);
            valueType = type;
            result = 0;
        }
    }
    RegCloseKey(key);
    return result;
}

int RegistryPath::SetValue(const char* path, DWORD type, const void* bytes, DWORD length) {
    if (SplitPath(path) != 0) return -1;
    // Missing keys are created here, before the value is written, so they remain if that write
    // fails.
    HKEY key = OpenForWriting();
    if (!key) return -1;
    error = RegSetValueExA(key, valueName, type, static_cast<const BYTE*>(bytes), length);
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? 0 : -1;
}

int RegistryPath::WriteText(const char* path, const char* text) {
    if (!text) text = "";
    return SetValue(path, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

int RegistryPath::WriteNumber(const char* path, uint32_t value) {
    // REG_DWORD data is little-endian whatever the host's byte order: 258 is stored as 02 01 00
    // 00.
    BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return SetValue(path, REG_DWORD, bytes, 4);
}

int RegistryPath::DeleteKeyOrValue(const char* path) {
    if (SplitPath(path) != 0) return -1;
    HKEY key = root;
    if (keyPath[0] != '\0') {
        error = RegOpenKeyExA(root, keyPath, 0, KEY_WRITE, &key);
        if (error == ERROR_FILE_NOT_FOUND) {
            error = ERROR_SUCCESS;
            return 0;  // nothing to delete
        }
        if (error != ERROR_SUCCESS) return -1;
    }
    // The last component is tried as a subkey first; a value of that name is touched only if that
    // fails.
    LONG keyResult = RegDeleteKeyA(key, valueName);
    LONG result = keyResult;
    if (keyResult != ERROR_SUCCESS) result = RegDeleteValueA(key, valueName);
    RegCloseKey(key);
    // If the subkey could not be deleted and no value has that name, the subkey's result is the
    // cause to report, not the value's "not found".
    error =
        result == ERROR_FILE_NOT_FOUND && keyResult != ERROR_FILE_NOT_FOUND ? keyResult : result;
    if (result == ERROR_SUCCESS) return 0;
    // A subkey that exists but cannot go (it still has subkeys) is a failure, even though no
    // value of that name is there either: the thing the path names is not gone.
    if (result == ERROR_FILE_NOT_FOUND && keyResult != ERROR_FILE_NOT_FOUND) return -1;
    if (result == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
    return result == ERROR_FILE_NOT_FOUND ? 0 : -1;
}

int RegistryPath::DeleteValue(const char* path) {
    if (SplitPath(path) != 0) return -1;
    HKEY key = root;
    if (keyPath[0] != '\0') {
        // Opened, not created: a deletion must not leave new keys behind.
        LONG rc = RegOpenKeyExA(root, keyPath, 0, KEY_WRITE, &key);
        if (rc == ERROR_FILE_NOT_FOUND) return 0;
        if (rc != ERROR_SUCCESS) return -1;
    }
    LONG rc = RegDeleteValueA(key, valueName);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? 0 : -1;
}

int RegistryPath::DeleteSubkeyValues(const char* path) {
    if (SplitPath(path) != 0) return -1;
    std::string subkey = keyPath;
    // The last component is a key here, so it joins the path again: Software and App become
    // Software\App. An empty keyPath gets no separator, as the subkey must not start with one.
    if (valueName[0] != '\0') subkey += (subkey.empty() ? "" : "\\") + std::string(valueName);
    HKEY key = root;
    if (!subkey.empty()) {
        LONG rc = RegOpenKeyExA(root, subkey.c_str(), 0, KEY_ALL_ACCESS, &key);
        if (rc == ERROR_FILE_NOT_FOUND) return 0;
        if (rc != ERROR_SUCCESS) return -1;
    }
    int result = 0;
    std::string name;
    // Each deletion moves the next value to index 0.
    while (RegEnumValueA(key, 0, name, nullptr, nullptr) == ERROR_SUCCESS)
        if (RegDeleteValueA(key, name.c_str()) != ERROR_SUCCESS) {
            // A value that cannot be deleted stays at index 0, so carrying on would fetch it
            // forever.
            result = -1;
            break;
        }
    RegCloseKey(key);
    return result;
}
