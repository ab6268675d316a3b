// AVX2 row kernels: 16 pixels per 256-bit register. Every instruction used works within each
// 128-bit half, so each half converts 8 pixels on its own; only the RGB32 interleave crosses
// halves, once, at the load. The 16.16 sums are never formed per pixel in 32 bits: the Y part
// and the per-pair chroma part are added as 16-bit halves with the carry taken from an unsigned
// average, so 16 pixels go through each instruction.
//
// The functions carry the avx2 target attribute instead of the whole file being compiled with
// -mavx2, so that no inline function shared with other files is ever emitted with AVX2
// instructions.
#include "filter/picture/transform_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "filter/picture/yuv_coefficients.h"

#define LUMETRIX_AVX2 __attribute__((target("avx2")))

namespace lumetrix {
namespace {

using namespace yuv;

// Byte-shuffle masks (the same in both 128-bit halves); -1 makes a zero byte.
#define LUMETRIX_LANES(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

struct Channels {
    __m256i b, g, r;  // 16 pixels, signed 16-bit, before clamping
};

// The per-pair part of one channel, as 32 bits per pair: C - 1 with C = cu U + cv V + k minus
// 16 x 76309 (the Y offset). The words (U, V) of a pair read as one 32-bit lane are
// U + 65536 V, so the high coefficient halves (cu = hu x 65536 + lu, yuv_coefficients.h) come
// from that lane shifted or added, and the multiply-add does the low halves.
LUMETRIX_AVX2 inline __m256i PairPart(__m256i products, __m256i high, int32_t k) {
    return _mm256_add_epi32(_mm256_add_epi32(products, high),
                            _mm256_set1_epi32(k - 16 * YScale - 1));
}
LUMETRIX_AVX2 inline __m256i Products(__m256i uv, int32_t forU, int32_t forV) {
    return _mm256_madd_epi16(uv, _mm256_set1_epi32(WordPair(forU, forV)));
}

// floor(S / 65536) for S = 76309 Y + C, per pixel in 16-bit lanes: with 76309 Y = 65536 yh + yl
// and C - 1 = 65536 ch + cl (words of the pair part, repeated for both pixels of the pair),
//   floor(S / 65536) = yh + ch + [yl + cl + 1 >= 65536],
// and the carry is bit 15 of the unsigned average (yl + cl + 1) >> 1, which the average
// instruction computes without losing the 17th bit.
LUMETRIX_AVX2 inline __m256i Channel(__m256i yh, __m256i yl, __m256i pair) {
    const __m256i lowWords = _mm256_shuffle_epi8(
        pair, LUMETRIX_LANES(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    const __m256i highWords = _mm256_shuffle_epi8(
        pair, LUMETRIX_LANES(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
    const __m256i carry = _mm256_srli_epi16(_mm256_avg_epu16(yl, lowWords), 15);
    return _mm256_add_epi16(_mm256_add_epi16(yh, highWords), carry);
}

// `s` holds 8 pairs, 4 in each half; each half converts its own 8 pixels, in their order.
LUMETRIX_AVX2 inline Channels Convert16(__m256i s) {
    const __m256i y = _mm256_and_si256(s, _mm256_set1_epi16(0x00FF));
    const __m256i uv = _mm256_srli_epi16(s, 8);  // words U V per pair
    // 76309 Y = 65536 (Y + high(10773 Y)) + low(10773 Y): 10773 Y < 2^22 fits the split.
    const __m256i yScale = _mm256_set1_epi16(YLow);
    const __m256i yl = _mm256_mullo_epi16(y, yScale);
    const __m256i yh = _mm256_add_epi16(y, _mm256_mulhi_epu16(y, yScale));
    // High halves as the static_asserts of yuv_coefficients.h state them:
    //   blue  2 U x 65536   = lane << 17 (V falls off the top);
    //   green -V x 65536    = U - lane: the multiply-add takes lu + 1 for U, the lane is taken
    //                         off;
    //   red   2 V x 65536   = 2 lane - 2 U: the multiply-add takes -2 for U.
    Channels out;
    out.b =
        Channel(yh, yl, PairPart(Products(uv, Low(BlueU), 0), _mm256_slli_epi32(uv, 17), BlueK));
    out.g = Channel(yh, yl,
                    PairPart(Products(uv, Low(GreenU) + 1, Low(GreenV)),
                             _mm256_sub_epi32(_mm256_setzero_si256(), uv), GreenK));
    out.r = Channel(yh, yl, PairPart(Products(uv, -2, Low(RedV)), _mm256_add_epi32(uv, uv), RedK));
    return out;
}

LUMETRIX_AVX2 inline __m256i Clamp255(__m256i v) {
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

LUMETRIX_AVX2 void Avx2ToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs,
                               const uint8_t* clamp) {
    const __m256i alpha = _mm256_set1_epi16(0xFF);
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 64) {
        // Quarters of 4 pixels rearranged to 0, 2 | 1, 3, so that the 16-bit interleave below
        // (which works within halves) gives pixels 0..7 and 8..15 in order.
        const __m256i s = _mm256_permute4x64_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), _MM_SHUFFLE(3, 1, 2, 0));
        const Channels c = Convert16(s);
        // The packs clamp to 0..255: per half B (8 pixels) R (8) and G (8) A (8).
        const __m256i br = _mm256_packus_epi16(c.b, c.r), ga = _mm256_packus_epi16(c.g, alpha);
        const __m256i bg = _mm256_unpacklo_epi8(br, ga), ra = _mm256_unpackhi_epi8(br, ga);
        __m256i* out = reinterpret_cast<__m256i*>(dst);
        _mm256_storeu_si256(out + 0, _mm256_unpacklo_epi16(bg, ra));
        _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi16(bg, ra));
    }
    ReferenceKernels().toRgb32(src, dst, pairs - i, clamp);
}

LUMETRIX_AVX2 void Avx2ToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                const uint8_t* clamp) {
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 32) {
        const Channels c = Convert16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
        const __m256i b = Clamp255(c.b), g = Clamp255(c.g), r = Clamp255(c.r);
        const __m256i word = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, _mm256_set1_epi16(0xF8)), 8),
                            _mm256_slli_epi16(_mm256_and_si256(g, _mm256_set1_epi16(0xFC)), 3)),
            _mm256_srli_epi16(b, 3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), word);
    }
    ReferenceKernels().toRgb565(src, dst, pairs - i, clamp);
}

