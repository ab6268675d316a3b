// AVX2 row kernels: 8 pairs per 256-bit register, one 32-bit lane per pair, with the
// arithmetic and the packs of transform_sse2.cpp twice as wide. Every instruction works within
// each 128-bit half. A second AVX2 set adds the 256-bit multiply-accumulate of AVX-VNNI, which
// processors without AVX-512 may have; then the AVX-512BW kernels.
//
// The functions carry target attributes instead of the whole file being compiled with -mavx2,
// so that no inline function shared with other files is ever emitted with AVX2 instructions.
#include "filter/picture/transform_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

#include "filter/picture/yuv_coefficients.h"

#define LUMETRIX_AVX2 __attribute__((target("avx2")))
#define LUMETRIX_AVX2VNNI __attribute__((target("avx2,avxvnni")))

namespace lumetrix {
namespace {

using namespace yuv;

LUMETRIX_AVX2 inline __m256i Products(__m256i words, int32_t forU, int32_t forV) {
    return _mm256_madd_epi16(words, _mm256_set1_epi32(WordPair(forU, forV)));
}

LUMETRIX_AVX2 inline __m256i Words(int mask) {
    return _mm256_set1_epi16(static_cast<int16_t>(mask));
}

// GCC turns a multiplication by a constant into shifts and additions (four operations instead
// of one); the factor goes through an empty asm statement, once per row, so that it stays a
// multiplication.
LUMETRIX_AVX2 inline __m256i OpaqueFactor(int16_t factor) {
    __m256i v = _mm256_set1_epi16(factor);
    asm("" : "+x"(v));
    return v;
}

// The clamped channels of 16 pixels, per half as in transform_sse2.cpp: the high byte of word
// k is the value of the half's pixel 2k for k = 0..3 and of its pixel 2k - 7 for k = 4..7.
struct Packed {
    __m256i b, g, r;
};

// The samples of 8 pairs, 4 in each half of `s` (Y0 U Y1 V), as the multiplications take them:
// `ys` the words 137 (Y - 16), `uv` the words U V and `uvs` the words 12 U, 15 V of each pair's
// 32-bit lane. `yFactor` holds YFactor in every word (OpaqueFactor).
struct Samples {
    __m256i ys, uv, uvs;
};

LUMETRIX_AVX2 inline Samples Samples16(__m256i s, __m256i yFactor) {
    const __m256i y = _mm256_and_si256(s, Words(0x00FF));  // words Y0 Y1
    const __m256i uv = _mm256_srli_epi16(s, 8);            // words U V
    return {_mm256_mullo_epi16(_mm256_sub_epi16(y, Words(16)), yFactor), uv,
            _mm256_mullo_epi16(uv, _mm256_set1_epi32(WordPair(BlueFactor, RedFactor)))};
}

// Each half converts its own 8 pixels: the pixels' parts 76309 (Y - 16) and the pair parts C,
// as transform_sse2.cpp forms them.
LUMETRIX_AVX2 inline Packed Convert16(__m256i s, __m256i yFactor) {
    const Samples x = Samples16(s, yFactor);
    const __m256i yEven = Products(x.ys, YMultiplier, 0);
    const __m256i yOdd = Products(x.ys, 0, YMultiplier);
    const __m256i cb =
        _mm256_add_epi32(Products(x.uvs, BlueMultiplier, 0), _mm256_set1_epi32(BlueK));
    const __m256i cg = _mm256_add_epi32(Products(x.uv, Low(GreenU) + 1, Low(GreenV)),
                                        _mm256_sub_epi32(_mm256_set1_epi32(GreenK), x.uv));
    const __m256i cr = _mm256_add_epi32(Products(x.uvs, 0, RedMultiplier), _mm256_set1_epi32(RedK));
    const auto channel = [&](__m256i c) LUMETRIX_AVX2 {
        return _mm256_packus_epi16(_mm256_add_epi32(yEven, c), _mm256_add_epi32(yOdd, c));
    };
    return {channel(cb), channel(cg), channel(cr)};
}

// `sum` plus the products of Products, in one multiply-accumulate (vpdpwssd).
LUMETRIX_AVX2VNNI inline __m256i Accumulate(__m256i sum, __m256i words, int32_t forU,
                                            int32_t forV) {
    return _mm256_dpwssd_avx_epi32(sum, words, _mm256_set1_epi32(WordPair(forU, forV)));
}

// Convert16 with every product added by a multiply-accumulate: each channel accumulates the Y
// products onto its own pair part instead of adding them to one shared product, and the pair
// parts start from their constants. 18 operations for 16 pixels instead of 23, but 9 more of
// them on the two multiply pipes; on an AMD Zen 5 whole frames convert 5-8% faster than with
// Convert16 in the same run. (Adding only the constants this way, with the shared Y products
// kept, gave nothing.)
LUMETRIX_AVX2VNNI inline Packed Convert16Vnni(__m256i s, __m256i yFactor) {
    const Samples x = Samples16(s, yFactor);
    const __m256i cb = Accumulate(_mm256_set1_epi32(BlueK), x.uvs, BlueMultiplier, 0);
    const __m256i cg = Accumulate(_mm256_sub_epi32(_mm256_set1_epi32(GreenK), x.uv), x.uv,
                                  Low(GreenU) + 1, Low(GreenV));
    const __m256i cr = Accumulate(_mm256_set1_epi32(RedK), x.uvs, 0, RedMultiplier);
    const auto channel = [&](__m256i c) LUMETRIX_AVX2VNNI {
        return _mm256_packus_epi16(Accumulate(c, x.ys, YMultiplier, 0),
                                   Accumulate(c, x.ys, 0, YMultiplier));
    };
    return {channel(cb), channel(cg), channel(cr)};
}

LUMETRIX_AVX2 inline __m256i Load(const uint8_t* src) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
}

// 16 converted pixels as 64 output bytes, put in order as in transform_sse2.cpp.
LUMETRIX_AVX2 inline void StoreRgb32x16(const Packed& c, uint8_t* dst) {
    // Blue into the low bytes, green kept in the high ones: one byte select instead of an
    // and/or pair.
    const __m256i bg = _mm256_blendv_epi8(_mm256_srli_epi16(c.b, 8), c.g, Words(0xFF00));
    const __m256i ra = _mm256_or_si256(_mm256_srli_epi16(c.r, 8), Words(0xFF00));
    const __m256i even = _mm256_unpacklo_epi16(bg, ra), odd = _mm256_unpackhi_epi16(bg, ra);
    // Per half: pixels 0..3 and 8..11 in `lo`, 4..7 and 12..15 in `hi`. Two 128-bit permutes
    // put them in order for two 32-byte stores. With the byte select above, measured 4-8%
    // faster than four 16-byte stores (two of them from the upper halves) and the and/or pair;
    // permuting the source instead, to need no permute here, was slower.
    const __m256i lo = _mm256_unpacklo_epi32(even, odd), hi = _mm256_unpackhi_epi32(even, odd);
    __m256i* out = reinterpret_cast<__m256i*>(dst);
    _mm256_storeu_si256(out + 0, _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
}

// Words R5 G6 B5 of 16 pixels in the order of Packed, as in transform_sse2.cpp.
LUMETRIX_AVX2 inline __m256i Rgb565Words(const Packed& c) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(c.r, Words(0xF800)),
                        _mm256_and_si256(_mm256_srli_epi16(c.g, 5), Words(0x07E0))),
        _mm256_srli_epi16(c.b, 11));
}

