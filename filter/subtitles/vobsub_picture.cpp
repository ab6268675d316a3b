// The picture operations applied to each decoded sub-picture: cropping to its content, edge
// smoothing and bilinear scaling.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "filter/subtitles/vobsub.h"

namespace vobsub {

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
