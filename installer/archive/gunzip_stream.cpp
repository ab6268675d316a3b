// The streaming inflater: gunzipOpen / gunzipRead / gunzipClose over a byte-source callback.
//
// This is the reference decoder: it pulls one byte per callback, decodes through a 32 KiB
// window and hands bytes out when the window is flushed, so a decode can stop anywhere (inside
// a match or a stored block) and resume. gzipDecompress normally takes the memory path of
// gunzip_memory.cpp, which falls back to this decoder whenever it cannot finish cleanly, so
// that every failure carries exactly the code this file gives.
#include <cstdlib>
#include <cstring>

#include "installer/archive/codec_internal.h"
#include "installer/archive/gzip_codec.h"
#include "installer/archive/huffman_table.h"
#include "installer/archive/member_header.h"

namespace codec {
namespace {

constexpr int WindowSize = 32768;

// State flag bits.
constexpr uint8_t BlockTypeMask = 0x03;  // 0 between blocks, 1 stored, 2 fixed, 3 dynamic
constexpr uint8_t MatchPending = 0x10;
constexpr uint8_t BlockReady = 0x20;  // block header consumed, tables built / LEN read
constexpr uint8_t HeaderRead = 0x40;
constexpr uint8_t FinalSeen = 0x80;  // BFINAL block begun, or a ZIP stored member complete

// Table entry (8 bytes). A sub-table is entered after the first-level bits were taken, so
// its entries consume only the bits after them.
struct HuffEntry {
    // 0..13: a length or distance base in `value`, with `op` extra bits to follow;
    // 15: end of block; 16: a literal (or a code-length symbol) in `value`;
    // 17 and up: a sub-table at index `value` of the same array, indexed by (op - 16) bits;
    // 99: no code reaches this entry.
    uint8_t op;
    uint8_t bits;  // bits the entry consumes (for a sub-table link: the first-level width)
    uint16_t value;
    uint32_t unused;
};

constexpr uint8_t OpEndOfBlock = 15;
constexpr uint8_t OpLiteral = 16;
constexpr uint8_t OpSubTable = 16;  // op > OpSubTable (and != OpInvalid) links a sub-table
constexpr uint8_t OpInvalid = 99;

// Meaning of symbols: symbols below `literalCount` are literals (value = symbol); symbol
// `literalCount` is the end of block when `endOfBlock` is set; the rest, from `baseSymbol` on,
// take (base[s - baseSymbol], extra[s - baseSymbol]) and symbols beyond `baseCount` of them
// are invalid.
struct SymbolMap {
    int literalCount;
    bool endOfBlock;
    int baseSymbol;
    int baseCount;
    const uint16_t* base;
    const uint8_t* extra;
};

// The entries of this decoder's tables, for HuffmanCode::fill.
struct EntryFormat {
    const SymbolMap& map;
    HuffEntry invalid() const { return HuffEntry{OpInvalid, 0, 0, 0}; }
    HuffEntry symbol(int s, int length, int width) const {
        HuffEntry e{OpInvalid, 0, 0, 0};
        if (s < map.literalCount) {
            e.op = OpLiteral;
            e.value = static_cast<uint16_t>(s);
        } else if (map.endOfBlock && s == map.literalCount) {
            e.op = OpEndOfBlock;
        } else if (s >= map.baseSymbol && s - map.baseSymbol < map.baseCount) {
            e.op = map.extra[s - map.baseSymbol];
            e.value = map.base[s - map.baseSymbol];
        }
        e.bits = static_cast<uint8_t>(length <= width ? length : length - width);
        return e;
    }
    HuffEntry link(int width, int subWidth, int start) const {
        return HuffEntry{static_cast<uint8_t>(OpSubTable + subWidth), static_cast<uint8_t>(width),
                         static_cast<uint16_t>(start), 0};
    }
};

struct HuffTable {
    HuffEntry* entries = nullptr;
    int width = 0;
    bool present() const { return entries != nullptr; }
};

void freeHuffTable(HuffTable& table) {
    std::free(table.entries);
    table.entries = nullptr;
    table.width = 0;
}

// Builds `table` (freeing what it held) from code lengths 0..15 of `count` symbols with a
// first-level width `width`. On NoMemory nothing is held; on OverSubscribed and Empty no table
// is built; Incomplete builds the table (invalid entries stay OpInvalid).
TableStatus buildHuffTable(HuffTable& table, const uint8_t* lengths, int count, int width,
                           const SymbolMap& map) {
    freeHuffTable(table);
    HuffmanCode code(lengths, count, width);
    TableStatus status = code.status();
    if (status == TableStatus::OverSubscribed || status == TableStatus::Empty) return status;
    auto* entries = static_cast<HuffEntry*>(
        codecAlloc(sizeof(HuffEntry) * static_cast<size_t>(code.tableSize())));
    if (!entries) return TableStatus::NoMemory;
    code.fill(entries, EntryFormat{map});
    table.entries = entries;
    table.width = width;
    return status;
}

constexpr SymbolMap kLitLenMap{256, true, 257, 29, LengthBase, LengthExtraBits};
constexpr SymbolMap kDistMap{0, false, 0, 30, DistanceBase, DistanceExtraBits};
constexpr SymbolMap kCodeLengthMap{19, false, 19, 0, nullptr, nullptr};

constexpr int LitLenWidth = 9, DistWidth = 6, CodeLengthWidth = 7;
constexpr int FixedLitLenWidth = 7, FixedDistWidth = 5;

struct Decoder {
    ByteSource source;
    uint8_t container = ContainerAuto;
    uint8_t flags = 0;
    unsigned char* window = nullptr;
    int windowPos = 0;  // next byte to write
    int flushPos = 0;   // first byte not yet handed out
    uint32_t bitBuffer = 0;
    int bitCount = 0;
    uint32_t storedLeft = 0;  // LEN of a stored block, or the rest of a ZIP stored member
    int matchLeft = 0;
    int matchFrom = 0;
    HuffTable litLen, dist;
    uint16_t method = 0;
    uint16_t headerFlags = 0;
    uint32_t zipCrc = 0, zipPackedSize = 0, zipSize = 0;
    unsigned char* dest = nullptr;
    uint32_t delivered = 0;  // bytes flushed since open
    uint64_t decoded = 0;    // bytes written to the window since open
    int failure = -1;        // code of a failed read; later reads fail the same way
};

Decoder d;

int fail(int code) {
    d.failure = code;
    setLastError(code);
    return -1;
}

void freeTables() {
    freeHuffTable(d.litLen);
    freeHuffTable(d.dist);
}

void release() {
    freeTables();
    std::free(d.window);
    d.window = nullptr;
    d.flags = 0;
    d.source = nullptr;
    d.failure = -1;
}

// Next whole byte: bytes still held in the bit buffer come first.
int nextByte() {
    if (d.bitCount >= 8) {
        int b = static_cast<int>(d.bitBuffer & 0xFF);
        d.bitBuffer >>= 8;
        d.bitCount -= 8;
        return b;
    }
    int b = d.source();
    return b < 0 ? -1 : (b & 0xFF);
}

void alignToByte() {
    int drop = d.bitCount & 7;
    d.bitBuffer >>= drop;
    d.bitCount -= drop;
}

// Makes at least n (<= 24) bits available; false when the source ends first.
bool need(int n) {
    while (d.bitCount < n) {
        int b = d.source();
        if (b < 0) return false;
        d.bitBuffer |= static_cast<uint32_t>(b & 0xFF) << d.bitCount;
        d.bitCount += 8;
    }
    return true;
}

uint32_t take(int n) {
    uint32_t v = d.bitBuffer & ((1u << n) - 1);
    d.bitBuffer >>= n;
    d.bitCount -= n;
    return v;
}

// A 32-bit little-endian word from the byte boundary; false at the end of the source.
bool readWord(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        int b = nextByte();
        if (b < 0) return false;
        value |= static_cast<uint32_t>(b) << (8 * i);
    }
    return true;
}

// The source as readMemberHeader reads it.
struct HeaderSource {
    int byte() { return nextByte(); }
    bool skip(uint32_t n) {
        while (n--)
            if (nextByte() < 0) return false;
        return true;
    }
};

// Parses the container header; 0 or an error code. A header whose fields were all read counts
// as read even when its method is refused.
int readHeader() {
    HeaderSource source;
    MemberHeader header;
    int code = readMemberHeader(source, d.container, header);
    if (code) return code;
    d.container = static_cast<uint8_t>(header.container);
    d.method = header.method;
    d.headerFlags = header.flags;
    d.zipCrc = header.zipCrc;
    d.zipPackedSize = header.zipPackedSize;
    d.zipSize = header.zipSize;
    d.flags |= HeaderRead;
    code = memberMethodCode(header);
    if (code == 0 && d.method == 0) {
        d.storedLeft = d.zipPackedSize;
        if (d.storedLeft == 0) d.flags |= FinalSeen;
    }
    return code;
}

// Hands the window bytes from flushPos to windowPos to the caller.
void flush() {
    int n = d.windowPos - d.flushPos;
    if (n > 0) {
        const unsigned char* from = d.window + d.flushPos;
        crc32SetState(crc32Step(crc32State(), from, static_cast<size_t>(n)));
        std::memcpy(d.dest, from, static_cast<size_t>(n));
        d.dest += n;
        d.delivered += static_cast<uint32_t>(n);
    }
    if (d.windowPos == WindowSize) d.windowPos = 0;
    d.flushPos = d.windowPos;
}

void putByte(unsigned char b) {
    d.window[d.windowPos++] = b;
    ++d.decoded;
    if (d.windowPos == WindowSize) flush();
}

void endBlock() {
    d.flags &= static_cast<uint8_t>(~(BlockTypeMask | MatchPending | BlockReady));
    freeTables();
}

// Copies up to `asked` bytes of a stored block; the count, or -1.
int storedBlock(int asked) {
    if (!(d.flags & BlockReady)) {
        alignToByte();
        uint32_t len = 0, nlen = 0;
        for (int i = 0; i < 2; ++i) {
            int b = nextByte();
            if (b < 0) return fail(CodecBadData);
            len |= static_cast<uint32_t>(b) << (8 * i);
        }
        for (int i = 0; i < 2; ++i) {
            int b = nextByte();
            if (b < 0) return fail(CodecBadData);
            nlen |= static_cast<uint32_t>(b) << (8 * i);
        }
        if (nlen != (len ^ 0xFFFF)) return fail(CodecBadData);
        d.storedLeft = len;
        d.flags |= BlockReady;
    }
    int produced = 0;
    while (produced < asked && d.storedLeft > 0) {
        int b = nextByte();
        if (b < 0) {
            flush();
            return fail(CodecBadData);
        }
        putByte(static_cast<unsigned char>(b));
        --d.storedLeft;
        ++produced;
    }
    if (d.storedLeft == 0) endBlock();
    flush();
    return produced;
}

// One symbol through a table; the entry, or null when the source ends or no code matches.
const HuffEntry* decodeSymbol(const HuffTable& t) {
    if (!need(t.width)) return nullptr;
    const HuffEntry* e = &t.entries[d.bitBuffer & ((1u << t.width) - 1)];
    if (e->op > OpSubTable && e->op != OpInvalid) {
        int sw = e->op - OpSubTable;
        take(t.width);
        if (!need(sw)) return nullptr;
        e = &t.entries[e->value + (d.bitBuffer & ((1u << sw) - 1))];
    }
    if (e->op == OpInvalid) return nullptr;
    take(e->bits);
    return e;
}

int buildFixedTables() {
    uint8_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    TableStatus st = buildHuffTable(d.litLen, lengths, 288, FixedLitLenWidth, kLitLenMap);
    if (st == TableStatus::NoMemory) return CodecNoMemory;
    if (st != TableStatus::Complete || codecFaults().breakFixedTables) return CodecInternal;
    uint8_t distLengths[30];
    std::memset(distLengths, 5, sizeof distLengths);
    // 30 of the 32 five-bit codes: incomplete, accepted; codes 30 and 31 stay invalid.
    st = buildHuffTable(d.dist, distLengths, 30, FixedDistWidth, kDistMap);
    if (st == TableStatus::NoMemory) return CodecNoMemory;
    if (st != TableStatus::Complete && st != TableStatus::Incomplete) return CodecInternal;
    return 0;
}

int buildDynamicTables() {
    if (!need(14)) return CodecBadData;
    int hlit = static_cast<int>(take(5)) + 257;
    int hdist = static_cast<int>(take(5)) + 1;
    int hclen = static_cast<int>(take(4)) + 4;
    if (hlit > 286 || hdist > 30) return CodecBadData;
    uint8_t clLengths[19] = {};
    for (int i = 0; i < hclen; ++i) {
        if (!need(3)) return CodecBadData;
        clLengths[CodeLengthOrder[i]] = static_cast<uint8_t>(take(3));
    }
    HuffTable cl;
    TableStatus st = buildHuffTable(cl, clLengths, 19, CodeLengthWidth, kCodeLengthMap);
    if (st == TableStatus::NoMemory) return CodecNoMemory;
    if (st != TableStatus::Complete) {
        freeHuffTable(cl);
        return CodecBadData;
    }
    uint8_t lengths[286 + 30] = {};
    int total = hlit + hdist, previous = 0;
    for (int i = 0; i < total;) {
        const HuffEntry* e = decodeSymbol(cl);
        if (!e) {
            freeHuffTable(cl);
            return CodecBadData;
        }
        int sym = e->value, repeat, value;
        if (sym < 16) {
            lengths[i++] = static_cast<uint8_t>(sym);
            previous = sym;
            continue;
        }
        int extraBits = sym == 16 ? 2 : sym == 17 ? 3 : 7;
        if (!need(extraBits)) {
            freeHuffTable(cl);
            return CodecBadData;
        }
        repeat = static_cast<int>(take(extraBits)) + (sym == 18 ? 11 : 3);
        value = sym == 16 ? previous : 0;
        if (sym != 16) previous = 0;
        if (i + repeat > total) {
            freeHuffTable(cl);
            return CodecBadData;
        }
        while (repeat--) lengths[i++] = static_cast<uint8_t>(value);
    }
    freeHuffTable(cl);
    st = buildHuffTable(d.litLen, lengths, hlit, LitLenWidth, kLitLenMap);
    if (st == TableStatus::NoMemory) return CodecNoMemory;
    if (st != TableStatus::Complete) return CodecBadData;
    st = buildHuffTable(d.dist, lengths + hlit, hdist, DistWidth, kDistMap);
    if (st == TableStatus::NoMemory) return CodecNoMemory;
    // No distance code at all is accepted: the block then holds literals only.
    if (st != TableStatus::Complete && st != TableStatus::Empty) return CodecBadData;
    return 0;
}

// Copies up to `room` bytes of the pending match through the window; the count.
int continueMatch(int room) {
    int produced = 0;
    while (d.matchLeft > 0 && produced < room) {
        int n = d.matchLeft;
        if (n > room - produced) n = room - produced;
        if (n > WindowSize - d.windowPos) n = WindowSize - d.windowPos;
        if (n > WindowSize - d.matchFrom) n = WindowSize - d.matchFrom;
        unsigned char* to = d.window + d.windowPos;
        const unsigned char* from = d.window + d.matchFrom;
        if (d.matchFrom + n <= d.windowPos || d.windowPos + n <= d.matchFrom) {
            std::memcpy(to, from, static_cast<size_t>(n));
        } else {
            for (int i = 0; i < n; ++i) to[i] = from[i];  // overlapping: byte by byte
        }
        d.windowPos += n;
        d.matchFrom = (d.matchFrom + n) & (WindowSize - 1);
        d.matchLeft -= n;
        d.decoded += static_cast<uint64_t>(n);
        produced += n;
        if (d.windowPos == WindowSize) flush();
    }
    if (d.matchLeft == 0) d.flags &= static_cast<uint8_t>(~MatchPending);
    return produced;
}

int huffmanBlock(int asked) {
    if (!(d.flags & BlockReady)) {
        int code = (d.flags & BlockTypeMask) == 2 ? buildFixedTables() : buildDynamicTables();
        if (code) {
            freeTables();
            return fail(code);
        }
        d.flags |= BlockReady;
    }
    int produced = 0;
    if (d.flags & MatchPending) produced += continueMatch(asked);
    while (produced < asked) {
        const HuffEntry* e = decodeSymbol(d.litLen);
        if (!e) {
            flush();
            freeTables();
            return fail(CodecBadData);
        }
        if (e->op == OpLiteral) {
            putByte(static_cast<unsigned char>(e->value));
            ++produced;
            continue;
        }
        if (e->op == OpEndOfBlock) {
            endBlock();
            break;
        }
        int length = e->value;
        if (e->op) {
            if (!need(e->op)) {
                flush();
                freeTables();
                return fail(CodecBadData);
            }
            length += static_cast<int>(take(e->op));
        }
        const HuffEntry* de = d.dist.present() ? decodeSymbol(d.dist) : nullptr;
        uint32_t distance = 0;
        if (de) {
            distance = de->value;
            if (de->op) {
                if (need(de->op)) {
                    distance += take(de->op);
                } else {
                    de = nullptr;
                }
            }
        }
        if (!de || distance > d.decoded) {
            flush();
            freeTables();
            return fail(CodecBadData);
        }
        d.matchLeft = length;
        d.matchFrom = (d.windowPos - static_cast<int>(distance)) & (WindowSize - 1);
        d.flags |= MatchPending;
        produced += continueMatch(asked - produced);
    }
    flush();
    return produced;
}

// ZIP stored member: bytes straight from the source.
int zipStored(unsigned char* buffer, int maximum) {
    int produced = 0;
    while (produced < maximum && d.storedLeft > 0) {
        int b = nextByte();
        if (b < 0) {
            crc32SetState(crc32Step(crc32State(), buffer, static_cast<size_t>(produced)));
            d.delivered += static_cast<uint32_t>(produced);
            return fail(CodecBadData);
        }
        buffer[produced++] = static_cast<unsigned char>(b);
        --d.storedLeft;
    }
    crc32SetState(crc32Step(crc32State(), buffer, static_cast<size_t>(produced)));
    d.delivered += static_cast<uint32_t>(produced);
    d.decoded += static_cast<uint64_t>(produced);
    if (d.storedLeft == 0) d.flags |= FinalSeen;
    return produced;
}

bool dataComplete() {
    return (d.flags & FinalSeen) && !(d.flags & BlockTypeMask);
}

}  // namespace
}  // namespace codec

