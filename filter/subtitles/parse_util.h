// What the text parsers share: the file opening, the line reader, a scanner for the numeric fields
// of the formats, 32-bit time arithmetic, and the parser result. Internal to the subtitle module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_string.h"
#include "filter/subtitles/subtitle_store.h"

namespace subtitles {

// Line buffer of the line-oriented formats; a longer line arrives in pieces of 1023 bytes.
constexpr int LineBufferSize = 1024;
// Line buffer of Sub Station Alpha and JACOsub, whose dialogue lines carry style fields.
constexpr int ScriptLineBufferSize = 2048;

// A subtitle file read whole and decoded into the bytes the parsers scan. A UTF-8 byte-order mark
// is removed; UTF-16 with its mark (either byte order) becomes UTF-8; so does nothing else. Text
// that is UTF-8 then (marked, converted, or well-formed UTF-8 holding bytes above 127, but for a
// last character that the end of the file cuts short) is marked as such, and its entries are
// drawn as UTF-8 whatever the character set. In text mode a CR LF pair reads as LF, and so does
// every CR of a file without any LF.
class TextFile {
  public:
    // Takes the file's bytes.
    void Load(ByteString bytes, bool textMode);
    bool IsUtf8() const { return utf8_; }
    // The decoded text, for the formats read whole.
    const ByteString& Text() const { return text_; }

    int ReadByte();  // 0..255, or -1 at the end
    // One line with its LF into `buffer` of `size` bytes; a longer line arrives in pieces of
    // size - 1 bytes (in UTF-8 text, fewer when the piece would end inside a character). False
    // at the end.
    bool ReadLineWithBreak(char* buffer, int size);
    // Bytes until a NUL (dropped), an LF (kept) or the end; false when `line` is empty then.
    bool ReadByteLine(ByteString& line);
    // Where the next read starts, and going back there (a line read ahead and given back).
    int Tell() const { return position_; }
    void Seek(int position) { position_ = position; }

  private:
    ByteString text_;
    int position_ = 0;
    bool utf8_ = false;
};

// Largest file read: texts are indexed with int, and no subtitle file comes near this size.
constexpr int64_t MaxTextFile = int64_t{1} << 30;

// Reads a whole file through the store's SubtitleFiles into `out`. False when it does not open,
// is larger than MaxTextFile, or begins as an MPEG program stream (VobSub sectors).
bool ReadSubtitleFile(const SubtitleStore& store, const char* path, ByteString& out);

// The opening every text parser starts with: clears the store, reads `path` into `file` (text
// mode: CR LF as LF), and records the file and format names and whether the text is UTF-8.
// False when there is no path or the file does not open; the store is cleared either way.
bool OpenSubtitleFile(SubtitleStore& store, TextFile& file, const char* path, bool textMode,
                      const char* formatName);

// One line into `buffer` with one trailing LF removed. False at the end of the file.
bool ReadLine(TextFile& file, char* buffer, int size);

// A line that is empty or holds only white space (blanks, tabs, a CR left by a doubled CR LF).
// The line formats take it for the empty line that separates or pads their entries.
bool IsBlankLine(const char* line);

// Reads fields from `text` as the C library's scanf reads them, for the few formats the parsers
// use: "%d" with an optional width ("%02d": at most two characters, sign included) into an
// int32_t*, "%f" into a float*, "%I64x" into a uint64_t*, "%n" (the bytes read so far into an
// int32_t*, not counted as a field), "%%", blanks (any run of white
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

// A clock time "h:m:s" + separator + fraction read with `format` (four %d fields: hours,
// minutes, seconds, fraction), the fraction counting `fractionMs` milliseconds, after blanks and
// an optional "-" that makes the whole time negative. False when a field does not convert.
bool ReadSignedTime(const char* text, const char* format, int32_t fractionMs, int32_t& ms);

// Case-insensitive (ASCII) comparison of the first n bytes; `text` may be shorter.
bool StartsWithNoCase(const char* text, const char* prefix);
bool EqualsNoCase(const char* a, const char* b);
// The first n bytes of a and b equal, ignoring case (both hold at least n bytes).
bool EqualsNoCaseN(const char* a, const char* b, size_t n);

// Takes the style markup of SubRip text out: the tags b, i, u, s and font (opening, with
// attributes, or closing) and every "{\...}" group. Other "<" and "{" stay.
void StripSubRipMarkup(ByteString& text);

// Every "|" becomes LF (the line break of several formats).
void BarsToLineFeeds(ByteString& text);
// Removes every group from "{" up to and including the next "}". A "{" without its "}" removes
// the rest of the text when `unclosedCutsRest` is set and stays otherwise.
void RemoveBraceGroups(ByteString& text, bool unclosedCutsRest);

// The last finishing step of every parser, then its result: times made safe for the search
// (SubtitleStore::SettleTimes), and 0 with an entry, 1 without.
inline int LoadResult(SubtitleStore& store) {
    store.SettleTimes();
    return store.entries.count() > 0 ? 0 : 1;
}

}  // namespace subtitles
