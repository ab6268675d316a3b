// SSE2 row kernels: 4 pairs per 128-bit register, one 32-bit lane per pair.
//
// Per channel and pixel the value is (76309 (Y - 16) + C) >> 16, with C the pair's part
// cu U + cv V + k (yuv_coefficients.h). Both parts are formed exactly in 32 bits by 16-bit
// multiply-adds: 76309 (Y - 16) as 557 x 137 (Y - 16), once for Y0 and once for Y1 of the lane;
// C once per lane, the blue and the red coefficient as 11021 x 12 U and 6973 x 15 V, and green
//   -25625 U - 53281 V = -25624 U + 12255 V - (U + 65536 V)
// with the last term the lane's U, V words read as one 32-bit number. The value is then the
// high word of the sum.
//
// The saturating pack of 16-bit words to bytes takes the sums as they are: it clamps each high
// word to 0..255 (and each low word, which is dropped), so no shift is needed to get the values
// out of the lanes. A pack of the even and the odd sums of a channel holds the channel's clamped
// values as the high bytes of its words, the even pixels (0, 2, 4, 6) first, then the odd ones.
#include "filter/picture/transform_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "filter/picture/yuv_coefficients.h"

namespace lumetrix {
namespace {

using namespace yuv;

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

inline __m128i Words(int mask) {
    return _mm_set1_epi16(static_cast<int16_t>(mask));
}

// The clamped channels of 8 pixels: in each, the high byte of word k is the value of pixel 2k
// for k = 0..3 and of pixel 2k - 7 for k = 4..7; the low bytes are not used.
struct Packed {
    __m128i b, g, r;
};

// `s` holds 4 pairs: Y0 U Y1 V ...; `yFactor` holds YFactor in every word (OpaqueFactor).
inline Packed Convert8(__m128i s, __m128i yFactor) {
    const __m128i y = _mm_and_si128(s, Words(0x00FF));  // words Y0 Y1
    const __m128i uv = _mm_srli_epi16(s, 8);            // words U V: U + 65536 V
    const __m128i ys = _mm_mullo_epi16(_mm_sub_epi16(y, Words(16)), yFactor);
    const __m128i yEven = Products(ys, YMultiplier, 0);
    const __m128i yOdd = Products(ys, 0, YMultiplier);
    const __m128i uvs = _mm_mullo_epi16(uv, _mm_set1_epi32(WordPair(BlueFactor, RedFactor)));
    const __m128i cb = _mm_add_epi32(Products(uvs, BlueMultiplier, 0), _mm_set1_epi32(BlueK));
    const __m128i cg = _mm_add_epi32(Products(uv, Low(GreenU) + 1, Low(GreenV)),
                                     _mm_sub_epi32(_mm_set1_epi32(GreenK), uv));
    const __m128i cr = _mm_add_epi32(Products(uvs, 0, RedMultiplier), _mm_set1_epi32(RedK));
    const auto channel = [&](__m128i c) {
        return _mm_packus_epi16(_mm_add_epi32(yEven, c), _mm_add_epi32(yOdd, c));
    };
    return {channel(cb), channel(cg), channel(cr)};
}

// 8 pixels as 32 output bytes. Words B | G << 8 and R | 0xFF << 8 of the even pixels, then the
// odd ones; their interleave gives the pixels 0, 2, 4, 6 and 1, 3, 5, 7, and the 32-bit
// interleave of those the pixel order.
inline void StoreRgb32(uint8_t* dst, const Packed& c) {
    const __m128i bg = _mm_or_si128(_mm_srli_epi16(c.b, 8), _mm_and_si128(c.g, Words(0xFF00)));
    const __m128i ra = _mm_or_si128(_mm_srli_epi16(c.r, 8), Words(0xFF00));
    const __m128i even = _mm_unpacklo_epi16(bg, ra), odd = _mm_unpackhi_epi16(bg, ra);
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi32(even, odd));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(even, odd));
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

// Words R5 G6 B5 of 8 pixels in the order of Packed, put together from the high bytes by
// shifts of whole words: R keeps bits 11..15, G shifted right by 5 brings its top six bits to
// 5..10, B shifted right by 11 its top five bits to 0..4 (the shift leaves nothing else).
inline __m128i Rgb565Words(const Packed& c) {
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(c.r, Words(0xF800)),
                                     _mm_and_si128(_mm_srli_epi16(c.g, 5), Words(0x07E0))),
                        _mm_srli_epi16(c.b, 11));
}

// 16 pixels as 32 output bytes, from the words of pixels 0..7 (`a`) and 8..15 (`c`): the
// 64-bit interleaves gather the even and the odd pixels of both, and the 16-bit interleave of
// those gives the pixel order.
inline void Store565x16(uint8_t* dst, __m128i a, __m128i c) {
    const __m128i even = _mm_unpacklo_epi64(a, c), odd = _mm_unpackhi_epi64(a, c);
    __m128i* out = reinterpret_cast<__m128i*>(dst);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(even, odd));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(even, odd));
}

void Sse2ToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs, const uint8_t* clamp) {
    const __m128i yFactor = OpaqueFactor(YFactor);
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 32) {
        const __m128i a =
            Rgb565Words(Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), yFactor));
        const __m128i c = Rgb565Words(
            Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), yFactor));
        Store565x16(dst, a, c);
    }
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
