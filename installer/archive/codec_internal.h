// Internals shared by the codec's files: the last-error value, the raw CRC step, and the
// little-endian helpers of the container formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace codec {

void setLastError(int code);

// CRC-32 state step over bytes: `state` is the running (not complemented) value.
uint32_t crc32Step(uint32_t state, const uint8_t* bytes, size_t count);
// Test switch: folding with carry-less multiplication (when the processor has it) or the
// tables only; returns the previous setting.
bool crc32UseFolding(bool on);
// The shared accumulator, read and set by the memory paths so that they leave it as the
// streaming forms would.
uint32_t crc32State();
void crc32SetState(uint32_t state);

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
// Bytes delivered since gunzipOpen by the streaming decoder (kept after close).
int32_t streamingDelivered();
void setDecodedSize(int32_t size);
// Everything the last successful gzipDecompress decoded, including bytes past the output
// that close drained (at most 15 on success).
int32_t lastMemberSize();
void setMemberSize(int32_t size);

// Fault injection for tests: allocations of the decoder fail once `allocationsLeft` reaches 0
// (-1: never), and the fixed tables can be made to fail as if their code were inconsistent.
struct CodecFaults {
    int allocationsLeft = -1;
    bool breakFixedTables = false;
};
CodecFaults& codecFaults();
void* codecAlloc(size_t size);

}  // namespace codec
