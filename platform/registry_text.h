// The registry's text form, used by the `reg` tool to show, export and import keys.
//
// One record a line; '#' starts a comment line; blank lines are ignored.
//   [HKEY_LOCAL_MACHINE] "Software" "Maker"     a key: its root, then each name below it
//   "Name" = sz "text"                          a value of the key above it:
//   "" = expand_sz "%PATH%"                       "" is the default value
//   "Count" = dword 42                            sz / expand_sz: the bytes up to one final NUL
//   "Blob" = hex 3 00 01 ff                       dword: 4 bytes, as an unsigned number
//                                                 hex TYPE BYTES: any type, any bytes
// Quoted texts escape \\ \" \n \r \t, and every byte below 0x20 or above 0x7E as \xHH, so
// that names and data of any bytes (cp1252 letters, '=', quotes, line ends) survive a round
// trip and the file stays plain ASCII. A value is written as sz, expand_sz or dword only when
// that form gives back exactly the stored bytes; otherwise as hex.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace platform {

// Visits the key `path` below `root` and, with `recursive`, every key below it, parents before
// their subkeys and subkeys in name order. `visit` gets the names from the root down and the
// open key; a result other than ERROR_SUCCESS stops the walk and is the walk's result, as is
// any failure to list or open a key (a subkey deleted meanwhile is passed over). The walk keeps
// its own stack, so the depth of the tree costs heap, not call stack. It reads one snapshot
// (RegistryReadScope) unless `visit` changes the registry.
using RegistryVisitor = std::function<LONG(const std::vector<std::string>& names, HKEY key)>;
LONG WalkRegistryKey(HKEY root, const std::string& path, bool recursive,
                     const RegistryVisitor& visit);

// Every value of an open key, in name order.
struct RegistryValue {
    std::string name;
    DWORD type = 0;
    std::string data;
};
LONG ReadRegistryValues(HKEY key, std::vector<RegistryValue>& values);

// As ExportRegistryKey, with the registry's result: ERROR_FILE_NOT_FOUND when the key does not
// exist, or the failure that stopped the walk (`out` then holds what came before it).
LONG DumpRegistryKey(HKEY root, const std::string& path, bool recursive, std::string& out);

// Appends the text of the key `path` below `root` (its values, then, with `recursive`, every
// subkey below it). False when the key does not exist or the registry fails.
bool ExportRegistryKey(HKEY root, const std::string& path, bool recursive, std::string& out);

// The value line for one value ("Name" = ...), without the line end.
std::string FormatRegistryValue(const std::string& name, DWORD type, const std::string& bytes);

// Creates every key and sets every value of the text. False with `error` ("line N: ...") on
// the first malformed line or refused write (with the registry's cause); what came before it
// stays written.
bool ImportRegistryText(const std::string& text, std::string& error);

// A root given by its full name or short form (HKLM, HKCU, HKCR, HKU) in any case; null when
// unknown.
HKEY ParseRootName(const std::string& name);

}  // namespace platform
