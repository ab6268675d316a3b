// The VobSub file set and the parser operation: the palette from the IFO file, then the index in
// two passes (languages and settings, then the selected track), each listed sub-picture decoded
// (vobsub_decode.cpp) and then cropped, optionally smoothed and scaled (vobsub_picture.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "filter/subtitles/language_names.h"
#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/vobsub.h"

namespace vobsub {

int ReadIfoPalette(ByteSource& ifo, const ColorTables& tables, uint8_t palette[PaletteSize]) {
    // Offset of the byte that holds the low byte of the first program chain's start, and the
    // colour table's place relative to a chain at sector 2.
    constexpr int64_t ChainStartLowByte = 0x100F;
    constexpr int64_t ColourTable = 0x10A4;
    uint8_t chain = 0;
    if (ifo.ReadAt(ChainStartLowByte, &chain, 1) != 1) return -1;
    uint8_t entries[PaletteSize * 4];
    if (ifo.ReadAt(ColourTable + chain, entries, sizeof entries) != sizeof entries) return -1;
    for (int32_t i = 0; i < PaletteSize; ++i) {
        // Entry: (unused, Y, Cr, Cb). Y' = (Y - 16) * 1.164 and the colour-difference factors in
        // 16.16 fixed point, rounded half up. With bytes for Y, P and Q every component lies in
        // -277 .. 534, inside the clamp table's reach.
        int32_t y = (entries[i * 4 + 1] - 16) * 76309;
        int32_t p = entries[i * 4 + 2] - 128;
        int32_t q = entries[i * 4 + 3] - 128;
        // Arithmetic shift of a negative sum is the floor the fixed-point rounding expects.
        int32_t c0 = (y + p * 132252 + 32768) >> 16;
        int32_t c1 = (y - q * 53281 - p * 25625 + 32768) >> 16;
        int32_t c2 = (y + q * 104595 + 32768) >> 16;
        int32_t gray = tables.Gray(tables.Clamp(c0), tables.Clamp(c1), tables.Clamp(c2));
        palette[i] = static_cast<uint8_t>(gray == 0 ? 1 : gray);
    }
    return 0;
}

}  // namespace vobsub

