// The YUY2 to RGB coefficients (see transform_kernels.h) and their split for 16-bit lanes.
//
// Each channel is S = 76309 * (Y - 16) + cu * U + cv * V + k, shifted right by 16. With every
// coefficient written as h * 65536 + l, where l fits a signed 16-bit lane,
//   S >> 16 = (Y + hu * U + hv * V + hk) + ((10773 * Y + lu * U + lv * V + lk) >> 16)
// exactly, because adding a multiple of 65536 commutes with the floor of a division by 65536.
// (76309 = 65536 + 10773, and the -16 of Y is folded into hk and lk.) The first part is a
// small 16-bit sum; the second is a 32-bit sum of 16 x 16-bit products, which is what the
// multiply-add instructions compute.
#pragma once

#include <cstdint>

namespace lumetrix::yuv {

inline constexpr int32_t YScale = 76309;
inline constexpr int32_t BlueU = 132252, BlueK = -16895488;
inline constexpr int32_t GreenU = -25625, GreenV = -53281, GreenK = 10132736;
inline constexpr int32_t RedV = 104595, RedK = -13355392;

// h and l of a coefficient with l in -32768..32767.
constexpr int32_t High(int32_t c) {
    return (c + 32768) >> 16;
}
constexpr int32_t Low(int32_t c) {
    return c - High(c) * 65536;
}
// The constant of a channel, with the -16 of Y folded in: h any, l in 0..65535.
constexpr int32_t ConstHigh(int32_t k) {
    return (k - 16 * YScale) >> 16;
}
constexpr int32_t ConstLow(int32_t k) {
    return (k - 16 * YScale) - ConstHigh(k) * 65536;
}

inline constexpr int32_t YLow = YScale - 65536;  // 10773
static_assert(YLow == 10773);
static_assert(High(BlueU) == 2 && Low(BlueU) == 1180);
static_assert(High(GreenV) == -1 && Low(GreenV) == 12255);
static_assert(High(GreenU) == 0 && Low(GreenU) == -25625);
static_assert(High(RedV) == 2 && Low(RedV) == -26477);
static_assert(ConstLow(BlueK) >= 0 && ConstLow(BlueK) < 65536);

// Factor pairs that bring the large coefficients within a signed 16-bit multiply-add: a 16-bit
// multiplication scales the sample by the first factor (the product still fits a signed word),
// and the multiply-add multiplies by the second, so the 32-bit product is exact.
inline constexpr int32_t YFactor = 137, YMultiplier = 557;         // 137 (Y - 16) <= 32743
inline constexpr int32_t BlueFactor = 12, BlueMultiplier = 11021;  // 12 U <= 3060
inline constexpr int32_t RedFactor = 15, RedMultiplier = 6973;     // 15 V <= 3825
static_assert(YFactor * YMultiplier == YScale && YFactor * (255 - 16) <= 32767);
static_assert(BlueFactor * BlueMultiplier == BlueU && RedFactor * RedMultiplier == RedV);

// Two 16-bit coefficients as the (low word, high word) of a 32-bit lane, for multiply-adds on
// (U, V) word pairs.
constexpr int32_t WordPair(int32_t forU, int32_t forV) {
    return static_cast<int32_t>((static_cast<uint32_t>(forU) & 0xFFFF) |
                                (static_cast<uint32_t>(forV) << 16));
}

// The reference arithmetic of one pixel, before clamping (the index into the clamp table).
constexpr int32_t BlueIndex(int32_t y, int32_t u) {
    return ((y - 16) * YScale + BlueU * u + BlueK) >> 16;
}
constexpr int32_t GreenIndex(int32_t y, int32_t u, int32_t v) {
    return ((y - 16) * YScale + GreenU * u + GreenV * v + GreenK) >> 16;
}
constexpr int32_t RedIndex(int32_t y, int32_t v) {
    return ((y - 16) * YScale + RedV * v + RedK) >> 16;
}

}  // namespace lumetrix::yuv
