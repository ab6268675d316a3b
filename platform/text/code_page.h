// Code pages of the GDI character-set numbers: the 8-bit subtitle texts are decoded into Unicode
// only when they are drawn, with the code page that the font's character set names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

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

}  // namespace platform::text
