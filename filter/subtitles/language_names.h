// The language names and two-letter codes that the subtitle code and the property page share.
#pragma once

#include <cstdint>

#include "common/byte_string.h"

struct LanguageName {
    const char* name;  // as shown and stored in SubLang, e.g. "English"
    const char* code;  // lower case, e.g. "en"
};

constexpr int32_t LanguageNameCount = 16;
extern const LanguageName LanguageNames[LanguageNameCount];

// The name of a code, compared without regard to case; a code not in the table stands for
// itself (returned as given).
ByteString LanguageNameOfCode(const char* code);
