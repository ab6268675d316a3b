// The VobSub parser: the palette from the IFO file, the index in two passes (languages and
// settings, then the selected track), each sub-picture decoded from its sectors, then cropped,
// optionally smoothed and scaled.
#include "filter/subtitles/vobsub.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter/subtitles/language_names.h"
#include "filter/subtitles/parse_util.h"

namespace vobsub {

int32_t FileByteSource::ReadAt(int64_t offset, uint8_t* buffer, int32_t count) {
    if (count <= 0 || file_.seek(offset, SEEK_SET) != 0) return 0;
    return static_cast<int32_t>(file_.read(buffer, 1, static_cast<size_t>(count)));
}

int32_t MemoryByteSource::ReadAt(int64_t offset, uint8_t* buffer, int32_t count) {
    if (count <= 0 || offset < 0 || static_cast<uint64_t>(offset) >= size_) return 0;
    size_t available = size_ - static_cast<size_t>(offset);
    size_t n = std::min(available, static_cast<size_t>(count));
    std::memcpy(buffer, data_ + offset, n);
    return static_cast<int32_t>(n);
}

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

namespace {

uint16_t BigEndian16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Sector layout relied on (bytes from the sector's start; h = PES header data length):
//   0..3     00 00 01 BA   pack start code; the pack header is taken to be 14 bytes
//   14..17   00 00 01 BD   private stream 1
//   18..19   PES packet length (not used)
//   20       flags; 0x30 = scrambling control, must be 0
//   21       flags; 0x80 = a PTS is present (only the unit's first packet has one)
//   22       h
//   23..     PTS (first packet: high nibble of byte 23 is 2, "PTS only"), then padding
//   23 + h   sub-stream number, 0x20..0x3F for sub-pictures
//   24 + h   payload; in the first packet the unit begins here with its 2-byte size and the
//            2-byte offset of its control sequence table.
// h is a byte, so every offset named here lies below 24 + 255 + 4 < 2048.
constexpr int32_t ScramblingBits = 0x30;
constexpr int32_t PtsFlag = 0x80;

bool IsScrambled(const uint8_t* sector) {
    return (sector[20] & ScramblingBits) != 0;
}
int32_t HeaderLength(const uint8_t* sector) {
    return sector[22];
}
int32_t SubStream(const uint8_t* sector) {
    return sector[23 + HeaderLength(sector)];
}

// A field of pixel data read nibble by nibble, high nibble first, inside [0, limit).
struct NibbleReader {
    const uint8_t* data;
    int32_t position;  // byte offset into the unit buffer; may start negative (refused)
    int32_t limit;     // where command reading began, or the buffer's end if that is nearer
    bool high = true;

    bool exhausted() const { return position < 0 || position >= limit; }
    // False when the field has no byte left.
    bool next(int32_t& nibble) {
        if (exhausted()) return false;
        uint8_t byte = data[position];
        if (high) {
            nibble = byte >> 4;
            high = false;
        } else {
            nibble = byte & 0x0F;
            high = true;
            ++position;
        }
        return true;
    }
    // A row ends on a byte boundary.
    void alignToByte() {
        if (!high) {
            high = true;
            ++position;
        }
    }
};

struct UnitControl {
    uint8_t colour[4] = {0, 0, 0, 0};
    uint8_t alpha[4] = {0, 0, 0, 0};
    int32_t width = 0;
    int32_t height = 0;
    int32_t topField = 0;     // into the unit buffer
    int32_t bottomField = 0;  // into the unit buffer
};

// Four 4-bit values from two bytes e2 e1 / p b, for codes background, pattern, emphasis 1 and
// emphasis 2 in this order.
void ReadNibbleQuad(const uint8_t* args, uint8_t out[4]) {
    out[0] = args[1] & 0x0F;
    out[1] = args[1] >> 4;
    out[2] = args[0] & 0x0F;
    out[3] = args[0] >> 4;
}

// Reads the control commands from `start` to the end of the buffer. False on an unknown
// command. A command whose arguments run past the end ends the reading.
bool ReadCommands(const std::vector<uint8_t>& unit, int32_t start, UnitControl& control,
                  int32_t& durationMs) {
    const int32_t size = static_cast<int32_t>(unit.size());
    int32_t at = start;
    while (at >= 0 && at < size) {
        uint8_t command = unit[at];
        int32_t left = size - at - 1;  // bytes after the command byte
        switch (command) {
            case 0x01:  // start display
                at += 1;
                break;
            case 0x02:  // stop display
                return true;
            case 0x03:  // colours
            case 0x04:  // contrast (alpha)
                if (left < 2) return true;
                ReadNibbleQuad(&unit[at + 1], command == 0x03 ? control.colour : control.alpha);
                at += 3;
                break;
            case 0x05: {  // display area: x1, x2, y1, y2 as 12-bit values
                if (left < 6) return true;
                const uint8_t* a = &unit[at + 1];
                int32_t x1 = a[0] << 4 | a[1] >> 4;
                int32_t x2 = (a[1] & 0x0F) << 8 | a[2];
                int32_t y1 = a[3] << 4 | a[4] >> 4;
                int32_t y2 = (a[4] & 0x0F) << 8 | a[5];
                control.width = x2 - x1 + 1;
                control.height = y2 - y1 + 1;
                at += 7;
                break;
            }
            case 0x06:  // pixel data addresses, counted from the unit's start
                if (left < 4) return true;
                control.topField = BigEndian16(&unit[at + 1]) - 4;
                control.bottomField = BigEndian16(&unit[at + 3]) - 4;
                at += 5;
                break;
            case 0xFF:  // end of sequence: the next one's date and next-offset follow
                if (left <= 4) return true;
                durationMs = static_cast<int32_t>(BigEndian16(&unit[at + 1]) * 1024 / 90);
                at += 5;
                break;
            default:
                return false;
        }
    }
    return true;
}

// Run-length decoding of both fields into the picture; stops early when a field runs out.
void DecodeRows(const std::vector<uint8_t>& unit, int32_t commandStart, const UnitControl& control,
                const uint8_t palette[PaletteSize], SubtitlePicture& picture) {
    int32_t limit = std::min(commandStart, static_cast<int32_t>(unit.size()));
    NibbleReader fields[2] = {{unit.data(), control.topField, limit},
                              {unit.data(), control.bottomField, limit}};
    uint8_t levels[4];
    bool visible[4];
    for (int32_t code = 0; code < 4; ++code) {
        levels[code] = palette[control.colour[code]];
        visible[code] = control.alpha[code] > 3;
    }
    const int32_t width = picture.width;
    for (int32_t y = 0; y < picture.height; ++y) {
        NibbleReader& field = fields[y & 1];
        if (fields[0].exhausted() || fields[1].exhausted()) return;
        uint8_t* row = picture.Row(y);
        int32_t x = 0;
        while (x < width) {
            // A code grows by nibbles until it reaches its length's minimum: 1 nibble >= 4,
            // 2 nibbles >= 0x10, 3 nibbles >= 0x40, 4 nibbles >= 0x100; four nibbles below that
            // end the row. Every complete code has a run of at least one pixel.
            int32_t code = 0;
            int32_t nibble = 0;
            bool complete = false;
            bool endOfRow = false;
            for (int32_t n = 0; n < 4 && !complete; ++n) {
                if (!field.next(nibble)) return;
                code = code << 4 | nibble;
                static constexpr int32_t Minimum[4] = {0x4, 0x10, 0x40, 0x100};
                if (code >= Minimum[n])
                    complete = true;
                else if (n == 3)
                    endOfRow = true;
            }
            if (endOfRow) break;
            int32_t run = std::min(code >> 2, width - x);
            int32_t pixel = code & 3;
            if (visible[pixel]) std::memset(row + x, levels[pixel], static_cast<size_t>(run));
            x += run;
        }
        field.alignToByte();
    }
}

}  // namespace

int DecodeSubPicture(SubtitlePicture& picture, int32_t& durationMs, int64_t position,
                     ByteSource& sub, const uint8_t palette[PaletteSize]) {
    picture.Reset();
    durationMs = 0;
    if (position < 0 || position >= (int64_t{1} << 31)) return -1;

    uint8_t sector[SectorSize];
    if (sub.ReadAt(position, sector, SectorSize) != SectorSize) return -1;
    static constexpr uint8_t PackStart[4] = {0x00, 0x00, 0x01, 0xBA};
    static constexpr uint8_t PrivateStream1[4] = {0x00, 0x00, 0x01, 0xBD};
    if (std::memcmp(sector, PackStart, 4) != 0 ||
        std::memcmp(sector + 14, PrivateStream1, 4) != 0 || IsScrambled(sector) ||
        !(sector[21] & PtsFlag) || (sector[23] >> 4) != 2)
        return -1;
    const int32_t h = HeaderLength(sector);
    const int32_t stream = SubStream(sector);
    if (stream < 0x20 || stream > 0x3F) return -1;
    const int32_t unitSize = BigEndian16(sector + 24 + h);
    const int32_t commandStart = BigEndian16(sector + 26 + h);
    if (unitSize < 4) return -1;

    // The unit without its 4-byte header. Its size is a 16-bit field, so the buffer is at most
    // 65531 bytes whatever the file holds.
    std::vector<uint8_t> unit(static_cast<size_t>(unitSize - 4));
    size_t filled = 0;
    auto take = [&](const uint8_t* from, int32_t offset) {
        size_t n = std::min(unit.size() - filled, static_cast<size_t>(SectorSize - offset));
        if (n == 0) return;
        std::memcpy(unit.data() + filled, from + offset, n);
        filled += n;
    };
    take(sector, 28 + h);
    int64_t next = position + SectorSize;
    // Every pass reads a further sector, so the loop ends at the end of the file at the latest.
    while (filled < unit.size()) {
        if (sub.ReadAt(next, sector, SectorSize) != SectorSize) return -1;
        next += SectorSize;
        if (IsScrambled(sector)) return -1;
        if ((sector[21] & PtsFlag) || SubStream(sector) != stream) continue;
        take(sector, 24 + HeaderLength(sector));
    }

    UnitControl control;
    int32_t duration = 0;
    if (!ReadCommands(unit, commandStart, control, duration)) return -1;
    durationMs = duration;
    if (control.width < 1 || control.height < 1) return 0;
    // Both sides come from 12-bit fields: at most 4096 x 4096 bytes.
    if (!picture.Allocate(control.width, control.height)) return -1;
    DecodeRows(unit, commandStart, control, palette, picture);
    return 0;
}

void CropPicture(SubtitlePicture& picture) {
    if (!picture.HasPixels()) return;
    int32_t left = picture.width, right = -1, top = picture.height, bottom = -1;
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.Row(y);
        for (int32_t x = 0; x < picture.width; ++x) {
            if (row[x] == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) {
        picture.Reset();
        return;
    }
    int32_t width = right - left + 1;
    int32_t height = bottom - top + 1;
    if (width == picture.width && height == picture.height) return;
    SubtitlePicture cropped;
    if (!cropped.Allocate(width, height)) {
        picture.Reset();
        return;
    }
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(cropped.Row(y), picture.Row(top + y) + left, static_cast<size_t>(width));
    picture.pixels = std::move(cropped.pixels);
    picture.width = width;
    picture.height = height;
}

namespace {

// The edge patterns of the smoothing filter, the eight neighbours row by row (up-left, up,
// up-right, left, right, down-left, down, down-right); 2 matches either class.
struct EdgePattern {
    int8_t cells[8];
    int32_t weight;  // percent of the way toward the target level
};
constexpr EdgePattern EdgePatterns[] = {
    {{1, 1, 0, 1, 0, 1, 0, 0}, 28}, {{1, 1, 1, 1, 0, 1, 0, 0}, 30}, {{2, 1, 0, 1, 2, 0, 2, 2}, 15},
    {{1, 1, 0, 1, 0, 1, 1, 2}, 20}, {{1, 1, 1, 1, 0, 1, 1, 1}, 20},
};

// Position in the 3 x 3 grid (row * 3 + column) of each neighbour slot.
constexpr int32_t NeighbourCell[8] = {0, 1, 2, 3, 5, 6, 7, 8};

// The eight symmetries of the square as maps of grid cells: variant v of a pattern has at cell
// Symmetry(v, r, c) what the pattern has at (r, c).
int32_t Transform(int32_t variant, int32_t cell) {
    int32_t r = cell / 3, c = cell % 3;
    for (int32_t i = 0; i < (variant & 3); ++i) {  // quarter turns clockwise
        int32_t turned = c;
        c = 2 - r;
        r = turned;
    }
    if (variant & 4) c = 2 - c;  // mirror
    return r * 3 + c;
}

bool MatchesPattern(const int8_t classes[9], const EdgePattern& pattern) {
    for (int32_t variant = 0; variant < 8; ++variant) {
        bool all = true;
        for (int32_t slot = 0; slot < 8 && all; ++slot) {
            int8_t want = pattern.cells[slot];
            if (want == 2) continue;
            all = classes[Transform(variant, NeighbourCell[slot])] == want;
        }
        if (all) return true;
    }
    return false;
}

// c + delta * weight / 100 rounded half away from zero.
int32_t MoveToward(int32_t c, int32_t target, int32_t weight) {
    int32_t delta = (target - c) * weight;
    int32_t step = delta >= 0 ? (delta + 50) / 100 : -((-delta + 50) / 100);
    return c + step;
}

int32_t SmoothPixel(const uint8_t values[9]) {
    const int32_t c = values[4];
    int32_t lo = values[0], hi = values[0];
    for (int32_t i = 1; i < 9; ++i) {
        lo = std::min<int32_t>(lo, values[i]);
        hi = std::max<int32_t>(hi, values[i]);
    }
    if (std::abs(lo - c) < 128 && std::abs(hi - c) < 128) return c;
    int8_t classes[9];
    for (int32_t i = 0; i < 9; ++i) {
        if (std::abs(values[i] - lo) < 5)
            classes[i] = 0;
        else if (std::abs(values[i] - hi) > 4)
            return c;  // more than two levels around: not a two-level edge
        else
            classes[i] = 1;
    }
    int32_t target = hi;
    if (classes[4] == 1) {
        for (int8_t& cls : classes) cls = static_cast<int8_t>(1 - cls);
        target = lo;
    }
    for (const EdgePattern& pattern : EdgePatterns)
        if (MatchesPattern(classes, pattern)) return MoveToward(c, target, pattern.weight);
    return c;
}

}  // namespace

void SmoothPicture(SubtitlePicture& picture) {
    if (!picture.HasPixels() || picture.width < 3 || picture.height < 3) return;
    const int32_t w = picture.width;
    std::vector<uint8_t> source(picture.pixels.get(),
                                picture.pixels.get() + static_cast<size_t>(w) * picture.height);
    for (int32_t y = 1; y + 1 < picture.height; ++y) {
        for (int32_t x = 1; x + 1 < w; ++x) {
            const uint8_t* centre = source.data() + static_cast<size_t>(y) * w + x;
            if (*centre == 0) continue;
            uint8_t values[9] = {centre[-w - 1], centre[-w], centre[-w + 1],
                                 centre[-1],     centre[0],  centre[1],
                                 centre[w - 1],  centre[w],  centre[w + 1]};
            int32_t result = SmoothPixel(values);
            picture.Row(y)[x] = static_cast<uint8_t>(result == 0 ? 1 : result);
        }
    }
}

void ScalePicture(SubtitlePicture& picture, int32_t newWidth, int32_t newHeight) {
    if (!picture.HasPixels()) return;
    if (newWidth == picture.width && newHeight == picture.height) return;
    if (newWidth < 1 || newHeight < 1) {
        picture.Reset();
        return;
    }
    if (newWidth > MaxScaledSide || newHeight > MaxScaledSide) return;
    SubtitlePicture scaled;
    if (!scaled.Allocate(newWidth, newHeight)) return;
    // Products stay below 8192 * 8192 * 255 * ... : widths and heights are at most 8192 here and
    // in the source at most what a picture can hold, so 64-bit arithmetic is ample.
    const int64_t sw = picture.width, sh = picture.height;
    const int64_t tw = newWidth - 1, th = newHeight - 1;  // 0 for a single column or row
    for (int32_t y = 0; y < newHeight; ++y) {
        int64_t py = y * (sh - 1);
        int64_t qy = th > 0 ? py / th : 0;
        int64_t ey = th > 0 ? py % th : 0;
        uint8_t* target = scaled.Row(y);
        for (int32_t x = 0; x < newWidth; ++x) {
            int64_t px = x * (sw - 1);
            int64_t qx = tw > 0 ? px / tw : 0;
            int64_t ex = tw > 0 ? px % tw : 0;
            // ex > 0 implies qx < sw - 1 and ey > 0 implies qy < sh - 1, so b, c and d are read
            // only when they exist.
            const uint8_t* row = picture.Row(static_cast<int32_t>(qy));
            int64_t a = row[qx];
            int64_t value = a;
            if (ex != 0 && ey == 0) {
                value = ((tw - ex) * a + ex * row[qx + 1]) / tw;
            } else if (ex == 0 && ey != 0) {
                int64_t c = picture.Row(static_cast<int32_t>(qy + 1))[qx];
                value = ((th - ey) * a + ey * c) / th;
            } else if (ex != 0 && ey != 0) {
                const uint8_t* below = picture.Row(static_cast<int32_t>(qy + 1));
                int64_t b = row[qx + 1], c = below[qx], d = below[qx + 1];
                value = ((th - ey) * ((tw - ex) * a + ex * b) + ey * (ex * d + (tw - ex) * c)) /
                        (tw * th);
            }
            target[x] = static_cast<uint8_t>(value);
        }
    }
    picture.pixels = std::move(scaled.pixels);
    picture.width = newWidth;
    picture.height = newHeight;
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

}  // namespace

namespace {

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
