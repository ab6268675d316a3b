/*
 * Computes the gradient in two stages: the constructor derives the grid size and the colour table
 * from the two end colours, and cells() lays that grid over a given area. The table depends on no
 * window size, so one Gradient serves every repaint.
 */
#include "installer/ui/gradient.h"

#include <algorithm>
#include <cstdlib>

namespace {

// a * b / c rounded half up, for the non-negative operands of the gradient (products stay far
// below 2^63: sizes are 32-bit, factors at most 191).
int64_t mulDivRound(int64_t a, int64_t b, int64_t c) {
    // Doubling both sides adds the half without fractions: 191 * 3 / 7 becomes 1153 / 14 = 82.
    return (2 * a * b + c) / (2 * c);
}

int channel(int start, int end, int k, int steps) {
    // start + (end - start) * k / steps, rounded half up; the difference may be negative.
    int64_t twice = 2 * static_cast<int64_t>(start) * steps + 2 * int64_t(end - start) * k + steps;
    // Division truncates towards zero, so a negative value is rounded down through its positive
    // counterpart.
    return static_cast<int>(twice >= 0 ? twice / (2 * steps)
                                       : -((-twice + 2 * steps - 1) / (2 * steps)));
}

}  // namespace

Gradient::Gradient() {
    steps_ = std::max({std::abs(GradientStart.red - GradientEnd.red),
                       std::abs(GradientStart.green - GradientEnd.green),
                       std::abs(GradientStart.blue - GradientEnd.blue)});
    rows_ = static_cast<int>(mulDivRound(steps_, 3, 7));
    columns_ = steps_ - rows_;
    // Both end colours are included, which makes 192 entries. The largest index cells() uses is 81
    // + 108 = 189.
    for (int k = 0; k <= steps_; ++k)
        brushes_.push_back(
            {static_cast<uint8_t>(channel(GradientStart.red, GradientEnd.red, k, steps_)),
             static_cast<uint8_t>(channel(GradientStart.green, GradientEnd.green, k, steps_)),
             static_cast<uint8_t>(channel(GradientStart.blue, GradientEnd.blue, k, steps_))});
}

std::vector<GradientCell> Gradient::cells(int32_t width, int32_t height) const {
    std::vector<GradientCell> result;
    result.reserve(static_cast<size_t>(rows_) * columns_);
    for (int h = 0; h < rows_; ++h) {
        int32_t top = static_cast<int32_t>(mulDivRound(h, height, rows_));
        // This is the same formula as the next row's top, so rows meet without gap or overlap. At
        // height 40 row 0 ends at 162 / 164 = 0 and is empty, while row 1 ends at 1.
        int32_t bottom = static_cast<int32_t>(mulDivRound(h + 1, height, rows_));
        for (int j = 0; j < columns_; ++j) {
            int32_t left = static_cast<int32_t>(mulDivRound(j, width, columns_));
            int32_t right = static_cast<int32_t>(mulDivRound(j + 1, width, columns_));
            result.push_back({left, top, right, bottom, brushes_[static_cast<size_t>(h + j)]});
        }
    }
    return result;
}
