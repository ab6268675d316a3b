#include "filter/subtitles/parse_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage.h"

namespace subtitles {

namespace {

// The bytes at the end of `text` that begin a UTF-8 character the end cuts short (a lead byte
// and fewer continuation bytes than it announces); 0 when the text ends on a whole character.
size_t CutShortTail(std::string_view text) {
    for (size_t k = 1; k <= 3 && k <= text.size(); ++k) {
        auto byte = static_cast<unsigned char>(text[text.size() - k]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: the lead is further back
        size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                        : byte >= 0xE0 && byte <= 0xEF ? 3
                        : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                       : 0;
        return length > k ? k : 0;
    }
    return 0;
}

}  // namespace

void TextFile::Load(ByteString bytes, bool textMode) {
    position_ = 0;
    utf8_ = false;
    std::string_view view(bytes.c_str(), static_cast<size_t>(bytes.length()));
    auto starts = [&](const char* mark) { return view.substr(0, std::strlen(mark)) == mark; };
    std::string converted;
    if (starts("\xEF\xBB\xBF")) {
        view.remove_prefix(3);
        utf8_ = true;
    } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        converted = platform::Utf16ToUtf8(view.substr(2), view[0] == '\xFE');
        view = converted;
        utf8_ = true;
    } else {
        // A file cut short inside its last character (a download that stopped) is UTF-8 all the
        // same when the rest is; the bytes of that character stay as they are. The rest must
        // hold a byte above 127 itself, so that a code-page text whose only such byte is its
        // last one stays in its code page.
        std::string_view whole = view.substr(0, view.size() - CutShortTail(view));
        bool high = std::any_of(whole.begin(), whole.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        utf8_ = high && platform::IsValidUtf8(whole);
    }
    text_.destroy();
    if (!textMode) {
        text_.assign(view.data(), view.size());
        return;
    }
    if (view.find('\n') == std::string_view::npos) {
        // Lines ended by CR alone (files from old Macintosh editors) are lines all the same.
        text_.assign(view.data(), view.size());
        char* bytes = text_.data();
        for (int i = 0; i < text_.length(); ++i)
            if (bytes[i] == '\r') bytes[i] = '\n';
        return;
    }
    for (size_t i = 0; i < view.size();) {
        size_t cr = view.find("\r\n", i);
        size_t stop = cr == std::string_view::npos ? view.size() : cr;
        text_.append(view.data() + i, stop - i);
        if (cr == std::string_view::npos) break;
        text_.appendChar('\n');
        i = cr + 2;
    }
}

int TextFile::ReadByte() {
    if (position_ >= text_.length()) return -1;
    return static_cast<unsigned char>(text_[position_++]);
}

bool TextFile::ReadLineWithBreak(char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    int n = 0;
    while (n < size - 1) {
        int c = ReadByte();
        if (c < 0) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    // A piece of a long UTF-8 line ends before a character the buffer has no room for, which
    // then begins the next piece: neither piece holds a broken character.
    if (n > 0 && n == size - 1 && utf8_ && buffer[n - 1] != '\n') {
        auto cut = static_cast<int>(CutShortTail(std::string_view(buffer, static_cast<size_t>(n))));
        if (cut < n) {
            n -= cut;
            position_ -= cut;
        }
    }
    buffer[n] = '\0';
    return n > 0;
}

bool TextFile::ReadByteLine(ByteString& line) {
    line.assign("");
    for (int c; (c = ReadByte()) >= 0;) {
        if (c == 0) break;
        line.appendChar(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.isEmpty();
}

bool ReadSubtitleFile(const SubtitleStore& store, const char* path, ByteString& out) {
    out.destroy();
    if (!path) return false;
    std::unique_ptr<ByteSource> source = store.Files().Open(path);
    if (!source) return false;
    // A file known to be too large is refused before any of it is held; the check in the loop
    // catches one whose size is unknown or that grows while it is read.
    if (source->Size() > MaxTextFile) return false;
    uint8_t chunk[8192];
    for (int64_t at = 0;;) {
        int32_t got = source->ReadAt(at, chunk, sizeof chunk);
        if (at + got > MaxTextFile) {
            out.destroy();
            return false;
        }
        // The sectors of a VobSub ".sub" (a program stream, a pack start code first) are no
        // text; the text formats that share the extension are spared reading them whole.
        static constexpr uint8_t PackStart[4] = {0x00, 0x00, 0x01, 0xBA};
        if (at == 0 && got >= 4 && std::memcmp(chunk, PackStart, 4) == 0) return false;
        if (got > 0) out.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
        at += got;
        if (got < static_cast<int32_t>(sizeof chunk)) break;
    }
    return true;
}

bool OpenSubtitleFile(SubtitleStore& store, TextFile& file, const char* path, bool textMode,
                      const char* formatName) {
    store.Clear();
    ByteString bytes;
    if (!ReadSubtitleFile(store, path, bytes)) return false;
    file.Load(std::move(bytes), textMode);
    store.fileName = path;
    store.formatName = formatName;
    store.utf8Text = file.IsUtf8();
    return true;
}

bool ReadLine(TextFile& file, char* buffer, int size) {
    if (!file.ReadLineWithBreak(buffer, size)) return false;
    size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[length - 1] = '\0';
    } else if (length + 1 == static_cast<size_t>(size)) {
        // A line that fills the buffer exactly: its LF is the next byte, and is its end, not
        // an empty line of its own (which would end a SubRip block early).
        int at = file.Tell();
        if (file.ReadByte() != '\n') file.Seek(at);
    }
    return true;
}

static bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsBlankLine(const char* line) {
    while (IsSpace(*line)) ++line;
    return *line == '\0';
}
static bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The -1 for any other byte, NUL included, is what ends the digit loop in ScanHex64.
static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%d" with a width (0 = none) at p; advances p past what was read.
static bool ScanInt(const char*& p, int width, int32_t& out) {
    while (IsSpace(*p)) ++p;
    const char* q = p;
    int left = width > 0 ? width : std::numeric_limits<int>::max();
    bool negative = false;
    // The sign uses up one character of the width: with width 2, "-15" reads as -1 and leaves "5".
    if ((*q == '-' || *q == '+') && left > 0) {
        negative = *q == '-';
        ++q;
        --left;
    }
    // Accumulated as a magnitude that stops growing past 2^31, enough to hold both limits.
    int64_t value = 0;
    int digits = 0;
    while (left > 0 && IsDigit(*q)) {
        // The test precedes the multiplication, so value stays below about 2.2e10 and cannot
        // overflow 64 bits, while the loop goes on consuming digits.
        if (value <= (int64_t{1} << 31)) value = value * 10 + (*q - '0');
        ++q;
        --left;
        ++digits;
    }
    if (digits == 0) return false;
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) value = std::numeric_limits<int32_t>::min();
    out = static_cast<int32_t>(value);
    p = q;
    return true;
}

static bool ScanHex64(const char*& p, uint64_t& out) {
    while (IsSpace(*p)) ++p;
    const char* q = p;
    bool negative = false;
    if (*q == '-' || *q == '+') negative = *q++ == '-';
    // The prefix is skipped only when a hex digit follows; "0xg" reads as 0 and leaves "xg".
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && HexValue(q[2]) >= 0) q += 2;
    uint64_t value = 0;
    int digits = 0;
    for (int v; (v = HexValue(*q)) >= 0; ++q, ++digits)
        value = value > (std::numeric_limits<uint64_t>::max() >> 4)
                    ? std::numeric_limits<uint64_t>::max()
                    : (value << 4) | static_cast<uint64_t>(v);
    if (digits == 0) return false;
    // Unsigned negation wraps modulo 2^64, so "-1" gives all bits set.
    out = negative ? 0 - value : value;
    p = q;
    return true;
}

// A decimal number as "%f" reads it in the C locale: blanks, a sign, digits with a full stop,
// an exponent, or inf and nan. Read without the C library's locale, which the host program may
// have set to one whose decimal point is a comma: the files always write a full stop.
static bool ScanFloat(const char*& p, float& out) {
    const char* q = p;
    while (IsSpace(*q)) ++q;
    bool negative = *q == '-';
    if (*q == '-' || *q == '+') ++q;
    if (*q == '-' || *q == '+') return false;  // one sign only
    const char* end = q + std::strlen(q);
    double value = 0.0;
    std::from_chars_result result = std::from_chars(q, end, value, std::chars_format::general);
    if (result.ptr == q) return false;
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond a double: a negative exponent makes it vanish, anything else is infinite.
        const char* e = std::find_if(q, result.ptr, [](char c) { return c == 'e' || c == 'E'; });
        value = e != result.ptr && e[1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
    }
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        value = std::numeric_limits<double>::infinity();
    float magnitude = static_cast<float>(value);
    out = negative ? -magnitude : magnitude;
    p = result.ptr;
    return true;
}

int ScanFields(const char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* p = text;
    int converted = 0;
    for (const char* f = format; *f;) {
        if (IsSpace(*f)) {
            while (IsSpace(*f)) ++f;
            while (IsSpace(*p)) ++p;
            continue;
        }
        if (*f != '%' || f[1] == '%') {
            char want = *f == '%' ? '%' : *f;
            f += *f == '%' ? 2 : 1;
            if (*p != want) break;
            ++p;
            continue;
        }
        ++f;
        int width = 0;
        while (IsDigit(*f)) width = width * 10 + (*f++ - '0');
        if (*f == 'n') {
            *va_arg(args, int32_t*) = static_cast<int32_t>(p - text);
            ++f;
            continue;
        }
        if (*f == 'd') {
            int32_t value;
            if (!ScanInt(p, width, value)) break;
            *va_arg(args, int32_t*) = value;
        } else if (*f == 'f') {
            float value;
            if (!ScanFloat(p, value)) break;
            *va_arg(args, float*) = value;
        } else if (std::strncmp(f, "I64x", 4) == 0) {
            uint64_t value;
            if (!ScanHex64(p, value)) break;
            *va_arg(args, uint64_t*) = value;
            f += 3;
        } else {
            break;  // not a conversion the parsers use
        }
        ++f;
        ++converted;
    }
    va_end(args);
    return converted;
}

// The count includes leading zeros and digits past the limit, so a caller can step over the whole
// run: "007}" gives 7 with a count of 3.
int32_t LeadingDigits(const char* text, int* digitCount) {
    int64_t value = 0;
    int digits = 0;
    for (; IsDigit(text[digits]); ++digits)
        if (value <= std::numeric_limits<int32_t>::max()) value = value * 10 + (text[digits] - '0');
    if (digitCount) *digitCount = digits;
    return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(value);
}

int32_t TruncToInt32(double value) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    // Both limits are tested before the cast, because converting an out-of-range double to an
    // integer is undefined. Infinities end here too.
    if (t >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (t <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

bool ReadSignedTime(const char* text, const char* format, int32_t fractionMs, int32_t& ms) {
    while (IsSpace(*text)) ++text;
    bool negative = *text == '-';
    if (negative) ++text;
    int32_t h, m, s, f;
    if (ScanFields(text, format, &h, &m, &s, &f) != 4) return false;
    int32_t magnitude = TimeMs(h, m, s, Wrap32(static_cast<int64_t>(f) * fractionMs));
    ms = negative ? Wrap32(-static_cast<int64_t>(magnitude)) : magnitude;
    return true;
}

static char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (*text == '\0' || LowerAscii(*text) != LowerAscii(*prefix)) return false;
    return true;
}

bool EqualsNoCaseN(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool EqualsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    // The loop stops at the first NUL in either string, so this holds only when both end together;
    // "ab" and "abc" differ.
    return *a == *b;
}

void BarsToLineFeeds(ByteString& text) {
    char* bytes = text.data();
    for (int i = 0; i < text.length(); ++i)
        if (bytes[i] == '|') bytes[i] = '\n';
}

void RemoveBraceGroups(ByteString& text, bool unclosedCutsRest) {
    ByteString out;
    const char* bytes = text.c_str();
    int length = text.length();
    for (int i = 0; i < length; ++i) {
        if (bytes[i] == '{') {
            const void* close = std::memchr(bytes + i, '}', length - i);
            if (close) {
                // Lands on the "}" and the loop increment steps past it. Groups do not nest:
                // "a{b{c}d}e" becomes "ad}e".
                i = static_cast<int>(static_cast<const char*>(close) - bytes);
                continue;
            }
            // No "}" follows, so no later "{" can close either.
            if (!unclosedCutsRest) out.append(bytes + i, length - i);
            break;
        }
        out.appendChar(bytes[i]);
    }
    text = std::move(out);
}

}  // namespace subtitles
