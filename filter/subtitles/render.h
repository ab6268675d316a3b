// The subtitle image that RenderAt draws into, as the frame loop reads it.
//
// The image is 720 x 576 pixels of 32 bits, stored bottom-up (the top row last in memory) like
// a DIB section; SubtitleStore::ImageRow hides the order. Only the top-left imageWidth x
// imageHeight pixels are meaningful after a drawing. Pixel code, read as a 32-bit value with blue
// in the lowest byte: 0 transparent; otherwise blue, green and red are equal and hold a gray
// level, 1 (0x010101 or 0x01010101) being the black of outlines and of the opaque box, 255 white.
#pragma once

#include <cstdint>
#include <memory>

#include "common/byte_string.h"
#include "platform/text/draw_text.h"

namespace SubtitleImage {
constexpr int32_t Width = 720;
constexpr int32_t Height = 576;
// A pixel whose value is above this is part of a glyph; the outline and the box are below it.
constexpr uint32_t OutlineBlack = 0x010101;
constexpr uint32_t BoxBlack = 0x01010101;
}  // namespace SubtitleImage

// The renderer's state, one per store: the font settings SetFont stores, the font made from them
// and the image RenderAt draws into. The font and the image are made on the first drawing; the
// image is allocated only once, and when that fails nothing is drawn from then on.
struct SubtitleRenderState {
    SubtitleRenderState();
    ~SubtitleRenderState();
    SubtitleRenderState(const SubtitleRenderState&) = delete;
    SubtitleRenderState& operator=(const SubtitleRenderState&) = delete;

    // The image block, allocated on the first call. False when it cannot be.
    bool MakeImage();
    // Row y of the image counted from the top (the rows are stored bottom-up); the image exists.
    uint32_t* Row(int32_t y) const;
    // The whole image, top row first, for the text engine; the image exists.
    platform::text::Image32 View() const;

    // Font settings, as SetFont ("Arial", 0, 30, 500, 1, 1) leaves them until the first call.
    int32_t size = 30;        // font size in units of a 640-pixel-wide picture
    int32_t weight = 500;     // 0..1000
    int32_t alignment = 1;    // 0 left, 1 centre, 2 right
    int32_t transparent = 1;  // nonzero: outline, no background; 0: opaque black box
    ByteString face = "Arial";
    int32_t charset = 0;  // character-set number; selects the code page of the texts

    bool fontDirty = true;   // the font must be made again before the next text
    int32_t fontHeight = 0;  // cell height of `font` in pixels
    std::unique_ptr<platform::text::Font> font;
    // Cell height the last text was drawn with: fontHeight, or smaller for a text that needs
    // more rows than the image has at that height.
    int32_t drawnCellHeight = 0;

    // Size of the last drawing, the top-left part of the image that is meaningful.
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    bool imageTried = false;
    std::unique_ptr<uint32_t[]> pixels;  // Width x Height, bottom-up; null until made
};

// Adds the one-pixel black outline around every glyph of the top-left w x h pixels of `image`:
// rows 1 .. h - 2 are scanned from the left; a pixel above OutlineBlack is a glyph pixel; a glyph
// pixel whose left neighbour is not one marks its up-left, up, left, down-left and down
// neighbours, and every glyph pixel its up-right, right and down-right neighbours, each only
// when it is 0, with OutlineBlack. The image must be at least w x h.
void AddSubtitleOutline(const platform::text::Image32& image, int32_t w, int32_t h);
