// The registry: a tree of keys under four predefined roots, each key with named, typed values,
// stored in $PLATFORM_ROOT/registry.db and shared by every process of the machine.
//
// The operations carry the Windows names and results (ERROR_* of win_types.h) so that code
// written against the Windows registry reads the same here:
//   - key and value names compare ignoring case (cp1252) and keep the case they were made with;
//   - opening a missing key fails with ERROR_FILE_NOT_FOUND, creating makes every missing parent;
//   - a query without a buffer reports type and size, with a short buffer ERROR_MORE_DATA;
//   - a key that still has subkeys cannot be deleted (ERROR_KEY_HAS_CHILDREN here, where Windows
//     says ERROR_ACCESS_DENIED: both are failures other than "not found");
//   - every change is one transaction; several processes may use one registry at once: reads
//     never wait for a writer, a writer waits for another at most RegistryWaitLimit() and then
//     fails with ERROR_BUSY;
//   - a key lies at most REG_MAX_KEY_DEPTH levels below its root, as on Windows; a longer key
//     path fails with ERROR_BADKEY whichever call it is given to;
//   - a damaged database fails every call that touches it with ERROR_BADDB, never as "not found"
//     or as the end of an enumeration.
// RegistryErrorMessage() names the cause of a failure for a person.
//
// A key path is a text of names separated by backslashes ("Software\Maker\Product"); an empty
// path (or null) names the key itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace platform {

struct RegistryKey;  // an open key; opaque
using HKEY = RegistryKey*;

// The predefined roots. They are always open; closing one does nothing.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;
extern const HKEY HKEY_USERS;

// Value types. Others are stored and returned as the numbers they are.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Levels a key may lie below its root (a root is level 0).
constexpr size_t REG_MAX_KEY_DEPTH = 512;

// Access rights. Every open key may be read and written here; the rights are kept for the
// callers' sake and checked only for being one of these.
using REGSAM = DWORD;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
// Dispositions of RegCreateKeyExA.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyExA(HKEY parent, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyExA(HKEY parent, const char* subKey, DWORD options, REGSAM access, HKEY* result,
                     DWORD* disposition);
LONG RegCloseKey(HKEY key);

// With `data` null only *type and *size are filled. `size` is in and out: the buffer's size on
// the way in, the value's size on the way out. `name` null or "" is the default value.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExA(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueA(HKEY key, const char* name);
// Deletes the subkey (which must have no subkeys of its own) with its values.
LONG RegDeleteKeyA(HKEY parent, const char* subKey);
// Deletes the subkey with everything below it, in one transaction; with `subKey` null or ""
// the key's values and subkeys go and the key itself stays.
LONG RegDeleteTreeA(HKEY parent, const char* subKey);

// Enumeration, in the order of the names ignoring case. ERROR_NO_MORE_ITEMS past the end.
// A handle reads all names (or values) of its key in one statement and answers the following
// indexes from them until the registry changes, so walking a key is linear in its size.
LONG RegEnumKeyExA(HKEY key, DWORD index, std::string& name);
LONG RegEnumValueA(HKEY key, DWORD index, std::string& name, DWORD* type, std::vector<BYTE>* data);

// The name of a predefined root ("HKEY_LOCAL_MACHINE"), or null for any other key.
const char* RootName(HKEY key);

// What a result means, for a person: "not found", "registry busy", "registry damaged", "key
// path too deep" ...; when the last failing call of this thread gave that result, with its
// detail ("registry damaged: database disk image is malformed").
std::string RegistryErrorMessage(LONG result);

// While one lives, this process's reads see one snapshot of the registry, taken at the first
// read, and share one lock: a walk over many keys is consistent and several times faster. Other
// processes may write meanwhile (their changes show after the scope). A change made by this
// process ends the snapshot first; the next read takes a new one.
class RegistryReadScope {
  public:
    RegistryReadScope();
    ~RegistryReadScope();
    RegistryReadScope(const RegistryReadScope&) = delete;
    RegistryReadScope& operator=(const RegistryReadScope&) = delete;
};

// How long a writer waits for another process's write to finish before it fails with
// ERROR_BUSY (and how long opening waits for a registry being set up). 10 s unless changed.
void SetRegistryWaitLimit(DWORD milliseconds);
DWORD RegistryWaitLimit();

// The database's own integrity check of the current machine's registry: ERROR_SUCCESS with
// `problems` empty when it is sound, ERROR_BADDB with what the check found, or the failure to
// open it.
LONG RegCheckDatabase(std::vector<std::string>& problems);

// What can still be read of a damaged registry (one cut short too, which the other calls
// refuse whole): every key whose path up to its root can be read, with the values that can be
// read, in no particular order. Keys deeper than
// REG_MAX_KEY_DEPTH, values of keys left out, and rows that cannot be read are left out and
// counted in `lost`.
struct SalvagedValue {
    std::string name;
    DWORD type = 0;
    std::string data;
};
struct SalvagedKey {
    HKEY root = nullptr;
    std::vector<std::string> names;  // below the root
    std::vector<SalvagedValue> values;
};
LONG RegSalvage(std::vector<SalvagedKey>& keys, size_t& lost);

}  // namespace platform
