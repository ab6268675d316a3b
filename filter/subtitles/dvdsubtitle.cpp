// DVDSubtitle: blocks in braces. "{HEAD ... SUBDELAY=n}" sets the delay in hundredths;
// "{T hh:mm:ss:cc [D=duration] [P=picture]" + LF + text + "}" is one subtitle.
#include <cstring>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/picture_loader.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

// The directory part of a path: up to and including its last backslash.
static ByteString DirectoryOf(const ByteString& path) {
    for (int i = path.length() - 1; i >= 0; --i)
        if (path[i] == '\\') return path.left(i + 1);
    return ByteString();
}

// One complete block: 0 handled or ignored, -1 the file fails.
static int HandleDvdBlock(SubtitleStore& store, const ByteString& block) {
    if (block.isEmpty()) return 0;
    if (std::strncmp(block.c_str(), "HEAD", 4) == 0) {
        if (store.entries.count() > 0) return -1;  // a header after subtitles
        int at = block.find("SUBDELAY=");
        int32_t delay;
        if (at >= 0 && ScanFields(block.c_str() + at + 9, "%d", &delay) == 1)
            store.delayMs = Wrap32(static_cast<int64_t>(delay) * 10);
        return 0;
    }
    if (std::strncmp(block.c_str(), "T ", 2) != 0) return 0;
    int lineFeed = block.findChar('\n');
    if (lineFeed < 0) return 0;
    ByteString header = block.mid(2, lineFeed - 2);
    ByteString text = block.mid(lineFeed + 1);
    header.trimLeft();
    header.trimRight();
    text.trimLeft();
    text.trimRight();

    int32_t h, m, s, c;
    if (ScanFields(header.c_str(), "%02d:%02d:%02d:%02d", &h, &m, &s, &c) != 4) return -1;
    int32_t start = TimeMs(h, m, s, c * 10);
    int32_t end = 0;  // FillEndTimes gives it the next start
    int at = header.find(" D=");
    if (at >= 0) {
        int32_t duration;
        if (ScanFields(header.c_str() + at + 3, "%d", &duration) != 1) return -1;
        end = Wrap32(static_cast<int64_t>(start) + static_cast<int64_t>(duration) * 10);
    }
    at = header.find(" P=");
    if (at >= 0) {
        const char* name = header.c_str() + at + 3;
        int n = 0;
        while (static_cast<unsigned char>(name[n]) >= '!') ++n;
        ByteString picturePath = DirectoryOf(store.fileName);
        picturePath.append(name, n);
        // A picture that does not load leaves an empty picture, dropped by the finishing steps.
        auto* picture = new SubtitlePicture;
        LoadPicture(*picture, picturePath.c_str());
        store.AppendEntry(new SubtitleEntry(start, end, picture));
    } else {
        store.AppendEntry(new SubtitleEntry(start, end, text));
    }
    return 0;
}

int SubtitleStore::LoadDvdSubtitle(const char* path) {
    FileStream file;
    if (!OpenSubtitleFile(*this, file, path, "rt", "DVDSubtitle")) return -1;

    ByteString block;
    bool inBlock = false;
    for (int c; (c = file.readByte()) >= 0;) {
        if (c == '{') {
            block.destroy();  // whatever was collected is discarded
            inBlock = true;
        } else if (c == '}' && inBlock) {
            inBlock = false;
            if (HandleDvdBlock(*this, block) != 0) return -1;
        } else if (inBlock) {
            block.appendChar(static_cast<char>(c));
        }
    }
    file.close();
    SortEntries();
    FillEndTimes();
    DropInvalidEntries();
    return LoadResult(*this);
}
