// The Windows ANSI code page (cp1252) as the platform layer needs it: file names are cp1252
// inside the system and UTF-8 on the host, and Windows compares names without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// cp1252 bytes to UTF-8. The five bytes that cp1252 leaves undefined map to U+0081 etc.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to cp1252. False when the text is not valid UTF-8 or holds a character that cp1252
// cannot represent; `out` is then unspecified.
bool Utf8ToCp1252(std::string_view text, std::string& out);

// Case folding of one cp1252 byte as Windows compares names: ASCII and the accented letters
// fold to lower case, every other byte stays.
uint8_t FoldCase(uint8_t byte);
std::string FoldCase(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform
