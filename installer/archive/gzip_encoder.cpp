// The deflater's matcher and containers: gzipOpen / gzipWrite / gzipFinish and gzipCompress.
//
// Input goes through a 64 KiB window (two halves of 32 KiB); positions are hashed by their
// next three bytes into chains of earlier positions with the same hash. Levels 4-9 match
// lazily (a match is taken only when the next position does not start a longer one), levels
// 1-3 take the first match found. The block writer (deflate_trees.cpp) turns the recorded
// symbols into blocks. Every choice here decides output bytes, so the steps run in one exact
// order; the window is cleared when an encode opens, so the same input always gives the same
// bytes.
//
// Bytes are collected in a buffer and leave through the sink at the end of each call, in the
// order they were made; gzipCompress writes straight into the caller's output instead.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "installer/archive/codec_internal.h"
#include "installer/archive/deflate_internal.h"
#include "installer/archive/gzip_codec.h"

namespace codec {
namespace {

using namespace deflate;

constexpr unsigned WSize = 0x8000;
constexpr unsigned WMask = WSize - 1;
constexpr unsigned WindowBytes = 2 * WSize;
constexpr unsigned HashSize = 0x8000;
constexpr unsigned HashMask = HashSize - 1;
constexpr int HashShift = 5;  // three shifts push a byte out of the 15-bit hash
constexpr unsigned MinMatch = 3;
constexpr unsigned MaxMatch = 258;
// Lookahead kept while more input may come: a longest match (258) plus the next match's first
// three bytes and one more.
constexpr unsigned MinLookahead = MaxMatch + MinMatch + 1;  // 262
constexpr unsigned MaxDist = WSize - MinLookahead;          // 32,506
constexpr unsigned TooFar = 4096;  // a 3-byte match this far is not worth it
// Match comparison may read up to MaxMatch bytes past the last position (65,535); the tail is
// zero and belongs to no input. 8 more bytes let comparisons run a word at a time.
constexpr unsigned WindowAlloc = WindowBytes + MaxMatch + 16;

// Besides the chains of the three-byte hash, positions are linked by hashes of their first
// four, six and ten bytes (key chains). Once the best match has three bytes, only a candidate
// whose first four bytes equal the current string's can beat it; once it has five, only one
// that shares six, and from nine on only one that shares ten. So the search walks the key
// chain for its best length instead, and skips the candidates of the hash chain that it would
// have rejected one by one. So that the search still ends where the hash chain walk would have
// ended, every position carries its rank in its hash chain (the rank of its predecessor plus
// one): the ranks of two positions of one chain differ by the number of steps between them.
// Positions enter the key chains only once the matcher has reached them (`keyed` follows
// strstart), when a lookahead of 262 bytes or the end of the input has made their key bytes
// final; so the key chains only link strings that really agree in their key bytes, up to hash
// collisions, which the search compares away, and hold the positions of the hash chains.
constexpr unsigned LongKey = 10;  // bytes of the longest key
constexpr int KeyHashBits = 16;
constexpr unsigned KeyHashSize = 1u << KeyHashBits;

struct KeyChains {
    uint16_t head[KeyHashSize];
    uint16_t next[WSize];  // previous position with the same key hash
};

// Bytes 0..7 of a key are masked from the first word, bytes 8..15 from the second.
template <unsigned Bytes>
constexpr uint64_t KeyMaskLow = Bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * Bytes)) - 1;
template <unsigned Bytes>
constexpr uint64_t KeyMaskHigh = Bytes <= 8 ? 0 : (uint64_t{1} << (8 * (Bytes - 8))) - 1;

template <unsigned Bytes>
inline unsigned keyHash(const uint8_t* p) {
    uint64_t h = (loadU64(p) & KeyMaskLow<Bytes>)*0x9E3779B97F4A7C15ull;
    if constexpr (Bytes > 8) h ^= (loadU64(p + 8) & KeyMaskHigh<Bytes>)*0xC2B2AE3D27D4EB4Full;
    return static_cast<unsigned>(h >> (64 - KeyHashBits));
}

template <unsigned Bytes>
inline bool sameKey(const uint8_t* a, const uint8_t* b) {
    bool same = ((loadU64(a) ^ loadU64(b)) & KeyMaskLow<Bytes>) == 0;
    if constexpr (Bytes > 8)
        same = same && ((loadU64(a + 8) ^ loadU64(b + 8)) & KeyMaskHigh<Bytes>) == 0;
    return same;
}

struct Level {
    unsigned good, lazy, nice, chain;
};
constexpr Level kLevels[10] = {
    {0, 0, 0, 0},         {4, 4, 8, 4},         {4, 5, 16, 8},     {4, 6, 32, 32},
    {4, 4, 16, 16},       {8, 16, 32, 32},      {8, 16, 128, 128}, {8, 32, 128, 256},
    {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

struct Encoder {
    bool open = false;
    bool failed = false;
    ByteSink sink;
    int container = ContainerGzip;
    int level = 6;
    int xfl = 0;
    uint32_t inputCount = 0;
    size_t sinkSent = 0;     // bytes of `out` already handed to the sink
    size_t total = 0;        // bytes of the container written (sink mode: sent)
    size_t headerBytes = 0;  // length of the container header
    Output out;
    BitWriter bits;
    BlockWriter blocks;

    uint8_t window[WindowAlloc];
    uint16_t head[HashSize];
    uint16_t prev[WSize];
    uint16_t rank[WSize];  // rank of a position in its hash chain
    KeyChains key4, key6, keyLong;
    unsigned keyed = 0;  // positions below it are in the key chains
    unsigned strstart = 0, lookahead = 0, matchStart = 0;
    long blockStart = 0;
    unsigned insH = 0;
    unsigned prevLength = MinMatch - 1;
    unsigned matchLength = MinMatch - 1;  // the lazy matcher's current match
    unsigned prevMatch = 0;
    bool matchAvailable = false;
    bool primed = false;
    unsigned threshold = MinLookahead - 1;
    Level cfg{};
};

Encoder* enc = nullptr;

uint32_t matchRun(const uint8_t* a, const uint8_t* b, unsigned from, unsigned limit) {
    // Equal bytes of a and b from offset `from` on, counted up to `limit`; may read up to 7
    // bytes past limit (the window has that tail).
    unsigned n = from;
    while (n < limit) {
        uint64_t x = loadU64(a + n) ^ loadU64(b + n);
        if (x) {
            n += static_cast<unsigned>(__builtin_ctzll(x)) >> 3;
            return n < limit ? n : limit;
        }
        n += 8;
    }
    return limit;
}

inline unsigned insertString(Encoder& e, unsigned p) {
    e.insH = ((e.insH << HashShift) ^ e.window[p + MinMatch - 1]) & HashMask;
    unsigned head = e.head[e.insH];
    e.prev[p & WMask] = static_cast<uint16_t>(head);
    e.head[e.insH] = static_cast<uint16_t>(p);
    e.rank[p & WMask] = static_cast<uint16_t>(e.rank[head & WMask] + 1);
    return head;
}

template <unsigned Bytes>
inline void insertKey(KeyChains& chain, const uint8_t* window, unsigned p) {
    unsigned h = keyHash<Bytes>(window + p);
    chain.next[p & WMask] = chain.head[h];
    chain.head[h] = static_cast<uint16_t>(p);
}

// Puts the positions up to strstart (inserted in the hash chains already) in the key chains.
inline void keyUpToStrstart(Encoder& e) {
    for (; e.keyed <= e.strstart; ++e.keyed) {
        insertKey<4>(e.key4, e.window, e.keyed);
        insertKey<6>(e.key6, e.window, e.keyed);
        insertKey<LongKey>(e.keyLong, e.window, e.keyed);
    }
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// One longest-match search. A candidate can beat bestLen only if it agrees with the current
// string on bytes 0..bestLen, so comparing a few of those first skips nothing that could win
// (the result is the same as checking only bytes 0, 1, bestLen - 1 and bestLen): the four
// bytes ending at bestLen and the key bytes (or, for bestLen 2, bytes 0-1 and 1-2).
struct Search {
    Encoder& e;
    const uint8_t* window;
    const uint8_t* scan;
    unsigned strstart, limit, first, nice, budget, rank;
    unsigned bestLen;
    unsigned from = 0;      // where the walk of the next key chain starts
    unsigned skipFrom = 0;  // positions at and above it were compared already

    // bestLen was raised by candidate `c`: the next walk is on the key chain for bestLen, from
    // c's own link when c shares its key bytes, else from the current string's.
    void enter(unsigned c) {
        const KeyChains& chain = bestLen >= LongKey - 1 ? e.keyLong
                                 : bestLen >= 5         ? e.key6
                                                        : e.key4;
        unsigned bytes = bestLen >= LongKey - 1 ? LongKey : bestLen >= 5 ? 6 : 4;
        if (bestLen >= bytes) {
            from = chain.next[c & WMask];
            skipFrom = strstart;
        } else {
            from = chain.next[strstart & WMask];
            skipFrom = c;
        }
    }

    // Walks `chain` (of Bytes key bytes) while bestLen is below `upTo` - 1 (0: to the end);
    // true when it reached that and the walk goes on along the next key chain, false when the
    // search is over.
    template <unsigned Bytes>
    bool walk(const KeyChains& chain, unsigned upTo) {
        uint32_t scanEnd = load32(scan + bestLen - 3);
        for (unsigned c = from;; c = chain.next[c & WMask]) {
            if (c <= limit && c != first) return false;
            const uint8_t* match = window + c;
            if (!sameKey<Bytes>(match, scan) || c >= skipFrom) continue;
            // A candidate that the hash chain walk would reach within `budget` steps is at
            // most `budget` ranks below the current string.
            if (static_cast<uint16_t>(rank - e.rank[c & WMask]) > budget) return false;
            if (load32(match + bestLen - 3) != scanEnd) continue;
            unsigned len = matchRun(scan, match, Bytes, MaxMatch);
            if (len > bestLen) {
                e.matchStart = c;
                bestLen = len;
                if (len >= nice) return false;
                if (upTo && len >= upTo - 1) {
                    enter(c);
                    return true;
                }
                scanEnd = load32(scan + bestLen - 3);
            }
        }
    }
};

// Longest match at strstart among the chain from curMatch; starts from prevLength (a shorter
// match is no use) and returns it when nothing longer is found. May exceed lookahead.
unsigned longestMatch(Encoder& e, unsigned curMatch) {
    unsigned chain = e.cfg.chain;
    if (e.prevLength >= e.cfg.good) chain >>= 2;
    const unsigned strstart = e.strstart;
    Search s{e,
             e.window,
             e.window + strstart,
             strstart,
             strstart > MaxDist ? strstart - MaxDist : 0,
             curMatch,
             e.cfg.nice,
             chain,
             e.rank[strstart & WMask],
             e.prevLength};
    const uint8_t* scan = s.scan;
    if (s.bestLen < 3) {
        // Any match wins: the hash chain itself.
        const uint16_t scan12 = load16(scan + 1);
        for (;;) {
            const uint8_t* match = e.window + curMatch;
            // Byte 2 agrees as well: equal hashes of three bytes whose first two agree imply
            // it.
            if (load16(match + 1) == scan12 && match[0] == scan[0]) {
                s.bestLen = matchRun(scan, match, 2, MaxMatch);
                e.matchStart = curMatch;
                if (s.bestLen >= s.nice) return s.bestLen;
                s.enter(curMatch);
                break;
            }
            curMatch = e.prev[curMatch & WMask];
            if (curMatch <= s.limit || --chain == 0) return s.bestLen;
        }
    } else {
        const KeyChains& chain = s.bestLen >= LongKey - 1 ? e.keyLong
                                 : s.bestLen >= 5         ? e.key6
                                                          : e.key4;
        s.from = chain.next[strstart & WMask];
        s.skipFrom = strstart;
    }
    if (s.bestLen < 5 && !s.walk<4>(e.key4, 6)) return s.bestLen;
    if (s.bestLen < LongKey - 1 && !s.walk<6>(e.key6, LongKey)) return s.bestLen;
    s.walk<LongKey>(e.keyLong, 0);
    return s.bestLen;
}

void flushBlock(Encoder& e, bool last) {
    const uint8_t* stored = e.blockStart >= 0 ? e.window + e.blockStart : nullptr;
    e.blocks.flush(stored, static_cast<long>(e.strstart) - e.blockStart, last);
}

long covered(const Encoder& e) {
    return static_cast<long>(e.strstart) - e.blockStart;
}

// Levels 4-9.
void lazyMatcher(Encoder& e) {
    while (e.lookahead > e.threshold) {
        unsigned hashHead = insertString(e, e.strstart);
        keyUpToStrstart(e);
        e.prevLength = e.matchLength;
        e.prevMatch = e.matchStart;
        e.matchLength = MinMatch - 1;
        if (hashHead != 0 && e.prevLength < e.cfg.lazy && e.strstart - hashHead <= MaxDist &&
            e.strstart <= WindowBytes - MinLookahead) {
            e.matchLength = longestMatch(e, hashHead);
            if (e.matchLength > e.lookahead) e.matchLength = e.lookahead;
            if (e.matchLength == MinMatch && e.strstart - e.matchStart > TooFar) e.matchLength--;
        }
        if (e.prevLength >= MinMatch && e.matchLength <= e.prevLength) {
            bool flush = e.blocks.match(e.strstart - 1 - e.prevMatch, e.prevLength, covered(e));
            e.lookahead -= e.prevLength - 1;
            unsigned n = e.prevLength - 2;
            do {
                e.strstart++;
                insertString(e, e.strstart);
            } while (--n != 0);
            e.prevLength = 0;
            e.matchAvailable = false;
            e.matchLength = MinMatch - 1;
            e.strstart++;
            if (flush) {
                flushBlock(e, false);
                e.blockStart = e.strstart;
            }
        } else if (e.matchAvailable) {
            if (e.blocks.literal(e.window[e.strstart - 1], covered(e))) {
                flushBlock(e, false);
                e.blockStart = e.strstart;
            }
            e.strstart++;
            e.lookahead--;
        } else {
            e.matchAvailable = true;
            e.strstart++;
            e.lookahead--;
        }
    }
}

// Levels 1-3.
void fastMatcher(Encoder& e) {
    while (e.lookahead > e.threshold) {
        unsigned hashHead = insertString(e, e.strstart);
        keyUpToStrstart(e);
        if (hashHead != 0 && e.strstart - hashHead <= MaxDist &&
            e.strstart <= WindowBytes - MinLookahead) {
            e.matchLength = longestMatch(e, hashHead);
            if (e.matchLength > e.lookahead) e.matchLength = e.lookahead;
        }
        bool flush;
        if (e.matchLength >= MinMatch) {
            flush = e.blocks.match(e.strstart - e.matchStart, e.matchLength, covered(e));
            e.lookahead -= e.matchLength;
            if (e.matchLength <= e.cfg.lazy) {
                e.matchLength--;
                do {
                    e.strstart++;
                    insertString(e, e.strstart);
                } while (--e.matchLength != 0);
                e.strstart++;
            } else {
                e.strstart += e.matchLength;
                e.keyed = e.strstart;  // the positions skipped enter no chain
                e.matchLength = 0;
                e.insH = e.window[e.strstart];
                e.insH = ((e.insH << HashShift) ^ e.window[e.strstart + 1]) & HashMask;
            }
        } else {
            flush = e.blocks.literal(e.window[e.strstart], covered(e));
            e.lookahead--;
            e.strstart++;
        }
        if (flush) {
            flushBlock(e, false);
            e.blockStart = e.strstart;
        }
    }
}

void slide(Encoder& e) {
    std::memcpy(e.window, e.window + WSize, WSize);
    e.matchStart -= WSize;
    e.strstart -= WSize;
    e.keyed -= WSize;
    e.blockStart -= static_cast<long>(WSize);
    for (auto& h : e.head) h = static_cast<uint16_t>(h >= WSize ? h - WSize : 0);
    for (auto& p : e.prev) p = static_cast<uint16_t>(p >= WSize ? p - WSize : 0);
    for (KeyChains* k : {&e.key4, &e.key6, &e.keyLong}) {
        for (auto& h : k->head) h = static_cast<uint16_t>(h >= WSize ? h - WSize : 0);
        for (auto& p : k->next) p = static_cast<uint16_t>(p >= WSize ? p - WSize : 0);
    }
}

void runMatcher(Encoder& e) {
    if (!e.primed && e.lookahead > e.threshold) {
        e.insH = e.window[0];
        e.insH = ((e.insH << HashShift) ^ e.window[1]) & HashMask;
        e.primed = true;
    }
    if (e.level <= 3) {
        fastMatcher(e);
    } else {
        lazyMatcher(e);
    }
}

void feed(Encoder& e, const uint8_t* data, size_t length) {
    for (;;) {
        unsigned room = WindowBytes - e.strstart - e.lookahead;
        if (e.strstart >= WSize + MaxDist) {
            slide(e);
            room += WSize;
        }
        if (e.threshold == 0 && length == 0) {
            // The input has ended: the two bytes behind it are hashed with the last positions;
            // zero them so that older window bytes do not enter the hash chains.
            std::memset(e.window + e.strstart + e.lookahead, 0, MinMatch - 1);
        }
        size_t n = length < room ? length : room;
        if (n) std::memcpy(e.window + e.strstart + e.lookahead, data, n);
        e.lookahead += static_cast<unsigned>(n);
        data += n;
        length -= n;
        runMatcher(e);
        if (length == 0) return;
    }
}

void putU16(Output& o, unsigned v) {
    o.put(static_cast<uint8_t>(v));
    o.put(static_cast<uint8_t>(v >> 8));
}
void putU32(Output& o, uint32_t v) {
    putU16(o, v & 0xFFFF);
    putU16(o, v >> 16);
}

// Hands the bytes made since the last call to the sink; false when it fails.
bool deliver(Encoder& e) {
    if (e.out.failed) return false;
    if (!e.sink) return true;
    while (e.sinkSent < e.out.size) {
        if (e.sink(e.out.data[e.sinkSent]) != 0) return false;
        ++e.sinkSent;
    }
    // Everything was sent: the buffer restarts, and `total` keeps the count.
    e.total += e.out.size;
    e.out.size = 0;
    e.sinkSent = 0;
    return true;
}

int failWrite(Encoder& e) {
    e.failed = true;
    setLastError(CodecWriteError);
    return -1;
}

int openEncoder(ByteSink sink, uint8_t* memory, size_t capacity, int container, int level) {
    if (level < 1 || level > 9 || (container != ContainerZip && container != ContainerGzip)) {
        setLastError(CodecBadMethod);
        return CodecBadMethod;
    }
    if (!enc) {
        enc = static_cast<Encoder*>(std::calloc(1, sizeof(Encoder)));
        if (!enc) {
            setLastError(CodecNoMemory);
            return CodecNoMemory;
        }
        new (enc) Encoder();
    }
    Encoder& e = *enc;
    if (e.out.growable) std::free(e.out.data);
    e.out = Output{};
    if (memory) {
        e.out.data = memory;
        e.out.capacity = capacity;
    } else {
        e.out.growable = true;
    }
    e.sink = std::move(sink);
    e.container = container;
    e.level = level;
    e.xfl = level == 1 ? 4 : level == 9 ? 2 : 0;
    e.cfg = kLevels[level];
    e.inputCount = 0;
    e.sinkSent = 0;
    e.total = 0;
    e.failed = false;
    crc32Reset();
    e.bits = BitWriter{};
    e.bits.out = &e.out;
    e.blocks.init(&e.bits, level);
    std::memset(e.window, 0, sizeof e.window);
    std::memset(e.head, 0, sizeof e.head);
    std::memset(e.key4.head, 0, sizeof e.key4.head);
    std::memset(e.key6.head, 0, sizeof e.key6.head);
    std::memset(e.keyLong.head, 0, sizeof e.keyLong.head);
    e.keyed = 0;
    e.strstart = e.lookahead = e.matchStart = 0;
    e.blockStart = 0;
    e.insH = 0;
    e.prevLength = MinMatch - 1;
    e.matchLength = level <= 3 ? 0 : MinMatch - 1;
    e.prevMatch = 0;
    e.matchAvailable = false;
    e.primed = false;
    e.threshold = MinLookahead - 1;
    e.open = true;
    setLastError(0);

    Output& o = e.out;
    if (container == ContainerGzip) {
        static const uint8_t magic[] = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0};
        for (uint8_t b : magic) o.put(b);
        o.put(static_cast<uint8_t>(e.xfl));
        o.put(0x0B);
    } else {
        putU32(o, 0x04034B50u);
        putU16(o, 19);                                // version needed
        putU16(o, static_cast<unsigned>(e.xfl | 8));  // bit 3: a data descriptor follows
        putU16(o, 8);                                 // deflate
        putU32(o, 0);                                 // time, date
        putU32(o, 0);                                 // CRC
        putU32(o, 0);                                 // compressed size
        putU32(o, 0);                                 // uncompressed size
        putU32(o, 0);                                 // name and extra lengths
    }
    e.headerBytes = o.size;
    if (!deliver(e)) {
        failWrite(e);
        e.open = false;
        e.sink = nullptr;
        return CodecWriteError;
    }
    return 0;
}

int32_t writeEncoder(const void* data, int32_t length) {
    if (!enc || !enc->open) {
        setLastError(CodecUninitialized);
        return -1;
    }
    Encoder& e = *enc;
    if (e.failed) return failWrite(e);
    if (length < 0 || (!data && length > 0)) return failWrite(e);
    const auto* bytes = static_cast<const uint8_t*>(data);
    crc32Update(bytes, static_cast<size_t>(length));
    e.inputCount += static_cast<uint32_t>(length);
    feed(e, bytes, static_cast<size_t>(length));
    if (!deliver(e)) return failWrite(e);
    return length;
}

int32_t finishEncoder() {
    if (!enc || !enc->open) {
        setLastError(CodecUninitialized);
        return -1;
    }
    Encoder& e = *enc;
    auto close = [&e]() {
        e.open = false;
        e.sink = nullptr;
    };
    if (e.failed) {
        close();
        return failWrite(e);
    }
    e.threshold = 0;
    feed(e, nullptr, 0);  // slides first when due; the matcher then runs to the end
    if (e.matchAvailable) e.blocks.literal(e.window[e.strstart - 1], covered(e));
    flushBlock(e, true);
    Output& o = e.out;
    uint32_t crc = crc32Value();
    size_t compressed = e.total + o.size - e.headerBytes;
    if (e.container == ContainerGzip) {
        putU32(o, crc);
        putU32(o, e.inputCount);
    } else {
        uint32_t packed = static_cast<uint32_t>(compressed);
        putU32(o, 0x08074B50u);
        putU32(o, crc);
        putU32(o, packed);
        putU32(o, e.inputCount);
        putU32(o, 0x02014B50u);
        putU16(o, 0x0B14);  // version made by
        putU16(o, 19);      // version needed
        putU16(o, static_cast<unsigned>(e.xfl | 8));
        putU16(o, 8);
        putU32(o, 0);  // time, date
        putU32(o, crc);
        putU32(o, packed);
        putU32(o, e.inputCount);
        putU32(o, 0);  // name and extra lengths
        putU32(o, 0);  // comment length, disk number
        putU16(o, 0);  // internal attributes
        putU32(o, 0);  // external attributes
        putU32(o, 0);  // local header offset
        putU32(o, 0x06054B50u);
        putU32(o, 0);  // disk numbers
        putU16(o, 1);
        putU16(o, 1);
        putU32(o, 46);
        putU32(o, packed + 46);
        putU16(o, 0);
    }
    size_t written = e.total + o.size;
    bool ok = deliver(e);
    close();
    if (!ok) return failWrite(e);
    // A stream can pass what the result holds (incompressible input beyond 2 GiB); its total
    // then reads as INT32_MAX, never as a negative number that callers take for a failure.
    return written > INT32_MAX ? INT32_MAX : static_cast<int32_t>(written);
}

}  // namespace
}  // namespace codec

using namespace codec;

int gzipOpen(ByteSink sink, int container, int level) {
    if (!sink) {
        setLastError(CodecBadMethod);
        return CodecBadMethod;
    }
    return openEncoder(std::move(sink), nullptr, 0, container, level);
}

int32_t gzipWrite(const void* data, int32_t length) {
    return writeEncoder(data, length);
}

int32_t gzipFinish() {
    return finishEncoder();
}

int32_t gzipCompress(const void* input, int32_t inputLength, void* output, int32_t outputCapacity) {
    if (inputLength < 0 || outputCapacity < 0 || !output || (!input && inputLength > 0)) return -1;
    if (openEncoder(nullptr, static_cast<uint8_t*>(output), static_cast<size_t>(outputCapacity),
                    ContainerGzip, 9) != 0)
        return -1;
    if (writeEncoder(input, inputLength) != inputLength) {
        finishEncoder();
        setLastError(CodecWriteError);
        return -1;
    }
    return finishEncoder();
}
