// Sub Station Alpha: "Dialogue:" and "Picture:" event lines whose fields are separated by
// commas; the script type says how many fields come before the text, the timer scales times.
#include <cstring>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/picture_loader.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

namespace {

// An event line split at its first `commas` commas: start and end time, and the last field
// (the rest of the line, commas included).
bool SplitEvent(const char* line, int commas, double timer, int32_t& start, int32_t& end,
                const char*& last) {
    const char* fields[10];  // commas is 8 or 9, so at most 10 fields
    fields[0] = line;
    const char* p = line;
    for (int i = 1; i <= commas; ++i) {
        p = std::strchr(p, ',');
        if (!p) return false;
        fields[i] = ++p;
    }
    // Field 1 ends at its comma; the scanner stops there, since a time never holds one. A time
    // may be negative ("-0:00:01.00"); SettleTimes deals with it.
    int32_t t;
    if (!ReadSignedTime(fields[1], "%02d:%02d:%02d.%02d", 10, t)) return false;
    start = TruncToInt32(static_cast<double>(t) * timer / 100.0);
    if (!ReadSignedTime(fields[2], "%02d:%02d:%02d.%02d", 10, t)) return false;
    end = TruncToInt32(static_cast<double>(t) * timer / 100.0);
    last = fields[commas];
    return true;
}

// Line breaks "\n" and "\N", hard blanks "\h", override groups in braces removed, leading commas
// dropped.
ByteString DialogueText(const char* field) {
    ByteString text(field);
    text.replace("\\n", "\n", ByteString::ReplaceAll);
    text.replace("\\N", "\n", ByteString::ReplaceAll);
    text.replace("\\h", " ", ByteString::ReplaceAll);  // the hard blank
    RemoveBraceGroups(text, false);
    int commas = 0;
    while (commas < text.length() && text[commas] == ',') ++commas;
    if (commas > 0) text = text.mid(commas);
    return text;
}

}  // namespace

int SubtitleStore::LoadSubStationAlpha(const char* path) {
    TextFile file;
    if (!OpenSubtitleFile(*this, file, path, true, "Sub Station Alpha")) return -1;

    double timer = 100.0;
    int commas = 8;  // version 3 scripts; version 4 adds a field (Marked or Layer)
    char buffer[ScriptLineBufferSize];
    while (ReadLine(file, buffer, sizeof buffer)) {
        // Event lines are often indented under their section.
        const char* line = buffer;
        while (*line == ' ' || *line == '\t') ++line;
        if (StartsWithNoCase(line, "Timer: ")) {
            float value;
            if (ScanFields(line + 7, "%f", &value) == 1 && value > 0.0f) timer = value;
        } else if (StartsWithNoCase(line, "ScriptType: ")) {
            if (StartsWithNoCase(line + 12, "v3."))
                commas = 8;
            else if (StartsWithNoCase(line + 12, "v4."))
                commas = 9;
            else
                return -1;
        } else if (StartsWithNoCase(line, "Dialogue:")) {
            int32_t start, end;
            const char* last;
            if (!SplitEvent(line, commas, timer, start, end, last)) return -1;
            AppendEntry(new SubtitleEntry(start, end, DialogueText(last)));
        } else if (StartsWithNoCase(line, "Picture:")) {
            int32_t start, end;
            const char* last;
            if (!SplitEvent(line, commas, timer, start, end, last)) return -1;
            // A picture that does not load stays as an empty picture and draws nothing.
            auto* picture = new SubtitlePicture;
            LoadPicture(*picture, last, &Files());
            AppendEntry(new SubtitleEntry(start, end, picture));
        }
    }
    SortEntries();
    return LoadResult(*this);
}