// 32 converted pixels, 16 in `first` and 16 in `second`, as 64 output bytes. Per half, the
// 64-bit interleaves gather the even and the odd pixels of the first register's 8 pixels and
// the second's, and the 16-bit interleave of those gives the first register's pixels in its
// low result and the second's in its high one: pixels 0..15 and 16..31, with no move across
// the halves.
LUMETRIX_AVX2 inline void StoreRgb565x32(const Packed& first, const Packed& second, uint8_t* dst) {
    const __m256i a = Rgb565Words(first), c = Rgb565Words(second);
    const __m256i even = _mm256_unpacklo_epi64(a, c), odd = _mm256_unpackhi_epi64(a, c);
    __m256i* out = reinterpret_cast<__m256i*>(dst);
    _mm256_storeu_si256(out + 0, _mm256_unpacklo_epi16(even, odd));
    _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi16(even, odd));
}

// The row functions of the two AVX2 sets differ only in the conversion they call; each needs
// its own target attribute, so each spells out its loop. The RGB32 loop converts two registers
// per turn, and one more when 8 pairs are left.

LUMETRIX_AVX2 void Avx2ToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs,
                               const uint8_t* clamp) {
    const __m256i yFactor = OpaqueFactor(YFactor);
    int32_t i = 0;
    for (; i + 16 <= pairs; i += 16, src += 64, dst += 128) {
        StoreRgb32x16(Convert16(Load(src), yFactor), dst);
        StoreRgb32x16(Convert16(Load(src + 32), yFactor), dst + 64);
    }
    if (i + 8 <= pairs) {
        StoreRgb32x16(Convert16(Load(src), yFactor), dst);
        i += 8, src += 32, dst += 64;
    }
    ReferenceKernels().toRgb32(src, dst, pairs - i, clamp);
}

