#include "filter/picture/frame_transform.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "filter/picture/row_copy.h"
#include "filter/picture/transform_kernels.h"

namespace lumetrix {
namespace {

constexpr uint32_t Yuy2BlackPair = 0x80108010;  // bytes 0x10 0x80 0x10 0x80
constexpr uint32_t Rgb32Black = 0xFF000000;     // bytes 0 0 0 0xFF

inline void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
// A block move that may be empty (an empty picture may have no buffer at all).
inline void CopyBytes(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n > 0) std::memcpy(dst, src, n);
}
inline void Store16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}

// `count` pixels of black at `dst`, written 32 bits at a time.
void FillBlack(uint8_t* dst, int64_t count, OutputFormat format) {
    switch (format) {
        case OutputFormat::Rgb32:
            for (int64_t i = 0; i < count; ++i) Store32(dst + 4 * i, Rgb32Black);
            return;
        case OutputFormat::Yuy2:
        case OutputFormat::Rgb565: {
            const uint32_t pair = format == OutputFormat::Yuy2 ? Yuy2BlackPair : 0;
            int64_t i = 0;
            for (; i + 2 <= count; i += 2) Store32(dst + 2 * i, pair);
            // An odd count: the last pixel alone, so that nothing is written past it.
            if (i < count) Store16(dst + 2 * i, static_cast<uint16_t>(pair));
            return;
        }
    }
}

inline uint16_t Pack565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// Bytes of a |height| x width picture, or false when the width is negative or the size does
// not fit `available`. |height| and width are below 2^31, so rows x width fits 64 bits, and the
// comparison is made before multiplying by the pixel size.
bool PictureFits(int32_t width, int32_t height, int32_t bytesPerPixel, uint64_t available,
                 int64_t& bytes) {
    if (width < 0) return false;
    const uint64_t pixels =
        static_cast<uint64_t>(std::llabs(height)) * static_cast<uint64_t>(width);
    if (pixels > available / static_cast<uint64_t>(bytesPerPixel)) return false;
    bytes = static_cast<int64_t>(pixels * static_cast<uint64_t>(bytesPerPixel));
    return true;
}

// A layout made for these pictures: every source column and row it names exists, and its
// parts add up to the output.
bool LayoutMatches(const FrameLayout& l, const PictureBuffer& in, const PictureBuffer& out) {
    const int64_t inRows = std::llabs(in.height), outRows = std::llabs(out.height);
    if (l.visibleWidth < 0 || l.visibleWidth % 2 != 0 || l.srcX < 0 || l.border < 0 ||
        l.rightFill < 0 || l.rows < 0 || l.srcY < 0 || l.topFill < 0 || l.bottomFill < 0)
        return false;
    return int64_t{l.srcX} + l.visibleWidth <= in.width && int64_t{l.srcY} + l.rows <= inRows &&
           int64_t{l.border} + l.visibleWidth + l.rightFill == out.width &&
           int64_t{l.topFill} + l.rows + l.bottomFill == outRows;
}

// Pixel `i` of an image row, transparent past the image's width.
inline uint32_t ImagePixel(const uint32_t* row, int64_t i, int32_t width) {
    return i >= 0 && i < width ? row[i] : 0;
}

