// gzipDecompress: the one-call decode of a gzip member in memory.
//
// The memory path decodes straight into the caller's output (which is its own history, so no
// window and no flush), refills a 64-bit bit buffer eight bytes at a time and resolves most
// codes with one lookup in 11-bit (literal/length) and 8-bit (distance) tables. It finishes
// only a member that decodes cleanly, fits the output and passes its trailer checks; anything
// else (a bad member, a ZIP member, a member longer than the output) is decoded again by the
// streaming decoder of gunzip_stream.cpp, so every failure carries exactly that decoder's code
// and the successes agree byte for byte.
#include <cstring>

#include "installer/archive/codec_internal.h"
#include "installer/archive/gzip_codec.h"
#include "installer/archive/huffman_table.h"
#include "installer/archive/member_header.h"

namespace codec {
namespace {

// Table entry (32 bits): bits 0-7 the code length to consume (for a sub-table entry the whole
// code, first-level bits included); bits 8-15 the kind: 0..13 a length or distance base with
// that many extra bits, 15 end of block, 16 literal, 32 invalid, 64 + k a link to a sub-table of
// k bits at index `value` (so one bit tells a link); bits 16-31 the value.
constexpr uint32_t KindEnd = 15, KindLiteral = 16, KindInvalid = 32, KindLink = 64;
constexpr uint32_t entry(uint32_t length, uint32_t kind, uint32_t value) {
    return length | kind << 8 | value << 16;
}
inline uint32_t kindOf(uint32_t e) {
    return (e >> 8) & 0xFF;
}
inline uint32_t lengthOf(uint32_t e) {
    return e & 0xFF;
}
inline uint32_t valueOf(uint32_t e) {
    return e >> 16;
}

constexpr int LitBits = 11, DistBits = 8, CodeLengthBits = 7;
// A sub-table serves one first-level prefix with codes of up to 15 bits; there are at most as
// many prefixes as symbols, so 288 (30) sub-tables of 2^4 (2^7) entries bound the tables
// (HuffmanCode::tableSize).
constexpr int LitTableSize = (1 << LitBits) + 288 * (1 << (15 - LitBits));
constexpr int DistTableSize = (1 << DistBits) + 30 * (1 << (15 - DistBits));

enum class Kind { Literals, Distances, CodeLengths };

uint32_t symbolEntry(Kind kind, int s, uint32_t length) {
    switch (kind) {
        case Kind::CodeLengths:
            return entry(length, KindLiteral, static_cast<uint32_t>(s));
        case Kind::Literals:
            if (s < 256) return entry(length, KindLiteral, static_cast<uint32_t>(s));
            if (s == 256) return entry(length, KindEnd, 0);
            if (s - 257 < 29) return entry(length, LengthExtraBits[s - 257], LengthBase[s - 257]);
            return entry(length, KindInvalid, 0);
        case Kind::Distances:
            if (s < 30) return entry(length, DistanceExtraBits[s], DistanceBase[s]);
            return entry(length, KindInvalid, 0);
    }
    return entry(length, KindInvalid, 0);
}

// The entries of this decoder's tables, for HuffmanCode::fill. A sub-table entry consumes the
// whole code, first-level bits included.
struct EntryFormat {
    Kind kind;
    uint32_t invalid() const { return entry(0, KindInvalid, 0); }
    uint32_t symbol(int s, int length, int) const {
        return symbolEntry(kind, s, static_cast<uint32_t>(length));
    }
    uint32_t link(int width, int subWidth, int start) const {
        return entry(static_cast<uint32_t>(width), KindLink + static_cast<uint32_t>(subWidth),
                     static_cast<uint32_t>(start));
    }
};

// Builds a table; true when the code is acceptable: complete (an empty code only when
// `allowEmpty`). The streaming decoder applies the same rules and gives the failure its code.
bool buildTable(uint32_t* table, const uint8_t* lengths, int count, int width, Kind kind,
                bool allowEmpty) {
    HuffmanCode code(lengths, count, width);
    TableStatus status = code.status();
    if (status != TableStatus::Complete && !(allowEmpty && status == TableStatus::Empty))
        return false;
    code.fill(table, EntryFormat{kind});
    return true;
}

struct Tables {
    uint32_t lit[LitTableSize];
    uint32_t dist[DistTableSize];
    uint32_t codeLengths[1 << CodeLengthBits];
    bool fixedBuilt = false;
    uint32_t fixedLit[LitTableSize];
    uint32_t fixedDist[DistTableSize];
};
Tables tables;

// Bit reader over memory. Past the end it feeds zero bytes and counts them, so a stream that
// uses any of them is recognised as truncated.
struct Reader {
    const uint8_t* in;
    const uint8_t* end;
    uint64_t bits = 0;
    unsigned count = 0;
    unsigned phantom = 0;  // zero bytes fed past the end

