// INI files (GetPrivateProfileStringA / WritePrivateProfileStringA). Sections and keys match
// ignoring case; a file name without a directory lives in the Windows directory; writing to a
// missing file creates it; every other line of the file stays as it was (a UTF-8 byte-order
// mark too); a write replaces the file atomically, and writers in several processes take turns.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace platform {

// Copies the entry's value (blanks around it removed) or, when the entry is missing, `defaultValue`
// into `buffer` of `size` bytes, cut to size - 1 bytes and NUL-terminated; returns the number of
// bytes copied without the NUL. A missing file reads as an empty one.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName);

// Writes key=value in the section (made at the end of the file when missing). A null value
// removes the key, a null key the whole section. Nonzero on success.
BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName);

}  // namespace platform
