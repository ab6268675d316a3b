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
    int32_t h, m, s, c;
    // Field 1 ends at its comma; the scanner stops there, since a time never holds one.
    if (ScanFields(fields[1], "%02d:%02d:%02d.%02d", &h, &m, &s, &c) != 4) return false;
    start = TruncToInt32(static_cast<double>(TimeMs(h, m, s, c * 10)) * timer / 100.0);
    if (ScanFields(fields[2], "%02d:%02d:%02d.%02d", &h, &m, &s, &c) != 4) return false;
    end = TruncToInt32(static_cast<double>(TimeMs(h, m, s, c * 10)) * timer / 100.0);
    last = fields[commas];
    return true;
}

// Line breaks "\n" and "\N", override groups in braces removed, leading commas dropped.
ByteString DialogueText(const char* field) {
    ByteString text(field);
    text.replace("\\n", "\n", ByteString::ReplaceAll);
    text.replace("\\N", "\n", ByteString::ReplaceAll);
    RemoveBraceGroups(text, false);
    int commas = 0;
    while (commas < text.length() && text[commas] == ',') ++commas;
    if (commas > 0) text = text.mid(commas);
    return text;
}

}  // namespace

int SubtitleStore::LoadSubStationAlpha(const char* path) {
    FileStream file;
    if (!OpenSubtitleFile(*this, file, path, "rt", "Sub Station Alpha")) return -1;

    double timer = 100.0;
    int commas = 8;  // version 3 scripts; version 4 adds a field (Marked or Layer)
    char line[ScriptLineBufferSize];
    while (ReadLine(file, line, sizeof line)) {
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
            LoadPicture(*picture, last);
            AppendEntry(new SubtitleEntry(start, end, picture));
        }
    }
    file.close();
    SortEntries();
    return LoadResult(*this);
}
