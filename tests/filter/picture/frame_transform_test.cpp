#include "filter/picture/frame_transform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "filter/picture/transform_kernels.h"
#include "tests/filter/picture/transform_test_support.h"

namespace lumetrix {
namespace {

using testing::PlainImage;
using testing::StandardTables;

GeometryInputs Plain() {
    GeometryInputs g;
    g.fill2 = false;
    return g;
}

// A YUY2 source whose pixel (x, y) has Y = (x + 3 y) & 0xFF and its pair's chroma 100 / 150,
// stored top-down or bottom-up as its height says.
struct Source {
    Source(int32_t w, int32_t h) : bytes(static_cast<size_t>(w) * std::abs(h) * 2) {
        picture = {bytes.data(), bytes.size(), w, h, 16};
        for (int32_t y = 0; y < std::abs(h); ++y) {
            uint8_t* row = RowAddress(picture, y, false);
            for (int32_t x = 0; x < w; ++x) {
                row[2 * x] = static_cast<uint8_t>(x + 3 * y);
                row[2 * x + 1] = x % 2 == 0 ? 100 : 150;
            }
        }
    }
    std::vector<uint8_t> bytes;
    PictureBuffer picture;
};

// An output buffer of exactly the picture's size (ASan then sees any write past it).
struct Output {
    Output(int32_t w, int32_t h, OutputFormat f, size_t extra = 0)
        : bytes(static_cast<size_t>(w) * std::abs(h) * BytesPerPixel(f) + extra, 0xEE) {
        picture = {bytes.data(), bytes.size(), w, h, 8 * BytesPerPixel(f)};
    }
    const uint8_t* row(int32_t r) const { return RowAddress(picture, r, false); }
    std::vector<uint8_t> bytes;
    PictureBuffer picture;
};

int64_t Compose(const Source& in, Output& out, OutputFormat format, int flip = 0,
                const SubtitleOverlay* overlay = nullptr, GeometryInputs g = Plain()) {
    static const StandardTables tables;
    std::optional<FrameLayout> layout = ComputeFrameLayout(g, in.picture.width, in.picture.height,
                                                           out.picture.width, out.picture.height);
    if (!layout) return -2;
    return ComposeFrame(*layout, in.picture, out.picture, format, flip & 1, flip & 2, overlay,
                        tables.view());
}

TEST(FrameTransform, Yuy2CopiesRowsAndFillsTheWiderOutputBlack) {
    Source in(720, -576);
    Output out(736, -576, OutputFormat::Yuy2);
    EXPECT_EQ(Compose(in, out, OutputFormat::Yuy2), 736 * 576 * 2);
    for (int32_t r : {0, 1, 300, 575}) {
        ASSERT_EQ(std::memcmp(out.row(r), RowAddress(in.picture, r, false), 1440), 0) << r;
        for (int i = 0; i < 8; ++i) {
            uint32_t pair;
            std::memcpy(&pair, out.row(r) + 1440 + 4 * i, 4);
            EXPECT_EQ(pair, 0x80108010u);
        }
    }
}

TEST(FrameTransform, TopAndBottomRowsAndBordersAreBlack) {
    GeometryInputs g = Plain();
    g.overscan = true;
    g.overscanPercent = 25;  // 8 columns on each side of 64
    Source in(64, 4);
    Output out(64 + 2 * 8, 8, OutputFormat::Rgb32);
    ASSERT_EQ(Compose(in, out, OutputFormat::Rgb32, 0, nullptr, g), 80 * 8 * 4);
    auto pixel = [&](int32_t x, int32_t r) {
        uint32_t v;
        std::memcpy(&v, out.row(r) + 4 * x, 4);
        return v;
    };
    for (int32_t r : {0, 1, 6, 7})
        for (int32_t x = 0; x < 80; ++x) ASSERT_EQ(pixel(x, r), 0xFF000000u) << x << "," << r;
    for (int32_t r = 2; r < 6; ++r) {
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(pixel(x, r), 0xFF000000u);
        for (int32_t x = 72; x < 80; ++x) EXPECT_EQ(pixel(x, r), 0xFF000000u);
        EXPECT_NE(pixel(8, r), 0xFF000000u);
    }
}

TEST(FrameTransform, Flips) {
    // Bottom-up source and output of the same shape.
    Source in(8, 4);
    auto firstY = [](const Output& out, int32_t r) { return out.row(r)[0]; };
    Output none(8, 4, OutputFormat::Yuy2), input(8, 4, OutputFormat::Yuy2),
        output(8, 4, OutputFormat::Yuy2), both(8, 4, OutputFormat::Yuy2);
    Compose(in, none, OutputFormat::Yuy2, 0);
    Compose(in, input, OutputFormat::Yuy2, 1);
    Compose(in, output, OutputFormat::Yuy2, 2);
    Compose(in, both, OutputFormat::Yuy2, 3);
    EXPECT_EQ(firstY(none, 0), 0);
    EXPECT_EQ(firstY(input, 0), 9);  // the last source row first
    EXPECT_EQ(firstY(output, 0), 9);
    EXPECT_EQ(none.bytes, both.bytes);  // both flips cancel for the picture
    EXPECT_EQ(input.bytes, output.bytes);
}

// A YUY2 copy into an output stored the other way round goes row by row; the rows of a
// picture up to CacheSizedPicture bytes take another copy than those of a larger one, and a
// wider output moves the rows' starts against the source's.
TEST(FrameTransform, Yuy2RowsIntoAnOutputOfTheOtherOrder) {
    struct {
        const char* name;
        int32_t inWidth, outWidth, height;
    } cases[] = {
        {"short rows", 10, 10, 6},
        {"720x576, cache-sized", 720, 720, 576},
        {"1024x600, beyond cache-sized", 1024, 1024, 600},
        {"a wider output, rows black on the right", 20, 32, 5},
    };
    for (const auto& c : cases) {
        Source in(c.inWidth, -c.height);
        Output out(c.outWidth, c.height, OutputFormat::Yuy2);
        ASSERT_EQ(Compose(in, out, OutputFormat::Yuy2), int64_t{c.outWidth} * c.height * 2)
            << c.name;
        const int32_t border =
            ComputeFrameLayout(Plain(), c.inWidth, -c.height, c.outWidth, c.height)->border;
        for (int32_t r = 0; r < c.height; ++r) {
            const uint8_t* want = RowAddress(in.picture, r, false);
            const uint8_t* got = out.row(r) + 2 * border;
            ASSERT_EQ(std::memcmp(got, want, 2 * static_cast<size_t>(c.inWidth)), 0)
                << c.name << ", row " << r;
        }
    }
}

TEST(FrameTransform, SubtitleFlipsWithTheOutputOnly) {
    Source in(16, -8);
    PlainImage image(2, 1);
    image.at(0, 0) = 0xFFFFFF;
    image.at(1, 0) = 0xFFFFFF;
    SubtitleOverlay overlay{&image, {0, 0, 2, 1}};  // row 1 from the top
    Output plain(16, -8, OutputFormat::Yuy2), flipOut(16, -8, OutputFormat::Yuy2),
        flipBoth(16, -8, OutputFormat::Yuy2);
    Compose(in, plain, OutputFormat::Yuy2, 0, &overlay);
    Compose(in, flipOut, OutputFormat::Yuy2, 2, &overlay);
    Compose(in, flipBoth, OutputFormat::Yuy2, 3, &overlay);
    EXPECT_EQ(plain.row(1)[0], 239);
    EXPECT_EQ(flipOut.row(6)[0], 239);  // drawn upside down: near the bottom of storage order
    EXPECT_EQ(flipBoth.row(6)[0], 239);
    // The picture itself is unchanged when both are flipped.
    EXPECT_EQ(flipBoth.row(1)[0], 3);
    EXPECT_EQ(std::memcmp(flipBoth.row(0), plain.row(0), 32), 0);
}

TEST(FrameTransform, Yuy2SubtitlePairs) {
    Source in(8, -2);
    Output out(8, -2, OutputFormat::Yuy2);
    PlainImage image(6, 1);
    image.at(1, 0) = 0x00C8C8C8;  // pair 0: first transparent, second gray 200
    image.at(4, 0) = 0x00010101;  // pair 2: outline black only on the first pixel
    SubtitleOverlay overlay{&image, {0, 0, 6, 0}};
    Compose(in, out, OutputFormat::Yuy2, 0, &overlay);
    const uint8_t* row = out.row(0);
    const uint8_t* src = RowAddress(in.picture, 0, false);
    EXPECT_EQ(row[0], src[0]);  // Y0 kept
    EXPECT_EQ(row[1], 0x80);
    EXPECT_EQ(row[2], 191);  // gray 200 -> 16.5 + 200 * 223 / 255
    EXPECT_EQ(row[3], 0x80);
    EXPECT_EQ(std::memcmp(row + 4, src + 4, 4), 0);  // two transparent pixels: untouched
    EXPECT_EQ(row[8], 17);
    EXPECT_EQ(row[10], src[10]);
}

TEST(FrameTransform, RgbSubtitlesAreWrittenAsTheyAre) {
    Source in(8, -2);
    PlainImage image(2, 1);
    image.at(0, 0) = 0x00FF8040;
    SubtitleOverlay overlay{&image, {2, 0, 2, 1}};
    Output rgb32(8, -2, OutputFormat::Rgb32), rgb565(8, -2, OutputFormat::Rgb565);
    Compose(in, rgb32, OutputFormat::Rgb32, 0, &overlay);
    Compose(in, rgb565, OutputFormat::Rgb565, 0, &overlay);
    uint32_t p32;
    std::memcpy(&p32, rgb32.row(1) + 8, 4);
    EXPECT_EQ(p32, 0x00FF8040u);
    uint16_t p16;
    std::memcpy(&p16, rgb565.row(1) + 4, 2);
    EXPECT_EQ(p16, (0xF8 << 8) | (0x80 << 3) | (0x40 >> 3));
}

TEST(FrameTransform, SubtitleRowsBelowTheOutputAreSkipped) {
    Source in(8, -4);
    Output out(8, -4, OutputFormat::Rgb32);
    PlainImage image(8, 10);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 8; ++x) image.at(x, y) = 0x00FFFFFF;
    SubtitleOverlay overlay{&image, {0, 0, 8, 2}};
    Compose(in, out, OutputFormat::Rgb32, 0, &overlay);
    uint32_t v;
    std::memcpy(&v, out.row(1), 4);
    EXPECT_NE(v, 0x00FFFFFFu);
    std::memcpy(&v, out.row(2), 4);
    EXPECT_EQ(v, 0x00FFFFFFu);
    std::memcpy(&v, out.row(3) + 28, 4);
    EXPECT_EQ(v, 0x00FFFFFFu);
}

TEST(FrameTransform, TooSmallBuffersOrMismatchedHeadersWriteNothing) {
    Source in(16, 4);
    Output out(16, 4, OutputFormat::Rgb32);
    out.picture.size -= 1;
    EXPECT_EQ(Compose(in, out, OutputFormat::Rgb32), -1);
    EXPECT_EQ(out.bytes, std::vector<uint8_t>(out.bytes.size(), 0xEE));

    Output ok(16, 4, OutputFormat::Rgb32);
    Source shortIn(16, 4);
    shortIn.picture.size -= 2;
    EXPECT_EQ(Compose(shortIn, ok, OutputFormat::Rgb32), -1);

    Output mismatched(16, 4, OutputFormat::Rgb32);
    mismatched.picture.bitsPerPixel = 16;  // RGB32 subtype with a 16-bit header
    EXPECT_EQ(Compose(in, mismatched, OutputFormat::Rgb32), -1);
    EXPECT_EQ(mismatched.bytes, std::vector<uint8_t>(mismatched.bytes.size(), 0xEE));
}

// Odd output widths: the last pixel of each row is written alone, never past the row.
TEST(FrameTransform, OddOutputWidthsStayInsideEveryRow) {
    Source in(6, 3);
    PlainImage image(8, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 8; ++x) image.at(x, y) = 0x00FFFFFF;
    for (OutputFormat f : {OutputFormat::Yuy2, OutputFormat::Rgb32, OutputFormat::Rgb565}) {
        Output out(7, 5, f);
        SubtitleOverlay overlay{&image, {0, 0, 7, 0}};  // drawn to the row's last pixel
        ASSERT_EQ(Compose(in, out, f, 0, &overlay), 7 * 5 * BytesPerPixel(f));
    }
    Output yuy2(7, -3, OutputFormat::Yuy2);
    ASSERT_EQ(Compose(in, yuy2, OutputFormat::Yuy2), 7 * 3 * 2);
    EXPECT_EQ(yuy2.row(0)[12], 0x10);  // the lone last pixel: black Y and U
    EXPECT_EQ(yuy2.row(0)[13], 0x80);
}

// Whole frames through every kernel variant give the reference's bytes.
// Pictures of one width stored in the same direction go to the kernel as one block; stored in
// opposite directions, row by row. Both must give the same display rows.
TEST(FrameTransform, WholeFrameBlockMatchesRowByRow) {
    std::mt19937 random(5);
    Source in(34, -7);
    for (uint8_t& b : in.bytes) b = static_cast<uint8_t>(random());
    for (OutputFormat f : {OutputFormat::Yuy2, OutputFormat::Rgb32, OutputFormat::Rgb565}) {
        Output block(34, -7, f), rows(34, 7, f);
        ASSERT_GT(Compose(in, block, f), 0);
        ASSERT_GT(Compose(in, rows, f), 0);
        const size_t rowBytes = 34 * static_cast<size_t>(BytesPerPixel(f));
        for (int32_t r = 0; r < 7; ++r)
            EXPECT_EQ(0, std::memcmp(block.row(r), rows.row(r), rowBytes))
                << static_cast<int>(f) << " row " << r;
    }
}

TEST(FrameTransform, EveryVariantGivesTheReferenceFrame) {
    std::mt19937 random(11);
    Source in(722, -33);
    for (uint8_t& b : in.bytes) b = static_cast<uint8_t>(random());
    for (OutputFormat f : {OutputFormat::Rgb32, OutputFormat::Rgb565}) {
        ASSERT_TRUE(ForceKernelVariant(KernelVariant::Reference));
        Output expected(738, 35, f);
        Compose(in, expected, f, 1);
        for (KernelVariant v : AllKernelVariants) {
            if (v == KernelVariant::Reference || !ForceKernelVariant(v)) continue;
            Output out(738, 35, f);
            Compose(in, out, f, 1);
            EXPECT_EQ(out.bytes, expected.bytes) << static_cast<int>(v);
        }
    }
    ForceKernelVariant(
        *KernelVariantNamed(KernelsForSetting(std::getenv("LUMETRIX_KERNELS")).name));
}

}  // namespace
}  // namespace lumetrix
