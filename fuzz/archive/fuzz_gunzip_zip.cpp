// Members behind a ZIP local header: the signature is supplied, the input is the rest.
#include "fuzz/archive/gunzip_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t signature[] = {'P', 'K', 3, 4};
    return fuzzGunzip(data, size, signature, sizeof signature);
}