using namespace codec;

int gunzipOpen(ByteSource source, int container) {
    setLastError(0);
    if (!d.window) {
        d.window = static_cast<unsigned char*>(codecAlloc(WindowSize));
        if (!d.window) {
            setLastError(CodecNoMemory);
            return 1;
        }
    }
    freeTables();
    d.source = std::move(source);
    d.container = static_cast<uint8_t>(container);
    d.flags = 0;
    d.delivered = 0;
    d.decoded = 0;
    d.windowPos = d.flushPos = 0;
    d.bitBuffer = 0;
    d.bitCount = 0;
    d.storedLeft = 0;
    d.matchLeft = 0;
    d.failure = -1;
    setStreamingDelivered(0);
    crc32Reset();
    return 0;
}

int gunzipRead(void* buffer, int32_t maximum) {
    if (!d.window || !d.source) {
        setLastError(CodecUninitialized);
        return -1;
    }
    if (d.failure >= 0) return fail(d.failure);
    if (maximum < 0 || (!buffer && maximum > 0)) return fail(CodecInternal);
    d.dest = static_cast<unsigned char*>(buffer);
    if (!(d.flags & HeaderRead)) {
        int code = readHeader();
        if (code) return fail(code);
    }
    int result;
    if (d.method == 0) {
        result = zipStored(d.dest, maximum);
    } else {
        int count = 0;
        for (;;) {
            if (!(d.flags & BlockTypeMask)) {
                if (d.flags & FinalSeen) break;
                if (!need(3)) return fail(CodecBadData);
                if (take(1)) d.flags |= FinalSeen;
                uint8_t type = static_cast<uint8_t>(take(2));
                if (type == 3) return fail(CodecBadData);
                d.flags = static_cast<uint8_t>((d.flags & ~BlockTypeMask) | (type + 1));
            }
            int asked = maximum - count;
            int n = (d.flags & BlockTypeMask) == 1 ? storedBlock(asked) : huffmanBlock(asked);
            if (n < 0) return -1;
            if (n == 0 && (d.flags & FinalSeen)) break;
            count += n;
            if (count >= maximum) break;
        }
        result = count;
    }
    if (result >= 0) setStreamingDelivered(static_cast<int32_t>(d.delivered));
    return result;
}

