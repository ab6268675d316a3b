// Registration files (.reg), the interchange form of registry editors.
//
// Written in the version 5 form, as Windows writes it: UTF-16LE with its byte-order mark, CRLF
// line ends, a header line, then one block per key, each ended by a blank line:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Maker]
//   @="the default value"                      a REG_SZ: \ and " escaped with a backslash
//   "Count"=dword:0000002a                     a REG_DWORD of 4 bytes, 8 hex digits
//   "Blob"=hex:00,ff,10                        REG_BINARY
//   "Path"=hex(2):25,00,50,00,25,00,00,00      any other type N: hex(N), the bytes in hex;
//   "List"=hex(7):61,00,00,00,00,00              the texts of REG_SZ/EXPAND_SZ/MULTI_SZ as
//   "Big"=hex(b):2a,00,00,00,00,00,00,00         the UTF-16LE bytes Windows keeps
//
// Long hex lists go on over lines that end in a backslash. Read are that form and the older
// ANSI one (a "REGEDIT4" header, cp1252 text, hex(N) texts as their cp1252 bytes), and also
// "[-KEY]" (delete the key and its tree) and "NAME"=- (delete the value); ';' starts a comment.
//
// Names and texts are cp1252 inside the registry; each byte is one UTF-16 unit in the file (the
// five bytes cp1252 leaves undefined as U+0081 etc.), so any bytes of a REG_SZ/EXPAND_SZ/
// MULTI_SZ value come back exactly. A REG_SZ is written as a quoted text only when it is one
// terminated text without line breaks, else as hex(1). A name with a line break cannot be
// written at all (the project's own text form, registry_text.h, keeps everything).
#pragma once

#include <string>

#include "platform/registry.h"

namespace platform {

// The file bytes for the key `path` below `root` and every key under it. ERROR_SUCCESS; the
// registry's failure; or ERROR_INVALID_PARAMETER with `problem` naming a key or value whose
// name the form cannot hold.
LONG ExportRegFile(HKEY root, const std::string& path, std::string& file, std::string& problem);

// Applies a .reg file (either form, with or without a byte-order mark). False with `error`
// ("line N: ...") at the first malformed line or refused change, with the registry's cause;
// what came before it stays applied.
bool ImportRegFile(const std::string& file, std::string& error);

// "ROOT\key\path" with the root in any case or short form (HKLM, HKCU, HKCR, HKU): the root and
// the path below it. False when the text does not start with a root.
bool SplitRegistryKeyName(const std::string& name, HKEY& root, std::string& path);

}  // namespace platform
