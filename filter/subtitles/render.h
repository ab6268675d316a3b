// The subtitle image that RenderAt draws into, as the frame loop reads it.
//
// The image is 720 x 576 pixels of 32 bits, stored bottom-up (the top row last in memory) like
// a DIB section; SubtitleStore::ImageRow hides the order. Only the top-left imageWidth x
// imageHeight pixels are meaningful after a drawing. Pixel code, read as a 32-bit value with blue
// in the lowest byte: 0 transparent; otherwise blue, green and red are equal and hold a gray
// level, 1 (0x010101 or 0x01010101) being the black of outlines and of the opaque box, 255 white.
#pragma once

#include <cstdint>

#include "platform/text/draw_text.h"

namespace SubtitleImage {
constexpr int32_t Width = 720;
constexpr int32_t Height = 576;
// A pixel whose value is above this is part of a glyph; the outline and the box are below it.
constexpr uint32_t OutlineBlack = 0x010101;
constexpr uint32_t BoxBlack = 0x01010101;
}  // namespace SubtitleImage

// Adds the one-pixel black outline around every glyph of the top-left w x h pixels of `image`:
// rows 1 .. h - 2 are scanned from the left; a pixel above OutlineBlack is a glyph pixel; a glyph
// pixel whose left neighbour is not one marks its up-left, up, left, down-left and down
// neighbours, and every glyph pixel its up-right, right and down-right neighbours, each only
// when it is 0, with OutlineBlack. The image must be at least w x h.
void AddSubtitleOutline(const platform::text::Image32& image, int32_t w, int32_t h);
