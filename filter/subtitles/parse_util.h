// What the text parsers share: the file opening, the line reader, a scanner for the numeric fields
// of the formats, 32-bit time arithmetic, and the parser result. Internal to the subtitle module.
#pragma once

#include <cstdint>

#include "common/byte_string.h"
#include "common/file_stream.h"
#include "filter/subtitles/subtitle_store.h"

namespace subtitles {

// Line buffer of the line-oriented formats; a longer line arrives in pieces of 1023 bytes.
constexpr int LineBufferSize = 1024;
// Line buffer of Sub Station Alpha and JACOsub, whose dialogue lines carry style fields.
constexpr int ScriptLineBufferSize = 2048;

// The opening every file parser starts with: clears the store, opens `path` with `mode` ("rt"
// for the line formats, "rb" for those read whole) and records the file and format names. False
// when there is no path or the file does not open; the store is cleared either way.
bool OpenSubtitleFile(SubtitleStore& store, FileStream& file, const char* path, const char* mode,
                      const char* formatName);

// One line into `buffer` with one trailing LF removed. False at the end of the file.
bool ReadLine(FileStream& file, char* buffer, int size);

// Reads fields from `text` as the C library's scanf reads them, for the few formats the parsers
// use: "%d" with an optional width ("%02d": at most two characters, sign included) into an
// int32_t*, "%f" into a float*, "%I64x" into a uint64_t*, "%%", blanks (any run of white
// space, none included) and literal bytes that must match. Conversions skip leading white
// space. A number too large for its type is held at the type's limit. Returns the number of
// fields converted; reading stops at the first mismatch.
int ScanFields(const char* text, const char* format, ...);

// Value of the decimal digits at the start of `text` (no sign, no blanks), 0 when there are
// none; held at 2147483647.
int32_t LeadingDigits(const char* text, int* digitCount = nullptr);

// A 64-bit result wrapped to 32 bits as the 32-bit arithmetic of the formats would give it,
// without undefined behaviour.
inline int32_t Wrap32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}
// A double truncated toward zero and held inside the 32-bit range (NaN gives 0).
int32_t TruncToInt32(double value);

// h:m:s.c and its relatives in milliseconds (hours, minutes, seconds, milliseconds).
inline int32_t TimeMs(int32_t h, int32_t m, int32_t s, int32_t ms) {
    return Wrap32(static_cast<int64_t>(h) * 3600000 + static_cast<int64_t>(m) * 60000 +
                  static_cast<int64_t>(s) * 1000 + ms);
}

// Case-insensitive (ASCII) comparison of the first n bytes; `text` may be shorter.
bool StartsWithNoCase(const char* text, const char* prefix);
bool EqualsNoCase(const char* a, const char* b);

// Every "|" becomes LF (the line break of several formats).
void BarsToLineFeeds(ByteString& text);
// Removes every group from "{" up to and including the next "}". A "{" without its "}" removes
// the rest of the text when `unclosedCutsRest` is set and stays otherwise.
void RemoveBraceGroups(ByteString& text, bool unclosedCutsRest);

// The parser result once the file was read: 0 with an entry, 1 without.
inline int LoadResult(const SubtitleStore& store) {
    return store.entries.count() > 0 ? 0 : 1;
}

// Largest file read whole (RealText, SAMI): texts are indexed with int, and no subtitle file
// comes near this size.
constexpr int64_t MaxWholeFile = int64_t{1} << 30;
// Reads a whole file opened in binary mode into `out`. False (and an empty `out`) when the file
// is larger than MaxWholeFile.
bool ReadWholeFile(FileStream& file, ByteString& out);

}  // namespace subtitles
