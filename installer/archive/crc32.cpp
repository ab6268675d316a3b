// The CRC-32 step of RFC 1952 (the accumulator itself lives in codec_state.cpp).
//
// Updates run carry-less multiplication folding where the processor has it (chosen once at
// start): on 512-bit registers where it multiplies four 128-bit lanes at once, else on 128-bit
// ones; without it slicing-by-16: sixteen 256-entry tables let one step fold 16 input bytes
// with sixteen independent lookups instead of sixteen dependent shift-and-lookup rounds.
#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "installer/archive/codec_internal.h"

static_assert(std::endian::native == std::endian::little, "the codec assumes a little-endian host");

namespace {

struct CrcTables {
    uint32_t t[16][256];
    constexpr CrcTables() : t() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n)
            for (int k = 1; k < 16; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    }
};
constexpr CrcTables kCrc;

uint32_t tableStep(uint32_t c, const uint8_t* p, size_t n) {
    while (n >= 16) {
        uint64_t v = codec::loadU64(p) ^ c, w = codec::loadU64(p + 8);
        c = kCrc.t[15][v & 0xFF] ^ kCrc.t[14][(v >> 8) & 0xFF] ^ kCrc.t[13][(v >> 16) & 0xFF] ^
            kCrc.t[12][(v >> 24) & 0xFF] ^ kCrc.t[11][(v >> 32) & 0xFF] ^
            kCrc.t[10][(v >> 40) & 0xFF] ^ kCrc.t[9][(v >> 48) & 0xFF] ^ kCrc.t[8][v >> 56] ^
            kCrc.t[7][w & 0xFF] ^ kCrc.t[6][(w >> 8) & 0xFF] ^ kCrc.t[5][(w >> 16) & 0xFF] ^
            kCrc.t[4][(w >> 24) & 0xFF] ^ kCrc.t[3][(w >> 32) & 0xFF] ^
            kCrc.t[2][(w >> 40) & 0xFF] ^ kCrc.t[1][(w >> 48) & 0xFF] ^ kCrc.t[0][w >> 56];
        p += 16;
        n -= 16;
    }
    while (n--) c = kCrc.t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
// Carry-less multiplication folds 128 bytes at a time into eight 128-bit remainders (64 into
// four for shorter runs), then one, then reduces it to 32 bits (Barrett). The constants are
// x^k mod P(x) for the fold distances (bit-reflected: x^(d+32) and x^(d-32) for a distance of
// d bits), P(x) itself and its Barrett quotient. Takes and returns the running state, like
// tableStep; n is a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"), always_inline)) inline __m128i fold16(__m128i a, __m128i b,
                                                                              __m128i k) {
    __m128i lo = _mm_clmulepi64_si128(a, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(a, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, b), lo);
}

// Folds four 128-bit remainders of consecutive 16-byte pieces into one, then the `n` bytes
// left at p (a multiple of 16) into it, and reduces it to the 32-bit state.
__attribute__((target("pclmul,sse4.1"), always_inline)) inline uint32_t foldTail(
    __m128i x1, __m128i x2, __m128i x3, __m128i x4, const uint8_t* p, size_t n) {
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    x1 = fold16(x1, x2, k3k4);
    x1 = fold16(x1, x3, k3k4);
    x1 = fold16(x1, x4, k3k4);
    while (n >= 16) {
        x1 = fold16(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), k3k4);
        p += 16;
        n -= 16;
    }
    // 128 bits to 64, then to 32 with Barrett reduction.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5k0, 0x00), x2);
    x2 = _mm_and_si128(x1, mask32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
    x2 = _mm_and_si128(x2, mask32);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// Inlined into one function with the SSE encodings and one with the AVX ones: those have a
// separate destination, which spares the register copies that the SSE forms need before each
// multiplication (a third faster).
__attribute__((target("pclmul,sse4.1"), always_inline)) inline uint32_t foldBody(uint32_t crc,
                                                                                 const uint8_t* p,
                                                                                 size_t n) {
    const __m128i k8 = _mm_set_epi64x(0x014a7fe880, 0x01e88ef372);
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    auto load = [](const uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    if (n >= 192) {
        // Eight remainders 128 bytes apart while there is much to do: four would wait for
        // the latency of each multiplication, eight keep the multiplier busy.
        __m128i x5 = load(p), x6 = load(p + 16), x7 = load(p + 32), x8 = load(p + 48);
        p += 64;
        n -= 64;
        while (n >= 128) {
            x1 = fold16(x1, load(p), k8);
            x2 = fold16(x2, load(p + 16), k8);
            x3 = fold16(x3, load(p + 32), k8);
            x4 = fold16(x4, load(p + 48), k8);
            x5 = fold16(x5, load(p + 64), k8);
            x6 = fold16(x6, load(p + 80), k8);
            x7 = fold16(x7, load(p + 96), k8);
            x8 = fold16(x8, load(p + 112), k8);
            p += 128;
            n -= 128;
        }
        x1 = fold16(x1, x5, k1k2);
        x2 = fold16(x2, x6, k1k2);
        x3 = fold16(x3, x7, k1k2);
        x4 = fold16(x4, x8, k1k2);
    }
    while (n >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00),
                x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00),
                x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), load(p));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), load(p + 16));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), load(p + 32));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), load(p + 48));
        p += 64;
        n -= 64;
    }
    return foldTail(x1, x2, x3, x4, p, n);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t foldStepSse(uint32_t crc, const uint8_t* p,
                                                              size_t n) {
    return foldBody(crc, p, n);
}