LUMETRIX_AVX2 void Avx2ToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                const uint8_t* clamp) {
    const __m256i yFactor = OpaqueFactor(YFactor);
    int32_t i = 0;
    for (; i + 16 <= pairs; i += 16, src += 64, dst += 64)
        StoreRgb565x32(Convert16(Load(src), yFactor), Convert16(Load(src + 32), yFactor), dst);
    ReferenceKernels().toRgb565(src, dst, pairs - i, clamp);
}

LUMETRIX_AVX2VNNI void Avx2VnniToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                       const uint8_t* clamp) {
    const __m256i yFactor = OpaqueFactor(YFactor);
    int32_t i = 0;
    for (; i + 16 <= pairs; i += 16, src += 64, dst += 128) {
        StoreRgb32x16(Convert16Vnni(Load(src), yFactor), dst);
        StoreRgb32x16(Convert16Vnni(Load(src + 32), yFactor), dst + 64);
    }
    if (i + 8 <= pairs) {
        StoreRgb32x16(Convert16Vnni(Load(src), yFactor), dst);
        i += 8, src += 32, dst += 64;
    }
    ReferenceKernels().toRgb32(src, dst, pairs - i, clamp);
}

LUMETRIX_AVX2VNNI void Avx2VnniToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                        const uint8_t* clamp) {
    const __m256i yFactor = OpaqueFactor(YFactor);
    int32_t i = 0;
    for (; i + 16 <= pairs; i += 16, src += 64, dst += 64)
        StoreRgb565x32(Convert16Vnni(Load(src), yFactor), Convert16Vnni(Load(src + 32), yFactor),
                       dst);
    ReferenceKernels().toRgb565(src, dst, pairs - i, clamp);
}

// The same arithmetic and packs on 512-bit registers (AVX-512BW), 32 pixels at a time; bit
// selects by ternary logic (0xE4: bits of the first operand where the third is 1, of the second
// where it is 0) take the place of and/or pairs.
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

// The clamped channels of 32 pixels, per 128-bit lane as Packed in transform_sse2.cpp.
struct Packed512 {
    __m512i b, g, r;
};

LUMETRIX_AVX512 inline __m512i PackedChannel512(__m512i yEven, __m512i yOdd, __m512i c) {
    return _mm512_packus_epi16(_mm512_add_epi32(yEven, c), _mm512_add_epi32(yOdd, c));
}

LUMETRIX_AVX512 inline __m512i Words512(int mask) {
    return _mm512_set1_epi16(static_cast<int16_t>(mask));
}

LUMETRIX_AVX512 inline __m512i OpaqueFactor512(int16_t factor) {
    __m512i v = _mm512_set1_epi16(factor);
    asm("" : "+v"(v));  // as OpaqueFactor
    return v;
}

