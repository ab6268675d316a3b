// CRC-32 of RFC 1952 and the codec's last-error value.
//
// The accumulator is one module-level word shared by the decoder and the encoder. Updates run
// slicing-by-16: sixteen 256-entry tables let one step fold 16 input bytes with sixteen
// independent lookups instead of sixteen dependent shift-and-lookup rounds.
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "installer/archive/codec_internal.h"
#include "installer/archive/gzip_codec.h"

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

uint32_t crcAccumulator = 0xFFFFFFFFu;
int lastError = 0;

}  // namespace

namespace codec {

void setLastError(int code) {
    lastError = code;
}

uint32_t crc32Step(uint32_t c, const uint8_t* p, size_t n) {
    while (n >= 16) {
        uint64_t v = loadU64(p) ^ c, w = loadU64(p + 8);
        c = kCrc.t[15][v & 0xFF] ^ kCrc.t[14][(v >> 8) & 0xFF] ^ kCrc.t[13][(v >> 16) & 0xFF] ^
            kCrc.t[12][(v >> 24) & 0xFF] ^ kCrc.t[11][(v >> 32) & 0xFF] ^
            kCrc.t[10][(v >> 40) & 0xFF] ^ kCrc.t[9][(v >> 48) & 0xFF] ^ kCrc.t[8][v >> 56] ^
            kCrc.t[7][w & 0xFF] ^ kCrc.t[6][(w >> 8) & 0xFF] ^ kCrc.t[5][(w >> 16) & 0xFF] ^
            kCrc.t[4][(w >> 24) & 0xFF] ^ kCrc.t[3][(w >> 32) & 0xFF] ^
            kCrc.t[2][(w >> 40) & 0xFF] ^ kCrc.t[1][(w >> 48) & 0xFF] ^ kCrc.t[0][w >> 56];
        p += 16;
        n -= 16;
    }
    while (n >= 8) {
        uint64_t v = loadU64(p) ^ c;
        c = kCrc.t[7][v & 0xFF] ^ kCrc.t[6][(v >> 8) & 0xFF] ^ kCrc.t[5][(v >> 16) & 0xFF] ^
            kCrc.t[4][(v >> 24) & 0xFF] ^ kCrc.t[3][(v >> 32) & 0xFF] ^
            kCrc.t[2][(v >> 40) & 0xFF] ^ kCrc.t[1][(v >> 48) & 0xFF] ^ kCrc.t[0][v >> 56];
        p += 8;
        n -= 8;
    }
    while (n--) c = kCrc.t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

CodecFaults& codecFaults() {
    static CodecFaults faults;
    return faults;
}

void* codecAlloc(size_t size) {
    CodecFaults& f = codecFaults();
    if (f.allocationsLeft == 0) return nullptr;
    if (f.allocationsLeft > 0) --f.allocationsLeft;
    return std::malloc(size);
}

uint32_t crc32State() {
    return crcAccumulator;
}
void crc32SetState(uint32_t state) {
    crcAccumulator = state;
}

}  // namespace codec

void crc32Reset() {
    crcAccumulator = 0xFFFFFFFFu;
}

void crc32Update(const void* bytes, size_t count) {
    if (bytes && count)
        crcAccumulator =
            codec::crc32Step(crcAccumulator, static_cast<const uint8_t*>(bytes), count);
}

uint32_t crc32Value() {
    return ~crcAccumulator;
}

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
