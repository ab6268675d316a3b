// The subtitle store: the one object that holds the subtitle file loaded at the moment, as a list
// of entries in one time base (milliseconds of stream time), whatever the file's format was.
// Every parser fills it; every query of the frame loop reads it; it also carries the renderer's
// state (render.h) that render.cpp draws with.
//
// Files of this module and who defines what is declared here:
//   subtitle_store.cpp   data side: Clear, AppendEntry, the finishing steps, FindEntry, GetInfo
//   discovery.cpp        LoadFile (extension dispatch), LoadSubtitlesForVideo
//   subtitle_files.cpp   the default SubtitleFiles (Windows paths) and the byte sources
//   <format>.cpp         one parser operation per format (subrip.cpp, ssa.cpp, ...)
//   vobsub_index.cpp     LoadVobSub (its stages in vobsub_decode.cpp, vobsub_picture.cpp)
//   render.cpp           SetFont, RenderAt, ImageWidth, ImageHeight, ImageRow
//
// Texts are bytes, undecoded: UTF-8 when `utf8Text` is set, else in the code page of the font's
// character set; lines are separated by a single LF.
// Times are signed 32-bit milliseconds; while `frameBased` is set they are frame numbers.
// The store has no lock: its owner serializes every call.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>

#include "common/byte_string.h"
#include "common/pointer_array.h"
#include "filter/subtitles/render.h"
#include "filter/subtitles/subtitle_files.h"

// An end time meaning "until the end of the stream".
constexpr int32_t SubtitleOpenEnd = 2147483647;

// A bitmap subtitle: width x height gray bytes, rows top first, each row exactly `width` bytes.
// Pixel code: 0 transparent, 1 outline black, 2..255 gray level (255 white).
// An empty picture has width 0, height 0 and no pixel array.
struct SubtitlePicture {
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<uint8_t[]> pixels;

    SubtitlePicture() = default;
    SubtitlePicture(const SubtitlePicture&) = delete;
    SubtitlePicture& operator=(const SubtitlePicture&) = delete;
    SubtitlePicture(SubtitlePicture&&) = default;
    SubtitlePicture& operator=(SubtitlePicture&&) = default;

    // Makes the picture empty and frees its pixels.
    void Reset();
    // Replaces the pixels by width x height zero bytes. False (and an empty picture) when a
    // dimension is below 1, the size does not fit 32 bits, or memory is short.
    bool Allocate(int32_t newWidth, int32_t newHeight);
    bool HasPixels() const { return pixels != nullptr; }
    uint8_t* Row(int32_t y) { return pixels.get() + static_cast<size_t>(y) * width; }
    const uint8_t* Row(int32_t y) const { return pixels.get() + static_cast<size_t>(y) * width; }
};

// One subtitle, owned by the store's entry list.
struct SubtitleEntry {
    static constexpr int32_t KindText = 1;
    static constexpr int32_t KindPicture = 2;

    // A text entry (the text is copied).
    SubtitleEntry(int32_t start, int32_t end, const ByteString& entryText);
    // A picture entry; takes ownership of `entryPicture` (null stands for an empty picture).
    SubtitleEntry(int32_t start, int32_t end, SubtitlePicture* entryPicture);

    int32_t startMs;  // first due millisecond (a frame number while the store is frameBased)
    int32_t endMs;    // last due millisecond, inclusive; 0 = none yet; SubtitleOpenEnd = open
    int32_t kind;     // KindText or KindPicture
    ByteString text;  // KindText: the text; KindPicture: empty
    std::unique_ptr<SubtitlePicture> picture;  // KindPicture only, never null there
};

// The snapshot the property page reads.
struct SubtitleInfo {
    int32_t delayMs = 0;
    ByteString fileName;
    ByteString formatName;
    int32_t selectedLanguage = 0;
    PointerArray<ByteString> languages;
};

class SubtitleStore {
  public:
    // The data fields at their initial values and a renderer that has not drawn yet.
    SubtitleStore();
    ~SubtitleStore();
    SubtitleStore(const SubtitleStore&) = delete;
    SubtitleStore& operator=(const SubtitleStore&) = delete;

    // ---- data side (subtitle_store.cpp) ----

