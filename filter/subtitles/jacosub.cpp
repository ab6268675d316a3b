// JACOsub: "start end directive text" lines; "#" lines are directives and comments. The text has
// its own escapes ("\n" line break, "~" hard blank) and brace comments.
#include <cstring>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

static ByteString JacoSubText(const char* in) {
    ByteString text;
    bool inComment = false;
    for (const char* p = in; *p; ++p) {
        char c = *p;
        if (inComment) {
            if (c == '}') inComment = false;
            continue;
        }
        if (c == '{') {
            inComment = true;
        } else if (c == '}') {
            // a stray closing brace is not copied
        } else if (c == '~') {
            text.appendChar(' ');
        } else if (c == '\\') {
            char e = p[1];
            if (e == '\0') break;
            ++p;
            if (e == 'n')
                text.appendChar('\n');
            else if (e == '\\' || e == '{' || e == '~')
                text.appendChar(e);
            else if ((e == 'C' || e == 'F') && p[1] != '\0')
                ++p;  // colour or font number
        } else {
            text.appendChar(c);
        }
    }
    return text;
}

int SubtitleStore::LoadJacoSub(const char* path) {
    TextFile file;
    if (!OpenSubtitleFile(*this, file, path, true, "JACOsub")) return -1;

    char line[ScriptLineBufferSize];
    while (ReadLine(file, line, sizeof line)) {
        if (IsBlankLine(line) || line[0] == '#') continue;
        // start, end, directive word and text are separated by the first three blanks.
        char* blanks[3];
        char* p = line;
        for (char*& blank : blanks) {
            blank = std::strchr(p, ' ');
            if (!blank) return -1;
            *blank = '\0';
            p = blank + 1;
        }
        int32_t h, m, s, c;
        if (ScanFields(line, "%02d:%02d:%02d.%02d", &h, &m, &s, &c) != 4) return -1;
        int32_t start = TimeMs(h, m, s, c * 10);
        if (ScanFields(blanks[0] + 1, "%02d:%02d:%02d.%02d", &h, &m, &s, &c) != 4) return -1;
        int32_t end = TimeMs(h, m, s, c * 10);
        AppendEntry(new SubtitleEntry(start, end, JacoSubText(blanks[2] + 1)));
    }
    SortEntries();
    return LoadResult(*this);
}
