// Bitmap pictures for the formats that can show one instead of a text (Sub Station Alpha's
// Picture lines, DVDSubtitle's P= field).
#include "filter/subtitles/picture_loader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "filter/subtitles/color_tables.h"
#include "filter/subtitles/subtitle_files.h"

namespace {

// File header, 14 bytes, little-endian:
//   0  2  "BM"
//   2  4  file size (not used)
//   6  4  reserved
//  10  4  offset of the pixel rows from the start of the file
// Information header, 40 bytes, right after it:
//   0  4  header size (not used: the palette is read right after these 40 bytes)
//   4  4  width (int32)
//   8  4  height (int32; positive = rows bottom-up, negative = rows top-down)
//  12  2  planes (not used)
//  14  2  bits per pixel: 1, 4, 8 or 24 here
//  16 24  compression, image size, resolution, colour counts (not used)
constexpr int FileHeaderSize = 14;
constexpr int InfoHeaderSize = 40;

uint32_t U32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int Fail(SubtitlePicture& picture) {
    picture.Reset();
    return -1;
}

}  // namespace

int LoadPicture(SubtitlePicture& picture, const char* path, const SubtitleFiles* files) {
    picture.Reset();
    if (!path) return -1;
    const SubtitleFiles windowsFiles;
    std::unique_ptr<subtitles::ByteSource> file = (files ? files : &windowsFiles)->Open(path);
    if (!file) return -1;
    // Sequential reads from the start; each is whole or fails the load.
    int64_t position = 0;
    auto read = [&](void* buffer, int64_t count) {
        bool whole = file->ReadAt(position, static_cast<uint8_t*>(buffer),
                                  static_cast<int32_t>(count)) == count;
        position += count;
        return whole;
    };

    uint8_t header[FileHeaderSize + InfoHeaderSize];
    if (!read(header, sizeof header)) return Fail(picture);
    if (header[0] != 'B' || header[1] != 'M') return Fail(picture);
    const uint32_t pixelOffset = U32(header + 10);
    const uint8_t* info = header + FileHeaderSize;
    const int32_t width = static_cast<int32_t>(U32(info + 4));
    const int32_t storedHeight = static_cast<int32_t>(U32(info + 8));
    const int bits = U16(info + 14);

    // A negative height stores the rows top first; its magnitude is the row count.
    const bool topDown = storedHeight < 0;
    const int64_t height = topDown ? -static_cast<int64_t>(storedHeight) : storedHeight;
    if (width < 1 || height < 1 || height > INT32_MAX) return Fail(picture);

    int paletteEntries;
    switch (bits) {
        case 24:
            paletteEntries = 0;
            break;
        case 8:
            paletteEntries = 256;
            break;
        case 4:
            paletteEntries = 16;
            break;
        case 1:
            paletteEntries = 2;
            break;
        default:
            return Fail(picture);
    }

    ColorTables tables;
    BuildColorTables(tables);
    // Palette entries are blue, green, red, reserved.
    uint8_t palette[256];
    for (int i = 0; i < paletteEntries; ++i) {
        uint8_t bgr[4];
        if (!read(bgr, 4)) return Fail(picture);
        palette[i] = static_cast<uint8_t>(tables.Gray(bgr[2], bgr[1], bgr[0]));
    }

    // Rows are padded to whole 32-bit words. The pixel data must fit in the file before
    // anything is allocated, so a forged header cannot ask for more memory than the file holds.
    const int64_t rowBytes = (static_cast<int64_t>(width) * bits + 31) / 32 * 4;
    const int64_t fileSize = file->Size();
    if (fileSize < 0 || pixelOffset > fileSize || height > (fileSize - pixelOffset) / rowBytes)
        return Fail(picture);
    // A row is at most (2^31 - 1) * 24 / 8 bytes rounded to words; one that large cannot be in
    // the file, whose size bounds every row read below.
    if (rowBytes > fileSize || rowBytes > INT32_MAX) return Fail(picture);
    if (!picture.Allocate(width, static_cast<int32_t>(height))) return Fail(picture);
    position = pixelOffset;

    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    if (!row) return Fail(picture);
    for (int64_t r = 0; r < height; ++r) {
        if (!read(row.get(), rowBytes)) return Fail(picture);
        uint8_t* out = picture.Row(static_cast<int32_t>(topDown ? r : height - 1 - r));
        const uint8_t* in = row.get();
        for (int32_t x = 0; x < width; ++x) {
            switch (bits) {
                case 24:
                    out[x] =
                        static_cast<uint8_t>(tables.Gray(in[3 * x + 2], in[3 * x + 1], in[3 * x]));
                    break;
                case 8:
                    out[x] = palette[in[x]];
                    break;
                case 4:
                    out[x] = palette[(in[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F];
                    break;
                default:
                    out[x] = palette[(in[x / 8] >> (7 - (x & 7))) & 1];
                    break;
            }
        }
    }
    return 0;
}