// `s` holds 16 pairs, 4 per 128-bit lane; each lane converts its own 8 pixels, with the parts
// as transform_sse2.cpp forms them. `yFactor` holds YFactor in every word (OpaqueFactor512).
LUMETRIX_AVX512 inline Packed512 Convert32(__m512i s, __m512i yFactor) {
    const __m512i y = _mm512_and_si512(s, Words512(0x00FF));  // words Y0 Y1
    const __m512i uv = _mm512_srli_epi16(s, 8);               // words U V
    const __m512i ys = _mm512_mullo_epi16(_mm512_sub_epi16(y, Words512(16)), yFactor);
    const __m512i yEven = Products512(ys, YMultiplier, 0);
    const __m512i yOdd = Products512(ys, 0, YMultiplier);
    const __m512i uvs = _mm512_mullo_epi16(uv, _mm512_set1_epi32(WordPair(BlueFactor, RedFactor)));
    const __m512i cb =
        _mm512_add_epi32(Products512(uvs, BlueMultiplier, 0), _mm512_set1_epi32(BlueK));
    const __m512i cg = _mm512_add_epi32(Products512(uv, Low(GreenU) + 1, Low(GreenV)),
                                        _mm512_sub_epi32(_mm512_set1_epi32(GreenK), uv));
    const __m512i cr =
        _mm512_add_epi32(Products512(uvs, 0, RedMultiplier), _mm512_set1_epi32(RedK));
    return {PackedChannel512(yEven, yOdd, cb), PackedChannel512(yEven, yOdd, cg),
            PackedChannel512(yEven, yOdd, cr)};
}

// 16 pairs (at most 64 source bytes, 128 output bytes) converted in place of `src`/`dst`; the
// masks name the source bytes read and the output bytes written, so a row's last few pairs go
// through the same code without touching memory past the row.
LUMETRIX_AVX512 inline void Rgb32x32(const uint8_t* src, uint8_t* dst, __mmask64 in, __mmask64 out0,
                                     __mmask64 out1, __m512i yFactor) {
    // Quarters of 4 pixels as 0, 4 | 1, 5 | 2, 6 | 3, 7: each 128-bit lane then converts the
    // pixels that the interleaves put in the same lane of the two output registers.
    const __m512i order = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
    const Packed512 c =
        Convert32(_mm512_permutexvar_epi64(order, _mm512_maskz_loadu_epi8(in, src)), yFactor);
    const __m512i ff = Words512(0xFF00);
    const __m512i bg = _mm512_ternarylogic_epi32(c.g, _mm512_srli_epi16(c.b, 8), ff, 0xE4);
    const __m512i ra = _mm512_or_si512(_mm512_srli_epi16(c.r, 8), ff);
    const __m512i even = _mm512_unpacklo_epi16(bg, ra), odd = _mm512_unpackhi_epi16(bg, ra);
    _mm512_mask_storeu_epi8(dst, out0, _mm512_unpacklo_epi32(even, odd));
    _mm512_mask_storeu_epi8(dst + 64, out1, _mm512_unpackhi_epi32(even, odd));
}

// 32 pairs (at most 128 source bytes) as 128 output bytes of words R5 G6 B5, the masks as for
// Rgb32x32 (the first of each pair for the first 64 bytes). The words are put together and in
// order as in transform_sse2.cpp, with two bit selects for the and/or pairs; per 128-bit lane
// the interleaves give the first register's pixels in the low result and the second's in the
// high one.
// Inlined by force: as a call it loads its constants again for every 64 pixels.
__attribute__((always_inline)) LUMETRIX_AVX512 inline void Rgb565x64(const uint8_t* src,
                                                                     uint8_t* dst, __mmask64 in0,
                                                                     __mmask64 in1, __mmask64 out0,
                                                                     __mmask64 out1,
                                                                     __m512i yFactor) {
    const Packed512 a = Convert32(_mm512_maskz_loadu_epi8(in0, src), yFactor);
    const Packed512 c = Convert32(_mm512_maskz_loadu_epi8(in1, src + 64), yFactor);
    const __m512i green = Words512(0x07E0), redGreen = Words512(0xFFE0);
    const auto words = [&](const Packed512& x) LUMETRIX_AVX512 {
        const __m512i rg = _mm512_ternarylogic_epi32(_mm512_srli_epi16(x.g, 5), x.r, green, 0xE4);
        return _mm512_ternarylogic_epi32(rg, _mm512_srli_epi16(x.b, 11), redGreen, 0xE4);
    };
    const __m512i wa = words(a), wc = words(c);
    const __m512i even = _mm512_unpacklo_epi64(wa, wc), odd = _mm512_unpackhi_epi64(wa, wc);
    _mm512_mask_storeu_epi8(dst, out0, _mm512_unpacklo_epi16(even, odd));
    _mm512_mask_storeu_epi8(dst + 64, out1, _mm512_unpackhi_epi16(even, odd));
}

