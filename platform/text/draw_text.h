// Measuring and drawing text the way DrawTextEx does it, for the subtitle renderer:
//   - LF (and CR, CR LF) starts a new line; every line is cellHeight pixels tall;
//   - with WordBreak a line is broken before the word that would make it wider than the
//     rectangle; the blanks at a break are dropped; a word wider than the rectangle stays whole
//     on its own line; Chinese and Japanese text, written without blanks, may also break
//     between any two of its characters (not before closing or after opening punctuation);
//   - each line is placed at the left, centre or right of the rectangle; a line wider than the
//     rectangle starts at its left edge, so it is cut at the right;
//   - without NoPrefix an ampersand marks a mnemonic: "&&" draws one "&", a single "&" is
//     dropped (no underline is drawn);
//   - drawing is clipped to the rectangle and the image, anti-aliased white glyphs on whatever
//     the image holds (the background is never painted).
// Characters are advanced by their integer widths without kerning, as GDI does. A line that holds
// right-to-left letters (Hebrew, Arabic) is put in visual order by the bidirectional algorithm
// and shaped (Arabic joining, marks), and so is a line that holds combining marks (placed on
// their base letters); its width is that of the shaped glyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::text {

class Font;

struct TextRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;   // exclusive
    int32_t bottom = 0;  // exclusive
};

// A 32-bit image seen top row first; `stride` (in pixels) is negative for a bottom-up image.
struct Image32 {
    uint32_t* top = nullptr;  // row 0
    ptrdiff_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* row(int32_t y) const { return top + stride * y; }
};

// Format flags, the values of the matching DT_ flags.
namespace TextFormat {
constexpr uint32_t Left = 0x0;
constexpr uint32_t Center = 0x1;
constexpr uint32_t Right = 0x2;
constexpr uint32_t WordBreak = 0x10;
constexpr uint32_t CalcRect = 0x400;
constexpr uint32_t NoPrefix = 0x800;
}  // namespace TextFormat

// `text` holds bytes in the code page of the font's character set. With CalcRect nothing is
// drawn: rect.right becomes rect.left + the widest line and rect.bottom rect.top + the text's
// height (wrapping at the width the rectangle had on entry when WordBreak is set). Otherwise the
// text is drawn into `image` (which may then not be null) inside `rect`. Returns the height of
// the text in pixels.
int32_t DrawText(const Font& font, std::string_view text, TextRect& rect, uint32_t format,
                 const Image32* image);
// The same for text already in Unicode (UTF-8 files).
int32_t DrawText(const Font& font, std::u32string_view text, TextRect& rect, uint32_t format,
                 const Image32* image);

}  // namespace platform::text
