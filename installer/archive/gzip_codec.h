// The installer's gzip codec: a streaming inflater for deflate data in a gzip member (or behind
// a ZIP local header), a streaming deflater that writes a gzip member or a one-entry ZIP file,
// the one-call memory forms that the archive uses, and the CRC-32 accumulator both share.
//
// The codec has ONE module-level state: one encode or decode at a time, from one thread, and no
// encode between gunzipOpen and gunzipClose (both share the CRC accumulator and the last error).
// gzipDecompress and gzipCompress use a private memory path with the same results and codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Container of a member.
enum Container : int {
    ContainerAuto = 0,  // decoder only: ZIP or gzip, recognised from the first bytes
    ContainerZip = 1,
    ContainerGzip = 2,
};

// Next input byte 0..255, or -1 once the input is exhausted (and from then on).
using ByteSource = std::function<int()>;
// Takes one output byte (low 8 bits of the argument); 0, or -1 on failure.
using ByteSink = std::function<int(int)>;

// --- Last error -----------------------------------------------------------------------------
// Code of the codec's last failure, 0..10; 0 with a success result means no error.
enum CodecError : int {
    CodecUninitialized = 0,  // "uninitialized zip processing"
    CodecNoMemory = 1,       // "not enough memory"
    CodecBadMagic = 2,       // "bad magic header"
    CodecBadMethod = 3,      // "reserved field or compression method"
    CodecHeaderEof = 4,      // "EOF while processing header"
    CodecBadData = 5,        // "Invalid compressed data"
    CodecMoreData = 6,       // "More data to process at close"
    CodecBadSize = 7,        // "uncompressed size differs from recorded"
    CodecBadCrc = 8,         // "bad CRC"
    CodecWriteError = 9,     // "write error"
    CodecInternal = 10,      // "generic/internal error"
};
int codecLastError();
// The text of a code; "" for a number outside 0..10.
const char* codecErrorText(int code);

// --- CRC-32 (RFC 1952, reflected, polynomial 0xEDB88320) ------------------------------------
void crc32Reset();  // accumulator = 0xFFFFFFFF
void crc32Update(const void* bytes, size_t count);
uint32_t crc32Value();  // complement of the accumulator

// --- Decoder --------------------------------------------------------------------------------
// Decodes the member at input[0], reading at most inputLength bytes, asking for exactly
// outputLength bytes into output (which must have that room). 0 or -1 (code in
// codecLastError). A member shorter than outputLength decodes successfully; see gzipDecodedSize
// for how many bytes came out. The output past the decoded bytes stays as the caller left it,
// except when the input's last four bytes (the trailer's size field) read as more than the
// member holds but not more than outputLength: then up to 29 bytes just past the decoded data
// may have changed.
int gzipDecompress(const void* input, int32_t inputLength, void* output, int32_t outputLength);
// Bytes delivered by the last successful gzipDecompress.
int32_t gzipDecodedSize();

// 0, or 1 when the 32 KiB window cannot be allocated (code 1).
int gunzipOpen(ByteSource source, int container);
// Bytes placed in buffer (0..maximum), fewer than maximum only where the member's data ends;
// -1 on failure. The first read parses the container header.
int gunzipRead(void* buffer, int32_t maximum);
// Checks the trailer: 0 on success; -1, or 6 / 5, on failure (code in codecLastError).
// Always frees the decoder, so the next decode starts with gunzipOpen.
int gunzipClose();

// --- Encoder --------------------------------------------------------------------------------
// Writes one gzip member at level 9 into output; the number of bytes written, or -1. Fails
// (code 9) rather than writing past outputCapacity; 2 x inputLength + 1024 always suffices.
int32_t gzipCompress(const void* input, int32_t inputLength, void* output, int32_t outputCapacity);

// 0; 3 when level is outside 1..9 or container is not ContainerZip / ContainerGzip; 9 when
// the sink fails while the header is written.
int gzipOpen(ByteSink sink, int container, int level);
// length, or -1 (code 9 when the sink failed, code 0 when no encoder is open).
int32_t gzipWrite(const void* data, int32_t length);
// Total bytes written (gzip: compressed + 18; ZIP: compressed + 114; INT32_MAX for a total
// beyond it), or -1. Forgets the sink.
int32_t gzipFinish();
