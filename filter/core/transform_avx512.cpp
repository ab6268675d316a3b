// AVX-512 (BW) row kernels: the AVX2 arithmetic (transform_avx2.cpp) on 32 pixels per 512-bit
// register. Every instruction used works within each 128-bit quarter, which converts 8 pixels
// on its own; the RGB32 path rearranges the 4-pixel groups once at the load so that the final
// 16-bit interleave gives the pixels in order.
//
// As in the AVX2 file, the functions carry a target attribute instead of the file being
// compiled for the instruction set.
#include "filter/core/transform_kernels.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start from an "undefined" register that its flow analysis then
// reports as maybe uninitialized; the value is never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "filter/core/yuv_coefficients.h"

#define LUMETRIX_AVX512 __attribute__((target("avx512f,avx512bw")))

namespace lumetrix {
namespace {

using namespace yuv;

// A byte-shuffle mask repeated in all four quarters; -1 makes a zero byte.
#define LUMETRIX_QUARTERS(...) _mm512_broadcast_i32x4(_mm_setr_epi8(__VA_ARGS__))

struct Channels {
    __m512i b, g, r;  // 32 pixels, signed 16-bit, before clamping
};

// C - 1 per pair; see PairPart in transform_avx2.cpp.
LUMETRIX_AVX512 inline __m512i PairPart(__m512i products, __m512i high, int32_t k) {
    return _mm512_add_epi32(_mm512_add_epi32(products, high),
                            _mm512_set1_epi32(k - 16 * YScale - 1));
}
LUMETRIX_AVX512 inline __m512i Products(__m512i uv, int32_t forU, int32_t forV) {
    return _mm512_madd_epi16(uv, _mm512_set1_epi32(WordPair(forU, forV)));
}

// floor(S / 65536) = yh + ch + carry, the carry from the unsigned average; see Channel in
// transform_avx2.cpp.
LUMETRIX_AVX512 inline __m512i Channel(__m512i yh, __m512i yl, __m512i pair) {
    const __m512i lowWords = _mm512_shuffle_epi8(
        pair, LUMETRIX_QUARTERS(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    const __m512i highWords = _mm512_shuffle_epi8(
        pair, LUMETRIX_QUARTERS(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
    const __m512i carry = _mm512_srli_epi16(_mm512_avg_epu16(yl, lowWords), 15);
    return _mm512_add_epi16(_mm512_add_epi16(yh, highWords), carry);
}

// `s` holds 16 pairs, 4 in each quarter; each quarter converts its own 8 pixels.
LUMETRIX_AVX512 inline Channels Convert32(__m512i s) {
    const __m512i y = _mm512_and_si512(s, _mm512_set1_epi16(0x00FF));
    const __m512i uv = _mm512_srli_epi16(s, 8);
    const __m512i yScale = _mm512_set1_epi16(YLow);
    const __m512i yl = _mm512_mullo_epi16(y, yScale);
    const __m512i yh = _mm512_add_epi16(y, _mm512_mulhi_epu16(y, yScale));
    Channels out;
    out.b =
        Channel(yh, yl, PairPart(Products(uv, Low(BlueU), 0), _mm512_slli_epi32(uv, 17), BlueK));
    out.g = Channel(yh, yl,
                    PairPart(Products(uv, Low(GreenU) + 1, Low(GreenV)),
                             _mm512_sub_epi32(_mm512_setzero_si512(), uv), GreenK));
    out.r = Channel(yh, yl, PairPart(Products(uv, -2, Low(RedV)), _mm512_add_epi32(uv, uv), RedK));
    return out;
}

LUMETRIX_AVX512 inline __m512i Clamp255(__m512i v) {
    return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), _mm512_set1_epi16(255));
}

LUMETRIX_AVX512 void Avx512ToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                   const uint8_t* clamp) {
    const __m512i alpha = _mm512_set1_epi16(0xFF);
    // Groups of 4 pixels (64 bits) in the order 0 4 | 1 5 | 2 6 | 3 7: quarter k then holds
    // pixels 4k.. and 16 + 4k.., and the low and high 16-bit interleaves give pixels 0..15 and
    // 16..31 in order.
    const __m512i order = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
    int32_t i = 0;
    for (; i + 16 <= pairs; i += 16, src += 64, dst += 128) {
        const __m512i s = _mm512_permutexvar_epi64(order, _mm512_loadu_si512(src));
        const Channels c = Convert32(s);
        const __m512i br = _mm512_packus_epi16(c.b, c.r), ga = _mm512_packus_epi16(c.g, alpha);
        const __m512i bg = _mm512_unpacklo_epi8(br, ga), ra = _mm512_unpackhi_epi8(br, ga);
        _mm512_storeu_si512(dst, _mm512_unpacklo_epi16(bg, ra));
        _mm512_storeu_si512(dst + 64, _mm512_unpackhi_epi16(bg, ra));
    }
    ReferenceKernels().toRgb32(src, dst, pairs - i, clamp);
}

LUMETRIX_AVX512 void Avx512ToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                    const uint8_t* clamp) {
    int32_t i = 0;
    for (; i + 16 <= pairs; i += 16, src += 64, dst += 64) {
        const Channels c = Convert32(_mm512_loadu_si512(src));
        const __m512i b = Clamp255(c.b), g = Clamp255(c.g), r = Clamp255(c.r);
        const __m512i word = _mm512_or_si512(
            _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(r, _mm512_set1_epi16(0xF8)), 8),
                            _mm512_slli_epi16(_mm512_and_si512(g, _mm512_set1_epi16(0xFC)), 3)),
            _mm512_srli_epi16(b, 3));
        _mm512_storeu_si512(dst, word);
    }
    ReferenceKernels().toRgb565(src, dst, pairs - i, clamp);
}

constexpr RowKernels Avx512 = {"avx512", Avx512ToRgb32, Avx512ToRgb565};

}  // namespace

const RowKernels* Avx512Kernels() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? &Avx512
                                                                                   : nullptr;
}

}  // namespace lumetrix

#else

namespace lumetrix {
const RowKernels* Avx512Kernels() {
    return nullptr;
}
}  // namespace lumetrix

#endif
