/*
 * Converts text between cp1252, UTF-8, UTF-16 and UTF-32, decodes the code pages of GDI character
 * sets, and folds cp1252 case for comparing names. The cp1252 conversions to and from UTF-8 go
 * byte by byte through ToUnicode and FromUnicode, which share one table, while DecodeText hands
 * its bytes to iconv, even for cp1252. Cp1252ToUtf8 and Utf16ToUtf8 both write through AppendUtf8;
 * IsValidUtf8 and DecodeUtf8 both read through Utf8Sequence. Utf8ToCp1252 reports failure in its
 * result, whereas the decoding functions put in a substitute and go on. No state is kept between
 * calls.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>

namespace platform {
namespace {

// Unicode code points of cp1252 bytes 0x80..0x9F; the rest of the code page is Latin-1.
// The five undefined bytes (81, 8D, 8F, 90, 9D) map to the C1 controls of the same value.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t ToUnicode(uint8_t b) {
    return (b >= 0x80 && b < 0xA0) ? kHighControls[b - 0x80] : char32_t(b);
}

// The inverse of ToUnicode, by searching its table: U+20AC is entry 0 and gives 0x80, U+0178 is
// entry 31 and gives 0x9F. U+0080 is in neither the direct ranges nor the table, so it gives
// false, while U+0081 is entry 1 and succeeds. On false, `b` is left unwritten.
bool FromUnicode(char32_t c, uint8_t& b) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        b = static_cast<uint8_t>(c);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c) {
            b = static_cast<uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    // Replaced before the length is chosen, so U+FFFD itself goes through the three-byte branch
    // and comes out as EF BF BD.
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC: 0x20AC >> 12 is 2, giving E2; the middle six bits are 0x02, giving 82; the low
        // six are 0x2C, giving AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    // Only a lower bound: a byte from 0x80 up needs two or three bytes in UTF-8, so the string may
    // still grow.
    out.reserve(text.size());
    for (char ch : text) AppendUtf8(out, ToUnicode(static_cast<uint8_t>(ch)));
    return out;
}

// The lead byte gives the top bits and the number of continuation bytes, each of which adds six
// bits: E2 82 AC starts with c = 2, becomes 0x82, then 0x20AC, which FromUnicode turns into 0x80.
// `text` must not be a view into `out`, which is cleared before the first byte is read.
bool Utf8ToCp1252(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        char32_t c;
        size_t extra;
        if (lead < 0x80) {
            c = lead, extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F, extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F, extra = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07, extra = 3;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte; the check keeps text[i + k] below
        // within bounds.
        if (i + extra >= text.size() && extra > 0) return false;  // truncated sequence
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t cont = static_cast<uint8_t>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return false;
            c = (c << 6) | (cont & 0x3F);
        }
        uint8_t b;
        if (!FromUnicode(c, b)) return false;
        out += static_cast<char>(b);
        i += extra + 1;
    }
    return true;
}

uint8_t FoldCase(uint8_t b) {
    if (b >= 'A' && b <= 'Z') return b + 32;
    // The range stops at 0xDE because 0xDF (ß) has no capital here; adding 32 would make it equal
    // to ÿ. Without the exception, × (0xD7) would fold to ÷ (0xF7).
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return b + 32;  // À..Þ except ×
    // These capitals lie outside the blocks where the small letter is 32 further on: Š is 16 away
    // from its partner, Ÿ is 0x60 away.
    switch (b) {
        case 0x8A:
            return 0x9A;  // Š
        case 0x8C:
            return 0x9C;  // Œ
        case 0x8E:
            return 0x9E;  // Ž
        case 0x9F:
            return 0xFF;  // Ÿ
        default:
            return b;
    }
}

std::string FoldCase(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(FoldCase(static_cast<uint8_t>(ch)));
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so texts of different length cannot be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(static_cast<uint8_t>(a[i])) != FoldCase(static_cast<uint8_t>(b[i])))
            return false;
    return true;
}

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
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the
    // sign bit of int. Building the value from bytes also makes it independent of the host's byte
    // order.
    return static_cast<char32_t>(p[0]) | static_cast<char32_t>(p[1]) << 8 |
           static_cast<char32_t>(p[2]) << 16 | static_cast<char32_t>(p[3]) << 24;
}

}  // namespace

std::u32string DecodeText(std::string_view bytes, int32_t charset) {
    std::u32string out;
    out.reserve(bytes.size());
    // Naming the byte order keeps iconv from putting a byte order mark in front of the output, and
    // it matches ReadUtf32.
    iconv_t cd = iconv_open("UTF-32LE", CodePageForCharset(charset));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter for the code page, the bytes are read as Latin-1.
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
        // iconv moves `in` and `inLeft` past what it consumed, so the next pass resumes there with
        // an empty buffer. One pass yields at most 64 code points (256 / 4).
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        size_t produced = sizeof buffer - outLeft;
        // Output made before an error is taken over first, so the substitute for the bad byte
        // lands after the characters that precede it.
        for (size_t i = 0; i + 4 <= produced; i += 4) out.push_back(ReadUtf32(buffer + i));
        if (result == static_cast<size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: a byte the code page does not define, or a multi-byte sequence
            // cut short. It stands for itself and decoding goes on after it.
            out.push_back(static_cast<unsigned char>(*in));
            // iconv stops in front of the offending byte; without stepping over it the loop would
            // meet the same error forever.
            ++in;
            --inLeft;
        }
    }
    char* outPtr = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof buffer;
    // A null input asks iconv to write out what it still holds, so this has to come after the last
    // input and before iconv_close.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    size_t produced = sizeof buffer - outLeft;
    for (size_t i = 0; i + 4 <= produced; i += 4) out.push_back(ReadUtf32(buffer + i));
    iconv_close(cd);
    return out;
}

namespace {

// The well-formed sequence at bytes[i]: its code point and length, or length 0 when the bytes
// there are not one (the ranges of the second byte exclude overlong forms, surrogates and
// values above U+10FFFF).
size_t Utf8Sequence(std::string_view bytes, size_t i, char32_t& c) {
    auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
    uint8_t lead = at(i);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    size_t length;
    // Limits for the second byte only; later bytes may take the full 0x80..0xBF. `c` is
    // overwritten even when the sequence turns out bad, so callers must look at the length first.
    uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        // The smallest accepted form is then E0 A0 80, which is U+0800; the limit for ED ends its
        // range at ED 9F BF, U+D7FF, just below the surrogates.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        uint8_t b = at(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    return length;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    char32_t c;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = Utf8Sequence(bytes, i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::u32string DecodeUtf8(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    char32_t c;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = Utf8Sequence(bytes, i, c);
        out.push_back(n == 0 ? char32_t{0xFFFD} : c);
        // Only one byte is skipped after a failure, so E2 82 41 gives U+FFFD, U+FFFD and 'A'
        // rather than swallowing the 'A'.
        i += n == 0 ? 1 : n;
    }
    return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) {
        auto b0 = static_cast<uint8_t>(bytes[i]), b1 = static_cast<uint8_t>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        // The second condition makes sure that both bytes of the following unit exist before it is
        // read.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            char32_t next = unit(i + 2);
            if (next >= 0xDC00 && next < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
                // skips the low half; if the next unit is no low surrogate, it is left for its own
                // pass.
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, c);  // a surrogate left unpaired becomes U+FFFD there
    }
    return out;
}

}  // namespace platform