    // At least 56 bits available.
    inline void refill() {
        if (end - in >= 8) {
            bits |= loadU64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
        } else {
            while (count <= 56) {
                if (in < end) {
                    bits |= static_cast<uint64_t>(*in++) << count;
                } else {
                    ++phantom;
                }
                count += 8;
            }
        }
    }
    inline uint32_t peek(unsigned n) const {
        return static_cast<uint32_t>(bits & ((uint64_t(1) << n) - 1));
    }
    inline void drop(unsigned n) {
        bits >>= n;
        count -= n;
    }
    // Drops the bits of a partly used byte and gives back the whole bytes still buffered;
    // false when some of them were phantom bytes already used.
    bool alignAndRewind() {
        drop(count & 7);
        unsigned whole = count >> 3;
        if (phantom > whole) return false;
        in -= whole - phantom;
        bits = 0;
        count = 0;
        phantom = 0;
        return true;
    }
    bool overrun() const { return phantom > count >> 3; }
};

inline uint32_t decode(Reader& r, const uint32_t* table, int width) {
    uint32_t e = table[r.peek(static_cast<unsigned>(width))];
    if (e & (KindLink << 8)) {
        unsigned sw = kindOf(e) - KindLink;
        e = table[valueOf(e) + ((r.bits >> width) & ((1u << sw) - 1))];
    }
    return e;
}

bool readDynamic(Reader& r) {
    r.refill();
    unsigned hlit = r.peek(5) + 257;
    r.drop(5);
    unsigned hdist = r.peek(5) + 1;
    r.drop(5);
    unsigned hclen = r.peek(4) + 4;
    r.drop(4);
    if (hlit > 286 || hdist > 30) return false;
    uint8_t cl[19] = {};
    for (unsigned i = 0; i < hclen; ++i) {
        if (r.count < 3) r.refill();
        cl[CodeLengthOrder[i]] = static_cast<uint8_t>(r.peek(3));
        r.drop(3);
    }
    if (!buildTable(tables.codeLengths, cl, 19, CodeLengthBits, Kind::CodeLengths, false))
        return false;
    uint8_t lengths[286 + 30];
    unsigned total = hlit + hdist, previous = 0;
    for (unsigned i = 0; i < total;) {
        if (r.count < 14) r.refill();  // a 7-bit code and 7 extra bits
        uint32_t e = tables.codeLengths[r.peek(CodeLengthBits)];
        if (kindOf(e) != KindLiteral) return false;
        r.drop(lengthOf(e));
        unsigned sym = valueOf(e);
        if (sym < 16) {
            lengths[i++] = static_cast<uint8_t>(sym);
            previous = sym;
            continue;
        }
        unsigned repeat, value = 0;
        if (sym == 16) {
            repeat = 3 + r.peek(2), r.drop(2), value = previous;
        } else if (sym == 17) {
            repeat = 3 + r.peek(3), r.drop(3), previous = 0;
        } else {
            repeat = 11 + r.peek(7), r.drop(7), previous = 0;
        }
        if (i + repeat > total) return false;
        std::memset(lengths + i, static_cast<int>(value), repeat);
        i += repeat;
    }
    if (r.overrun()) return false;
    return buildTable(tables.lit, lengths, static_cast<int>(hlit), LitBits, Kind::Literals,
                      false) &&
           buildTable(tables.dist, lengths + hlit, static_cast<int>(hdist), DistBits,
                      Kind::Distances, true);
}

void buildFixed() {
    uint8_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    // Symbols 286 and 287 have codes but are invalid; the code itself is complete.
    buildTable(tables.fixedLit, lengths, 288, LitBits, Kind::Literals, false);
    uint8_t dist[32];
    std::memset(dist, 5, sizeof dist);  // 30 and 31 are the invalid distance symbols
    buildTable(tables.fixedDist, dist, 32, DistBits, Kind::Distances, false);
    tables.fixedBuilt = true;
}

// Copies a match of `length` bytes from `distance` back; the caller checked both bounds. Bytes
// past the match are never written, so the output behind the member stays as it was.
inline uint8_t* copyMatch(uint8_t* out, size_t distance, unsigned length) {
    const uint8_t* from = out - distance;
    uint8_t* stop = out + length;
    if (distance >= 8 && length >= 8) {
        // Whole words, then one last word ending exactly at `stop`; its source lies wholly
        // before its destination (distance >= 8), so it rewrites only bytes of this match with
        // the values they already have.
        uint8_t* lastWord = stop - 8;
        while (out < lastWord) {
            uint64_t w = loadU64(from);
            std::memcpy(out, &w, 8);
            out += 8;
            from += 8;
        }
        uint64_t w = loadU64(lastWord - distance);
        std::memcpy(lastWord, &w, 8);
        return stop;
    }
    if (distance >= 4 && length >= 4) {
        // Lengths 4..7 (or a word-overlapping distance 4..7 with length <= 8): two 4-byte
        // copies, the second ending at `stop`; with distance >= 4 each source lies before its
        // destination... except when distance < 8 and length > 8, handled byte by byte below.
        if (length <= 8 || distance >= 8) {
            uint32_t a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(out, &a, 4);
            std::memcpy(&b, stop - 4 - distance, 4);
            std::memcpy(stop - 4, &b, 4);
            return stop;
        }
    }
    if (distance == 1) {
        std::memset(out, *from, length);
        return stop;
    }
    while (out < stop) *out++ = *from++;  // overlapping by less than a word: byte by byte
    return stop;
}

// Decodes one Huffman block's data; false on any fault or when the output is too small.
bool huffmanData(Reader& r, const uint32_t* lit, const uint32_t* dist, uint8_t* outStart,
                 uint8_t*& outRef, uint8_t* outEnd) {
    uint8_t* out = outRef;
    // Fast loop: with 274 bytes of output room (two literals and a 258-byte match) and 16
    // bytes of input (two 8-byte refills) no symbol needs a bounds check; refills are
    // branchless. The bit reader lives in locals here: the output stores (bytes, which may
    // alias anything) would otherwise force it through memory at every symbol.
    {
        uint64_t bits = r.bits;
        unsigned count = r.count;
        const uint8_t* in = r.in;
        const uint8_t* inLimit = r.end - 16;
        auto refill = [&]() {
            bits |= loadU64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
        };
        auto lookup = [&bits](const uint32_t* table, int width) {
            uint32_t e = table[bits & ((uint64_t(1) << width) - 1)];
            if (e & (KindLink << 8))
                e = table[valueOf(e) + ((bits >> width) & ((1u << (kindOf(e) - KindLink)) - 1))];
            return e;
        };
        auto drop = [&](unsigned n) {
            bits >>= n;
            count -= n;
        };
        bool ok = true, ended = false;
        while (outEnd - out >= 274 && in <= inLimit) {
            refill();
            uint32_t e = lookup(lit, LitBits);
            if (kindOf(e) == KindLiteral) {
                // A second symbol from the same refill (41 bits are left); if it is not a
                // literal, refill again for the match (the first took at most 7 of 16 bytes).
                drop(lengthOf(e));
                *out++ = static_cast<uint8_t>(valueOf(e));
                e = lookup(lit, LitBits);
                if (kindOf(e) == KindLiteral) {
                    drop(lengthOf(e));
                    *out++ = static_cast<uint8_t>(valueOf(e));
                    continue;
                }
                refill();
            }
            uint32_t kind = kindOf(e);
            if (kind == KindEnd) {
                drop(lengthOf(e));
                ended = true;
                break;
            }
            if (kind == KindInvalid || lengthOf(e) == 0) {
                ok = false;
                break;
            }
            // 56 bits cover a 15-bit length code with 5 extra bits and a 15-bit distance code
            // with 13 extra bits (48).
            drop(lengthOf(e));
            unsigned length = valueOf(e) + static_cast<unsigned>(bits & ((1u << kind) - 1));
            drop(kind);
            uint32_t d = lookup(dist, DistBits);
            uint32_t dkind = kindOf(d);
            if (dkind > 13 || lengthOf(d) == 0) {
                ok = false;
                break;
            }
            drop(lengthOf(d));
            size_t distance = valueOf(d) + static_cast<size_t>(bits & ((1u << dkind) - 1));
            drop(dkind);
            if (distance > static_cast<size_t>(out - outStart)) {
                ok = false;
                break;
            }
            out = copyMatch(out, distance, length);
        }
        r.bits = bits;
        r.count = count;
        r.in = in;
        if (!ok) return false;
        if (ended) {
            outRef = out;
            return true;
        }
    }
    // Careful loop near the ends of the input and the output.
    for (;;) {
        // A literal/length code takes at most 15 bits; refilling only below that lets a run of
        // literals share one refill.
        if (r.count < 15) r.refill();
        uint32_t e = decode(r, lit, LitBits);
        uint32_t kind = kindOf(e);
        if (kind == KindLiteral) {
            if (out == outEnd) return false;
            r.drop(lengthOf(e));
            *out++ = static_cast<uint8_t>(valueOf(e));
            continue;
        }
        if (kind == KindEnd) {
            r.drop(lengthOf(e));
            break;
        }
        if (kind == KindInvalid || lengthOf(e) == 0) return false;
        if (r.count < 48) r.refill();  // adds bits above the ones already looked at
        r.drop(lengthOf(e));
        unsigned length = valueOf(e) + r.peek(kind);
        r.drop(kind);
        uint32_t d = decode(r, dist, DistBits);
        uint32_t dkind = kindOf(d);
        if (dkind > 13 || lengthOf(d) == 0) return false;
        r.drop(lengthOf(d));
        size_t distance = valueOf(d) + r.peek(dkind);
        r.drop(dkind);
        if (distance > static_cast<size_t>(out - outStart)) return false;
        if (length > static_cast<size_t>(outEnd - out)) return false;
        out = copyMatch(out, distance, length);
    }
    if (r.overrun()) return false;
    outRef = out;
    return true;
}

// The input as readMemberHeader reads it.
struct HeaderSource {
    const uint8_t* at;
    const uint8_t* end;
    int byte() { return at < end ? *at++ : -1; }
    bool skip(uint32_t n) {
        if (static_cast<size_t>(end - at) < n) return false;
        at += n;
        return true;
    }
};

// The memory path over a gzip member; true when it decoded and checked everything.
bool decodeGzip(const uint8_t* in, size_t inLength, uint8_t* out, size_t outLength,
                size_t& produced) {
    // A 10-byte header and an 8-byte trailer: nothing shorter is a gzip member.
    if (inLength < 18) return false;
    HeaderSource header{in, in + inLength};
    MemberHeader fields;
    if (readMemberHeader(header, ContainerGzip, fields) != 0 || memberMethodCode(fields) != 0)
        return false;
    Reader r{header.at, header.end};
    uint8_t* o = out;
    uint8_t* oEnd = out + outLength;
    for (bool last = false; !last;) {
        r.refill();
        last = r.peek(1);
        unsigned type = (r.bits >> 1) & 3;
        r.drop(3);
        if (r.overrun()) return false;
        if (type == 0) {
            if (!r.alignAndRewind() || r.end - r.in < 4) return false;
            size_t len = loadU16(r.in), nlen = loadU16(r.in + 2);
            r.in += 4;
            if (nlen != (len ^ 0xFFFF) || static_cast<size_t>(r.end - r.in) < len ||
                static_cast<size_t>(oEnd - o) < len)
                return false;
            std::memcpy(o, r.in, len);
            o += len;
            r.in += len;
        } else if (type == 1) {
            if (!tables.fixedBuilt) buildFixed();
            if (!huffmanData(r, tables.fixedLit, tables.fixedDist, out, o, oEnd)) return false;
        } else if (type == 2) {
            if (!readDynamic(r) || !huffmanData(r, tables.lit, tables.dist, out, o, oEnd))
                return false;
        } else {
            return false;
        }
    }
    if (!r.alignAndRewind() || r.end - r.in < 8) return false;
    produced = static_cast<size_t>(o - out);
    uint32_t state = crc32Step(0xFFFFFFFFu, out, produced);
    if (~state != loadU32(r.in) || static_cast<uint32_t>(produced) != loadU32(r.in + 4))
        return false;
    crc32SetState(state);
    return true;
}

}  // namespace
}  // namespace codec

int gzipDecompress(const void* input, int32_t inputLength, void* output, int32_t outputLength) {
    codec::setDecodedSize(0);
    codec::setMemberSize(0);
    size_t produced = 0;
    if (input && output && inputLength > 0 && outputLength >= 0 &&
        codec::decodeGzip(static_cast<const uint8_t*>(input), static_cast<size_t>(inputLength),
                          static_cast<uint8_t*>(output), static_cast<size_t>(outputLength),
                          produced)) {
        codec::setLastError(0);
        codec::setDecodedSize(static_cast<int32_t>(produced));
        codec::setMemberSize(static_cast<int32_t>(produced));
        return 0;
    }
    return codec::gzipDecompressStreaming(input, inputLength, output, outputLength);
}
