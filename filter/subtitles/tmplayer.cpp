// TMPlayer: "h:mm:ss:text" or "h:mm:ss=text" lines; an entry lasts until the next one, at most
// four seconds.
#include <algorithm>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

// The time field is at most 8 characters ("hh:mm:ss"), which also keeps its numbers small.
static constexpr int MaxTimeField = 8;
static constexpr int32_t MaxDurationMs = 4000;

int SubtitleStore::LoadTmPlayer(const char* path) {
    TextFile file;
    if (!OpenSubtitleFile(*this, file, path, true, "TMPlayer")) return -1;

    char line[LineBufferSize];
    while (ReadLine(file, line, sizeof line)) {
        if (IsBlankLine(line)) continue;
        int equals = -1;
        int thirdColon = -1;
        int colons = 0;
        // Both positions are needed before a choice, so the scan runs on past the first separator.
        for (int i = 0; line[i] && (equals < 0 || thirdColon < 0); ++i) {
            if (line[i] == '=' && equals < 0) equals = i;
            if (line[i] == ':' && ++colons == 3) thirdColon = i;
        }
        // The nearer separator ends the time, so the other may occur in the text: "0:01:02=a:b"
        // has '=' at 7 and its third colon at 9, giving 7.
        int fieldEnd = equals < 0       ? thirdColon
                       : thirdColon < 0 ? equals
                                        : std::min(equals, thirdColon);
        // One non-blank line without a separator, or with a longer time field, rejects the whole
        // file. The bound also leaves room in field for the terminator.
        if (fieldEnd < 0 || fieldEnd > MaxTimeField) return -1;
        char field[MaxTimeField + 1];
        std::copy(line, line + fieldEnd, field);
        field[fieldEnd] = '\0';
        int32_t h, m, s;
        if (ScanFields(field, "%d:%d:%d", &h, &m, &s) != 3) return -1;
        ByteString text(line + fieldEnd + 1);
        BarsToLineFeeds(text);
        AppendEntry(new SubtitleEntry(TimeMs(h, m, s, 0), 0, text));
    }
    // End times depend on the following entry, so sorting comes first.
    SortEntries();
    FillEndTimes();
    // The sum is 64-bit so a late start cannot overflow; start 1000 with end 9000 becomes 5000.
    for (SubtitleEntry* entry : entries)
        entry->endMs = static_cast<int32_t>(
            std::min<int64_t>(entry->endMs, static_cast<int64_t>(entry->startMs) + MaxDurationMs));
    DropInvalidEntries();
    return LoadResult(*this);
}