__attribute__((target("pclmul,sse4.1,avx"))) uint32_t foldStepAvx(uint32_t crc, const uint8_t* p,
                                                                  size_t n) {
    return foldBody(crc, p, n);
}

// Four 512-bit remainders 256 bytes apart, each four 128-bit lanes folded at once: a quarter of
// the multiplications and loads of foldBody for the same bytes. Then the four fold into one
// (64 bytes apart, as foldBody's four do), further 64-byte pieces into it, and its lanes are
// foldTail's four remainders. n is a multiple of 16 and at least WideMinimum.
constexpr size_t WideMinimum = 256;

__attribute__((target("pclmul,sse4.1,avx,avx2,avx512f,avx512vl,vpclmulqdq"),
               always_inline)) inline __m512i
fold64(__m512i a, __m512i b, __m512i k) {
    const __m512i lo = _mm512_clmulepi64_epi128(a, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(a, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, b, 0x96);  // lo ^ hi ^ b
}

__attribute__((target("avx512f"), always_inline)) inline __m512i load64(const uint8_t* p) {
    return _mm512_loadu_si512(p);
}

__attribute__((target("pclmul,sse4.1,avx,avx2,avx512f,avx512vl,vpclmulqdq"))) uint32_t foldStepWide(
    uint32_t crc, const uint8_t* p, size_t n) {
    const __m512i k256 = _mm512_set_epi64(0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a,
                                          0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a);
    const __m512i k64 = _mm512_set_epi64(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4,
                                         0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4);
    __m512i y1 = _mm512_xor_si512(load64(p),
                                  _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    __m512i y2 = load64(p + 64), y3 = load64(p + 128), y4 = load64(p + 192);
    p += 256;
    n -= 256;
    while (n >= 256) {
        y1 = fold64(y1, load64(p), k256);
        y2 = fold64(y2, load64(p + 64), k256);
        y3 = fold64(y3, load64(p + 128), k256);
        y4 = fold64(y4, load64(p + 192), k256);
        p += 256;
        n -= 256;
    }
    y1 = fold64(y1, y2, k64);
    y1 = fold64(y1, y3, k64);
    y1 = fold64(y1, y4, k64);
    while (n >= 64) {
        y1 = fold64(y1, load64(p), k64);
        p += 64;
        n -= 64;
    }
    return foldTail(_mm512_maskz_extracti32x4_epi32(0xF, y1, 0),
                    _mm512_maskz_extracti32x4_epi32(0xF, y1, 1),
                    _mm512_maskz_extracti32x4_epi32(0xF, y1, 2),
                    _mm512_maskz_extracti32x4_epi32(0xF, y1, 3), p, n);
}

codec::CrcMethod bestMethod() {
    __builtin_cpu_init();  // may run before the runtime's own initialisation of the CPU model
    if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse4.1"))
        return codec::CrcMethod::Tables;
    if (__builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512vl"))
        return codec::CrcMethod::WideFold;
    return codec::CrcMethod::Fold;
}
const codec::CrcMethod best = bestMethod();
codec::CrcMethod method = best;
const bool foldWithAvx = best != codec::CrcMethod::Tables && __builtin_cpu_supports("avx");

uint32_t foldStep(uint32_t crc, const uint8_t* p, size_t n) {
    if (method == codec::CrcMethod::WideFold && n >= WideMinimum) return foldStepWide(crc, p, n);
    return foldWithAvx ? foldStepAvx(crc, p, n) : foldStepSse(crc, p, n);
}
#else
const codec::CrcMethod best = codec::CrcMethod::Tables;
codec::CrcMethod method = best;
#endif

}  // namespace

namespace codec {

uint32_t crc32Step(uint32_t c, const uint8_t* p, size_t n) {
#if defined(__x86_64__)
    if (method != CrcMethod::Tables && n >= 64) {
        size_t whole = n & ~static_cast<size_t>(15);
        c = foldStep(c, p, whole);
        p += whole;
        n -= whole;
    }
#endif
    return tableStep(c, p, n);
}

CrcMethod crc32UseMethod(CrcMethod wanted) {
    const CrcMethod was = method;
    method = wanted < best ? wanted : best;
    return was;
}

}  // namespace codec
