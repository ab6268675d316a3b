// The encoder on arbitrary input: byte 0 chooses the level (1..9) and the container, byte 1 the
// piece size for gzipWrite; the rest is the data. The member must decode back to the data
// through gzipDecompress, level 9 in one piece must equal gzipCompress, and the pieces must not
// change the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "installer/archive/gzip_codec.h"

namespace {

std::vector<uint8_t> encode(const uint8_t* data, size_t size, int container, int level,
                            size_t piece) {
    std::vector<uint8_t> out;
    if (gzipOpen(
            [&out](int b) {
                out.push_back(static_cast<uint8_t>(b));
                return 0;
            },
            container, level) != 0)
        std::abort();
    for (size_t at = 0; at < size; at += piece) {
        int32_t n = static_cast<int32_t>(size - at < piece ? size - at : piece);
        if (gzipWrite(data + at, n) != n) std::abort();
    }
    if (gzipFinish() != static_cast<int32_t>(out.size())) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 18)) return 0;
    int level = 1 + data[0] % 9;
    int container = (data[0] / 9) % 2 ? ContainerZip : ContainerGzip;
    size_t piece = 1 + static_cast<size_t>(data[1]) * 37;
    const uint8_t* in = data + 2;
    size -= 2;
    std::vector<uint8_t> m = encode(in, size, container, level, piece);
    std::vector<uint8_t> back(size + 1);
    if (gzipDecompress(m.data(), static_cast<int32_t>(m.size()), back.data(),
                       static_cast<int32_t>(size)) != 0 ||
        gzipDecodedSize() != static_cast<int32_t>(size) ||
        (size && std::memcmp(back.data(), in, size) != 0))
        std::abort();
    if (encode(in, size, container, level, size + 1) != m) std::abort();
    if (level == 9 && container == ContainerGzip) {
        std::vector<uint8_t> one(2 * size + 1024);
        int32_t n = gzipCompress(in, static_cast<int32_t>(size), one.data(),
                                 static_cast<int32_t>(one.size()));
        one.resize(n < 0 ? 0 : static_cast<size_t>(n));
        if (one != m) std::abort();
    }
    return 0;
}
