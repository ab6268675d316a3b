// The background window's picture: a diagonal colour gradient in cells, and the place of the
// icon when the window is minimised. Pure arithmetic, so that tests check it without a window.
//
// The gradient runs through S steps from StartColour to EndColour, S being the largest channel
// difference (191). Brush k (0..S) is the start colour moved k/S of the way, each channel
// rounded half up. The area is cut into R = S*3/7 rows (82, rounded half up) and N = S - R
// columns (109); the cell in row h and column j gets brush h + j, so the colour moves one step
// per cell to the right or down. Cell edges are j*width/N and h*height/R, rounded half up, so
// a very small window still has all 82 x 109 cells, many of them empty.
#pragma once

#include <cstdint>
#include <vector>

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb GradientStart{191, 64, 32};
inline constexpr Rgb GradientEnd{0, 60, 60};

struct GradientCell {
    int32_t left, top, right, bottom;  // right and bottom excluded
    Rgb colour;
};

class Gradient {
  public:
    Gradient();
    int steps() const { return steps_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    const std::vector<Rgb>& brushes() const { return brushes_; }

    // The cells for a client area of `width` x `height`, row by row; empty cells included.
    std::vector<GradientCell> cells(int32_t width, int32_t height) const;

  private:
    int steps_, rows_, columns_;
    std::vector<Rgb> brushes_;
};

// Left (or top) of an icon of `iconSize` centred in `clientSize`: (client - icon + 1) / 2.
inline int32_t CentredIconOffset(int32_t clientSize, int32_t iconSize) {
    return (clientSize - iconSize + 1) / 2;
}
