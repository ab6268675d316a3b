// SubRip: blocks of a positive number line, an "hh:mm:ss,mmm --> hh:mm:ss,mmm" time line and
// text lines up to an empty line.
#include <cstring>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

// The two times of a SubRip time line; anything after the end time (display coordinates) is
// ignored.
static bool ParseSubRipTimes(char* line, int32_t& start, int32_t& end) {
    char* arrow = std::strstr(line, " --> ");
    if (!arrow) return false;
    *arrow = '\0';
    int32_t h1, m1, s1, f1, h2, m2, s2, f2;
    if (ScanFields(line, "%02d:%02d:%02d,%03d", &h1, &m1, &s1, &f1) != 4 ||
        ScanFields(arrow + 5, "%02d:%02d:%02d,%03d", &h2, &m2, &s2, &f2) != 4)
        return false;
    start = TimeMs(h1, m1, s1, f1);
    end = TimeMs(h2, m2, s2, f2);
    return true;
}

int SubtitleStore::LoadSubRip(const char* path) {
    FileStream file;
    if (!OpenSubtitleFile(*this, file, path, "rt", "SubRip")) return -1;

    char line[LineBufferSize];
    for (;;) {
        bool more;
        while ((more = ReadLine(file, line, sizeof line)) && line[0] == '\0') {
        }
        if (!more) break;
        // The block number: leading digits, not all zero. A byte-order mark is not a digit.
        int digits = 0;
        if (LeadingDigits(line, &digits) == 0) return -1;
        if (!ReadLine(file, line, sizeof line)) return -1;
        int32_t start, end;
        if (!ParseSubRipTimes(line, start, end)) return -1;
        ByteString text;
        bool first = true;
        while (ReadLine(file, line, sizeof line) && line[0] != '\0') {
            if (!first) text.appendChar('\n');
            text.append(line);
            first = false;
        }
        AppendEntry(new SubtitleEntry(start, end, text));
    }
    file.close();
    SortEntries();
    return LoadResult(*this);
}