void DrawSubtitle(const SubtitleOverlay& overlay, const PictureBuffer& out, OutputFormat format,
                  bool flipOutput, const TransformTables& tables) {
    const SubtitlePlacement& p = overlay.placement;
    const int32_t imageWidth = overlay.image->Width();
    const int64_t outRows = std::llabs(out.height);
    // Columns stop at the output row's end, whatever the placement says.
    int64_t drawn = p.drawn;
    if (int64_t{p.x} + drawn > out.width) drawn = int64_t{out.width} - p.x;
    if (p.x < 0 || drawn <= 0) return;
    for (int32_t j = 0;; ++j) {
        const uint32_t* image = overlay.image->Row(j);
        if (image == nullptr) break;
        if (int64_t{p.y} + j >= outRows) break;  // this row and all later ones lie below
        uint8_t* row = RowAddress(out, int64_t{p.y} + j, flipOutput);
        if (row == nullptr) continue;
        switch (format) {
            case OutputFormat::Yuy2:
                // Gray on YUY2: the luma of each non-transparent pixel, neutral chroma for the
                // pair; a pair with both pixels transparent keeps the video.
                for (int64_t k = 0; k < drawn; k += 2) {
                    const uint32_t p0 = ImagePixel(image, p.skipped + k, imageWidth);
                    const uint32_t p1 = ImagePixel(image, p.skipped + k + 1, imageWidth);
                    if (p0 == 0 && p1 == 0) continue;
                    uint8_t* o = row + 2 * (p.x + k);
                    const bool whole = p.x + k + 1 < out.width;
                    if (p0 != 0) o[0] = tables.grayToY[p0 & 0xFF];
                    o[1] = 0x80;
                    if (whole) {
                        if (p1 != 0) o[2] = tables.grayToY[p1 & 0xFF];
                        o[3] = 0x80;
                    }
                }
                break;
            case OutputFormat::Rgb32:
                for (int64_t k = 0; k < drawn; ++k) {
                    const uint32_t v = ImagePixel(image, p.skipped + k, imageWidth);
                    if (v != 0) Store32(row + 4 * (p.x + k), v);
                }
                break;
            case OutputFormat::Rgb565:
                for (int64_t k = 0; k < drawn; ++k) {
                    const uint32_t v = ImagePixel(image, p.skipped + k, imageWidth);
                    if (v != 0)
                        Store16(row + 2 * (p.x + k),
                                Pack565((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
                }
                break;
        }
    }
}

}  // namespace

int32_t BytesPerPixel(OutputFormat format) {
    return format == OutputFormat::Rgb32 ? 4 : 2;
}

uint8_t* RowAddress(const PictureBuffer& picture, int64_t r, bool flip) {
    const int64_t rows = std::llabs(picture.height);
    if (r < 0 || r >= rows || picture.width < 0 || picture.data == nullptr) return nullptr;
    const int64_t stride = int64_t{picture.width} * (picture.bitsPerPixel / 8);
    const int64_t hs = flip ? -int64_t{picture.height} : int64_t{picture.height};
    const int64_t offset = hs > 0 ? (hs - r - 1) * stride : r * stride;
    if (stride < 0 || static_cast<uint64_t>(offset + stride) > picture.size) return nullptr;
    return picture.data + offset;
}

int64_t ComposeFrame(const FrameLayout& layout, const PictureBuffer& input,
                     const PictureBuffer& output, OutputFormat format, bool flipInput,
                     bool flipOutput, const SubtitleOverlay* overlay,
                     const TransformTables& tables) {
    const int32_t bpp = BytesPerPixel(format);
    int64_t inBytes = 0, outBytes = 0;
    if (input.bitsPerPixel != 16 || output.bitsPerPixel != 8 * bpp) return -1;
    if (!PictureFits(input.width, input.height, 2, input.size, inBytes)) return -1;
    if (!PictureFits(output.width, output.height, bpp, output.size, outBytes)) return -1;
    if (!LayoutMatches(layout, input, output)) return -1;
    // From here on every row of both pictures lies inside its buffer, and every source and
    // output column the layout names lies inside its row.

    const RowKernels& kernels = ActiveKernels();
    const int32_t ow = output.width;
    for (int32_t t = 0; t < layout.topFill; ++t)
        FillBlack(RowAddress(output, t, flipOutput), ow, format);
    // Whole rows between pictures of one width stored in the same direction are one block:
    // consecutive display rows are then consecutive rows of both buffers (an even width makes
    // every row stride exactly width * bytes per pixel, 4-byte aligned), and each pair of
    // pixels converts on its own, so the block goes to the copy or the kernel in one call.
    int32_t first = 0;
    if (layout.rows > 1 && layout.border == 0 && layout.rightFill == 0 && layout.srcX == 0 &&
        input.width == output.width && layout.visibleWidth == output.width &&
        output.width % 2 == 0 && int64_t{layout.rows} * (output.width / 2) <= int64_t{INT32_MAX}) {
        const int32_t last = layout.rows - 1;
        const uint8_t* s0 = RowAddress(input, layout.srcY, flipInput);
        const uint8_t* s1 = RowAddress(input, int64_t{layout.srcY} + last, flipInput);
        uint8_t* d0 = RowAddress(output, layout.topFill, flipOutput);
        uint8_t* d1 = RowAddress(output, int64_t{layout.topFill} + last, flipOutput);
        if ((s1 > s0) == (d1 > d0)) {
            const uint8_t* src = s1 > s0 ? s0 : s1;
            uint8_t* dst = d1 > d0 ? d0 : d1;
            const int32_t pairs = layout.rows * (output.width / 2);
            switch (format) {
                case OutputFormat::Yuy2:
                    CopyBytes(dst, src, 4 * static_cast<size_t>(pairs));
                    break;
                case OutputFormat::Rgb32:
                    kernels.toRgb32(src, dst, pairs, tables.clamp);
                    break;
                case OutputFormat::Rgb565:
                    kernels.toRgb565(src, dst, pairs, tables.clamp);
                    break;
            }
            first = layout.rows;
        }
    }
    // The row addresses step by one signed stride per display row (RowAddress of the first two
    // rows); they are formed once here instead of per row, which matters for short rows.
    const auto rowStep = [](const PictureBuffer& p, int64_t r, bool flip) -> int64_t {
        const uint8_t* a = RowAddress(p, r, flip);
        const uint8_t* b = RowAddress(p, r + 1, flip);
        return b - a;
    };
    const bool manyRows = layout.rows > 1;
    const uint8_t* srcFirst =
        first < layout.rows ? RowAddress(input, layout.srcY, flipInput) + 2 * int64_t{layout.srcX}
                            : nullptr;
    uint8_t* dstFirst =
        first < layout.rows ? RowAddress(output, layout.topFill, flipOutput) : nullptr;
    const int64_t srcStep = manyRows ? rowStep(input, layout.srcY, flipInput) : 0;
    const int64_t dstStep = manyRows ? rowStep(output, layout.topFill, flipOutput) : 0;
    // The rows go in the order they lie in one of the buffers, so that its rows run upwards
    // through memory: in the source's or the output's order as PictureRowsInSourceOrder says
    // (into a bottom-up output in the output's order from the last display row to the first).
    const bool reverse = (PictureRowsInSourceOrder() ? srcStep : dstStep) < 0;
    const bool cacheSized = outBytes <= CacheSizedPicture;
    const int32_t pairs = layout.visibleWidth / 2;  // V is even
    const size_t yuy2RowBytes = 2 * static_cast<size_t>(layout.visibleWidth);
    if (format == OutputFormat::Yuy2 && layout.border == 0 && layout.rightFill == 0) {
        // Rows with no black beside them go to the copy in one call.
        if (first < layout.rows) {
            const int64_t start = reverse ? layout.rows - 1 : first;
            const int64_t direction = reverse ? -1 : 1;
            CopyPictureRows(dstFirst + start * dstStep, direction * dstStep,
                            srcFirst + start * srcStep, direction * srcStep, yuy2RowBytes,
                            layout.rows - first, cacheSized);
        }
        first = layout.rows;
    }
    for (int32_t n = first; n < layout.rows; ++n) {
        const int64_t i = reverse ? layout.rows - 1 - (n - first) : n;
        const uint8_t* src = srcFirst + i * srcStep;
        uint8_t* dst = dstFirst + i * dstStep;
        if (layout.border > 0) FillBlack(dst, layout.border, format);
        uint8_t* picture = dst + int64_t{bpp} * layout.border;
        switch (format) {
            case OutputFormat::Yuy2:
                CopyPictureRows(picture, 0, src, 0, yuy2RowBytes, 1, cacheSized);
                break;
            case OutputFormat::Rgb32:
                kernels.toRgb32(src, picture, pairs, tables.clamp);
                break;
            case OutputFormat::Rgb565:
                kernels.toRgb565(src, picture, pairs, tables.clamp);
                break;
        }
        if (layout.rightFill > 0)
            FillBlack(picture + int64_t{bpp} * layout.visibleWidth, layout.rightFill, format);
    }
    for (int32_t b = 0; b < layout.bottomFill; ++b)
        FillBlack(RowAddress(output, int64_t{layout.topFill} + layout.rows + b, flipOutput), ow,
                  format);

    if (overlay != nullptr && overlay->image != nullptr)
        DrawSubtitle(*overlay, output, format, flipOutput, tables);
    return outBytes;
}

}  // namespace lumetrix
