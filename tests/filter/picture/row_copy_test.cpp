// The row copy of YUY2 pictures, both ways (string copy and memcpy), at every length around a
// cache line and every alignment of the output.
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
                CopyPictureRow(dst.data() + offset + 1, src.data() + offset, n, cacheSized);
                for (size_t i = 0; i < dst.size(); ++i) {
                    const bool inside = i >= offset + 1 && i < offset + 1 + n;
                    const uint8_t expected = inside ? src[i - 1] : 0xA5;
                    ASSERT_EQ(dst[i], expected) << "n " << n << ", offset " << offset << ", byte "
                                                << i << ", cache-sized " << cacheSized;
                }
            }
}

TEST(RowCopy, EmptyRowMayHaveNoBuffer) {
    CopyPictureRow(nullptr, nullptr, 0, true);
    CopyPictureRow(nullptr, nullptr, 0, false);
}

}  // namespace
}  // namespace lumetrix
