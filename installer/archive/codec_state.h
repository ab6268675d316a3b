// The codec's module-level state, kept in codec_state.cpp: the last error, the CRC-32
// accumulator, the sizes of the last decode, the test switches for faults and the allocator
// that obeys them. One encode or decode runs at a time (gzip_codec.h), so each of these is one
// value for the whole codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codec {

// The value codecLastError reports.
void setLastError(int code);

// The shared CRC accumulator (the running, not complemented value), read and set by the
// memory paths so that they leave it as the streaming forms would.
uint32_t crc32State();
void crc32SetState(uint32_t state);

// What gzipDecodedSize reports: bytes delivered by the last successful gzipDecompress.
void setDecodedSize(int32_t size);
// Everything the last successful gzipDecompress decoded, including bytes past the output
// that close drained (at most 15 on success).
int32_t lastMemberSize();
void setMemberSize(int32_t size);
// Bytes delivered since gunzipOpen by the streaming decoder (kept after close).
int32_t streamingDelivered();
void setStreamingDelivered(int32_t size);

// Fault injection for tests: allocations of the decoder fail once `allocationsLeft` reaches 0
// (-1: never), and the fixed tables can be made to fail as if their code were inconsistent.
struct CodecFaults {
    int allocationsLeft = -1;
    bool breakFixedTables = false;
};
CodecFaults& codecFaults();
// malloc, unless the fault switch says this allocation fails.
void* codecAlloc(size_t size);

}  // namespace codec
