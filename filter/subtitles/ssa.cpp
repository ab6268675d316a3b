// Sub Station Alpha: "Dialogue:" and "Picture:" event lines whose fields are separated by
// commas; the script type says how many fields come before the text, the timer scales times.
#include <cstring>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/picture_loader.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

namespace {

// Where an event line's fields are: the start and end times, and the text as the field after
// the last counted comma (it is the rest of the line, commas included).
struct EventColumns {
    int start = 1;
    int end = 2;
    int commas = 8;  // version 3 scripts; version 4 adds a field (Marked or Layer)
};

// Most fields a "Format:" line of the events may name before its Text; more is no script.
constexpr int MaxEventCommas = 31;

// The columns that the events section's "Format:" line names (the part after its colon), when
// it names Start, End and Text with Text last; false leaves the columns as they were.
bool ParseEventFormat(const char* names, EventColumns& columns) {
    EventColumns found;
    found.start = found.end = -1;
    int index = 0;
    for (const char* p = names;; ++index) {
        const char* comma = std::strchr(p, ',');
        const char* stop = comma ? comma : p + std::strlen(p);
        while (p < stop && (*p == ' ' || *p == '\t')) ++p;
        const char* last = stop;
        while (last > p && static_cast<unsigned char>(last[-1]) <= ' ') --last;
        size_t n = static_cast<size_t>(last - p);
        auto is = [&](const char* name) {
            return n == std::strlen(name) && EqualsNoCaseN(p, name, n);
        };
        if (is("Start") && found.start < 0) found.start = index;
        if (is("End") && found.end < 0) found.end = index;
        if (is("Text")) {
            if (comma || found.start < 0 || found.end < 0 || index > MaxEventCommas) return false;
            found.commas = index;
            columns = found;
            return true;
        }
        if (!comma) return false;
        p = comma + 1;
    }
}

// An event line split at its first `commas` commas: start and end time, and the last field.
// The fields begin after the line's "Dialogue:" or "Picture:".
bool SplitEvent(const char* line, const EventColumns& columns, double timer, int32_t& start,
                int32_t& end, const char*& last) {
    const char* fields[MaxEventCommas + 1];
    const char* p = std::strchr(line, ':') + 1;
    fields[0] = p;
    for (int i = 1; i <= columns.commas; ++i) {
        p = std::strchr(p, ',');
        if (!p) return false;
        fields[i] = ++p;
    }
    // A time field ends at its comma; the scanner stops there, since a time never holds one. A
    // time may be negative ("-0:00:01.00"); SettleTimes deals with it.
    int32_t t;
    if (!ReadSignedTime(fields[columns.start], "%02d:%02d:%02d.%02d", 10, t)) return false;
    start = TruncToInt32(static_cast<double>(t) * timer / 100.0);
    if (!ReadSignedTime(fields[columns.end], "%02d:%02d:%02d.%02d", 10, t)) return false;
    end = TruncToInt32(static_cast<double>(t) * timer / 100.0);
    last = fields[columns.commas];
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
    EventColumns columns;
    bool formatGiven = false;  // the events' "Format:" line, once read, says where fields are
    bool inEvents = false;
    char buffer[ScriptLineBufferSize];
    while (ReadLine(file, buffer, sizeof buffer)) {
        // Event lines are often indented under their section.
        const char* line = buffer;
        while (*line == ' ' || *line == '\t') ++line;
        if (*line == '[') {
            inEvents = StartsWithNoCase(line, "[Events]");
        } else if (StartsWithNoCase(line, "Timer: ")) {
            float value;
            if (ScanFields(line + 7, "%f", &value) == 1 && value > 0.0f) timer = value;
        } else if (StartsWithNoCase(line, "ScriptType: ")) {
            int commas;
            if (StartsWithNoCase(line + 12, "v3."))
                commas = 8;
            else if (StartsWithNoCase(line + 12, "v4."))
                commas = 9;
            else
                return -1;
            if (!formatGiven) columns.commas = commas;
        } else if (inEvents && StartsWithNoCase(line, "Format:")) {
            // Writers may leave fields out or order them otherwise; the line names them.
            if (ParseEventFormat(line + 7, columns)) formatGiven = true;
        } else if (StartsWithNoCase(line, "Dialogue:") || StartsWithNoCase(line, "Picture:")) {
            int32_t start, end;
            const char* last;
            if (!SplitEvent(line, columns, timer, start, end, last)) {
                // The file must begin as a script; after that a damaged line (a file cut off
                // in its last line, a line broken by hand) costs only itself.
                if (entries.count() == 0) return -1;
                continue;
            }
            if (line[0] == 'D' || line[0] == 'd') {
                AppendEntry(new SubtitleEntry(start, end, DialogueText(last)));
            } else {
                // A picture that does not load stays as an empty picture and draws nothing.
                auto* picture = new SubtitlePicture;
                LoadPicture(*picture, last, &Files());
                AppendEntry(new SubtitleEntry(start, end, picture));
            }
        }
    }
    SortEntries();
    return LoadResult(*this);
}