    // Empties the store; preferredLanguage and the font settings stay.
    void Clear();
    // Adds at the end of the entry list and takes ownership. 0, or -1 when the list cannot grow
    // (the entry is deleted then).
    int AppendEntry(SubtitleEntry* entry);
    // Finishing steps; each parser runs its own selection of them in its own order.
    void SortEntries();         // by startMs ascending
    void FillEndTimes();        // an endMs of 0 becomes the next start - 1 (the last: open end)
    void DropInvalidEntries();  // start >= end, empty text, picture without pixels
    // The last step of every parser: an entry that ends before 0 is removed, one that starts
    // before 0 starts at 0, one that ends before it starts is removed. Then `overlapping` notes
    // whether the starts or the ends fall anywhere along the list, or an entry lies inside the
    // one before it with the same end.
    void SettleTimes();
    // Converts frame numbers with `fps` frames per second when frameBased and fps > 0.
    void FramesToMilliseconds(float fps);
    // Index of an entry due in [fromMs, toMs] shifted by -delayMs, or -1. When starts and
    // ends both rise along the list it starts from currentIndex and its successor, then
    // searches; when entries overlap (`overlapping`) it scans and gives the due entry that
    // started last, so that an entry inside a long one is shown at its time.
    int32_t FindEntry(int32_t fromMs, int32_t toMs) const;
    void GetInfo(SubtitleInfo& info) const;
    // Gives every language a name of its own: a name that an earlier one already has (case
    // ignored, as the parsers compare preferredLanguage) gets a number, the second "English"
    // becoming "English (2)", so that each track can be chosen by the name it is listed under.
    // The number is the lowest from 2 on that makes a name no other language has. The parsers
    // that fill `languages` call it before they choose by preferredLanguage.
    void NameLanguagesApart();

    // ---- loading (discovery.cpp) ----

    // Clears, then tries the parsers that the path's extension selects until one loads.
    // 0 loaded; -1 or 1 (the last parser's result) when not, and the store is cleared.
    int LoadFile(const char* path);
    // Tries the candidate names of a video's subtitles in order; see discovery.h.

    // ---- parsers: 0 loaded, 1 read without an entry, -1 not openable or not this format ----

    int LoadSubViewer1(const char* path);       // subviewer.cpp
    int LoadSubViewer2(const char* path);       // subviewer.cpp
    int LoadSubRip(const char* path);           // subrip.cpp
    int LoadMicroDvd(const char* path);         // microdvd.cpp
    int LoadTmPlayer(const char* path);         // tmplayer.cpp
    int LoadAqTitle(const char* path);          // aqtitle.cpp
    int LoadSubStationAlpha(const char* path);  // ssa.cpp
    int LoadJacoSub(const char* path);          // jacosub.cpp
    int LoadDvdSubtitle(const char* path);      // dvdsubtitle.cpp
    int LoadRealText(const char* path);         // realtext.cpp
    int LoadSami(const char* path);             // sami.cpp
    int LoadVobSub(const char* path);           // vobsub_index.cpp

    // ---- rendering (render.cpp) ----

    // Stores the six settings, marks the font dirty and forgets the drawn entry.
    void SetFont(const char* newFace, int32_t newCharset, int32_t newSize, int32_t newWeight,
                 int32_t newAlignment, int32_t newTransparent);
    // 0 when the image holds the entry due in [fromMs, toMs] (drawn now or before), -1 when
    // nothing is to be shown. pictureWidth: width of the visible video picture in pixels, which
    // sizes the font; lineWidth: the widest a text may be drawn where it is placed (text wraps
    // at the narrowest of it, the picture and the image).
    int RenderAt(int32_t fromMs, int32_t toMs, int32_t pictureWidth, int32_t lineWidth = INT32_MAX);
    int32_t ImageWidth() const;   // 0 when currentIndex is -1
    int32_t ImageHeight() const;  // 0 when currentIndex is -1
    // Row y of the image counted from the top, imageWidth pixels of the code 0 transparent /
    // gray in blue, green and red; null when currentIndex is -1 or y >= imageHeight.
    const uint32_t* ImageRow(int32_t y) const;

    // ---- data fields ----
    int32_t delayMs = 0;  // query times are reduced by it: a positive delay shows entries later
    ByteString fileName;
    ByteString formatName;
    int32_t selectedLanguage = 0;
    PointerArray<ByteString> languages;   // filled by SAMI and VobSub only
    PointerArray<SubtitleEntry> entries;  // ordered by startMs once a parser has finished
    int32_t currentIndex = -1;            // entry the image holds, -1 = none
    bool frameBased = false;
    ByteString preferredLanguage;  // set by the owner before a load
    bool utf8Text = false;         // the texts are UTF-8 (set by the parser that read them)
    bool overlapping = false;      // set by SettleTimes: FindEntry scans

    // Where the parsers read their files; null: Windows paths through the platform. Not owned;
    // the owner keeps it alive while the store loads. Clear leaves it.
    const SubtitleFiles* files = nullptr;
    const SubtitleFiles& Files() const;

    // The renderer's settings, font and image; Clear leaves them.
    SubtitleRenderState render;
};