// The same RGB32 arithmetic on 512-bit registers (AVX-512BW), 32 pixels at a time; the even
// and odd words are merged by a masked move instead of an and/or pair.
#define LUMETRIX_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

// GCC 12's 512-bit shift and permute intrinsics pass an undefined vector as the (unused)
// merge source, which its flow analysis reports as possibly uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

LUMETRIX_AVX512 inline __m512i Products512(__m512i uv, int32_t forU, int32_t forV) {
    return _mm512_madd_epi16(uv, _mm512_set1_epi32(WordPair(forU, forV)));
}

// One channel of 32 pixels as signed 16-bit words in pixel order. `yOdd` holds 76309 Y1 (the
// odd pixel's whole Y part), so the high word of the odd sum is the odd pixel's value; the even
// pixel's high word is moved down over the odd sum's low word, with Y0 added on the way.
LUMETRIX_AVX512 inline __m512i ChannelWords512(__m512i yEven, __m512i yOdd, __m512i c, __m512i y) {
    const __m512i even = _mm512_srli_epi32(_mm512_add_epi32(yEven, c), 16);
    return _mm512_mask_add_epi16(_mm512_add_epi32(yOdd, c), 0x55555555, even, y);
}

// 16 pairs (at most 64 source bytes, 128 output bytes) converted in place of `src`/`dst`; the
// masks name the source bytes read and the output bytes written, so a row's last few pairs go
// through the same code without touching memory past the row.
LUMETRIX_AVX512 inline void Convert32(const uint8_t* src, uint8_t* dst, __mmask64 in,
                                      __mmask64 out0, __mmask64 out1) {
    // Quarters of 4 pixels as 0, 4 | 1, 5 | 2, 6 | 3, 7: each 128-bit lane then converts the
    // pixels that the 16-bit interleave puts in the same lane of the two output registers.
    const __m512i order = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
    const __m512i s = _mm512_permutexvar_epi64(order, _mm512_maskz_loadu_epi8(in, src));
    const __m512i y = _mm512_and_si512(s, _mm512_set1_epi16(0x00FF));  // words Y0 Y1
    const __m512i uv = _mm512_srli_epi16(s, 8);                        // words U V
    const __m512i yEven = _mm512_madd_epi16(y, _mm512_set1_epi32(WordPair(YLow, 0)));
    // 76309 Y1 = 10773 Y1 + 65536 Y1, the second from the Y1 word where it stands.
    const __m512i yOdd =
        _mm512_add_epi32(_mm512_madd_epi16(y, _mm512_set1_epi32(WordPair(0, YLow))),
                         _mm512_and_si512(s, _mm512_set1_epi32(0x00FF0000)));
    // The pair parts C, as in PairPart above but with the -1 left out (the carry is taken by
    // the 32-bit addition itself).
    const __m512i cb = _mm512_add_epi32(
        _mm512_add_epi32(Products512(uv, Low(BlueU), 0), _mm512_slli_epi32(uv, 17)),
        _mm512_set1_epi32(BlueK - 16 * YScale));
    const __m512i cg =
        _mm512_add_epi32(Products512(uv, Low(GreenU) + 1, Low(GreenV)),
                         _mm512_sub_epi32(_mm512_set1_epi32(GreenK - 16 * YScale), uv));
    const __m512i cr =
        _mm512_add_epi32(_mm512_add_epi32(Products512(uv, -2, Low(RedV)), _mm512_add_epi32(uv, uv)),
                         _mm512_set1_epi32(RedK - 16 * YScale));
    const __m512i b = ChannelWords512(yEven, yOdd, cb, y);
    const __m512i g = ChannelWords512(yEven, yOdd, cg, y);
    const __m512i r = ChannelWords512(yEven, yOdd, cr, y);
    // The packs clamp to 0..255: per 128-bit lane B (8 pixels) R (8) and G (8) A (8).
    const __m512i br = _mm512_packus_epi16(b, r);
    const __m512i ga = _mm512_packus_epi16(g, _mm512_set1_epi16(0xFF));
    const __m512i bg = _mm512_unpacklo_epi8(br, ga), ra = _mm512_unpackhi_epi8(br, ga);
    _mm512_mask_storeu_epi8(dst, out0, _mm512_unpacklo_epi16(bg, ra));
    _mm512_mask_storeu_epi8(dst + 64, out1, _mm512_unpackhi_epi16(bg, ra));
}

