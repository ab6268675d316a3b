// ColorTables: the lookup tables that turn colours into the gray levels of subtitle pictures and
// gray levels into luma, built once and then only read. The filter keeps one copy for its frame
// loop; each picture loader builds its own.
#pragma once

#include <cstdint>

struct ColorTables {
    // The clamp table covers every value a sum of two offset bytes and a rounding term can
    // reach: 320 entries below 0 and 320 above 255.
    static constexpr int32_t ClampMargin = 320;
    static constexpr int32_t ClampSize = ClampMargin + 256 + ClampMargin;

    int32_t redWeight[256];    // trunc(i * 0.299 + 0.5)
    int32_t greenWeight[256];  // trunc(i * 0.587 + 0.5)
    int32_t blueWeight[256];   // trunc(i * 0.114 + 0.5)
    uint8_t grayToLuma[256];   // trunc(16.5 + i * 223 / 255): 0 -> 16, 1 -> 17, 255 -> 239
    uint8_t clamp[ClampSize];  // 320 x 0, then 0..255, then 320 x 255

    // The gray level of an RGB colour: min(255, Rw[r] + Gw[g] + Bw[b]).
    int32_t Gray(uint8_t r, uint8_t g, uint8_t b) const;
    // `value` limited to 0..255 through the clamp table; values outside -320..575 (which the
    // table cannot index) are limited first.
    uint8_t Clamp(int32_t value) const;
};

void BuildColorTables(ColorTables& tables);
