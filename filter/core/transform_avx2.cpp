// AVX2 row kernels: 16 pixels per 256-bit register. Every instruction used works within each
// 128-bit half, so each half converts 8 pixels on its own; only the RGB32 interleave crosses
// halves, once, at the store. Byte shuffles feed the multiply-adds directly, which keeps the
// shuffle unit (the bottleneck of the SSE2 arrangement) at a quarter of the work.
//
// The functions carry the avx2 target attribute instead of the whole file being compiled with
// -mavx2, so that no inline function shared with other files is ever emitted with AVX2
// instructions.
#include "filter/core/transform_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "filter/core/yuv_coefficients.h"

#define LUMETRIX_AVX2 __attribute__((target("avx2")))

namespace lumetrix {
namespace {

using namespace yuv;

constexpr int32_t WordPair(int32_t forU, int32_t forV) {
    return static_cast<int32_t>((static_cast<uint32_t>(forU) & 0xFFFF) |
                                (static_cast<uint32_t>(forV) << 16));
}

// Byte-shuffle masks (the same in both 128-bit halves); -1 makes a zero byte.
#define LUMETRIX_LANES(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)
// (Y, U) and (Y, V) word pairs of pixels 0..3 and 4..7 of a half (bytes Y0 U0 Y1 V0 ...).
#define LUMETRIX_PAIRS(y0, c0, y1, c1, y2, c2, y3, c3) \
    LUMETRIX_LANES(y0, -1, c0, -1, y1, -1, c1, -1, y2, -1, c2, -1, y3, -1, c3, -1)

struct Channels {
    __m256i b, g, r;  // 16 pixels in order, signed 16-bit, before clamping
};

LUMETRIX_AVX2 inline __m256i Shift16(__m256i lo, __m256i hi, int32_t constant) {
    const __m256i k = _mm256_set1_epi32(constant);
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, k), 16),
                              _mm256_srai_epi32(_mm256_add_epi32(hi, k), 16));
}

// The sums split as in yuv_coefficients.h, but with the whole constant K' = k - 16 * 76309 in
// the low sum, which is computed per pixel from (Y, U) and (Y, V) word pairs by multiply-add,
// so that no 32-bit value has to be repeated for the two pixels of a pair:
//   S >> 16 = (Y + hu U + hv V) + ((10773 Y + lu U + lv V + K') >> 16).
// `s` holds 8 pairs: pixels 0..7 in the low half, 8..15 in the high half. The packs of the
// shifted sums give the pixels back in order; |value| < 2^9, so they never saturate.
LUMETRIX_AVX2 inline Channels Convert16(__m256i s) {
    const __m256i yuLo = _mm256_shuffle_epi8(s, LUMETRIX_PAIRS(0, 1, 2, 1, 4, 5, 6, 5));
    const __m256i yuHi = _mm256_shuffle_epi8(s, LUMETRIX_PAIRS(8, 9, 10, 9, 12, 13, 14, 13));
    const __m256i yvLo = _mm256_shuffle_epi8(s, LUMETRIX_PAIRS(0, 3, 2, 3, 4, 7, 6, 7));
    const __m256i yvHi = _mm256_shuffle_epi8(s, LUMETRIX_PAIRS(8, 11, 10, 11, 12, 15, 14, 15));
    const __m256i y = _mm256_and_si256(s, _mm256_set1_epi16(0x00FF));
    const __m256i u = _mm256_shuffle_epi8(
        s, LUMETRIX_LANES(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1));
    const __m256i v = _mm256_shuffle_epi8(
        s, LUMETRIX_LANES(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1));

    const __m256i blue = _mm256_set1_epi32(WordPair(YLow, Low(BlueU)));
    const __m256i red = _mm256_set1_epi32(WordPair(YLow, Low(RedV)));
    const __m256i greenU = _mm256_set1_epi32(WordPair(YLow, Low(GreenU)));
    const __m256i greenV = _mm256_set1_epi32(WordPair(0, Low(GreenV)));
    constexpr int32_t yBias = -16 * YScale;

    Channels out;
    // High parts as the static_asserts of yuv_coefficients.h state them: blue Y + 2U, green
    // Y - V, red Y + 2V.
    out.b = _mm256_add_epi16(
        Shift16(_mm256_madd_epi16(yuLo, blue), _mm256_madd_epi16(yuHi, blue), BlueK + yBias),
        _mm256_add_epi16(y, _mm256_add_epi16(u, u)));
    out.r = _mm256_add_epi16(
        Shift16(_mm256_madd_epi16(yvLo, red), _mm256_madd_epi16(yvHi, red), RedK + yBias),
        _mm256_add_epi16(y, _mm256_add_epi16(v, v)));
    out.g = _mm256_add_epi16(
        Shift16(_mm256_add_epi32(_mm256_madd_epi16(yuLo, greenU), _mm256_madd_epi16(yvLo, greenV)),
                _mm256_add_epi32(_mm256_madd_epi16(yuHi, greenU), _mm256_madd_epi16(yvHi, greenV)),
                GreenK + yBias),
        _mm256_sub_epi16(y, v));
    return out;
}

LUMETRIX_AVX2 inline __m256i Clamp255(__m256i v) {
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

LUMETRIX_AVX2 void Avx2ToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs,
                               const uint8_t* clamp) {
    const __m256i alpha = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 64) {
        Channels c = Convert16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
        // Words B | G << 8 and R | 0xFF00, interleaved into B G R A pixels: the unpacks work
        // within halves (0..3 | 8..11 and 4..7 | 12..15), the permutes put them in order.
        __m256i bg = _mm256_or_si256(Clamp255(c.b), _mm256_slli_epi16(Clamp255(c.g), 8));
        __m256i ra = _mm256_or_si256(Clamp255(c.r), alpha);
        __m256i q0 = _mm256_unpacklo_epi16(bg, ra), q1 = _mm256_unpackhi_epi16(bg, ra);
        __m256i* out = reinterpret_cast<__m256i*>(dst);
        _mm256_storeu_si256(out + 0, _mm256_permute2x128_si256(q0, q1, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(q0, q1, 0x31));
    }
    ReferenceKernels().toRgb32(src, dst, pairs - i, clamp);
}

LUMETRIX_AVX2 void Avx2ToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                const uint8_t* clamp) {
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 32) {
        Channels c = Convert16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
        __m256i b = Clamp255(c.b), g = Clamp255(c.g), r = Clamp255(c.r);
        __m256i word = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, _mm256_set1_epi16(0xF8)), 8),
                            _mm256_slli_epi16(_mm256_and_si256(g, _mm256_set1_epi16(0xFC)), 3)),
            _mm256_srli_epi16(b, 3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), word);
    }
    ReferenceKernels().toRgb565(src, dst, pairs - i, clamp);
}

constexpr RowKernels Avx2 = {"avx2", Avx2ToRgb32, Avx2ToRgb565};

}  // namespace

const RowKernels* Avx2Kernels() {
    return __builtin_cpu_supports("avx2") ? &Avx2 : nullptr;
}

}  // namespace lumetrix

#else

namespace lumetrix {
const RowKernels* Avx2Kernels() {
    return nullptr;
}
}  // namespace lumetrix

#endif
