// MicroDVD: "{start}{end}text" lines in video frames, "|" as the line break, style groups in
// braces; a first line such as "{1}{1}23.976" names the frame rate.
#include <cstring>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

// One "{digits}" group at p (empty braces count as 0, a "-" before the digits makes the frame
// negative); advances p past it.
static bool ParseFrameGroup(const char*& p, int32_t& frame) {
    if (*p != '{') return false;
    bool negative = p[1] == '-';
    const char* digitsAt = p + 1 + (negative ? 1 : 0);
    int digits = 0;
    frame = LeadingDigits(digitsAt, &digits);
    if (digitsAt[digits] != '}' || (negative && digits == 0)) return false;
    if (negative) frame = -frame;
    p = digitsAt + digits + 1;
    return true;
}

// The frame rate of a rate line, written with a full stop or, by editors that follow the user's
// settings, a decimal comma ("23,976").
static void ReadRate(const char* text, float& rate) {
    char number[64];
    size_t n = 0;
    for (; text[n] && n + 1 < sizeof number; ++n) number[n] = text[n];
    number[n] = '\0';
    char* comma = std::strchr(number, ',');
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (comma && comma > number && digit(comma[-1]) && digit(comma[1]) &&
        !std::memchr(number, '.', static_cast<size_t>(comma - number)))
        *comma = '.';
    ScanFields(number, "%f", &rate);
}

int SubtitleStore::LoadMicroDvd(const char* path) {
    TextFile file;
    if (!OpenSubtitleFile(*this, file, path, true, "MicroDVD")) return -1;
    frameBased = true;

    float rate = 0.0f;
    bool started = false;
    char line[LineBufferSize];
    while (ReadLine(file, line, sizeof line)) {
        if (IsBlankLine(line) || StartsWithNoCase(line, "{DEFAULT}")) continue;
        const char* p = line;
        int32_t a, b;
        if (!ParseFrameGroup(p, a) || !ParseFrameGroup(p, b)) {
            // The file must begin as MicroDVD (other formats share its extension); after that
            // a line without frames (a text broken onto a second line by hand) costs only itself.
            if (!started) return -1;
            continue;
        }
        started = true;
        if (rate == 0.0f && a >= 0 && a <= 1 && b >= 0 && b <= 1 && entries.count() == 0) {
            ReadRate(p, rate);  // the rate stays 0 when it does not convert
            continue;
        }
        ByteString text(p);
        BarsToLineFeeds(text);
        RemoveBraceGroups(text, true);
        AppendEntry(new SubtitleEntry(a, b, text));
    }
    if (rate > 0.0f) FramesToMilliseconds(rate);
    SortEntries();
    FillEndTimes();
    return LoadResult(*this);
}
