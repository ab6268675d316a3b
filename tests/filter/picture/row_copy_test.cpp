// The row copy of YUY2 pictures, both ways (string copy and memcpy), at every length around a
// cache line and every alignment of the output, and rows placed by steps of either sign.
#include "filter/picture/row_copy.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumetrix {
namespace {

TEST(RowCopy, CopiesExactlyTheBytesAtEveryLengthAndAlignment) {
    std::vector<uint8_t> src(512);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
    for (bool cacheSized : {false, true})
        for (size_t n : {size_t{0}, size_t{1}, size_t{4}, size_t{63}, size_t{64}, size_t{65},
                         size_t{127}, size_t{128}, size_t{129}, size_t{200}, size_t{333}})
            for (size_t offset = 0; offset < 64; ++offset) {
                // A guard byte on each side of the row catches a write outside it.
                std::vector<uint8_t> dst(n + offset + 65, 0xA5);
                CopyPictureRows(dst.data() + offset + 1, 0, src.data() + offset, 0, n, 1,
                                cacheSized);
                for (size_t i = 0; i < dst.size(); ++i) {
                    const bool inside = i >= offset + 1 && i < offset + 1 + n;
                    const uint8_t expected = inside ? src[i - 1] : 0xA5;
                    ASSERT_EQ(dst[i], expected) << "n " << n << ", offset " << offset << ", byte "
                                                << i << ", cache-sized " << cacheSized;
                }
            }
}

TEST(RowCopy, RowsGoToTheirPlacesWithEitherStepSign) {
    // Five rows of 70 bytes in buffers of stride 80: the gaps between rows stay untouched.
    constexpr int64_t Rows = 5, Stride = 80;
    constexpr size_t N = 70;
    std::vector<uint8_t> src(Rows * Stride);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 13 + 5);
    for (bool cacheSized : {false, true})
        for (bool upwards : {false, true}) {
            std::vector<uint8_t> dst(Rows * Stride, 0xA5);
            // Source rows in order; output rows from the last one up when `upwards`.
            uint8_t* firstOut = upwards ? dst.data() + (Rows - 1) * Stride : dst.data();
            CopyPictureRows(firstOut, upwards ? -Stride : Stride, src.data(), Stride, N, Rows,
                            cacheSized);
            for (int64_t r = 0; r < Rows; ++r) {
                const int64_t outRow = upwards ? Rows - 1 - r : r;
                for (size_t b = 0; b < static_cast<size_t>(Stride); ++b)
                    ASSERT_EQ(dst[outRow * Stride + b], b < N ? src[r * Stride + b] : 0xA5)
                        << "row " << r << ", byte " << b << ", upwards " << upwards;
            }
        }
}

TEST(RowCopy, EmptyRowMayHaveNoBuffer) {
    CopyPictureRows(nullptr, 0, nullptr, 0, 0, 1, true);
    CopyPictureRows(nullptr, 0, nullptr, 0, 0, 1, false);
}

}  // namespace
}  // namespace lumetrix
