// Internals shared by the codec's files: the fixed tables of the format, the raw CRC step, the
// little-endian helpers of the container formats, and (through codec_state.h) the module state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "installer/archive/codec_state.h"

namespace codec {

// The fixed tables of the deflate format (RFC 1951, 3.2.5 and 3.2.7), shared by the encoder and
// both decoders: base value and extra bits of the 29 length codes (257..285) and of the 30
// distance codes, and the order in which the code-length code lengths are stored.
inline constexpr uint16_t LengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                            15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                            67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t LengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t DistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t DistanceExtraBits[30] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                  4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                  9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                11, 4,  12, 3, 13, 2, 14, 1, 15};

// CRC-32 state step over bytes: `state` is the running (not complemented) value.
uint32_t crc32Step(uint32_t state, const uint8_t* bytes, size_t count);
// How crc32Step works: tables only, carry-less multiplication folding on 128-bit registers, or
// on 512-bit ones. The best the processor has is chosen at start.
enum class CrcMethod { Tables, Fold, WideFold };
// Test switch: the method asked for, or the best the processor has below it; returns the
// previous setting.
CrcMethod crc32UseMethod(CrcMethod wanted);

// How the memory path decodes Huffman data: with plain shifts and masks, or with the bit-field
// instructions of BMI1 and BMI2 where the processor has them (the default). Test switch: the
// method asked for, or plain where the processor lacks BMI; returns the method in use before.
enum class DecodeMethod { Plain, Bmi };
DecodeMethod gunzipUseMethod(DecodeMethod wanted);

// The memory path of gzipDecompress alone, without the streaming decoder it falls back to:
// true when it decoded and checked the whole member (`produced` bytes). For tests, since the
// fallback would hide a valid member this path turns down.
bool gunzipMemoryOnly(const uint8_t* in, size_t inLength, uint8_t* out, size_t outLength,
                      size_t& produced);

inline uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t loadU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint64_t loadU64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);  // the codec targets little-endian hosts (static_assert in crc32.cpp)
    return v;
}

// Exact streaming decoder of gunzip_stream.cpp run over memory, bypassing the memory path;
// the fuzz target and tests compare both.
int gzipDecompressStreaming(const void* input, int32_t inputLength, void* output,
                            int32_t outputLength);

}  // namespace codec
