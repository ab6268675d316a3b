// AVX2 row kernels: the SSE2 arithmetic (see transform_sse2.cpp) on 16 pixels per 256-bit
// register. Every instruction used works within each 128-bit half, so each half converts 8
// pixels on its own; only the RGB32 interleave crosses halves, once, at the store.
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

struct Channels {
    __m256i b, g, r;
};

LUMETRIX_AVX2 inline __m256i LowPart(__m256i uv, __m256i y03, __m256i y47, int32_t coefficients,
                                     int32_t constant) {
    __m256i c = _mm256_add_epi32(_mm256_madd_epi16(uv, _mm256_set1_epi32(coefficients)),
                                 _mm256_set1_epi32(constant));
    __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(y03, _mm256_unpacklo_epi32(c, c)), 16);
    __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(y47, _mm256_unpackhi_epi32(c, c)), 16);
    return _mm256_packs_epi32(lo, hi);
}

// `s` holds 8 pairs, 4 in each half.
LUMETRIX_AVX2 inline Channels Convert16(__m256i s) {
    const __m256i y = _mm256_and_si256(s, _mm256_set1_epi16(0x00FF));
    const __m256i uv = _mm256_srli_epi16(s, 8);
    const __m256i yScale = _mm256_set1_epi16(YLow);
    const __m256i yLo = _mm256_mullo_epi16(y, yScale), yHi = _mm256_mulhi_epi16(y, yScale);
    const __m256i y03 = _mm256_unpacklo_epi16(yLo, yHi), y47 = _mm256_unpackhi_epi16(yLo, yHi);
    const __m256i u = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uv, _MM_SHUFFLE(2, 2, 0, 0)),
                                             _MM_SHUFFLE(2, 2, 0, 0));
    const __m256i v = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uv, _MM_SHUFFLE(3, 3, 1, 1)),
                                             _MM_SHUFFLE(3, 3, 1, 1));
    Channels out;
    out.b = _mm256_add_epi16(LowPart(uv, y03, y47, WordPair(Low(BlueU), 0), ConstLow(BlueK)),
                             _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(u, u)),
                                              _mm256_set1_epi16(ConstHigh(BlueK))));
    out.g = _mm256_add_epi16(
        LowPart(uv, y03, y47, WordPair(Low(GreenU), Low(GreenV)), ConstLow(GreenK)),
        _mm256_add_epi16(_mm256_sub_epi16(y, v), _mm256_set1_epi16(ConstHigh(GreenK))));
    out.r = _mm256_add_epi16(LowPart(uv, y03, y47, WordPair(0, Low(RedV)), ConstLow(RedK)),
                             _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(v, v)),
                                              _mm256_set1_epi16(ConstHigh(RedK))));
    return out;
}

LUMETRIX_AVX2 void Avx2ToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs,
                               const uint8_t* clamp) {
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    int32_t i = 0;
    for (; i + 16 <= pairs; i += 16, src += 64, dst += 128) {
        // Halves: a = pixels 0..7 | 8..15, c = 16..23 | 24..31.
        Channels a = Convert16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
        Channels c = Convert16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)));
        // b = 0..7, 16..23 | 8..15, 24..31 (bytes)
        __m256i b = _mm256_packus_epi16(a.b, c.b), g = _mm256_packus_epi16(a.g, c.g),
                r = _mm256_packus_epi16(a.r, c.r);
        __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
        __m256i raLo = _mm256_unpacklo_epi8(r, alpha), raHi = _mm256_unpackhi_epi8(r, alpha);
        __m256i q0 = _mm256_unpacklo_epi16(bgLo, raLo);  // 0..3 | 8..11
        __m256i q1 = _mm256_unpackhi_epi16(bgLo, raLo);  // 4..7 | 12..15
        __m256i q2 = _mm256_unpacklo_epi16(bgHi, raHi);  // 16..19 | 24..27
        __m256i q3 = _mm256_unpackhi_epi16(bgHi, raHi);  // 20..23 | 28..31
        __m256i* out = reinterpret_cast<__m256i*>(dst);
        _mm256_storeu_si256(out + 0, _mm256_permute2x128_si256(q0, q1, 0x20));
        _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(q0, q1, 0x31));
        _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(q2, q3, 0x20));
        _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
    }
    ReferenceKernels().toRgb32(src, dst, pairs - i, clamp);
}

LUMETRIX_AVX2 void Avx2ToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                const uint8_t* clamp) {
    const __m256i zero = _mm256_setzero_si256(), max = _mm256_set1_epi16(255);
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 32) {
        Channels a = Convert16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
        __m256i b = _mm256_min_epi16(_mm256_max_epi16(a.b, zero), max);
        __m256i g = _mm256_min_epi16(_mm256_max_epi16(a.g, zero), max);
        __m256i r = _mm256_min_epi16(_mm256_max_epi16(a.r, zero), max);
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
