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

#include <string>

#include "platform/registry.h"

namespace platform {

// Appends the text of the key `path` below `root` (its values, then, with `recursive`, every
// subkey below it). False when the key does not exist.
bool ExportRegistryKey(HKEY root, const std::string& path, bool recursive, std::string& out);

// The value line for one value ("Name" = ...), without the line end.
std::string FormatRegistryValue(const std::string& name, DWORD type, const std::string& bytes);

// Creates every key and sets every value of the text. False with `error` ("line N: ...") on
// the first malformed line or refused write; what came before it stays written.
bool ImportRegistryText(const std::string& text, std::string& error);

// A root given by its full name or short form (HKLM, HKCU, HKCR, HKU); null when unknown.
HKEY ParseRootName(const std::string& name);

}  // namespace platform