namespace {

// The value of `key` in a wrapped index line (" " + line + ","): after " key: " up to the
// first byte below "!" or a ",". False when the line has no such key.
bool KeyValue(const ByteString& wrapped, const char* key, ByteString& value) {
    ByteString needle(" ");
    needle.append(key);
    needle.append(": ");
    int at = wrapped.find(needle.c_str());
    if (at < 0) return false;
    int begin = at + needle.length();
    int end = begin;
    while (end < wrapped.length()) {
        auto byte = static_cast<unsigned char>(wrapped[end]);
        if (byte < '!' || byte == ',') break;
        ++end;
    }
    value = wrapped.mid(begin, end - begin);
    return true;
}

// The next index line trimmed and wrapped; empty lines and comments are skipped. False at the
// end of the file.
bool NextIndexLine(subtitles::TextFile& index, ByteString& wrapped) {
    ByteString line;
    while (index.ReadByteLine(line)) {
        line.trimLeft();
        line.trimRight();
        if (line.isEmpty() || line[0] == '#') continue;
        wrapped.assign(" ");
        wrapped.append(line.c_str(), static_cast<size_t>(line.length()));
        wrapped.append(",");
        return true;
    }
    return false;
}

// "hh:mm:ss:mmm" in milliseconds; false when the four fields do not convert.
bool ReadTimestamp(const char* text, int32_t& ms) {
    int32_t h = 0, m = 0, s = 0, milli = 0;
    if (subtitles::ScanFields(text, "%02d:%02d:%02d:%03d", &h, &m, &s, &milli) != 4) return false;
    ms = subtitles::TimeMs(h, m, s, milli);
    return true;
}

// The delay line's value: a sign, then a timestamp; -1 when it does not convert.
int32_t ReadDelay(const ByteString& value) {
    int32_t ms = -1;
    if (value.length() > 0 && (value[0] == '-' || value[0] == '+')) {
        if (!ReadTimestamp(value.c_str() + 1, ms)) ms = -1;
        return value[0] == '-' ? subtitles::Wrap32(-static_cast<int64_t>(ms)) : ms;
    }
    if (!ReadTimestamp(value.c_str(), ms)) ms = -1;
    return ms;
}

struct IndexSettings {
    bool smooth = false;
    int32_t scale = 100;  // percent
};

// The index's own palette line, "palette: rrggbb, rrggbb, ..." with 16 colours, as gray levels
// (never 0). False when the index has no such line or it names fewer than 16 colours.
bool ReadIndexPalette(subtitles::TextFile& index, const ColorTables& tables,
                      uint8_t palette[vobsub::PaletteSize]) {
    ByteString wrapped;
    index.Seek(0);
    while (NextIndexLine(index, wrapped)) {
        int at = wrapped.find(" palette: ");
        if (at != 0) continue;
        const char* p = wrapped.c_str() + 10;
        for (int32_t i = 0; i < vobsub::PaletteSize; ++i) {
            uint64_t rgb = 0;
            if (subtitles::ScanFields(p, "%I64x", &rgb) != 1 || rgb > 0xFFFFFF) return false;
            const char* comma = std::strchr(p, ',');
            if (!comma && i + 1 < vobsub::PaletteSize) return false;
            p = comma ? comma + 1 : p;
            int32_t gray = tables.Gray(static_cast<int32_t>(rgb >> 16),
                                       static_cast<int32_t>((rgb >> 8) & 0xFF),
                                       static_cast<int32_t>(rgb & 0xFF));
            palette[i] = static_cast<uint8_t>(gray == 0 ? 1 : gray);
        }
        return true;
    }
    return false;
}

// Index versions read: 3 and 4 of the first tools, and 5 to 7 that current ones write (the
// lines read here are the same in all of them).
constexpr int32_t OldestIndexVersion = 3;
constexpr int32_t NewestIndexVersion = 7;

// The parser operation; LoadVobSub clears the store when this fails.
int ReadVobSub(SubtitleStore& store, const char* path) {
    if (!path) return -1;
    ByteString pathText(path);
    if (pathText.length() < 4) return -1;
    ByteString base = pathText.left(pathText.length() - 4);
    std::unique_ptr<subtitles::ByteSource> sub = store.Files().Open(path);
    if (!sub) return -1;
    ByteString indexBytes;
    if (!subtitles::ReadSubtitleFile(store, ByteString::concat(base, ".IDX").c_str(), indexBytes))
        return -1;
    subtitles::TextFile index;
    index.Load(std::move(indexBytes), true);
    // The disc information file is optional: without it the index's palette line serves.
    std::unique_ptr<subtitles::ByteSource> ifo =
        store.Files().Open(ByteString::concat(base, ".IFO").c_str());
    store.fileName = pathText;
    store.formatName = "VobSub";

    static constexpr char Header[] = "# VobSub index file, v";
    constexpr int HeaderLength = sizeof Header - 1;
    ByteString first;
    if (!index.ReadByteLine(first) || first.left(HeaderLength) != ByteString(Header)) return -1;
    int32_t version = 0;
    if (subtitles::ScanFields(first.c_str() + HeaderLength, "%d", &version) != 1 ||
        version < OldestIndexVersion || version > NewestIndexVersion)
        return -1;
    const int afterHeader = index.Tell();

    ColorTables tables;
    BuildColorTables(tables);
    uint8_t palette[vobsub::PaletteSize];
    if (ifo ? vobsub::ReadIfoPalette(*ifo, tables, palette) != 0
            : !ReadIndexPalette(index, tables, palette))
        return -1;
    index.Seek(afterHeader);

    // First pass: the languages and the picture settings.
    IndexSettings settings;
    ByteString wrapped, value;
    while (NextIndexLine(index, wrapped)) {
        if (KeyValue(wrapped, "id", value)) {
            store.languages.append(new ByteString(LanguageNameOfCode(value.c_str())));
        } else if (KeyValue(wrapped, "smooth", value)) {
            settings.smooth = subtitles::EqualsNoCase(value.c_str(), "ON");
        } else if (KeyValue(wrapped, "scale", value)) {
            int32_t scale = 0;
            if (subtitles::ScanFields(value.c_str(), "%d%%", &scale) < 1 || scale < 1) scale = 100;
            settings.scale = scale;
        }
    }
    store.NameLanguagesApart();
    for (int32_t i = 0; i < store.languages.count(); ++i) {
        if (subtitles::EqualsNoCase(store.languages[i]->c_str(), store.preferredLanguage.c_str())) {
            store.selectedLanguage = i;
            break;
        }
    }

    // Second pass: the selected track's sub-pictures, in index order. The track is found by
    // its place among the id lines, as the first pass listed them: two tracks of one language
    // (a film's and its commentary) have the same code, and only one of them is wanted.
    index.Seek(0);
    bool inTrack = false;
    int32_t delay = 0;
    int32_t track = -1;
    while (NextIndexLine(index, wrapped)) {
        if (KeyValue(wrapped, "id", value)) {
            if (inTrack) break;  // the selected track is over
            inTrack = ++track == store.selectedLanguage;
        } else if (!inTrack) {
            continue;
        } else if (KeyValue(wrapped, "timestamp", value)) {
            int32_t t = 0;
            if (!ReadTimestamp(value.c_str(), t)) return -1;
            uint64_t position = 0;
            if (!KeyValue(wrapped, "filepos", value) ||
                subtitles::ScanFields(value.c_str(), "%I64x", &position) != 1)
                return -1;
            auto* picture = new SubtitlePicture;
            int32_t duration = 0;
            // A sub-picture that cannot be decoded stays empty and is dropped at the end.
            int64_t at =
                position > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(position);
            if (vobsub::DecodeSubPicture(*picture, duration, at, *sub, palette) != 0)
                picture->Reset();
            vobsub::CropPicture(*picture);
            if (settings.smooth) vobsub::SmoothPicture(*picture);
            if (settings.scale != 100) {
                int64_t w = (static_cast<int64_t>(settings.scale) * picture->width + 50) / 100;
                int64_t h = (static_cast<int64_t>(settings.scale) * picture->height + 50) / 100;
                vobsub::ScalePicture(*picture,
                                     static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX)),
                                     static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX)));
            }
            int32_t start = subtitles::Wrap32(static_cast<int64_t>(t) + delay);
            int32_t end =
                duration == 0 ? 0 : subtitles::Wrap32(static_cast<int64_t>(duration) + t + delay);
            store.AppendEntry(new SubtitleEntry(start, end, picture));
        } else if (KeyValue(wrapped, "delay", value)) {
            delay = ReadDelay(value);
        }
    }
    store.FillEndTimes();
    store.DropInvalidEntries();
    return subtitles::LoadResult(store);
}

}  // namespace

int SubtitleStore::LoadVobSub(const char* path) {
    Clear();
    int result = ReadVobSub(*this, path);
    // A file that fails part-way (a bad timestamp after some pictures) leaves nothing behind.
    if (result < 0) Clear();
    return result;
}
