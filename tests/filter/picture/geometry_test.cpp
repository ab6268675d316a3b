/*
 * Checks the arithmetic that turns a source size and the picture settings into an output size, a
 * frame layout and a subtitle position. The calculations build on each other: the visible width
 * comes first, the border and the output height follow from it, and the layout has to accept the
 * size they add up to. Expected values are worked out by hand, except for the subtitle line width,
 * which is checked against the placement itself over many widths and positions.
 */
#include "filter/picture/geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace lumetrix {
namespace {

// fill2 is switched off so that the output height follows the source until a test turns it on. The
// other fields keep the defaults of GeometryInputs, which some expectations rely on.
GeometryInputs Plain() {
    GeometryInputs g;
    g.fill2 = false;
    return g;
}

// The size GetMediaType offers for a w x h source: the visible width plus both borders, and
// the output height of that visible width.
struct Offered {
    int32_t width, height;
};
// The visible width has to be known first, since the border and the height are computed from it
// and not from w. With 8 percent overscan, 720 columns become 720 + 2 * 28 = 776.
Offered Offer(const GeometryInputs& g, int32_t w, int32_t h) {
    int32_t v = VisibleWidth(g, w, h);
    return {v + 2 * OverscanBorder(g, v), OutputHeight(g, v, h)};
}

TEST(Geometry, NoAdjustmentsKeepTheEvenSize) {
    GeometryInputs g = Plain();
    EXPECT_EQ(Offer(g, 720, 576).width, 720);
    EXPECT_EQ(Offer(g, 720, 576).height, 576);
    EXPECT_EQ(Offer(g, 721, 576).width, 720);
    EXPECT_EQ(Offer(g, 720, -576).height, 576);
}

TEST(Geometry, OverscanBordersAreEven) {
    GeometryInputs g = Plain();
    g.overscan = true;
    g.overscanPercent = 8;
    // Half the percentage goes to either side: 720 * 8 / 200 = 28.8, cut to 28. At 30 percent it
    // is 108 a side, hence 936 below.
    EXPECT_EQ(OverscanBorder(g, 720), 28);
    EXPECT_EQ(Offer(g, 720, 576).width, 776);
    g.overscanPercent = 30;
    EXPECT_EQ(Offer(g, 720, 576).width, 936);
    g.overscanPercent = 5;  // 720 * 5 / 200 = 18
    EXPECT_EQ(OverscanBorder(g, 720), 18);
    g.overscanPercent = 3;  // 10.8 -> 10, even
    EXPECT_EQ(OverscanBorder(g, 720), 10);
    g.overscanPercent = 1;  // 3.6 -> 3 -> 4
    EXPECT_EQ(OverscanBorder(g, 720), 4);
}

TEST(Geometry, FillCutsTheSides) {
    GeometryInputs g = Plain();
    g.fill = true;
    g.fillPercent = 75;
    // The width follows from the height: 304 * 4/3 / 0.75 = 540.4, cut to 540. The 180 columns
    // given up are split evenly, so reading starts at column 90.
    EXPECT_EQ(VisibleWidth(g, 720, 304), 540);
    std::optional<FrameLayout> layout = ComputeFrameLayout(g, 720, 304, 540, 304);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->srcX, 90);
    EXPECT_EQ(layout->rightFill, 0);
    g.fillPercent = 100;
    EXPECT_EQ(VisibleWidth(g, 720, 304), 406);  // 405.3 -> 405, odd -> 406
    g.fillPercent = 50;                         // wider than the source: the source width stays
    EXPECT_EQ(VisibleWidth(g, 720, 304), 720);
}

TEST(Geometry, LeftoverRowsForSubtitlesOnlyWithSubtitles) {
    GeometryInputs g = Plain();
    g.fill2 = true;
    // fill2 alone changes nothing. With subtitles the height grows to 3/4 of the width, 540, and
    // the 236 extra rows are shared as 118 above and 118 below; with tv at 1 it is 9/16 of the
    // width, 405.
    EXPECT_EQ(OutputHeight(g, 720, 304), 304);
    g.subtitleCount = 3;
    EXPECT_EQ(OutputHeight(g, 720, 304), 540);
    std::optional<FrameLayout> layout = ComputeFrameLayout(g, 720, 304, 720, 540);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->topFill, 118);
    EXPECT_EQ(layout->rows, 304);
    EXPECT_EQ(layout->bottomFill, 118);
    g.tv = 1;
    EXPECT_EQ(OutputHeight(g, 720, 304), 405);
    EXPECT_EQ(OutputHeight(g, 720, 576), 576);  // never lower than the source
}

