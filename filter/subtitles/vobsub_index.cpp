// The VobSub file set and the parser operation: the palette from the IFO file, then the index in
// two passes (languages and settings, then the selected track), each listed sub-picture decoded
// (vobsub_decode.cpp) and then cropped, optionally smoothed and scaled (vobsub_picture.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>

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
bool NextIndexLine(FileStream& index, ByteString& wrapped) {
    ByteString line;
    while (index.readByteLine(line)) {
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

// The parser operation; LoadVobSub clears the store when this fails.
int ReadVobSub(SubtitleStore& store, const char* path) {
    if (!path) return -1;
    ByteString pathText(path);
    if (pathText.length() < 4) return -1;
    ByteString base = pathText.left(pathText.length() - 4);
    FileStream sub, ifo, index;
    if (sub.open(path, "rb") != 0) return -1;
    if (ifo.open(ByteString::concat(base, ".IFO").c_str(), "rb") != 0) return -1;
    if (index.open(ByteString::concat(base, ".IDX").c_str(), "rt") != 0) return -1;
    store.fileName = pathText;
    store.formatName = "VobSub";

    ColorTables tables;
    BuildColorTables(tables);
    uint8_t palette[vobsub::PaletteSize];
    vobsub::FileByteSource ifoBytes(ifo);
    if (vobsub::ReadIfoPalette(ifoBytes, tables, palette) != 0) return -1;

    static constexpr char Header[] = "# VobSub index file, v";
    constexpr int HeaderLength = sizeof Header - 1;
    ByteString first;
    if (!index.readByteLine(first) || first.left(HeaderLength) != ByteString(Header)) return -1;
    int32_t version = 0;
    if (subtitles::ScanFields(first.c_str() + HeaderLength, "%d", &version) != 1 ||
        (version != 3 && version != 4))
        return -1;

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
    for (int32_t i = 0; i < store.languages.count(); ++i) {
        if (subtitles::EqualsNoCase(store.languages[i]->c_str(), store.preferredLanguage.c_str())) {
            store.selectedLanguage = i;
            break;
        }
    }

    // Second pass: the selected track's sub-pictures, in index order.
    if (index.seek(0, SEEK_SET) != 0) return -1;
    vobsub::FileByteSource subBytes(sub);
    bool inTrack = false;
    int32_t delay = 0;
    while (NextIndexLine(index, wrapped)) {
        if (KeyValue(wrapped, "id", value)) {
            bool selected =
                store.selectedLanguage < store.languages.count() &&
                LanguageNameOfCode(value.c_str()) == *store.languages[store.selectedLanguage];
            if (selected)
                inTrack = true;
            else if (inTrack)
                break;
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
            if (vobsub::DecodeSubPicture(*picture, duration, at, subBytes, palette) != 0)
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
    sub.close();
    ifo.close();
    index.close();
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
