// The picture part of the per-frame transform: places the visible part of a YUY2 source into
// an output frame of YUY2, RGB32 or RGB565 with black around it, and draws a subtitle image
// over it. Plain buffers only; the filter reads the media types and samples and calls this.
//
// Output pixel formats (bytes in memory):
//   YUY2    2 bytes/pixel, pairs Y0 U Y1 V; black pair 0x10 0x80 0x10 0x80
//   RGB32   4 bytes/pixel, B G R A; black 0xFF000000 (A = 0xFF)
//   RGB565  2 bytes/pixel, a little-endian word R 15..11, G 10..5, B 4..0; black 0
//
// Odd output widths: black is written a pair at a time, and a row of odd width gets its last
// pixel written alone (YUY2: 0x10 0x80; RGB565: one zero word), so no write leaves the row.
#pragma once

#include <cstdint>

#include "filter/picture/geometry.h"

namespace lumetrix {

enum class OutputFormat { Yuy2, Rgb32, Rgb565 };

int32_t BytesPerPixel(OutputFormat format);

// A picture as its BITMAPINFOHEADER describes it: rows of width x bitsPerPixel / 8 bytes with
// no padding, bottom-up when height > 0, top-down when height < 0.
struct PictureBuffer {
    uint8_t* data = nullptr;
    uint64_t size = 0;  // bytes available at data
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
};

// Address of display row r (0 at the top), with the storage order reversed when `flip` is set;
// null when r is outside the picture or the row does not lie inside the buffer.
uint8_t* RowAddress(const PictureBuffer& picture, int64_t r, bool flip);

// The subtitle image due: rows of 32-bit pixels, row 0 at the top. A pixel 0 is transparent;
// otherwise bits 0..7 are blue (the gray level), 8..15 green and 16..23 red.
class SubtitleImageSource {
  public:
    virtual ~SubtitleImageSource() = default;
    // Row y (counted from the top) of at least Width() pixels; null when y is past the image.
    // Required.
    virtual const uint32_t* Row(int32_t y) const = 0;
    // Pixels per row that are part of the image; columns from this one on read as transparent.
    // Required.
    virtual int32_t Width() const = 0;
};

struct SubtitleOverlay {
    const SubtitleImageSource* image = nullptr;
    SubtitlePlacement placement;
};

// Tables of the color conversion (the filter's ColorTables).
struct TransformTables {
    const uint8_t* grayToY = nullptr;  // 256 entries: gray level to studio-range luma
    const uint8_t* clamp = nullptr;    // entry 0 of a table indexable from -320 to 575
};

// Fills the output frame. The input must be YUY2 (16 bits per pixel) and the output header's
// bits per pixel must match `format`. Returns the size of the output picture in bytes (what
// the sample's actual data length becomes), or -1 when nothing was written: the input or the
// output buffer is smaller than its picture, or a header does not match its format.
// `overlay` null draws no subtitle.
int64_t ComposeFrame(const FrameLayout& layout, const PictureBuffer& input,
                     const PictureBuffer& output, OutputFormat format, bool flipInput,
                     bool flipOutput, const SubtitleOverlay* overlay,
                     const TransformTables& tables);

}  // namespace lumetrix
