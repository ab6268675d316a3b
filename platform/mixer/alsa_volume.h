// Conversions between an ALSA element's volume and the mixer's 0..65535 fader scale.
//
// Linear (an element without a dB scale): the element's raw range min..max is spread evenly
// over 0..65535, rounding half up both ways, so raw min is 0, raw max is 65535 and a write of
// what a read gave returns the same raw step:
//     value = ((raw - min) * 65535 + (max - min) / 2) / (max - min)
//     raw   = min + (value * (max - min) + 32767) / 65535
// A range of one value (max = min) reads as 65535 and takes every write as min.
//
// Decibels (an element with a dB scale whose top is above its bottom): the fader is an
// amplitude relative to the element's loudest step, value / 65535 = 10^((dB - dBmax) / 20),
// so 65535 is the top of the scale, half scale is about -6 dB below it and the raw minimum
// (often "muted") reads as 0. A write picks the raw step whose read-back value is nearest the
// value written (a tie takes the louder step).
#pragma once

#include <cstdint>

namespace platform::mixer_detail {

constexpr uint32_t kFaderTop = 65535;

uint32_t LinearToFader(long raw, long min, long max);
long FaderToLinear(uint32_t value, long min, long max);

// centiBels: the element's dB value in 1/100 dB, as alsa-lib gives it; topCentiBels the
// element's maximum.
uint32_t DecibelsToFader(long centiBels, long topCentiBels);
// The dB value (1/100 dB) that a fader value stands for; meaningless for 0 (the raw minimum).
long FaderToDecibels(uint32_t value, long topCentiBels);

}  // namespace platform::mixer_detail
