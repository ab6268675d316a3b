// Subtitle discovery: the candidate file names of a video's subtitles, in the order they are
// tried, and the search that loads the first one that loads. LoadFile (the extension dispatch)
// is a member of SubtitleStore and lives in discovery.cpp too.
#pragma once

#include <cstdint>

#include "common/byte_string.h"
#include "common/pointer_array.h"
#include "filter/subtitles/subtitle_store.h"

// Home directory used when the HomeDir setting is empty.
constexpr const char* DefaultSubtitleHome = "C:\\Lumetrix\\";

// Bits of the SubSource setting.
constexpr int32_t SubSourceHome = 1;   // search the home directory
constexpr int32_t SubSourceVideo = 2;  // search the video's directory

// Splits a Windows video path into its directory (up to and including the last backslash) and
// its base name (after it, the extension cut off). A path without a backslash gives two empty
// texts.
void SplitVideoPath(const char* videoPath, ByteString& directory, ByteString& baseName);

// Appends to `candidates` every file name the search tries, in order: directories home then
// video (each when its SubSource bit is set and it is not empty), base names the video's then
// "Subtitles", extensions .srt .sub .txt .smi .ssa .js .rt .aqt .ass. At most 36 names.
void SubtitleCandidates(const char* videoPath, const char* homeDir, int32_t subSource,
                        PointerArray<ByteString>& candidates);

// Copies subLang to the store's preferredLanguage, then calls LoadFile on each candidate until
// one returns 0. 0 when a file loaded, else the last nonzero result (1 when nothing was tried).
// `loadedIndex`, when given, receives the index of the candidate that loaded, or -1.
int LoadSubtitlesForVideo(SubtitleStore& store, const char* videoPath, const char* homeDir,
                          int32_t subSource, const char* subLang, int32_t* loadedIndex = nullptr);
