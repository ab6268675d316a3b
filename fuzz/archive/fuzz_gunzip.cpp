// Gzip members (the header is left to the input, so header parsing is fuzzed too).
#include "fuzz/archive/gunzip_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Members mostly begin with the gzip signature; inputs choose the rest of the header.
    static const uint8_t magic[] = {0x1F, 0x8B, 0x08};
    if (size > 2 && (data[2] & 1)) return fuzzGunzip(data, size, nullptr, 0);
    return fuzzGunzip(data, size, magic, sizeof magic);
}
