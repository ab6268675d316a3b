// AqTitle: "-->> frame" markers, each followed by up to two text lines; a first marker 0 whose text
// is a number names the frame rate.
#include <cstring>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

int SubtitleStore::LoadAqTitle(const char* path) {
    TextFile file;
    if (!OpenSubtitleFile(*this, file, path, true, "AqTitle")) return -1;
    frameBased = true;

    float rate = 0.0f;
    char line[LineBufferSize];
    while (ReadLine(file, line, sizeof line)) {
        if (IsBlankLine(line)) continue;
        int32_t frame;
        if (std::strncmp(line, "-->> ", 5) != 0 || ScanFields(line + 5, "%d", &frame) != 1)
            return -1;
        // The two text lines keep their LF; trimming the joined text leaves one LF between two
        // lines and none after a single one.
        // A marker among them begins the next block: an end marker is often followed by one
        // empty line only. It is given back to be read as a marker.
        ByteString text;
        for (int i = 0; i < 2; ++i) {
            int before = file.Tell();
            // A file that ends here has given its last marker (an end marker, usually).
            if (!file.ReadLineWithBreak(line, sizeof line)) break;
            if (std::strncmp(line, "-->> ", 5) == 0) {
                file.Seek(before);
                break;
            }
            text.append(line);
        }
        text.trimLeft();
        text.trimRight();
        if (frame == 0 && entries.count() == 0) {
            if (!text.isEmpty()) ScanFields(text.c_str(), "%f", &rate);
            continue;
        }
        AppendEntry(new SubtitleEntry(frame, 0, text));
    }
    if (rate > 0.0f) FramesToMilliseconds(rate);
    SortEntries();
    FillEndTimes();
    DropInvalidEntries();
    return LoadResult(*this);
}
