// The deflater's block writer: it records literals and matches, decides where a block ends,
// builds the block's Huffman trees and sends the block stored, with the fixed codes or with
// dynamic codes, whichever is smallest.
//
// The trees decide the output bytes, so their construction follows one exact procedure: a
// binary heap ordered by (frequency, depth), merging the two smallest nodes, lengths read back
// from the merge order, a fixed repair for lengths beyond the maximum, canonical codes.
#include <cstdlib>
#include <cstring>

#include "installer/archive/codec_internal.h"
#include "installer/archive/deflate_internal.h"

namespace codec::deflate {

bool Output::grow() {
    if (!growable) {
        failed = true;
        return false;
    }
    size_t bigger = capacity ? capacity * 2 : 4096;
    auto* p = static_cast<uint8_t*>(std::realloc(data, bigger));
    if (!p) {
        failed = true;
        return false;
    }
    data = p;
    capacity = bigger;
    return true;
}

namespace {

constexpr uint8_t kExtraCodeLengthBits[CodeLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr int Rep3To6 = 16, RepZero3To10 = 17, RepZero11To138 = 18;

// Length (0..255 = match length - 3) and distance (0..32767 = distance - 1) to their codes.
struct CodeTables {
    uint8_t lengthCode[256];
    uint8_t distCode[512];
    int baseLength[LengthCodes];
    int baseDist[DistCodes];
    uint16_t staticLitCode[LitLenCodes + 2];
    uint8_t staticLitLength[LitLenCodes + 2];
    uint16_t staticDistCode[DistCodes];
    uint8_t staticDistLength[DistCodes];
};

uint16_t reverse(unsigned code, int length) {
    unsigned r = 0;
    for (int i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return static_cast<uint16_t>(r);
}

// Canonical codes from lengths; count[] of lengths 0..MaxBits.
void canonicalCodes(const uint8_t* lengths, int maxCode, const uint16_t* count, uint16_t* codes) {
    uint16_t next[MaxBits + 1];
    unsigned code = 0;
    for (int bits = 1; bits <= MaxBits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = static_cast<uint16_t>(code);
    }
    for (int n = 0; n <= maxCode; ++n)
        if (lengths[n]) codes[n] = reverse(next[lengths[n]]++, lengths[n]);
}

CodeTables makeTables() {
    CodeTables t{};
    int length = 0, code;
    for (code = 0; code < LengthCodes - 1; ++code) {
        t.baseLength[code] = length;
        for (int n = 0; n < (1 << LengthExtraBits[code]); ++n)
            t.lengthCode[length++] = static_cast<uint8_t>(code);
    }
    // Length 258 (index 255) has two codes: 284 with 5 extra bits, or 285; 285 is shorter.
    t.lengthCode[length - 1] = static_cast<uint8_t>(code);
    t.baseLength[LengthCodes - 1] = 255;
    int dist = 0;
    for (code = 0; code < 16; ++code) {
        t.baseDist[code] = dist;
        for (int n = 0; n < (1 << DistanceExtraBits[code]); ++n)
            t.distCode[dist++] = static_cast<uint8_t>(code);
    }
    dist >>= 7;  // from here distances are looked up by (distance >> 7)
    for (; code < DistCodes; ++code) {
        t.baseDist[code] = dist << 7;
        for (int n = 0; n < (1 << (DistanceExtraBits[code] - 7)); ++n)
            t.distCode[256 + dist++] = static_cast<uint8_t>(code);
    }
    uint16_t count[MaxBits + 1] = {};
    for (int n = 0; n < LitLenCodes + 2; ++n) {
        t.staticLitLength[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
        count[t.staticLitLength[n]]++;
    }
    canonicalCodes(t.staticLitLength, LitLenCodes + 1, count, t.staticLitCode);
    for (int n = 0; n < DistCodes; ++n) {
        t.staticDistLength[n] = 5;
        t.staticDistCode[n] = reverse(static_cast<unsigned>(n), 5);
    }
    return t;
}

const CodeTables& tables() {
    static const CodeTables t = makeTables();  // built once per process, on first use
    return t;
}

unsigned distCode(unsigned dist) {  // dist = distance - 1
    return dist < 256 ? tables().distCode[dist] : tables().distCode[256 + (dist >> 7)];
}

// One tree: frequencies of its symbols and of the internal nodes built above them.
struct Tree {
    uint16_t freq[HeapSize];
    uint16_t dad[HeapSize];
    uint8_t len[HeapSize];
    uint16_t code[HeapSize];
    uint16_t blCount[MaxBits + 1];
    const uint8_t* staticLength;  // null for the code-length tree
    const uint8_t* extra;
    int extraBase;
    int elems;
    int maxLength;
    int maxCode;
};

// Tree-building state of the block being sent (one encoder at a time).
struct TreeState {
    Tree litLen, dist, codeLengths;
    int heap[HeapSize];
    int heapLen, heapMax;
    uint8_t depth[HeapSize];
    unsigned long optLen, staticLen;
};
TreeState ts;

// Node a precedes node b: smaller frequency, or equal frequency and depth not greater.
bool precedes(const Tree& t, int a, int b) {
    return t.freq[a] < t.freq[b] || (t.freq[a] == t.freq[b] && ts.depth[a] <= ts.depth[b]);
}

void siftDown(const Tree& t, int k) {
    int v = ts.heap[k];
    int j = k << 1;
    while (j <= ts.heapLen) {
        if (j < ts.heapLen && precedes(t, ts.heap[j + 1], ts.heap[j])) j++;
        if (precedes(t, v, ts.heap[j])) break;
        ts.heap[k] = ts.heap[j];
        k = j;
        j <<= 1;
    }
    ts.heap[k] = v;
}

// Lengths from the merge order, with the repair for lengths beyond t.maxLength.
void generateLengths(Tree& t) {
    for (auto& c : t.blCount) c = 0;
    int overflow = 0;
    t.len[ts.heap[ts.heapMax]] = 0;  // the root
    int h;
    for (h = ts.heapMax + 1; h < HeapSize; ++h) {
        int n = ts.heap[h];
        int bits = t.len[t.dad[n]] + 1;
        // Every node placed below the maximum depth counts, internal ones too: the repair
        // below removes one code slot per pair of counted nodes, which restores the Kraft sum
        // exactly however deep the overflow runs.
        if (bits > t.maxLength) bits = t.maxLength, overflow++;
        t.len[n] = static_cast<uint8_t>(bits);
        if (n > t.maxCode) continue;  // internal node
        t.blCount[bits]++;
        int xbits = n >= t.extraBase ? t.extra[n - t.extraBase] : 0;
        unsigned f = t.freq[n];
        ts.optLen += static_cast<unsigned long>(f) * static_cast<unsigned>(bits + xbits);
        if (t.staticLength)
            ts.staticLen += static_cast<unsigned long>(f) * (t.staticLength[n] + xbits);
    }
    if (overflow == 0) return;
    do {
        int bits = t.maxLength - 1;
        while (t.blCount[bits] == 0) bits--;
        t.blCount[bits]--;
        t.blCount[bits + 1] += 2;
        t.blCount[t.maxLength]--;
        overflow -= 2;
    } while (overflow > 0);
    h = HeapSize;
    for (int bits = t.maxLength; bits != 0; bits--) {
        int n = t.blCount[bits];
        while (n != 0) {
            int m = ts.heap[--h];
            if (m > t.maxCode) continue;
            if (t.len[m] != bits) {
                ts.optLen += static_cast<unsigned long>((static_cast<long>(bits) - t.len[m]) *
                                                        static_cast<long>(t.freq[m]));
                t.len[m] = static_cast<uint8_t>(bits);
            }
            n--;
        }
    }
}

void buildTree(Tree& t) {
    int maxCode = -1;
    int node = t.elems;
    ts.heapLen = 0;
    ts.heapMax = HeapSize;
    for (int n = 0; n < t.elems; ++n) {
        if (t.freq[n] != 0) {
            ts.heap[++ts.heapLen] = maxCode = n;
            ts.depth[n] = 0;
        } else {
            t.len[n] = 0;
        }
    }
    // A tree needs two codes: add symbols of frequency 1 (never sent, so their cost is taken
    // out of the estimates again).
    while (ts.heapLen < 2) {
        int added = ts.heap[++ts.heapLen] = maxCode < 2 ? ++maxCode : 0;
        t.freq[added] = 1;
        ts.depth[added] = 0;
        ts.optLen--;
        if (t.staticLength) ts.staticLen -= t.staticLength[added];
    }
    t.maxCode = maxCode;
    for (int n = ts.heapLen / 2; n >= 1; n--) siftDown(t, n);
    do {
        int n = ts.heap[1];
        ts.heap[1] = ts.heap[ts.heapLen--];
        siftDown(t, 1);
        int m = ts.heap[1];
        ts.heap[--ts.heapMax] = n;
        ts.heap[--ts.heapMax] = m;
        t.freq[node] = static_cast<uint16_t>(t.freq[n] + t.freq[m]);
        ts.depth[node] =
            static_cast<uint8_t>((ts.depth[n] >= ts.depth[m] ? ts.depth[n] : ts.depth[m]) + 1);
        t.dad[n] = t.dad[m] = static_cast<uint16_t>(node);
        ts.heap[1] = node++;
        siftDown(t, 1);
    } while (ts.heapLen >= 2);
    ts.heap[--ts.heapMax] = ts.heap[1];
    generateLengths(t);
    canonicalCodes(t.len, maxCode, t.blCount, t.code);
}

// Length of symbol n, with a guard past maxCode that never equals a real length.
int lengthAt(const Tree& t, int n, int maxCode) {
    return n > maxCode ? 0xFFFF : t.len[n];
}

// Walks the run-length coding of t's code lengths, calling emit(symbol, extraValue, extraBits)
// per code-length symbol (extraBits 0 for a plain length).
template <typename Emit>
void walkLengths(const Tree& t, int maxCode, Emit emit) {
    int prevLen = -1, curLen, nextLen = lengthAt(t, 0, maxCode);
    int count = 0, maxCount = 7, minCount = 4;
    if (nextLen == 0) maxCount = 138, minCount = 3;
    for (int n = 0; n <= maxCode; ++n) {
        curLen = nextLen;
        nextLen = lengthAt(t, n + 1, maxCode);
        if (++count < maxCount && curLen == nextLen) continue;
        if (count < minCount) {
            while (count--) emit(curLen, 0, 0);
        } else if (curLen != 0) {
            if (curLen != prevLen) {
                emit(curLen, 0, 0);
                count--;
            }
            emit(Rep3To6, count - 3, 2);
        } else if (count <= 10) {
            emit(RepZero3To10, count - 3, 3);
        } else {
            emit(RepZero11To138, count - 11, 7);
        }
        count = 0;
        prevLen = curLen;
        if (nextLen == 0) {
            maxCount = 138, minCount = 3;
        } else if (curLen == nextLen) {
            maxCount = 6, minCount = 3;
        } else {
            maxCount = 7, minCount = 4;
        }
    }
}

void initTree(Tree& t, const uint8_t* staticLength, const uint8_t* extra, int extraBase, int elems,
              int maxLength) {
    t.staticLength = staticLength;
    t.extra = extra;
    t.extraBase = extraBase;
    t.elems = elems;
    t.maxLength = maxLength;
    t.maxCode = 0;
}

void clearCounts() {
    std::memset(ts.litLen.freq, 0, sizeof ts.litLen.freq);
    std::memset(ts.dist.freq, 0, sizeof ts.dist.freq);
    std::memset(ts.codeLengths.freq, 0, sizeof ts.codeLengths.freq);
    ts.litLen.freq[EndOfBlock] = 1;  // every block ends with one end-of-block code
    ts.optLen = ts.staticLen = 0;
}

// Builds the code-length tree over both trees' lengths; the index in CodeLengthOrder of the
// last length to send (at least 3, so 4 entries).
int buildCodeLengthTree() {
    walkLengths(ts.litLen, ts.litLen.maxCode,
                [](int sym, int, int) { ts.codeLengths.freq[sym]++; });
    walkLengths(ts.dist, ts.dist.maxCode, [](int sym, int, int) { ts.codeLengths.freq[sym]++; });
    buildTree(ts.codeLengths);
    int maxIndex;
    for (maxIndex = CodeLengthCodes - 1; maxIndex >= 3; maxIndex--)
        if (ts.codeLengths.len[CodeLengthOrder[maxIndex]] != 0) break;
    ts.optLen += 3 * (static_cast<unsigned long>(maxIndex) + 1) + 5 + 5 + 4;
    return maxIndex;
}

}  // namespace

void buildCodeLengths(const uint16_t* frequencies, int count, int maxLength, uint8_t* lengths) {
    Tree& t = ts.codeLengths;
    Tree saved = t;
    initTree(t, nullptr, kExtraCodeLengthBits, 0, count, maxLength);
    std::memset(t.freq, 0, sizeof t.freq);
    std::memcpy(t.freq, frequencies, sizeof(uint16_t) * count);
    buildTree(t);
    for (int n = 0; n < count; ++n) lengths[n] = n <= t.maxCode ? t.len[n] : 0;
    t = saved;
}

void BlockWriter::init(BitWriter* writer, int level) {
    out_ = writer;
    level_ = level;
    const CodeTables& ct = tables();
    initTree(ts.litLen, ct.staticLitLength, LengthExtraBits, LiteralCount + 1, LitLenCodes,
             MaxBits);
    initTree(ts.dist, ct.staticDistLength, DistanceExtraBits, 0, DistCodes, MaxBits);
    initTree(ts.codeLengths, nullptr, kExtraCodeLengthBits, 0, CodeLengthCodes, MaxCodeLengthBits);
    initBlock();
}

void BlockWriter::initBlock() {
    clearCounts();
    lastSymbol_ = lastDistance_ = lastFlags_ = 0;
    flags_ = 0;
    flagBit_ = 1;
}

bool BlockWriter::literal(uint8_t byte, long coveredBytes) {
    return tally(0, byte, coveredBytes);
}
bool BlockWriter::literal(uint8_t byte) {
    return tally(0, byte, 0);
}

bool BlockWriter::match(unsigned distance, unsigned length, long coveredBytes) {
    return tally(distance, length - 3, coveredBytes);
}

bool BlockWriter::tally(unsigned distance, unsigned lc, long coveredBytes) {
    symbols_[lastSymbol_++] = static_cast<uint8_t>(lc);
    if (distance == 0) {
        ts.litLen.freq[lc]++;
    } else {
        distance--;
        ts.litLen.freq[tables().lengthCode[lc] + LiteralCount + 1]++;
        ts.dist.freq[distCode(distance)]++;
        distances_[lastDistance_++] = static_cast<uint16_t>(distance);
        flags_ |= flagBit_;
    }
    flagBit_ = static_cast<uint8_t>(flagBit_ << 1);
    if ((lastSymbol_ & 7) == 0) {
        flagBytes_[lastFlags_++] = flags_;
        flags_ = 0;
        flagBit_ = 1;
    }
    // Every 4,096 symbols at levels 3-9: end the block early when matches are few and the
    // block already compresses to less than half of its input.
    if (level_ > 2 && (lastSymbol_ & 0xFFF) == 0) {
        unsigned long outLength = static_cast<unsigned long>(lastSymbol_) * 8;
        unsigned long inLength = static_cast<unsigned long>(coveredBytes);
        for (int code = 0; code < DistCodes; ++code)
            outLength +=
                static_cast<unsigned long>(ts.dist.freq[code]) * (5 + DistanceExtraBits[code]);
        outLength >>= 3;
        if (lastDistance_ < lastSymbol_ / 2 && outLength < inLength / 2) return true;
    }
    return lastSymbol_ == SymbolBufferSize - 1 || lastDistance_ == DistanceBufferSize;
}

void BlockWriter::flush(const uint8_t* stored, long storedLength, bool last) {
    flagBytes_[lastFlags_] = flags_;  // the flags of a last, partial group
    buildTree(ts.litLen);
    buildTree(ts.dist);
    int maxIndex = buildCodeLengthTree();
    unsigned long optBytes = (ts.optLen + 3 + 7) >> 3;
    unsigned long staticBytes = (ts.staticLen + 3 + 7) >> 3;
    if (staticBytes <= optBytes) optBytes = staticBytes;
    const CodeTables& ct = tables();
    BitWriter& w = *out_;
    // A stored block's LEN has 16 bits; a longer block is never stored.
    if (static_cast<unsigned long>(storedLength) + 4 <= optBytes && stored &&
        storedLength <= 0xFFFF) {
        w.send(last ? 1u : 0u, 3);
        w.windup();
        unsigned len = static_cast<unsigned>(storedLength);
        w.send(len & 0xFFFF, 16);
        w.send(~len & 0xFFFF, 16);
        for (long i = 0; i < storedLength; ++i) w.out->put(stored[i]);
    } else {
        const uint16_t* litCode;
        const uint8_t* litLen;
        const uint16_t* dCode;
        const uint8_t* dLen;
        if (staticBytes == optBytes) {
            w.send((1u << 1) + (last ? 1u : 0u), 3);
            litCode = ct.staticLitCode, litLen = ct.staticLitLength;
            dCode = ct.staticDistCode, dLen = ct.staticDistLength;
        } else {
            w.send((2u << 1) + (last ? 1u : 0u), 3);
            int lcodes = ts.litLen.maxCode + 1, dcodes = ts.dist.maxCode + 1,
                blcodes = maxIndex + 1;
            w.send(static_cast<uint32_t>(lcodes - 257), 5);
            w.send(static_cast<uint32_t>(dcodes - 1), 5);
            w.send(static_cast<uint32_t>(blcodes - 4), 4);
            for (int rank = 0; rank < blcodes; ++rank)
                w.send(ts.codeLengths.len[CodeLengthOrder[rank]], 3);
            auto send = [&w](int sym, int extra, int extraBits) {
                w.send(ts.codeLengths.code[sym], ts.codeLengths.len[sym]);
                if (extraBits) w.send(static_cast<uint32_t>(extra), extraBits);
            };
            walkLengths(ts.litLen, lcodes - 1, send);
            walkLengths(ts.dist, dcodes - 1, send);
            litCode = ts.litLen.code, litLen = ts.litLen.len;
            dCode = ts.dist.code, dLen = ts.dist.len;
        }
        unsigned dx = 0, fx = 0;
        uint8_t flag = 0;
        for (unsigned lx = 0; lx < lastSymbol_; ++lx) {
            if ((lx & 7) == 0) flag = flagBytes_[fx++];
            unsigned lc = symbols_[lx];
            if ((flag & 1) == 0) {
                w.send(litCode[lc], litLen[lc]);
            } else {
                unsigned code = ct.lengthCode[lc];
                w.send(litCode[code + LiteralCount + 1], litLen[code + LiteralCount + 1]);
                if (int extra = LengthExtraBits[code])
                    w.send(lc - static_cast<unsigned>(ct.baseLength[code]), extra);
                unsigned dist = distances_[dx++];
                code = distCode(dist);
                w.send(dCode[code], dLen[code]);
                if (int extra = DistanceExtraBits[code])
                    w.send(dist - static_cast<unsigned>(ct.baseDist[code]), extra);
            }
            flag >>= 1;
        }
        w.send(litCode[EndOfBlock], litLen[EndOfBlock]);
    }
    initBlock();
    if (last) w.windup();
}

}  // namespace codec::deflate
