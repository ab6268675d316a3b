// SSE2 row kernels: 4 pairs per 128-bit register, one 32-bit lane per pair.
//
// Per channel and pixel, with C the pair's part cu U + cv V + k - 16 x 76309
// (yuv_coefficients.h) and 76309 = 65536 + 10773:
//   (76309 Y + C) >> 16 = ((10773 Y + C) >> 16) + Y
// exactly (a multiple of 65536 commutes with the floor of the division). C is formed once per
// lane in 32 bits and added to 10773 Y0 and 10773 Y1 of the lane; the high words of the two
// sums go side by side into the lane, which puts them in pixel order, and one 16-bit addition
// of the lane's Y0, Y1 words completes both pixels. The saturating packs clamp the results.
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

// `s` holds 4 pairs: Y0 U Y1 V ...
inline Channels Convert8(__m128i s) {
    const __m128i y = _mm_and_si128(s, _mm_set1_epi16(0x00FF));  // words Y0 Y1
    const __m128i uv = _mm_srli_epi16(s, 8);                     // words U V: U + 65536 V
    const __m128i yEven = _mm_madd_epi16(y, _mm_set1_epi32(WordPair(YLow, 0)));
    const __m128i yOdd = _mm_madd_epi16(y, _mm_set1_epi32(WordPair(0, YLow)));
    // C per pair. The coefficients beyond 16 bits are their low halves in the multiply-add
    // plus a multiple of 65536 taken from the lane U + 65536 V itself:
    //   blue   132252 U          = 1180 U + (lane << 17)        (V falls off the top)
    //   green  -25625 U - 53281 V = -25624 U + 12255 V - lane
    //   red    104595 V          = -2 U - 26477 V + 2 lane
    const auto products = [&](int32_t forU, int32_t forV) {
        return _mm_madd_epi16(uv, _mm_set1_epi32(WordPair(forU, forV)));
    };
    const __m128i cb = _mm_add_epi32(_mm_add_epi32(products(Low(BlueU), 0), _mm_slli_epi32(uv, 17)),
                                     _mm_set1_epi32(BlueK - 16 * YScale));
    const __m128i cg = _mm_add_epi32(products(Low(GreenU) + 1, Low(GreenV)),
                                     _mm_sub_epi32(_mm_set1_epi32(GreenK - 16 * YScale), uv));
    const __m128i cr = _mm_add_epi32(_mm_add_epi32(products(-2, Low(RedV)), _mm_add_epi32(uv, uv)),
                                     _mm_set1_epi32(RedK - 16 * YScale));
    const auto channel = [&](__m128i c) {
        const __m128i even = _mm_srli_epi32(_mm_add_epi32(yEven, c), 16);
        const __m128i odd =
            _mm_and_si128(_mm_add_epi32(yOdd, c), _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000)));
        return _mm_add_epi16(_mm_or_si128(even, odd), y);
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
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 64) {
        StoreRgb32(dst, Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))));
        StoreRgb32(dst + 32, Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16))));
    }
    if (i + 4 <= pairs) {
        StoreRgb32(dst, Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))));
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
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 32)
        Store565x16(dst, Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))),
                    Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16))));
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
