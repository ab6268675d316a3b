// Helpers of the frame-transform tests: the standard color tables and a plain subtitle image.
#pragma once

#include <cstdint>
#include <vector>

#include "filter/picture/frame_transform.h"

namespace lumetrix::testing {

// The tables as the filter builds them: gray i -> trunc(16.5 + i * 223 / 255); a clamp table
// of 320 zeros, 0..255 and 320 times 255.
struct StandardTables {
    StandardTables() {
        for (int i = 0; i < 256; ++i) grayToY[i] = static_cast<uint8_t>(16.5 + i * 223.0 / 255.0);
        for (int i = 0; i < 896; ++i)
            clampBlock[i] = static_cast<uint8_t>(i < 320 ? 0 : i < 576 ? i - 320 : 255);
    }
    TransformTables view() const { return {grayToY, clampBlock + 320}; }
    uint8_t grayToY[256];
    uint8_t clampBlock[896];
};

class PlainImage : public SubtitleImageSource {
  public:
    PlainImage(int32_t width, int32_t height)
        : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}
    uint32_t& at(int32_t x, int32_t y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    const uint32_t* Row(int32_t y) const override {
        return y >= 0 && y < height_ ? pixels_.data() + static_cast<size_t>(y) * width_ : nullptr;
    }
    int32_t Width() const override { return width_; }
    int32_t height() const { return height_; }

  private:
    int32_t width_, height_;
    std::vector<uint32_t> pixels_;
};

}  // namespace lumetrix::testing
