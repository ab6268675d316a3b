// SSE2 row kernels: 8 pixels per 128-bit register in 16-bit lanes, the 16.16 sums split as
// yuv_coefficients.h shows so that every product is a 16 x 16-bit multiply (SSE2 has no 32-bit
// multiply), and the clamp done by the saturating packs.
#include "filter/picture/transform_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include "filter/picture/yuv_coefficients.h"

namespace lumetrix {
namespace {

using namespace yuv;

struct Channels {
    __m128i b, g, r;  // 8 pixels, signed 16-bit, before clamping
};

// `s` holds 4 pairs: Y0 U Y1 V ...
inline Channels Convert8(__m128i s) {
    const __m128i y = _mm_and_si128(s, _mm_set1_epi16(0x00FF));
    const __m128i uv = _mm_srli_epi16(s, 8);  // U0 V0 U1 V1 U2 V2 U3 V3

    // 10773 * Y as 32 bits: pixels 0..3 and 4..7.
    const __m128i yScale = _mm_set1_epi16(YLow);
    const __m128i yLo = _mm_mullo_epi16(y, yScale), yHi = _mm_mulhi_epi16(y, yScale);
    const __m128i y03 = _mm_unpacklo_epi16(yLo, yHi), y47 = _mm_unpackhi_epi16(yLo, yHi);

    // The low sums: 10773 Y + lu U + lv V + lk, shifted; the chroma part once per pair.
    auto lowPart = [&](int32_t coefficients, int32_t constant) {
        __m128i c = _mm_add_epi32(_mm_madd_epi16(uv, _mm_set1_epi32(coefficients)),
                                  _mm_set1_epi32(constant));
        __m128i lo = _mm_srai_epi32(_mm_add_epi32(y03, _mm_unpacklo_epi32(c, c)), 16);
        __m128i hi = _mm_srai_epi32(_mm_add_epi32(y47, _mm_unpackhi_epi32(c, c)), 16);
        return _mm_packs_epi32(lo, hi);  // |value| < 2^8: no saturation
    };

    // U and V repeated for both pixels of their pair.
    const __m128i u = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(2, 2, 0, 0)),
                                          _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(3, 3, 1, 1)),
                                          _MM_SHUFFLE(3, 3, 1, 1));

    // The high sums Y + hu U + hv V + hk, with hu, hv as the static_asserts of
    // yuv_coefficients.h state them: blue 2, 0; green 0, -1; red 0, 2.
    Channels out;
    out.b = _mm_add_epi16(
        lowPart(WordPair(Low(BlueU), 0), ConstLow(BlueK)),
        _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(u, u)), _mm_set1_epi16(ConstHigh(BlueK))));
    out.g = _mm_add_epi16(lowPart(WordPair(Low(GreenU), Low(GreenV)), ConstLow(GreenK)),
                          _mm_add_epi16(_mm_sub_epi16(y, v), _mm_set1_epi16(ConstHigh(GreenK))));
    out.r = _mm_add_epi16(
        lowPart(WordPair(0, Low(RedV)), ConstLow(RedK)),
        _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(v, v)), _mm_set1_epi16(ConstHigh(RedK))));
    return out;
}

void Sse2ToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs, const uint8_t* clamp) {
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8, src += 32, dst += 64) {
        Channels a = Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        Channels c = Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)));
        __m128i b = _mm_packus_epi16(a.b, c.b), g = _mm_packus_epi16(a.g, c.g),
                r = _mm_packus_epi16(a.r, c.r);
        __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
        __m128i raLo = _mm_unpacklo_epi8(r, alpha), raHi = _mm_unpackhi_epi8(r, alpha);
        __m128i* out = reinterpret_cast<__m128i*>(dst);
        _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(bgLo, raLo));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bgLo, raLo));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bgHi, raHi));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bgHi, raHi));
    }
    ReferenceKernels().toRgb32(src, dst, pairs - i, clamp);
}

void Sse2ToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs, const uint8_t* clamp) {
    const __m128i zero = _mm_setzero_si128(), max = _mm_set1_epi16(255);
    int32_t i = 0;
    for (; i + 4 <= pairs; i += 4, src += 16, dst += 16) {
        Channels a = Convert8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
        __m128i b = _mm_min_epi16(_mm_max_epi16(a.b, zero), max);
        __m128i g = _mm_min_epi16(_mm_max_epi16(a.g, zero), max);
        __m128i r = _mm_min_epi16(_mm_max_epi16(a.r, zero), max);
        __m128i word =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(r, _mm_set1_epi16(0xF8)), 8),
                                      _mm_slli_epi16(_mm_and_si128(g, _mm_set1_epi16(0xFC)), 3)),
                         _mm_srli_epi16(b, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), word);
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
