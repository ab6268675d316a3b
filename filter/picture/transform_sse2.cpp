// SSE2 row kernels: 4 pairs per 128-bit register, one 32-bit lane per pair.
//
// Per channel and pixel the value is (76309 (Y - 16) + C) >> 16, with C the pair's part
// cu U + cv V + k (yuv_coefficients.h). Both parts are formed exactly in 32 bits by 16-bit
// multiply-adds: 76309 (Y - 16) as 557 x 137 (Y - 16), once for Y0 and once for Y1 of the lane;
// C once per lane, the blue and the red coefficient as 11021 x 12 U and 6973 x 15 V, and green
//   -25625 U - 53281 V = -25624 U + 12255 V - (U + 65536 V)
// with the last term the lane's U, V words read as one 32-bit number. The high words of the
// two sums of a lane go side by side into it, which puts them in pixel order; the saturating
// packs clamp the results.
#include "filter/picture/transform_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "filter/picture/yuv_coefficients.h"

namespace lumetrix {
namespace {

using namespace yuv;

struct Channels {
    __m128i b, g, r;  // 8 pixels, signed 16-bit words in pixel order, before clamping
};

// GCC turns a multiplication by a constant into shifts and additions (four operations instead
// of one); the factor goes through an empty asm statement, once per row, so that it stays a
// multiplication.
inline __m128i OpaqueFactor(int16_t factor) {
    __m128i v = _mm_set1_epi16(factor);
    asm("" : "+x"(v));
    return v;
}

inline __m128i Products(__m128i words, int32_t forU, int32_t forV) {
    return _mm_madd_epi16(words, _mm_set1_epi32(WordPair(forU, forV)));
}

// `s` holds 4 pairs: Y0 U Y1 V ...; `yFactor` holds YFactor in every word (OpaqueFactor).
inline Channels Convert8(__m128i s, __m128i yFactor) {
    const __m128i y = _mm_and_si128(s, _mm_set1_epi16(0x00FF));  // words Y0 Y1
    const __m128i uv = _mm_srli_epi16(s, 8);                     // words U V: U + 65536 V
    const __m128i ys = _mm_mullo_epi16(_mm_sub_epi16(y, _mm_set1_epi16(16)), yFactor);
    const __m128i yEven = _mm_madd_epi16(ys, _mm_set1_epi32(WordPair(YMultiplier, 0)));
    const __m128i yOdd = _mm_madd_epi16(ys, _mm_set1_epi32(WordPair(0, YMultiplier)));
    const __m128i uvs = _mm_mullo_epi16(uv, _mm_set1_epi32(WordPair(BlueFactor, RedFactor)));
    const __m128i cb = _mm_add_epi32(Products(uvs, BlueMultiplier, 0), _mm_set1_epi32(BlueK));
    const __m128i cg = _mm_add_epi32(Products(uv, Low(GreenU) + 1, Low(GreenV)),
                                     _mm_sub_epi32(_mm_set1_epi32(GreenK), uv));
    const __m128i cr = _mm_add_epi32(Products(uvs, 0, RedMultiplier), _mm_set1_epi32(RedK));
    const auto channel = [&](__m128i c) {
        const __m128i even = _mm_srli_epi32(_mm_add_epi32(yEven, c), 16);
        const __m128i odd =
            _mm_and_si128(_mm_add_epi32(yOdd, c), _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000)));
        return _mm_or_si128(even, odd);
    };
    return {channel(cb), channel(cg), channel(cr)};
}

inline void StoreRgb32(uint8_t* dst, const Channels& c) {
    // The packs clamp to 0..255: B (8 pixels) R (8), and G (8) A (8).
    const __m128i br = _mm_packus_epi16(c.b, c.r);
    const __m128i ga = _mm_packus_epi16(c.g, _mm_set1_epi16(0xFF));
    const __m128i bg = _mm_unpacklo_epi8(br, ga), ra = _mm_unpackhi_epi8(br, ga);
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg, ra));
}

void Sse2ToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs, const uint8_t* clamp) {
    const __m128i yFactor = OpaqueFactor(YFactor);
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 64) {
        StoreRgb32(dst, Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), yFactor));
        StoreRgb32(dst + 32,
                   Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), yFactor));
    }
    if (i + 4 <= pairs) {
        StoreRgb32(dst, Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), yFactor));
        i += 4, src += 16, dst += 32;
    }
    ReferenceKernels().toRgb32(src, dst, pairs - i, clamp);
}

// Words R5 G6 B5 of 16 pixels, from the channels of pixels 0..7 (`a`) and 8..15 (`c`). The
// packs clamp each channel to bytes in pixel order; the low and the high byte of every output
// word are then put together from those bytes by 16-bit shifts whose bits crossing into the
// neighbouring byte the byte masks drop:
//   low byte  = G bits 2..4 at 5..7 | B bits 3..7 at 0..4
//   high byte = R bits 3..7 at 3..7 | G bits 5..7 at 0..2
inline void Store565x16(uint8_t* dst, const Channels& a, const Channels& c) {
    const __m128i b = _mm_packus_epi16(a.b, c.b);
    const __m128i g = _mm_packus_epi16(a.g, c.g);
    const __m128i r = _mm_packus_epi16(a.r, c.r);
    const auto bits = [](int mask) { return _mm_set1_epi8(static_cast<char>(mask)); };
    const __m128i lo = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(g, 3), bits(0xE0)),
                                    _mm_and_si128(_mm_srli_epi16(b, 3), bits(0x1F)));
    const __m128i hi =
        _mm_or_si128(_mm_and_si128(r, bits(0xF8)), _mm_and_si128(_mm_srli_epi16(g, 5), bits(0x07)));
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi8(lo, hi));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(lo, hi));
}

void Sse2ToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs, const uint8_t* clamp) {
    const __m128i yFactor = OpaqueFactor(YFactor);
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 32)
        Store565x16(dst, Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), yFactor),
                    Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), yFactor));
    ReferenceKernels().toRgb565(src, dst, pairs - i, clamp);
}

constexpr RowKernels Sse2 = {"sse2", Sse2ToRgb32, Sse2ToRgb565};

}  // namespace

const RowKernels* Sse2Kernels() {
    return __builtin_cpu_supports("sse2") ? &Sse2 : nullptr;
}

}  // namespace lumetrix

#else

namespace lumetrix {
const RowKernels* Sse2Kernels() {
    return nullptr;
}
}  // namespace lumetrix

#endif
