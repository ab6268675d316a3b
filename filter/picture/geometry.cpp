/*
 * Works out, from the settings in GeometryInputs, how tall the output picture is, which part of
 * the source it shows and where a subtitle image lands. DisplayHeight turns rows into square-pixel
 * units, and the crop in VisibleWidth and the limits in OutputHeight build on it.
 * ComputeFrameLayout joins the visible width and the overscan border into a FrameLayout, and that
 * width and border are what the subtitle functions take. No state is kept between calls.
 */
#include "filter/picture/geometry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace lumetrix {
namespace {

constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();

// Screen aspects and storage ratios are 32-bit floats, used widened to double.
constexpr float ScreenAspects[2] = {4.0f / 3.0f, 16.0f / 9.0f};
// By AspectComp: 1.25 is the ratio of a 720x576 frame, 1.5 that of a 720x480 frame.
constexpr float StorageRatios[4] = {1.0f, 1.25f, 1.5f, 1.0f};

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(v > Int32Max ? Int32Max : v < Int32Min ? Int32Min : v);
}

// truncate(x), saturating; NaN gives 0.
int64_t Truncate(double x) {
    if (!(x == x)) return 0;
    // Casting a double outside the int64_t range is undefined, so values near 2^63 never reach the
    // cast. A quarter of the limit still saturates at 32 bits and leaves room for a later ++.
    if (x >= 9.2e18) return std::numeric_limits<int64_t>::max() / 4;
    if (x <= -9.2e18) return std::numeric_limits<int64_t>::min() / 4;
    return static_cast<int64_t>(x);
}

int64_t Round(double x) {
    return Truncate(x + 0.5);
}

int64_t Abs(int32_t v) {
    // Widened first, because -2^31 has no positive 32-bit counterpart.
    return std::llabs(static_cast<int64_t>(v));
}

// The candidate height that makes a picture of display width d as tall as d / DisplayHeight.
int64_t FillCandidate(const GeometryInputs& g, int64_t d) {
    if (d == 0) return 0;
    int32_t dd = Saturate(d);
    // Undoes the DisplayHeight scaling: with a factor of 0.9375, d = 540 has display height 506,
    // and 540 * 540 / 506 rounds to 576 stored rows.
    return Round(static_cast<double>(dd) * dd / DisplayHeight(g, dd));
}

}  // namespace

double ScreenAspect(int32_t tv) {
    return ScreenAspects[tv == 1 ? 1 : 0];
}

int32_t DisplayHeight(const GeometryInputs& g, int32_t h) {
    if (!g.overlay) return h;
    if (g.aspectComp <= 0) {
        if (g.aspectFactor == 0) return h;
        return Saturate(Round(h * static_cast<double>(g.aspectFactor)));
    }
    // The upper bound keeps the index inside StorageRatios; the negated test turns away NaN as
    // well as 0.
    if (g.aspectComp > 3 || !(g.aspectRatio > 0)) return h;
    // AspectComp 1 with a 4:3 ratio: 1.25 / 1.3333 = 0.9375, so 576 rows count as 540.
    double factor =
        static_cast<double>(StorageRatios[g.aspectComp]) / static_cast<double>(g.aspectRatio);
    return Saturate(Round(h * factor));
}

int32_t OverscanBorder(const GeometryInputs& g, int32_t w) {
    if (!g.overscan) return 0;
    // The percentage covers both sides, hence 200: 7 percent of 720 gives 25 per side, raised to
    // 26 so that the picture starts on a whole YUY2 pair.
    int64_t v = static_cast<int64_t>(w) * g.overscanPercent / 200;
    if (v % 2 != 0) ++v;
    return Saturate(v);
}

int32_t VisibleWidth(const GeometryInputs& g, int32_t w, int32_t h) {
    int32_t c = DisplayHeight(g, h);
    int64_t even = w & ~int32_t{1};
    if (!g.fill) return Saturate(even);
    // The widest picture whose height still fills fillPercent of the screen: 1280 x 544 at 75
    // percent on a 4:3 screen without overlay gives 967, evened to 968.
    int64_t r = Truncate(c * ScreenAspect(g.tv) * 100.0 / g.fillPercent);
    if (r % 2 != 0) ++r;
    return Saturate(r < even ? r : even);
}

int32_t OutputHeight(const GeometryInputs& g, int32_t w, int32_t h) {
    int64_t v = Abs(h);
    // Without overlay, a 720 x 400 picture on a 4:3 screen grows to 540 rows here, leaving black
    // rows for the text.
    if (g.fill2 && g.subtitleCount >= 1) {
        int64_t candidate = FillCandidate(g, Round(w / ScreenAspect(g.tv)));
        if (candidate > v) v = candidate;
    }
    // An upper limit: at 90 percent, width 720 on that screen allows 600 rows, and
    // ComputeFrameLayout trims a taller source at both ends.
    if (g.fillH) {
        int64_t candidate =
            FillCandidate(g, Round(w / ScreenAspect(g.tv) * 100.0 / g.fillHPercent));
        if (candidate < v) v = candidate;
    }
    return Saturate(v);
}

int32_t SubtitleAlignment(int32_t percent) {
    return percent <= 30 ? 0 : percent < 70 ? 1 : 2;
}

