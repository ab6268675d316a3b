/*
 * Precomputes rounded channel weights, a gray-to-luma ramp and an offset clamp table, so that
 * later colour work is lookups and additions. BuildColorTables must run before Gray or Clamp reads
 * them.
 */
#include "filter/subtitles/color_tables.h"

#include <algorithm>

void BuildColorTables(ColorTables& tables) {
    for (int32_t i = 0; i < 256; ++i) {
        tables.redWeight[i] = static_cast<int32_t>(i * 0.299 + 0.5);
        tables.greenWeight[i] = static_cast<int32_t>(i * 0.587 + 0.5);
        tables.blueWeight[i] = static_cast<int32_t>(i * 0.114 + 0.5);
        tables.grayToLuma[i] = static_cast<uint8_t>(16.5 + i * 223.0 / 255.0);
    }
    for (int32_t i = 0; i < ColorTables::ClampSize; ++i)
        tables.clamp[i] = static_cast<uint8_t>(std::clamp(i - ColorTables::ClampMargin, 0, 255));
}

int32_t ColorTables::Gray(uint8_t r, uint8_t g, uint8_t b) const {
    // White gives 76 + 150 + 29 = 255.
    return std::min(255, redWeight[r] + greenWeight[g] + blueWeight[b]);
}

uint8_t ColorTables::Clamp(int32_t value) const {
    value = std::clamp(value, -ClampMargin, 255 + ClampMargin);
    // The margin shifts -320..575 to indices 0..895.
    return clamp[ClampMargin + value];
}
