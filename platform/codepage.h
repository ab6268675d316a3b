// Code pages: the Windows ANSI code page (cp1252) as the platform layer needs it (file names are
// cp1252 inside the system and UTF-8 on the host, and Windows compares names without regard to
// case), and the code pages of the GDI character-set numbers, with which 8-bit texts are decoded
// into Unicode when they are drawn.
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

// The code page (an iconv name such as "CP1252") that a GDI character-set number stands for:
//   0 ANSI, 1 default, 2 symbol -> CP1252      161 Greek -> CP1253    162 Turkish -> CP1254
//   163 Vietnamese -> CP1258                   177 Hebrew -> CP1255   178 Arabic -> CP1256
//   186 Baltic -> CP1257                       204 Russian -> CP1251  238 East Europe -> CP1250
//   255 OEM -> CP437                           77 Mac -> MACINTOSH (Mac Roman)
//   222 Thai -> CP874   128 Shift-JIS -> CP932   129 Hangul -> CP949   134 GB2312 -> CP936
//   136 Big5 -> CP950
// Any other number reads as ANSI (CP1252).
const char* CodePageForCharset(int32_t charset);

// Decodes `bytes` in the code page of `charset` into UTF-32. A byte that the code page leaves
// undefined (or an incomplete multi-byte sequence) becomes the code point of its own value, the
// way cp1252's holes read as U+0081 etc., so that every byte yields a character and nothing is
// lost silently.
std::u32string DecodeText(std::string_view bytes, int32_t charset);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short).
bool IsValidUtf8(std::string_view bytes);

// Decodes UTF-8 into UTF-32. A byte that does not begin a well-formed sequence becomes U+FFFD
// and decoding goes on with the next byte.
std::u32string DecodeUtf8(std::string_view bytes);

// Appends the UTF-8 form of `c` (U+FFFD for a surrogate or a value above U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

// UTF-16 (little-endian unless `bigEndian`) to UTF-8; an unpaired surrogate becomes U+FFFD and
// an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

}  // namespace platform