std::optional<float> PictureAspectFactor(int32_t width, int32_t height, uint32_t arX,
                                         uint32_t arY) {
    double a = static_cast<double>(width) * arY;
    double b = static_cast<double>(height) * arX;
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    // 720 x 576 at 4:3 gives 2160 / 2304 = 0.9375. Requiring 1 or more also excludes division by
    // zero.
    if (a >= 1 && b >= 1) return static_cast<float>(a / b);
    return std::nullopt;
}

std::optional<FrameLayout> ComputeFrameLayout(const GeometryInputs& g, int32_t sw, int32_t sh,
                                              int32_t ow, int32_t oh) {
    const int64_t sourceRows = Abs(sh), outputRows = Abs(oh);
    const int32_t v = VisibleWidth(g, sw, Saturate(sourceRows));
    // An odd start would split a YUY2 pair and misplace its chroma.
    const int64_t srcX = ((static_cast<int64_t>(sw) - v) / 2) & ~int64_t{1};
    const int32_t b = OverscanBorder(g, v);
    const int64_t r = static_cast<int64_t>(ow) - b - v;
    int64_t n, srcY, top, bottom;
    if (sourceRows < outputRows) {
        n = sourceRows;
        srcY = 0;
        top = (outputRows - sourceRows) / 2;
        // An odd spare row goes below: 401 rows in 540 get 69 above and 70 below.
        bottom = outputRows - top - sourceRows;
    } else {
        n = outputRows;
        srcY = (sourceRows - outputRows) / 2;
        top = bottom = 0;
    }
    if (b < 0 || v < 0 || r < 0 || srcX < 0 || top < 0 || bottom < 0) return std::nullopt;
    // Every part is now at most a width or height of 32 bits, except that a height of -2^31
    // has no 32-bit absolute value; such a picture is refused too.
    if (sourceRows > Int32Max || outputRows > Int32Max) return std::nullopt;
    FrameLayout layout;
    layout.visibleWidth = v;
    layout.srcX = Saturate(srcX);
    layout.border = b;
    layout.rightFill = Saturate(r);
    layout.rows = Saturate(n);
    layout.srcY = Saturate(srcY);
    layout.topFill = Saturate(top);
    layout.bottomFill = Saturate(bottom);
    return layout;
}

namespace {

// x0 of the placement: SubXPos percent of V, bit 0 cleared.
int64_t AnchorColumn(const GeometryInputs& g, int64_t v) {
    return (static_cast<int64_t>(g.subXPos) * v / 100) & ~int64_t{1};
}

}  // namespace

int32_t SubtitleLineWidth(const GeometryInputs& g, int32_t visibleWidth) {
    const int64_t v = visibleWidth;
    const int64_t x0 = AnchorColumn(g, v);
    int64_t width;
    switch (SubtitleAlignment(g.subXPos)) {
        case 0:
            width = v - x0;
            break;
        // For V = 720 and x0 = 236, k = 237 and the width is 474. The loop matters for an odd V:
        // with 721 and x0 = 360, k drops from 361 to 360.
        case 1: {
            // Centred as placed: half the width (k), bit 0 cleared, lies left of x0, which is
            // even, so k may be x0 + 1; the other k + (k AND 1) columns lie right of it.
            int64_t k = std::min(x0 + 1, v - x0);
            while (k > 0 && x0 + k + (k & 1) > v) --k;
            width = 2 * k;
            break;
        }
        default:
            width = x0;
            break;
    }
    return Saturate(std::max<int64_t>(width & ~int64_t{1}, 0));
}

SubtitlePlacement ComputeSubtitlePlacement(const GeometryInputs& g, int32_t visibleWidth,
                                           int32_t border, int32_t oh, int32_t iw, int32_t ih) {
    const int64_t v = visibleWidth;
    const int64_t x0 = AnchorColumn(g, v);
    int64_t x, limit;
    switch (SubtitleAlignment(g.subXPos)) {
        case 0:
            x = x0;
            limit = v;
            break;
        case 1:
            x = x0 - ((iw / 2) & ~int32_t{1});
            limit = v;
            break;
        default:
            x = x0 - iw;
            limit = x0;
            break;
    }
    int64_t skipped = 0;
    // An 800-wide image ending at column 720 starts at -80, so its first 80 columns are skipped.
    if (x < 0) {
        skipped = -x;
        x = 0;
    }
    // Skipped columns are not subtracted from iw; DrawSubtitle reads columns past the image as
    // transparent.
    const int64_t drawn = iw < limit - x ? iw : limit - x;
    const int64_t y0 = Abs(oh) * (100 - static_cast<int64_t>(g.subYPos)) / 100;
    int64_t y;
    if (g.subYPos <= 30)
        y = y0 - ih;
    else if (g.subYPos < 70)
        y = y0 - ih / 2;
    else
        y = y0;
    // An image too tall for its place keeps its top rows; DrawSubtitle drops those below the
    // output.
    if (y < 0) y = 0;
    SubtitlePlacement p;
    // Added last, since x and limit count from the visible picture's left edge.
    p.x = Saturate(x + border);
    p.skipped = Saturate(skipped);
    p.drawn = Saturate(drawn);
    p.y = Saturate(y);
    return p;
}

}  // namespace lumetrix
