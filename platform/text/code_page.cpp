#include "platform/text/code_page.h"

#include <iconv.h>

#include <cerrno>

namespace platform::text {

const char* CodePageForCharset(int32_t charset) {
    switch (charset) {
        case 161:
            return "CP1253";
        case 162:
            return "CP1254";
        case 163:
            return "CP1258";
        case 177:
            return "CP1255";
        case 178:
            return "CP1256";
        case 186:
            return "CP1257";
        case 204:
            return "CP1251";
        case 238:
            return "CP1250";
        case 255:
            return "CP437";
        case 77:
            return "MACINTOSH";
        case 222:
            return "CP874";
        case 128:
            return "CP932";
        case 129:
            return "CP949";
        case 134:
            return "CP936";
        case 136:
            return "CP950";
        default:
            return "CP1252";
    }
}

namespace {

// One code point from 4 bytes of UTF-32LE.
char32_t ReadUtf32(const unsigned char* p) {
    return static_cast<char32_t>(p[0]) | static_cast<char32_t>(p[1]) << 8 |
           static_cast<char32_t>(p[2]) << 16 | static_cast<char32_t>(p[3]) << 24;
}

}  // namespace

std::u32string DecodeText(std::string_view bytes, int32_t charset) {
    std::u32string out;
    out.reserve(bytes.size());
    iconv_t cd = iconv_open("UTF-32LE", CodePageForCharset(charset));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (unsigned char b : bytes) out.push_back(b);
        return out;
    }
    // iconv fills the buffer as far as it goes (E2BIG) and the loop drains it; CP1258 may hold
    // back a base letter waiting for a combining mark, which the final flush releases.
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    unsigned char buffer[256];
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof buffer;
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        size_t produced = sizeof buffer - outLeft;
        for (size_t i = 0; i + 4 <= produced; i += 4) out.push_back(ReadUtf32(buffer + i));
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: a byte the code page does not define, or a multi-byte sequence
            // cut short. It stands for itself and decoding goes on after it.
            out.push_back(static_cast<unsigned char>(*in));
            ++in;
            --inLeft;
        }
    }
    char* outPtr = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    size_t produced = sizeof buffer - outLeft;
    for (size_t i = 0; i + 4 <= produced; i += 4) out.push_back(ReadUtf32(buffer + i));
    iconv_close(cd);
    return out;
}

}  // namespace platform::text
