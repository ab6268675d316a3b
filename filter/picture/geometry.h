// Picture geometry: the shape of the output picture and where the source and the subtitle land
// in an output frame. Pure integer and floating-point arithmetic on the inputs below; nothing
// here reads media types or the registry.
//
// Rounding: round(x) is x + 0.5 truncated toward zero, truncate(x) truncates toward zero, and an
// integer slash is signed division truncating toward zero. Floating-point steps are done in
// double. A floating-point result too large for 32 bits saturates (and NaN gives 0), so that
// absurd settings or format fields give absurd sizes, never undefined behaviour.
#pragma once

#include <cstdint>
#include <optional>

namespace lumetrix {

// The inputs of every computation, taken from the filter's settings and state.
struct GeometryInputs {
    bool overlay = false;         // Overlay: enables all aspect-ratio handling
    int32_t aspectComp = 0;       // AspectComp 0..3: none, PAL clip, NTSC clip, abstract square
    float aspectRatio = 0;        // parsed AspectComp2; 0 when that text is no valid ratio
    float aspectFactor = 0;       // height factor from a VIDEOINFOHEADER2 type; 0 when none
    bool overscan = false;        // bOverscan
    int32_t overscanPercent = 8;  // Overscan 0..30
    bool fill = false;            // bFill
    int32_t fillPercent = 75;     // Fill 50..100
    bool fillH = false;           // bFillH
    int32_t fillHPercent = 100;   // FillH 50..100
    bool fill2 = true;            // bFill2
    int32_t tv = 0;               // TV: 0 a 4:3 screen, 1 a 16:9 screen
    int32_t subtitleCount = 0;    // entries in the subtitle store
    int32_t subXPos = 50;         // SubXPos, percent from the left of the visible picture
    int32_t subYPos = 8;          // SubYPos, percent from the bottom of the output
};

// Screen aspect by TV (4/3, 16/9 as 32-bit floats); an index outside 0..1 counts as 0.
double ScreenAspect(int32_t tv);

// Height in square-pixel units of a picture h rows tall.
int32_t DisplayHeight(const GeometryInputs& g, int32_t h);
// Width of the black border on each side of a picture w pixels wide; always even.
int32_t OverscanBorder(const GeometryInputs& g, int32_t w);
// How many source columns of a w x h source are shown; even for w >= 0.
int32_t VisibleWidth(const GeometryInputs& g, int32_t w, int32_t h);
// Output height for a visible width w and a source height h.
int32_t OutputHeight(const GeometryInputs& g, int32_t w, int32_t h);
// 0 left (p <= 30), 1 centre (p < 70), 2 right.
int32_t SubtitleAlignment(int32_t percent);

// The height factor of a picture whose aspect is arX : arY:
// |width x arY| / |height x arX| when both products are at least 1, else nothing.
std::optional<float> PictureAspectFactor(int32_t width, int32_t height, uint32_t arX, uint32_t arY);

// Where the source goes in an output frame; rows counted from the top.
struct FrameLayout {
    int32_t visibleWidth = 0;  // V: source columns shown
    int32_t srcX = 0;          // first source column shown; even
    int32_t border = 0;        // B: black columns on the left
    int32_t rightFill = 0;     // R: black columns on the right (any extra output width)
    int32_t rows = 0;          // N: source rows copied
    int32_t srcY = 0;          // first source row copied
    int32_t topFill = 0;       // T: black rows above
    int32_t bottomFill = 0;    // Bo: black rows below
};

// The layout of a sw x sh source in an ow x oh output (heights taken as absolute values), or
// nothing when the output cannot hold it (a negative part).
std::optional<FrameLayout> ComputeFrameLayout(const GeometryInputs& g, int32_t sw, int32_t sh,
                                              int32_t ow, int32_t oh);

// Where an iw x ih subtitle image goes.
struct SubtitlePlacement {
    int32_t x = 0;        // X: first output column drawn
    int32_t skipped = 0;  // K: image columns skipped on the left
    int32_t drawn = 0;    // L: image columns drawn (may be 0 or less: nothing)
    int32_t y = 0;        // Y: output row of image row 0 (never negative)
};

// Placement in a layout with visible width V and border B, on an output oh rows tall.
SubtitlePlacement ComputeSubtitlePlacement(const GeometryInputs& g, int32_t visibleWidth,
                                           int32_t border, int32_t oh, int32_t iw, int32_t ih);
// The widest subtitle image (an even width) that ComputeSubtitlePlacement puts whole inside a
// visible width V at the position SubXPos: V - x0 left-aligned, x0 right-aligned, and centred
// about twice the nearer distance from x0 to an edge; V itself at 0, 50 and 100. Text wraps at
// it, so that no line runs out of the picture where it would be cut off.
int32_t SubtitleLineWidth(const GeometryInputs& g, int32_t visibleWidth);

}  // namespace lumetrix
