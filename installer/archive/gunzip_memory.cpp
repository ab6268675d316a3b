// gzipDecompress: the one-call decode of a member in memory.
#include "installer/archive/codec_internal.h"
#include "installer/archive/gzip_codec.h"

namespace codec {
namespace {
int32_t decodedSize = 0;
}
void setDecodedSize(int32_t size) { decodedSize = size; }
}  // namespace codec

int32_t gzipDecodedSize() { return codec::decodedSize; }

int gzipDecompress(const void* input, int32_t inputLength, void* output, int32_t outputLength) {
    codec::setDecodedSize(0);
    return codec::gzipDecompressStreaming(input, inputLength, output, outputLength);
}
