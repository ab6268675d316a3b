/*
 * Stateless arithmetic in two pairs, one per kind of element scale, each pair converting to the
 * fader and back. Out-of-range input is clamped, not refused.
 */
#include "platform/mixer/alsa_volume.h"

#include <algorithm>
#include <cmath>

namespace platform::mixer_detail {

uint32_t LinearToFader(long raw, long min, long max) {
    if (max <= min) return kFaderTop;
    raw = std::clamp(raw, min, max);
    // Both factors fit in 32 bits (a long range of an element is a 32-bit control's), so the
    // product fits in 64.
    int64_t span = int64_t(max) - min;
    return uint32_t(((int64_t(raw) - min) * kFaderTop + span / 2) / span);
}

long FaderToLinear(uint32_t value, long min, long max) {
    if (max <= min) return min;
    int64_t span = int64_t(max) - min;
    int64_t v = std::min<int64_t>(value, kFaderTop);
    return long(min + (v * span + kFaderTop / 2) / kFaderTop);
}

uint32_t DecibelsToFader(long centiBels, long topCentiBels) {
    if (centiBels >= topCentiBels) return kFaderTop;
    // Amplitude uses 20 per decade of dB, hence 2000 in hundredths: 600 below the top gives
    // 0.5012, so 32845.
    double amplitude = std::pow(10.0, double(centiBels - topCentiBels) / 2000.0);
    return uint32_t(std::lround(std::clamp(amplitude, 0.0, 1.0) * kFaderTop));
}

long FaderToDecibels(uint32_t value, long topCentiBels) {
    if (value >= kFaderTop) return topCentiBels;
    // The logarithm of 0 is minus infinity, which lround cannot represent, so a fixed floor stands
    // in.
    if (value == 0) return topCentiBels - 999999;
    return topCentiBels + std::lround(2000.0 * std::log10(double(value) / kFaderTop));
}

}  // namespace platform::mixer_detail
