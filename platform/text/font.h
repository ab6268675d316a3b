// A font for drawing subtitle text: a face found by name, weight and character set, scaled so
// that its cell (ascent + descent) is a given number of pixels tall, the way a GDI font made with
// a positive height is. The face lookup and the rasteriser stay behind this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::text {

struct Image32;
struct TextRect;

// One glyph of a shaped run: a glyph of one of the font's faces, its advance and offsets in
// whole pixels (offsets: right and up from the pen).
struct ShapedGlyph {
    uint32_t glyph = 0;
    int32_t face = 0;
    int32_t advance = 0;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
};

struct FontRequest {
    std::string face = "Arial";  // family name, cp1252 bytes; matched ignoring case
    int32_t charset = 0;         // GDI character-set number (see platform/codepage.h)
    int32_t cellHeight = 0;      // pixels from the top of the ascent to the bottom of the descent
    // When above 0, the character height (the em, a GDI font made with a negative height) in
    // pixels; cellHeight is then ignored and the font's cell follows from the face.
    int32_t emHeight = 0;
    int32_t weight = 400;  // 0..1000, 400 normal, 700 bold
};

class Font {
  public:
    // Finds the face and scales it. Names resolve as fontconfig aliases them, so "Arial" gives
    // the metric-compatible Liberation Sans; a family that is not installed falls back to the
    // nearest installed sans-serif face, and the character set prefers a face that covers the
    // script of its code page (a named face that cannot show it gives way to the nearest sans
    // face that can). A weight of 600 or more on a face that has no bold style is
    // emboldened. A character that face lacks is drawn from the nearest installed face that has
    // it (fontconfig's fallback), at the same size and on the same baseline. Null when no face
    // can be loaded at all or the height is below 1.
    static std::unique_ptr<Font> Create(const FontRequest& request);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int32_t cellHeight() const { return cellHeight_; }  // the line height of every text line
    int32_t ascent() const { return ascent_; }          // baseline offset from a line's top
    int32_t charset() const { return charset_; }
    const std::string& family() const { return family_; }  // the family that was loaded
    const std::string& style() const { return style_; }

    // Horizontal advance of a character in whole pixels (the hinted advance, as GDI spaces
    // characters by integer widths). Remembered per character.
    int32_t advance(char32_t c) const;

    // Draws one anti-aliased white glyph with its origin at (penX, baseline) into `image`,
    // touching only pixels inside `clip`. Each touched pixel of gray level g and coverage a
    // (0..255) becomes g + (255 - g) * a / 255 (rounded) in blue, green and red, top byte 0;
    // coverage 0 leaves a pixel unchanged, so a black fill of 1 stays 1 around the glyphs.
    void drawGlyph(char32_t c, int32_t penX, int32_t baseline, const Image32& image,
                   const TextRect& clip) const;

    // Shapes a run of one direction (joining forms, ligatures, marks), each stretch of it with
    // the face that draws its letters; the glyphs come in visual order, left to right.
    void shape(std::u32string_view run, bool rightToLeft, std::vector<ShapedGlyph>& out) const;
    // Draws one shaped glyph with the pen at (penX, baseline), blended as drawGlyph does.
    void drawShapedGlyph(const ShapedGlyph& glyph, int32_t penX, int32_t baseline,
                         const Image32& image, const TextRect& clip) const;

    struct Engine;  // the rasteriser's state, private to font.cpp

  private:
    Font() = default;
    std::unique_ptr<Engine> engine_;
    int32_t cellHeight_ = 0;
    int32_t ascent_ = 0;
    int32_t charset_ = 0;
    std::string family_;
    std::string style_;
    mutable std::unordered_map<char32_t, int32_t> advances_;
};

// The scalable font families installed on the machine that can show Western (Latin-1) text,
// UTF-8 names, sorted, without duplicates: the face list of the subtitle property page.
std::vector<std::string> InstalledFamilies();

}  // namespace platform::text
