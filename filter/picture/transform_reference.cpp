// The plain row kernels: the arithmetic as stated, one table lookup per colour component.
#include <cstring>

#include "filter/picture/transform_kernels.h"
#include "filter/picture/yuv_coefficients.h"

namespace lumetrix {
namespace {

// The clamp pointer sits at entry 0 of its table, so the negative indices that dark or saturated
// colours give are valid reads. Y 16 with U and V 128 leaves 32768 >> 16 = 0 in every channel,
// which is black.
inline void PixelRgb32(int32_t y, int32_t u, int32_t v, const uint8_t* clamp, uint8_t* out) {
    out[0] = clamp[yuv::BlueIndex(y, u)];
    out[1] = clamp[yuv::GreenIndex(y, u, v)];
    out[2] = clamp[yuv::RedIndex(y, v)];
    out[3] = 0xFF;
}

inline uint16_t PixelRgb565(int32_t y, int32_t u, int32_t v, const uint8_t* clamp) {
    uint32_t b = clamp[yuv::BlueIndex(y, u)];
    uint32_t g = clamp[yuv::GreenIndex(y, u, v)];
    uint32_t r = clamp[yuv::RedIndex(y, v)];
    // Keeps the top 5, 6 and 5 bits: r 255, g 128, b 8 give 0xF800 | 0x0400 | 0x0001 = 0xFC01.
    return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// The SSE2 kernels pass their leftover pairs here, so a count of 0 must write nothing.
void ReferenceToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs, const uint8_t* clamp) {
    for (int32_t i = 0; i < pairs; ++i, src += 4, dst += 8) {
        PixelRgb32(src[0], src[1], src[3], clamp, dst);
        PixelRgb32(src[2], src[1], src[3], clamp, dst + 4);
    }
}

void ReferenceToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs, const uint8_t* clamp) {
    for (int32_t i = 0; i < pairs; ++i, src += 4, dst += 4) {
        uint16_t p[2] = {PixelRgb565(src[0], src[1], src[3], clamp),
                         PixelRgb565(src[2], src[1], src[3], clamp)};
        // Copying bytes lets dst have any alignment.
        std::memcpy(dst, p, 4);  // little-endian words, as the output format stores them
    }
}

constexpr RowKernels Reference = {"reference", ReferenceToRgb32, ReferenceToRgb565};

}  // namespace

const RowKernels& ReferenceKernels() {
    return Reference;
}

}  // namespace lumetrix