TEST(Geometry, FillHCutsRows) {
    GeometryInputs g = Plain();
    g.fillH = true;
    g.fillHPercent = 100;
    g.tv = 1;
    EXPECT_EQ(OutputHeight(g, 640, 480), 360);
    std::optional<FrameLayout> layout = ComputeFrameLayout(g, 640, 480, 640, 360);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->srcY, 60);
    EXPECT_EQ(layout->rows, 360);
    EXPECT_EQ(layout->topFill, 0);
}

TEST(Geometry, DisplayHeightFromAspectSettings) {
    GeometryInputs g = Plain();
    g.aspectComp = 1;
    g.aspectRatio = 4.0f / 3.0f;
    EXPECT_EQ(DisplayHeight(g, 576), 576);  // Overlay off: no aspect handling
    g.overlay = true;
    // 720 / (4/3) = 540, and mode 2 likewise gives 720 / (16/9) = 405 for 480 rows. Mode 3 divides
    // the height itself by the ratio: 480 / 0.5 = 960.
    EXPECT_EQ(DisplayHeight(g, 576), 540);
    g.aspectComp = 2;
    g.aspectRatio = 16.0f / 9.0f;
    EXPECT_EQ(DisplayHeight(g, 480), 405);
    g.aspectComp = 3;
    g.aspectRatio = 0.5f;  // "1:2"
    EXPECT_EQ(DisplayHeight(g, 480), 960);
    g.aspectRatio = 0;  // invalid ratio text
    EXPECT_EQ(DisplayHeight(g, 576), 576);
    g.aspectComp = 0;
    g.aspectFactor = 0.9375f;
    EXPECT_EQ(DisplayHeight(g, 576), 540);
}

TEST(Geometry, PictureAspectFactor) {
    std::optional<float> f = PictureAspectFactor(720, 576, 4, 3);
    ASSERT_TRUE(f);
    EXPECT_FLOAT_EQ(*f, 0.9375f);
    EXPECT_FLOAT_EQ(*PictureAspectFactor(-720, 576, 720, 576), 1.0f);
    EXPECT_FALSE(PictureAspectFactor(720, 576, 0, 3));
    EXPECT_FALSE(PictureAspectFactor(0, 576, 4, 3));
}

TEST(Geometry, WiderOutputGetsBlackOnTheRight) {
    std::optional<FrameLayout> layout = ComputeFrameLayout(Plain(), 720, 576, 736, 576);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->visibleWidth, 720);
    EXPECT_EQ(layout->srcX, 0);
    EXPECT_EQ(layout->border, 0);
    EXPECT_EQ(layout->rightFill, 16);
    EXPECT_EQ(layout->rows, 576);
}

TEST(Geometry, InvalidLayouts) {
    GeometryInputs g = Plain();
    EXPECT_FALSE(ComputeFrameLayout(g, 720, 576, 700, 576));  // R negative
    g.overscan = true;
    // The percentage is still the default here, so this case needs a default whose two borders
    // take more than the 20 spare columns.
    EXPECT_FALSE(ComputeFrameLayout(g, 720, 576, 740, 576));  // narrower than V + 2B
    EXPECT_FALSE(ComputeFrameLayout(g, -720, 576, 720, 576));
    EXPECT_FALSE(ComputeFrameLayout(g, 720, std::numeric_limits<int32_t>::min(), 720, 576));
    // Extreme sizes stay defined.
    constexpr int32_t big = std::numeric_limits<int32_t>::max();
    g.overscanPercent = 30;
    // A visible width near the maximum plus two borders does not fit in 32 bits. The sum has to be
    // refused and not wrap to a size that looks valid.
    EXPECT_FALSE(ComputeFrameLayout(g, big, big, big, big));
}

