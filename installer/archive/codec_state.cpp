/*
 * Holds the codec's shared values in file-local variables that other code reaches through small
 * get and set functions. A checksum takes crc32Reset, then crc32Update for each piece in order,
 * then crc32Value. Nothing here locks, so calls from several threads must be kept apart by the
 * callers.
 */
#include "installer/archive/codec_state.h"

#include <cstdlib>

#include "installer/archive/codec_internal.h"
#include "installer/archive/gzip_codec.h"

namespace {

int lastError = 0;
uint32_t crcAccumulator = 0xFFFFFFFFu;
int32_t decodedSize = 0;
int32_t memberSize = 0;
int32_t deliveredByStream = 0;
codec::CodecFaults faults;

}  // namespace

namespace codec {

void setLastError(int code) {
    lastError = code;
}

uint32_t crc32State() {
    return crcAccumulator;
}
void crc32SetState(uint32_t state) {
    crcAccumulator = state;
}

void setDecodedSize(int32_t size) {
    decodedSize = size;
}
int32_t lastMemberSize() {
    return memberSize;
}
void setMemberSize(int32_t size) {
    memberSize = size;
}
int32_t streamingDelivered() {
    return deliveredByStream;
}
void setStreamingDelivered(int32_t size) {
    deliveredByStream = size;
}

CodecFaults& codecFaults() {
    return faults;
}

void* codecAlloc(size_t size) {
    // With allocationsLeft at 2, two requests reach malloc and later ones get null, since the
    // count stays at 0. A negative count passes both tests and never changes.
    if (faults.allocationsLeft == 0) return nullptr;
    if (faults.allocationsLeft > 0) --faults.allocationsLeft;
    return std::malloc(size);
}

}  // namespace codec

int codecLastError() {
    return lastError;
}

const char* codecErrorText(int code) {
    static const char* const texts[] = {
        "uninitialized zip processing",
        "not enough memory",
        "bad magic header",
        "reserved field or compression method",
        "EOF while processing header",
        "Invalid compressed data",
        "More data to process at close",
        "uncompressed size differs from recorded",
        "bad CRC",
        "write error",
        "generic/internal error",
    };
    return code >= 0 && code <= 10 ? texts[code] : "";
}

void crc32Reset() {
    crcAccumulator = 0xFFFFFFFFu;
}

void crc32Update(const void* bytes, size_t count) {
    // A null pointer or a zero count leaves the checksum as it was.
    if (bytes && count)
        crcAccumulator =
            codec::crc32Step(crcAccumulator, static_cast<const uint8_t*>(bytes), count);
}

uint32_t crc32Value() {
    // Complements a copy, so updates can continue afterwards; right after a reset it gives 0.
    return ~crcAccumulator;
}

int32_t gzipDecodedSize() {
    return decodedSize;
}
