// SubRip: blocks of a number line, an "hh:mm:ss,mmm --> hh:mm:ss,mmm" time line and text lines
// up to an empty line. Read as players read it: any block number, "." or "," before the
// milliseconds or none, a damaged block skipped, and the usual markup (<i>, <b>, <u>, <s>,
// <font ...>, {\an8}-style codes) taken out of the text.
#include <cstring>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// [-]hh:mm:ss, then "," or "." and the milliseconds, or nothing more.
bool ParseSubRipTime(const char* text, int32_t& ms) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = *text == '-';
    if (negative) ++text;
    int32_t h, m, s, read = 0;
    if (ScanFields(text, "%02d:%02d:%02d%n", &h, &m, &s, &read) != 3) return false;
    const char* rest = text + read;
    int32_t milli = 0;
    if ((*rest == ',' || *rest == '.') && ScanFields(rest + 1, "%03d", &milli) != 1) return false;
    int32_t magnitude = TimeMs(h, m, s, milli);
    ms = negative ? Wrap32(-static_cast<int64_t>(magnitude)) : magnitude;
    return true;
}

// The two times of a time line, around its "-->"; anything after the end time (display
// coordinates) is ignored.
bool ParseSubRipTimes(char* line, int32_t& start, int32_t& end) {
    char* arrow = std::strstr(line, "-->");
    if (!arrow) return false;
    *arrow = '\0';
    return ParseSubRipTime(line, start) && ParseSubRipTime(arrow + 3, end);
}

// The tags that SubRip text carries for style: b, i, u, s and font, opening or closing.
bool IsStyleTag(const char* p, int& length) {
    const char* q = p + 1;
    if (*q == '/') ++q;
    const char* name = q;
    while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')) ++q;
    size_t n = static_cast<size_t>(q - name);
    auto is = [&](const char* tag) { return n == std::strlen(tag) && EqualsNoCaseN(name, tag, n); };
    // Only font carries attributes; "a<b 2>3" is text.
    bool font = is("font");
    bool known = is("b") || is("i") || is("u") || is("s") || font;
    if (!known || (*q != '>' && !(font && *p != '/' && p[1] != '/' && *q == ' '))) return false;
    const char* close = std::strchr(q, '>');
    if (!close) return false;
    length = static_cast<int>(close + 1 - p);
    return true;
}

}  // namespace

void subtitles::StripSubRipMarkup(ByteString& text) {
    ByteString out;
    const char* p = text.c_str();
    while (*p) {
        int length = 0;
        if (*p == '<' && IsStyleTag(p, length)) {
            p += length;
            continue;
        }
        if (p[0] == '{' && p[1] == '\\') {
            if (const char* close = std::strchr(p, '}')) {
                p = close + 1;
                continue;
            }
        }
        out.appendChar(*p++);
    }
    text = std::move(out);
}

int SubtitleStore::LoadSubRip(const char* path) {
    TextFile file;
    if (!OpenSubtitleFile(*this, file, path, true, "SubRip")) return -1;

    char line[LineBufferSize];
    bool firstBlock = true;
    for (;;) {
        bool more;
        while ((more = ReadLine(file, line, sizeof line)) && IsBlankLine(line)) {
        }
        if (!more) break;
        // The block number: a line that begins with digits. The file's first line must be one
        // (other formats share the extensions); later a stray line (a blank line inside a
        // text) is passed over.
        bool numbered = IsDigit(line[0]);
        bool wasFirst = firstBlock;
        firstBlock = false;
        if (!numbered) {
            if (wasFirst) return -1;
            continue;
        }
        if (!ReadLine(file, line, sizeof line)) {
            if (entries.count() == 0) return -1;
            break;
        }
        if (IsBlankLine(line)) continue;  // no time line: the number stood alone
        int32_t start, end;
        bool timed = ParseSubRipTimes(line, start, end);
        ByteString text;
        bool firstLine = true;
        while (ReadLine(file, line, sizeof line) && !IsBlankLine(line)) {
            if (!firstLine) text.appendChar('\n');
            text.append(line);
            firstLine = false;
        }
        // A block whose time line is damaged is skipped with its text.
        if (!timed) continue;
        StripSubRipMarkup(text);
        AppendEntry(new SubtitleEntry(start, end, text));
    }
    SortEntries();
    return LoadResult(*this);
}
