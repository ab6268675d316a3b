// Subtitle discovery: the extension dispatch of LoadFile and the candidate order of
// LoadSubtitlesForVideo.
#include "filter/subtitles/discovery.h"

#include <cstring>

#include "filter/subtitles/parse_util.h"

namespace {

using Parser = int (SubtitleStore::*)(const char*);

// The parsers each extension selects, in the order they are tried. Formats that share an
// extension come strictest first, so that a looser one does not take another's file.
struct ExtensionParsers {
    const char* extension;  // upper case, with its dot
    Parser parsers[6];      // null-terminated when shorter
};

// LoadFile compares these with an upper-cased extension, so an entry in lower case would never
// match.
const ExtensionParsers Dispatch[] = {
    {".SUB",
     {&SubtitleStore::LoadSubViewer2, &SubtitleStore::LoadSubViewer1,
      &SubtitleStore::LoadDvdSubtitle, &SubtitleStore::LoadVobSub, &SubtitleStore::LoadSubRip,
      &SubtitleStore::LoadMicroDvd}},
    {".SRT",
     {&SubtitleStore::LoadSubRip, &SubtitleStore::LoadSubViewer2, &SubtitleStore::LoadMicroDvd,
      &SubtitleStore::LoadSubViewer1, &SubtitleStore::LoadDvdSubtitle}},
    {".TXT",
     {&SubtitleStore::LoadMicroDvd, &SubtitleStore::LoadTmPlayer, &SubtitleStore::LoadSubRip,
      &SubtitleStore::LoadSubViewer2, &SubtitleStore::LoadSubViewer1,
      &SubtitleStore::LoadDvdSubtitle}},
    {".SMI", {&SubtitleStore::LoadSami}},
    {".SSA", {&SubtitleStore::LoadSubStationAlpha}},
    // Its successor's files hold the same event lines.
    {".ASS", {&SubtitleStore::LoadSubStationAlpha}},
    {".JS", {&SubtitleStore::LoadJacoSub}},
    {".RT", {&SubtitleStore::LoadRealText}},
    {".AQT", {&SubtitleStore::LoadAqTitle}},
};

// The extension of a path as LoadFile reads it: of its last four characters, the part from the
// last "." on, upper-cased; empty when those characters hold no ".".
ByteString PathExtension(const char* path) {
    // Four characters hold a dot and three letters, so "a.html" leaves "html" and yields an empty
    // extension, while "movie.rt" leaves "e.rt" and yields ".RT". A longer extension in the
    // dispatch table could not be matched.
    ByteString tail = ByteString(path).right(4);
    int dot = -1;
    for (int i = tail.length() - 1; i >= 0; --i)
        if (tail[i] == '.') {
            // Scanning from the end and stopping here picks the last dot.
            dot = i;
            break;
        }
    if (dot < 0) return ByteString();
    ByteString extension = tail.mid(dot);
    extension.toUpper();
    return extension;
}

// This order decides which file wins when several exist. Each extension here also needs a Dispatch
// entry, or LoadFile returns -1 for its candidates.
const char* const Extensions[] = {".srt", ".sub", ".txt", ".smi", ".ssa",
                                  ".js",  ".rt",  ".aqt", ".ass"};
const char* const SecondBaseName = "Subtitles";

}  // namespace

// Tries the parsers of the matching extension in turn until one returns 0. A null path or an
// unknown extension gives -1; when every parser fails, the result is that of the last one tried.
int SubtitleStore::LoadFile(const char* path) {
    Clear();
    if (!path) return -1;
    ByteString extension = PathExtension(path);
    int result = -1;
    for (const ExtensionParsers& entry : Dispatch) {
        if (!(extension == ByteString(entry.extension))) continue;
        for (Parser parser : entry.parsers) {
            if (!parser) break;
            result = (this->*parser)(path);
            if (result == 0) return 0;
        }
        break;
    }
    // Reached only on failure: drops whatever the failed parsers left in the store.
    Clear();
    return result;
}

// Walks back from the end, noting the first dot it meets as the start of the extension, and
// finishes at the last backslash. "C:\v\a.b.avi" gives "C:\v\" and "a.b"; dots in directory names
// are never reached.
void SplitVideoPath(const char* videoPath, ByteString& directory, ByteString& baseName) {
    directory.destroy();
    baseName.destroy();
    if (!videoPath) return;
    int length = static_cast<int>(std::strlen(videoPath));
    int extensionStart = length;
    for (int i = length - 1; i >= 0; --i) {
        if (videoPath[i] == '\\') {
            directory.assign(videoPath, i + 1);
            baseName.assign(videoPath + i + 1, extensionStart - (i + 1));
            return;
        }
        // The second test keeps the rightmost dot; without it "a.b.avi" would be cut to "a".
        if (videoPath[i] == '.' && extensionStart == length) extensionStart = i;
    }
}

void SubtitleCandidates(const char* videoPath, const char* homeDir, int32_t subSource,
                        PointerArray<ByteString>& candidates) {
    ByteString home;
    if (homeDir && homeDir[0]) {
        home = homeDir;
        // The separator is needed because the base name is appended directly to the directory.
        if (home[home.length() - 1] != '\\') home.appendChar('\\');
    } else {
        home = DefaultSubtitleHome;
    }
    ByteString videoDirectory, baseName;
    SplitVideoPath(videoPath, videoDirectory, baseName);

    // Directories and bits are parallel arrays, so their entries must stay in the same order.
    const ByteString* directories[2] = {&home, &videoDirectory};
    const int32_t bits[2] = {SubSourceHome, SubSourceVideo};
    const ByteString second(SecondBaseName);
    const ByteString* baseNames[2] = {&baseName, &second};
    for (int d = 0; d < 2; ++d) {
        // The video directory is empty when the path is null or has no backslash.
        if (!(subSource & bits[d]) || directories[d]->isEmpty()) continue;
        for (const ByteString* base : baseNames) {
            // An empty base name, as from a path without a backslash, leaves only the "Subtitles"
            // names.
            if (base->isEmpty()) continue;
            for (const char* extension : Extensions) {
                auto* candidate = new ByteString(*directories[d]);
                candidate->append(base->c_str(), base->length());
                candidate->append(extension);
                candidates.append(candidate);
            }
        }
    }
}

int LoadSubtitlesForVideo(SubtitleStore& store, const char* videoPath, const char* homeDir,
                          int32_t subSource, const char* subLang, int32_t* loadedIndex) {
    // Set before the search so that it is in place while the parsers run.
    store.preferredLanguage = subLang ? subLang : "";
    if (loadedIndex) *loadedIndex = -1;
    PointerArray<ByteString> candidates;
    SubtitleCandidates(videoPath, homeDir, subSource, candidates);
    // Stays 1 when there are no candidates, for instance when neither source bit is set.
    int result = 1;
    for (int32_t i = 0; i < candidates.count(); ++i) {
        result = store.LoadFile(candidates[i]->c_str());
        if (result == 0) {
            // The index counts candidates actually built: with both directories and base names
            // present, 0 to 17 are home names and 18 is the video's own name with .srt beside the
            // video.
            if (loadedIndex) *loadedIndex = i;
            return 0;
        }
    }
    return result;
}