int gunzipClose() {
    setLastError(0);
    if (!d.window || !d.source || !(d.flags & HeaderRead)) {
        release();
        return -1;
    }
    // Decoded data the caller did not read is drained in pieces of 16 bytes; a piece that comes
    // back full means more data than the caller asked for. This also runs when the final block
    // has not begun yet, so that a member whose last bytes end a non-final block (followed by
    // an empty final block) closes cleanly once fully read.
    int fullPieces = 0;
    if (d.method == 0 ? !(d.flags & FinalSeen) : !dataComplete()) {
        unsigned char scratch[16];
        for (;;) {
            int n = gunzipRead(scratch, 16);
            if (n < 0) {
                int code = codecLastError();
                release();
                setLastError(code);
                return -1;
            }
            if (n < 16) break;
            ++fullPieces;
        }
    }
    int result = 0, code = 0;
    uint32_t crc = 0, size = 0;
    uint32_t computed = crc32Value();
    if (d.container == ContainerGzip) {
        alignToByte();
        if (!readWord(crc) || !readWord(size)) code = CodecBadData, result = -1;
    } else if (!(d.headerFlags & 0x08)) {
        crc = d.zipCrc;
        size = d.zipSize;
    } else {
        alignToByte();
        uint32_t w1 = 0, w2 = 0, skip = 0;
        bool ok = readWord(w1);
        if (ok && w1 == 0x08074B50u) {
            ok = readWord(w2);
            if (ok && w2 == computed) {
                crc = w2;
                ok = readWord(skip) && readWord(size);
            } else {
                crc = w1;  // w2 was the compressed size of a descriptor without signature
                ok = ok && readWord(size);
            }
        } else {
            crc = w1;
            ok = ok && readWord(skip) && readWord(size);
        }
        if (!ok) code = CodecBadData, result = -1;
    }
    if (!code && crc != computed) code = CodecBadCrc, result = -1;
    if (!code && size != d.delivered) code = CodecBadSize, result = -1;
    if (!code && d.container == ContainerZip) {
        alignToByte();
        uint32_t next = 0;
        if (!readWord(next)) next = 0;
        if (next == 0x04034B50u) {
            code = CodecMoreData, result = 6;
        } else if (next != 0x02014B50u) {
            code = CodecBadData, result = 5;
        }
    }
    if (!code && fullPieces) code = CodecMoreData, result = 6;
    setStreamingDelivered(static_cast<int32_t>(d.delivered));
    release();
    setLastError(code);
    return result;
}

namespace codec {

int gzipDecompressStreaming(const void* input, int32_t inputLength, void* output,
                            int32_t outputLength) {
    const auto* in = static_cast<const unsigned char*>(input);
    int32_t consumed = 0;
    ByteSource source = [in, inputLength, &consumed]() -> int {
        if (!in || consumed >= inputLength) return -1;
        return in[consumed++];
    };
    if (gunzipOpen(source, ContainerAuto) != 0) return -1;
    int n = gunzipRead(output, outputLength < 0 ? 0 : outputLength);
    if (n < 0) {
        int code = codecLastError();
        release();
        setLastError(code);
        return -1;
    }
    if (gunzipClose() != 0) return -1;
    setDecodedSize(n);
    setMemberSize(streamingDelivered());
    return 0;
}

}  // namespace codec