LUMETRIX_AVX512 void Avx512ToRgb32(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                   const uint8_t* /*clamp*/) {
    const __m512i yFactor = OpaqueFactor512(YFactor);
    const __mmask64 all = ~__mmask64{0};
    int32_t i = 0;
    // Two steps per turn: measured 10-14% faster than one (the two chains of packs and
    // interleaves overlap better); four gave nothing more.
    for (; i + 32 <= pairs; i += 32, src += 128, dst += 256) {
        Rgb32x32(src, dst, all, all, all, yFactor);
        Rgb32x32(src + 64, dst + 128, all, all, all, yFactor);
    }
    if (i + 16 <= pairs) {
        Rgb32x32(src, dst, all, all, all, yFactor);
        i += 16, src += 64, dst += 128;
    }
    // The last 1..15 pairs: 4 source and 8 output bytes each (shifts below 64).
    const int32_t n = pairs - i;
    if (n == 0) return;
    const auto bytes = [](int32_t count) {
        return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    };
    Rgb32x32(src, dst, bytes(4 * n), bytes(8 * n), n > 8 ? bytes(8 * (n - 8)) : 0, yFactor);
}

LUMETRIX_AVX512 void Avx512ToRgb565(const uint8_t* src, uint8_t* dst, int32_t pairs,
                                    const uint8_t* /*clamp*/) {
    const __m512i yFactor = OpaqueFactor512(YFactor);
    const __mmask64 all = ~__mmask64{0};
    int32_t i = 0;
    for (; i + 32 <= pairs; i += 32, src += 128, dst += 128)
        Rgb565x64(src, dst, all, all, all, all, yFactor);
    // The last 1..31 pairs: 4 source and 4 output bytes each (shifts below 64).
    const int32_t n = pairs - i;
    if (n == 0) return;
    const auto bytes = [](int32_t count) {
        return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    };
    const __mmask64 first = bytes(4 * n), second = n > 16 ? bytes(4 * (n - 16)) : 0;
    Rgb565x64(src, dst, first, second, first, second, yFactor);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

constexpr RowKernels Avx512 = {"avx512", Avx512ToRgb32, Avx512ToRgb565};

constexpr RowKernels Avx2 = {"avx2", Avx2ToRgb32, Avx2ToRgb565};

constexpr RowKernels Avx2Vnni = {"avx2vnni", Avx2VnniToRgb32, Avx2VnniToRgb565};

// AVX-VNNI: CPUID leaf 7, sub-leaf 1, EAX bit 4 (asked directly: not every compiler's
// __builtin_cpu_supports knows the name), where sub-leaf 0 says that sub-leaf 1 exists. The
// AVX2 test covers the operating system's saving of the 256-bit registers.
bool HasAvxVnni() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || a < 1) return false;
    __cpuid_count(7, 1, a, b, c, d);
    return (a & (1u << 4)) != 0;
}

}  // namespace

const RowKernels* Avx2Kernels() {
    return __builtin_cpu_supports("avx2") ? &Avx2 : nullptr;
}

const RowKernels* Avx2VnniKernels() {
    static const bool runs = __builtin_cpu_supports("avx2") && HasAvxVnni();
    return runs ? &Avx2Vnni : nullptr;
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
const RowKernels* Avx2VnniKernels() {
    return nullptr;
}
const RowKernels* Avx512Kernels() {
    return nullptr;
}
}  // namespace lumetrix

#endif
