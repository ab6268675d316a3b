// Internals of the deflater shared by its two files: the block writer (deflate_trees.cpp:
// symbol recording, Huffman trees, block output) and the matcher (gzip_encoder.cpp: window,
// hash chains, lazy and fast matching, containers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace codec::deflate {

constexpr int LiteralCount = 256;
constexpr int LengthCodes = 29;
constexpr int LitLenCodes = LiteralCount + 1 + LengthCodes;  // 286
constexpr int DistCodes = 30;
constexpr int CodeLengthCodes = 19;
constexpr int EndOfBlock = 256;
constexpr int MaxBits = 15;
constexpr int MaxCodeLengthBits = 7;
constexpr int HeapSize = 2 * LitLenCodes + 1;  // every node of the largest tree

// Block buffer: a block ends at 32,767 symbols or 32,768 distances.
constexpr int SymbolBufferSize = 0x8000;
constexpr int DistanceBufferSize = 0x8000;

// Output of the encoder: bytes go to a buffer; in memory mode the buffer is the caller's
// output and overflowing it fails, otherwise the buffer grows and the bytes go to the sink
// at the end of every call.
struct Output {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    bool growable = false;
    bool failed = false;
    void put(uint8_t byte) {
        if (size < capacity || grow()) data[size++] = byte;
    }
    bool grow();
};

// LSB-first bit writer over Output.
struct BitWriter {
    uint64_t bits = 0;
    int count = 0;
    Output* out = nullptr;
    void send(uint32_t value, int length) {
        bits |= static_cast<uint64_t>(value) << count;
        count += length;
        while (count >= 8) {
            out->put(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    // Pads to a byte boundary with zero bits.
    void windup() {
        if (count > 0) out->put(static_cast<uint8_t>(bits));
        bits = 0;
        count = 0;
    }
};

// Symbol recording and block output.
class BlockWriter {
  public:
    void init(BitWriter* writer, int level);
    // Records a literal; true when the block must end now.
    bool literal(uint8_t byte);
    // Records a match of `length` (3..258) at `distance` (1..32768); the current block covers
    // `coveredBytes` input bytes (for the early-end estimate); true when the block must end.
    bool match(unsigned distance, unsigned length, long coveredBytes);
    // Literal recording also looks at the covered bytes.
    bool literal(uint8_t byte, long coveredBytes);
    // Sends the block: `stored` is the block's input (null when it has slid out of the
    // window), `storedLength` its length.
    void flush(const uint8_t* stored, long storedLength, bool last);

  private:
    bool tally(unsigned distance, unsigned lengthOrLiteral, long coveredBytes);
    void initBlock();

    BitWriter* out_ = nullptr;
    int level_ = 9;
    uint8_t symbols_[SymbolBufferSize];
    uint16_t distances_[DistanceBufferSize];
    uint8_t flagBytes_[SymbolBufferSize / 8];
    unsigned lastSymbol_ = 0, lastDistance_ = 0, lastFlags_ = 0;
    uint8_t flags_ = 0, flagBit_ = 1;
};

// Code lengths of a Huffman tree over `frequencies` (test hook for the tree builder):
// `lengths` receives one length per symbol, none above `maxLength`.
void buildCodeLengths(const uint16_t* frequencies, int count, int maxLength, uint8_t* lengths);

}  // namespace codec::deflate
