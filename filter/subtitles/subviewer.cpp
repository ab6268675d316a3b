// SubViewer 1.0 (a "[hh:mm:ss]" time line and its text line, end times derived) and
// SubViewer 2.0 (a "hh:mm:ss.cc,hh:mm:ss.cc" time line, a text line with "[br]" breaks and a
// separator line per entry).
#include <cstring>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

int SubtitleStore::LoadSubViewer1(const char* path) {
    TextFile file;
    if (!OpenSubtitleFile(*this, file, path, true, "SubViewer 1.0")) return -1;

    // A time line or "[DELAY]" takes the line after it; any other line (the header blocks,
    // "**START SCRIPT**" and the like, however many) is passed over on its own, so that the
    // pairs are found wherever they begin. An unpaired last line is dropped.
    char first[LineBufferSize];
    char second[LineBufferSize];
    while (ReadLine(file, first, sizeof first)) {
        int32_t h, m, s;
        bool delay = EqualsNoCase(first, "[DELAY]");
        bool timed = !delay && ScanFields(first, "[%02d:%02d:%02d]", &h, &m, &s) == 3;
        if (!delay && !timed) continue;
        if (!ReadLine(file, second, sizeof second)) break;
        if (delay) {
            delayMs = Wrap32(static_cast<int64_t>(LeadingDigits(second)) * 1000);
        } else {
            ByteString text(second);
            BarsToLineFeeds(text);
            AppendEntry(new SubtitleEntry(TimeMs(h, m, s, 0), 0, text));
        }
    }
    SortEntries();
    FillEndTimes();
    DropInvalidEntries();
    return LoadResult(*this);
}

int SubtitleStore::LoadSubViewer2(const char* path) {
    TextFile file;
    if (!OpenSubtitleFile(*this, file, path, true, "SubViewer 2.0")) return -1;

    char line[LineBufferSize];
    while (ReadLine(file, line, sizeof line)) {
        if (line[0] == '[') {
            if (StartsWithNoCase(line, "[DELAY]"))
                delayMs = Wrap32(static_cast<int64_t>(LeadingDigits(line + 7)) * 10);
            continue;
        }
        // Every other line is a time line. Blank lines where one is expected (after the style
        // header, between entries, at the end) are passed over: editors leave them.
        if (IsBlankLine(line)) continue;
        char* comma = std::strchr(line, ',');
        if (!comma) return -1;
        *comma = '\0';
        int32_t h1, m1, s1, c1, h2, m2, s2, c2;
        if (ScanFields(line, "%02d:%02d:%02d.%02d", &h1, &m1, &s1, &c1) != 4 ||
            ScanFields(comma + 1, "%02d:%02d:%02d.%02d", &h2, &m2, &s2, &c2) != 4)
            return -1;
        char textLine[LineBufferSize];
        if (!ReadLine(file, textLine, sizeof textLine)) return -1;
        ByteString text(textLine);
        text.replace("[br]", "\n", ByteString::ReplaceAll);
        AppendEntry(
            new SubtitleEntry(TimeMs(h1, m1, s1, c1 * 10), TimeMs(h2, m2, s2, c2 * 10), text));
        // The separator; a file that ends here has given its last entry.
        if (!ReadLine(file, line, sizeof line)) break;
    }
    SortEntries();
    return LoadResult(*this);
}