struct PlacementCase {
    const char* name;
    int32_t subXPos, subYPos, iw, ih;
    SubtitlePlacement expected;
};

TEST(Geometry, SubtitlePlacement) {
    // Expected values are x, skipped, drawn and y. Positions on the left set the left edge: 10
    // percent of 720 is 72. Positions on the right set the right edge: 80 percent is 576, so a 700
    // wide image starts 124 columns outside and those are skipped. At 8 percent the bottom edge
    // lies at 576 * 92 / 100 = 529, giving y = 529 - 40 = 489.
    const PlacementCase cases[] = {
        {"centred", 50, 8, 300, 40, {210, 0, 300, 489}},
        {"right edge", 100, 8, 300, 40, {420, 0, 300, 489}},
        {"left", 10, 8, 300, 40, {72, 0, 300, 489}},
        {"left, clipped on the right", 20, 8, 1000, 40, {144, 0, 576, 489}},
        {"centred, wider than the picture", 50, 8, 1000, 40, {0, 140, 720, 489}},
        {"right, clipped on the left", 80, 8, 700, 40, {0, 124, 576, 489}},
        {"middle row", 50, 50, 300, 40, {210, 0, 300, 268}},
        {"top edge", 50, 100, 300, 40, {210, 0, 300, 0}},
        {"above the top", 50, 0, 300, 700, {210, 0, 300, 0}},
    };
    GeometryInputs g = Plain();
    for (const PlacementCase& c : cases) {
        g.subXPos = c.subXPos;
        g.subYPos = c.subYPos;
        SubtitlePlacement p = ComputeSubtitlePlacement(g, 720, 0, 576, c.iw, c.ih);
        EXPECT_EQ(p.x, c.expected.x) << c.name;
        EXPECT_EQ(p.skipped, c.expected.skipped) << c.name;
        EXPECT_EQ(p.drawn, c.expected.drawn) << c.name;
        EXPECT_EQ(p.y, c.expected.y) << c.name;
    }
    // The border shifts the columns.
    g.subXPos = 50;
    EXPECT_EQ(ComputeSubtitlePlacement(g, 720, 28, 576, 300, 40).x, 238);
}

// The line width is the widest image the placement leaves whole: at every position and
// visible width, an image that wide is neither skipped on the left nor cut on the right, and
// one 2 pixels wider would be.
TEST(Geometry, SubtitleLineWidthIsTheWidestImagePlacedWhole) {
    GeometryInputs g = Plain();
    for (int32_t v : {720, 640, 352, 98, 2}) {
        for (int32_t position = 0; position <= 100; ++position) {
            SCOPED_TRACE(std::to_string(v) + " wide, at " + std::to_string(position));
            g.subXPos = position;
            // At 10 percent of 720 the left edge is 72, which leaves 648 columns. Widths are even,
            // so the next candidate is 2 wider, and that one has to be cut.
            const int32_t w = SubtitleLineWidth(g, v);
            EXPECT_EQ(w % 2, 0);
            EXPECT_GE(w, 0);
            EXPECT_LE(w, v);
            if (position == 0 || position == 50 || position == 100) {
                EXPECT_EQ(w, v);
            }
            const SubtitlePlacement whole = ComputeSubtitlePlacement(g, v, 0, 576, w, 40);
            EXPECT_EQ(whole.skipped, 0);
            EXPECT_EQ(whole.drawn, w);
            const SubtitlePlacement wider = ComputeSubtitlePlacement(g, v, 0, 576, w + 2, 40);
            EXPECT_TRUE(wider.skipped > 0 || wider.drawn < w + 2);
        }
    }
}

TEST(Geometry, SubtitleAlignment) {
    // The groups agree with the placement cases above: 20 is set from the left, 50 is centred and
    // 80 is set from the right. The limits 30 and 70 belong to the outer groups.
    EXPECT_EQ(SubtitleAlignment(0), 0);
    EXPECT_EQ(SubtitleAlignment(30), 0);
    EXPECT_EQ(SubtitleAlignment(31), 1);
    EXPECT_EQ(SubtitleAlignment(69), 1);
    EXPECT_EQ(SubtitleAlignment(70), 2);
}

}  // namespace
}  // namespace lumetrix
