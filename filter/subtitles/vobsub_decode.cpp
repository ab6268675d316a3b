// Reading the ".sub" file: the byte sources, the sectors of one sub-picture unit, its control
// commands and the run-length decoding of its two interlaced fields into a picture.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "filter/subtitles/vobsub.h"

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

}  // namespace vobsub