LUMETRIX_AVX512 void Avx512ToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                   const uint8_t* /*clamp*/) {
    const __mmask64 all = ~__mmask64{0};
    int32_t i = 0;
    // Two steps per turn: measured 10-14% faster than one (the two chains of packs and
    // interleaves overlap better); four gave nothing more.
    for (; i + 32 <= pairs; i += 32, src += 128, dst += 256) {
        Convert32(src, dst, all, all, all);
        Convert32(src + 64, dst + 128, all, all, all);
    }
    if (i + 16 <= pairs) {
        Convert32(src, dst, all, all, all);
        i += 16, src += 64, dst += 128;
    }
    // The last 1..15 pairs: 4 source and 8 output bytes each (shifts below 64).
    const int32_t n = pairs - i;
    if (n == 0) return;
    const auto bytes = [](int32_t count) {
        return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    };
    Convert32(src, dst, bytes(4 * n), bytes(8 * n), n > 8 ? bytes(8 * (n - 8)) : 0);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

constexpr RowKernels Avx512 = {"avx512", Avx512ToRgb32, Avx2ToRgb565};

constexpr RowKernels Avx2 = {"avx2", Avx2ToRgb32, Avx2ToRgb565};

}  // namespace

const RowKernels* Avx2Kernels() {
    return __builtin_cpu_supports("avx2") ? &Avx2 : nullptr;
}

const RowKernels* Avx512Kernels() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? &Avx512
                                                                                   : nullptr;
}

}  // namespace lumetrix

#else

namespace lumetrix {
const RowKernels* Avx2Kernels() {
    return nullptr;
}
const RowKernels* Avx512Kernels() {
    return nullptr;
}
}  // namespace lumetrix

#endif
