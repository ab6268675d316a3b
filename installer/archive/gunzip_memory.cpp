// gzipDecompress: the one-call decode of a gzip member in memory.
//
// The memory path decodes straight into the caller's output (which is its own history, so no
// window and no flush), refills a 64-bit bit buffer eight bytes at a time and resolves most
// codes with one lookup in 10-bit (literal/length) and 9-bit (distance) tables. It finishes
// only a member that decodes cleanly, fits the output and passes its trailer checks; anything
// else (a bad member, a ZIP member, a member longer than the output) is decoded again by the
// streaming decoder of gunzip_stream.cpp, so every failure carries exactly that decoder's code
// and the successes agree byte for byte.
//
// Far from the end, match copies run in whole words up to 29 bytes past the match, so the
// output ahead of the decoding may hold bytes that are rewritten later. No write ever lands
// outside the output the caller gave, and the decoded bytes are final once written, so the
// data a call delivers is always exact; see decodeGzip for the room past the member.
#include <algorithm>
#include <cstring>

#include "installer/archive/codec_internal.h"
#include "installer/archive/gzip_codec.h"
#include "installer/archive/huffman_table.h"
#include "installer/archive/member_header.h"

namespace codec {
namespace {

// Table entry (64 bits):
//   bits 0-7    bits the whole symbol takes: its code and its extra bits (a sub-table entry's
//               code counts the first-level bits too); for a link the first-level width
//   bits 8-15   width of the table the next code is looked up in: the literal/length table
//               after a literal or a distance, the distance table after a length; for a link
//               the sub-table's width. Bits 0-15 thus say where the next lookup's index lies in
//               the bits as they are before this symbol, in the form a bit-field extraction
//               (BEXTR) takes, which makes that index one instruction after the entry arrives.
//   bit 16      literal (also: a code-length symbol)
//   bit 17      link to a sub-table
//   bit 18      end of block
//   bit 19      invalid: no code reaches it, or an unused symbol
//   bits 32-39  the code's own length, where the extra bits start
//   bits 40-47  the number of extra bits: bits 32-47 locate them in the same form
//   bits 48-63  the value: literal byte, length or distance base, code-length symbol, or the
//               index of the sub-table
// Taking code and extra bits together lets one shift drop a whole length or distance, with
// the extra bits read from the bits saved before it.
using Entry = uint64_t;
constexpr Entry FlagLiteral = 1u << 16, FlagLink = 1u << 17, FlagEnd = 1u << 18,
                FlagInvalid = 1u << 19;
constexpr Entry FlagsSpecial = FlagLink | FlagEnd | FlagInvalid;
constexpr Entry entry(uint64_t total, uint64_t next, Entry flags, uint64_t codeLength,
                      uint64_t extraBits, uint64_t value) {
    return total | next << 8 | flags | codeLength << 32 | extraBits << 40 | value << 48;
}
inline uint32_t totalOf(Entry e) {
    return e & 0xFF;
}
inline uint32_t nextWidthOf(Entry e) {
    return (e >> 8) & 0xFF;
}
inline uint32_t valueOf(Entry e) {
    return static_cast<uint32_t>(e >> 48);
}
// The extra bits of a length or distance entry, from the bits as they were before the symbol.
inline uint32_t extraOf(Entry e, uint64_t before) {
    return static_cast<uint32_t>((before >> ((e >> 32) & 0xFF)) &
                                 ((uint64_t(1) << ((e >> 40) & 0xFF)) - 1));
}

// The literal/length table's first level is 10 bits wide, or 11 for a code that gives codes
// longer than 10 bits to more than a rare symbol (see readDynamic).
constexpr int LitBits = 10, WideLitBits = 11, DistBits = 9, CodeLengthBits = 7;
// A sub-table serves one first-level prefix with codes of up to 15 bits; there are at most as
// many prefixes as symbols, so 288 (30) sub-tables of 2^5 (2^6) entries bound the tables
// (HuffmanCode::tableSize).
constexpr int LitTableSize = (1 << LitBits) + 288 * (1 << (15 - LitBits));
static_assert((1 << WideLitBits) + 288 * (1 << (15 - WideLitBits)) <= LitTableSize);
constexpr int DistTableSize = (1 << DistBits) + 30 * (1 << (15 - DistBits));
// The fast loop looks the distance table up with the index of any literal/length entry.
static_assert(DistTableSize >= 1 << WideLitBits);

enum class Kind { Literals, Distances, CodeLengths };

// The entry of each symbol with a code length of 0, made once for each width of the
// literal/length table: a code of `length` bits adds `length` to both the bits taken and the
// code length.
template <Kind kind, int litBits>
constexpr auto baseEntries = [] {
    struct {
        Entry e[288];
    } t{};
    for (int s = 0; s < 288; ++s) {
        const uint64_t v = static_cast<uint64_t>(s);
        if constexpr (kind == Kind::CodeLengths) {
            t.e[s] = entry(0, CodeLengthBits, FlagLiteral, 0, 0, v);
        } else if constexpr (kind == Kind::Literals) {
            t.e[s] = s < 256    ? entry(0, litBits, FlagLiteral, 0, 0, v)
                     : s == 256 ? entry(0, litBits, FlagEnd, 0, 0, 0)
                     : s < 286  ? entry(LengthExtraBits[s - 257], DistBits, 0, 0,
                                        LengthExtraBits[s - 257], LengthBase[s - 257])
                                : entry(0, litBits, FlagInvalid, 0, 0, 0);
        } else {
            t.e[s] = s < 30 ? entry(DistanceExtraBits[s], litBits, 0, 0, DistanceExtraBits[s],
                                    DistanceBase[s])
                            : entry(0, litBits, FlagInvalid, 0, 0, 0);
        }
    }
    return t;
}();

// The entries of this decoder's tables of one kind, for HuffmanCode::fill.
template <Kind kind, int litBits>
struct EntryFormat {
    Entry invalid() const { return entry(0, 0, FlagInvalid, 0, 0, 0); }
    Entry symbol(int s, int length, int) const {
        const uint64_t l = static_cast<uint64_t>(length);
        return baseEntries<kind, litBits>.e[s] + (l | l << 32);
    }
    Entry link(int width, int subWidth, int start) const {
        return entry(static_cast<uint64_t>(width), static_cast<uint64_t>(subWidth), FlagLink, 0, 0,
                     static_cast<uint64_t>(start));
    }
};

// Builds a table; true when the code is acceptable: complete (an empty code only when
// `allowEmpty`). The streaming decoder applies the same rules and gives the failure its code.
template <Kind kind, int litBits = LitBits>
bool buildTable(Entry* table, const uint8_t* lengths, int count, int width, bool allowEmpty) {
    HuffmanCode code(lengths, count, width);
    TableStatus status = code.status();
    if (status != TableStatus::Complete && !(allowEmpty && status == TableStatus::Empty))
        return false;
    code.fill(table, EntryFormat<kind, litBits>{});
    return true;
}

// The two tables of a block in one array, the distance table after the literal/length one: the
// fast loop reaches both from one register.
struct CodeTables {
    Entry entries[LitTableSize + DistTableSize];
    Entry* lit() { return entries; }
    Entry* dist() { return entries + LitTableSize; }
    const Entry* lit() const { return entries; }
    const Entry* dist() const { return entries + LitTableSize; }
};
struct Tables {
    CodeTables dynamic;
    Entry codeLengths[1 << CodeLengthBits];
    bool fixedBuilt = false;
    CodeTables fixed;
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

inline Entry decode(Reader& r, const Entry* table, int width) {
    Entry e = table[r.peek(static_cast<unsigned>(width))];
    if (e & FlagLink) e = table[valueOf(e) + ((r.bits >> width) & ((1u << nextWidthOf(e)) - 1))];
    return e;
}

// The reader is a local copy while the code lengths are read: the byte stores into the
// lengths (which may alias anything) would otherwise send it through memory at every symbol.
bool readDynamic(Reader& reader, int& litBits) {
    Reader r = reader;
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
    if (!buildTable<Kind::CodeLengths>(tables.codeLengths, cl, 19, CodeLengthBits, false))
        return false;
    uint8_t lengths[286 + 30];
    unsigned total = hlit + hdist, previous = 0;
    for (unsigned i = 0; i < total;) {
        if (r.count < 14) r.refill();  // a 7-bit code and 7 extra bits
        Entry e = tables.codeLengths[r.peek(CodeLengthBits)];
        if (!(e & FlagLiteral)) return false;
        r.drop(totalOf(e));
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
    reader = r;
    // The wider first level pays where more than 1/128 of the literals and lengths (by their
    // codes' share of the code space, which is what the data makes of them) have longer codes
    // than the narrow one resolves; below that (most text and source code) it measured
    // slower.
    static constexpr auto longShare = [] {
        struct {
            uint16_t w[16];
        } t{};
        for (int length = LitBits + 1; length < 16; ++length)
            t.w[length] = uint16_t(1 << (15 - length));
        return t;
    }();
    unsigned share = 0;
    for (unsigned i = 0; i < hlit; ++i) share += longShare.w[lengths[i]];
    const bool wide = share > (1u << 15) / 128;
    litBits = wide ? WideLitBits : LitBits;
    const int nl = static_cast<int>(hlit), nd = static_cast<int>(hdist);
    if (wide)
        return buildTable<Kind::Literals, WideLitBits>(tables.dynamic.lit(), lengths, nl,
                                                       WideLitBits, false) &&
               buildTable<Kind::Distances, WideLitBits>(tables.dynamic.dist(), lengths + hlit, nd,
                                                        DistBits, true);
    return buildTable<Kind::Literals>(tables.dynamic.lit(), lengths, nl, LitBits, false) &&
           buildTable<Kind::Distances>(tables.dynamic.dist(), lengths + hlit, nd, DistBits, true);
}

void buildFixed() {
    uint8_t lengths[288];
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    // Symbols 286 and 287 have codes but are invalid; the code itself is complete.
    buildTable<Kind::Literals>(tables.fixed.lit(), lengths, 288, LitBits, false);
    uint8_t dist[32];
    std::memset(dist, 5, sizeof dist);  // 30 and 31 are the invalid distance symbols
    buildTable<Kind::Distances>(tables.fixed.dist(), dist, 32, DistBits, false);
    tables.fixedBuilt = true;
}

// Copies a match of `length` bytes from `distance` back (the caller checked the distance)
// and returns its end. It may write up to 29 bytes past the end of the match (a 3-byte match
// is copied as 32 bytes): the caller leaves that room.
inline void copy8(uint8_t* to, const uint8_t* from) {
    uint64_t w = loadU64(from);
    std::memcpy(to, &w, 8);
}

inline void copy16(uint8_t* to, const uint8_t* from) {
    uint8_t w[16];
    std::memcpy(w, from, 16);
    std::memcpy(to, w, 16);
}

inline uint8_t* copyMatch(uint8_t* out, size_t distance, unsigned length) {
    uint8_t* const stop = out + length;
    const uint8_t* from = out - distance;
    // 32 bytes whatever the length (most matches are that short), each piece read from at least
    // its own size back and so from bytes already final; then more as needed. From 16 back in
    // 16-byte pieces: two of them in place of the four words that serve 8 to 15 back cut the
    // text and source data's time by 3-4% on Zen 5 and added 2% to the binary data's, where
    // more matches lie 8 to 15 back and the branch between the two goes either way more often.
    if (distance >= 16) {
        copy16(out, from);
        copy16(out + 16, from + 16);
        if (length <= 32) return stop;
        out += 32, from += 32;
        do {
            copy16(out, from);
            out += 16, from += 16;
        } while (out < stop);
        return stop;
    }
    if (distance >= 8) {
        copy8(out, from);
        copy8(out + 8, from + 8);
        copy8(out + 16, from + 16);
        copy8(out + 24, from + 24);
        if (length <= 32) return stop;
        out += 32, from += 32;
        do {
            copy8(out, from);
            copy8(out + 8, from + 8);
            out += 16, from += 16;
        } while (out < stop);
        return stop;
    }
    if (distance == 1) {
        const uint64_t w = 0x0101010101010101u * *from;
        do {
            std::memcpy(out, &w, 8);
            out += 8;
        } while (out < stop);
        return stop;
    }
    // The output repeats with period `distance` (2..7): one word holds the period repeated
    // from its start (the distance's bytes, spread by a multiplication), and stored at the
    // match and again a multiple of the period later it makes the match's first 13 to 16
    // bytes. From the last multiple of the period among them (10 to 16) the output equals
    // itself that far back, at least 8, so words copied from there finish it.
    static constexpr struct {
        uint64_t keep, spread;
        uint8_t again, period;
    } repeats[8] = {{},
                    {},
                    {0xFFFF, 0x0001000100010001, 8, 16},
                    {0xFFFFFF, 0x0001000001000001, 6, 12},
                    {0xFFFFFFFF, 0x0000000100000001, 8, 16},
                    {0xFFFFFFFFFF, 0x0000010000000001, 5, 10},
                    {0xFFFFFFFFFFFF, 0x0001000000000001, 6, 12},
                    {0xFFFFFFFFFFFFFF, 0x0100000000000001, 7, 14}};
    const auto& rep = repeats[distance];
    const uint64_t w = (loadU64(from) & rep.keep) * rep.spread;
    std::memcpy(out, &w, 8);
    std::memcpy(out + rep.again, &w, 8);
    for (from = out, out += rep.period; out < stop; out += 8, from += 8) copy8(out, from);
    return stop;
}

// Copies a match of `length` bytes from `distance` back without writing past its end; the
// caller checked both bounds.
inline uint8_t* copyMatchExact(uint8_t* out, size_t distance, unsigned length) {
    const uint8_t* from = out - distance;
    uint8_t* stop = out + length;
    if (distance >= 8) {
        while (stop - out >= 8) {
            uint64_t w = loadU64(from);
            std::memcpy(out, &w, 8);
            out += 8, from += 8;
        }
    }
    while (out < stop) *out++ = *from++;
    return stop;
}

// Output room the fast loop keeps: one turn writes at most three literals, or two literals and
// a 258-byte match with 29 bytes of overrun.
constexpr ptrdiff_t FastOutputRoom = 3 + 258 + 32;
// Input the fast loop keeps: one turn refills at most four times (after each of two literals,
// for a distance from a sub-table, and after the match; or after each of three literals), each
// advancing at most 7 bytes and reading 8.
constexpr ptrdiff_t MaxTurnInput = 4 * 7;
constexpr ptrdiff_t FastInputRoom = MaxTurnInput + 8;
// Output one turn writes at most: two literals and the longest match (its overrun stays inside
// FastOutputRoom).
constexpr ptrdiff_t MaxTurnOutput = 2 + 258;

// The bit field of `bits` that the low 16 bits of `field` locate: it starts at bit
// `field & 0xFF` and is `(field >> 8) & 0xFF` bits wide (both below 32). With BMI1 one
// instruction (an asm statement, as the plain and the BMI decoder share this code; only the
// BMI one takes that path).
template <bool Bmi>
__attribute__((always_inline)) inline uint64_t bitField(uint64_t bits, uint64_t field) {
#if defined(__x86_64__)
    if constexpr (Bmi) {
        uint64_t value;
        asm("bextrq %2, %1, %0" : "=r"(value) : "r"(bits), "r"(field));
        return value;
    }
#endif
    return (bits >> (field & 0xFF)) & ((uint64_t(1) << ((field >> 8) & 0xFF)) - 1);
}

// The index of the next lookup, from the bits as they are before the symbol of entry `e`
// (bits 0-15 of the entry locate it); without BMI1 from a shift and the caller's mask.
template <bool Bmi>
__attribute__((always_inline)) inline uint64_t nextIndex(uint64_t bits, Entry e, uint64_t mask) {
    if constexpr (Bmi) return bitField<Bmi>(bits, e);
    return (bits >> (e & 63)) & mask;
}

// Decodes one Huffman block's data; false on any fault or when the output is too small (the
// streaming decoder then tells which). The fast loop keeps its room below `fastEnd`. Inlined into
// one plain and one BMI function below.
template <bool Bmi>
__attribute__((always_inline)) inline bool huffmanDataBody(Reader& r, const CodeTables& code,
                                                           const unsigned litBits,
                                                           uint8_t* outStart, uint8_t*& outRef,
                                                           uint8_t* outEnd, uint8_t* fastEnd) {
    const Entry* const lit = code.lit();
    const Entry* const dist = code.dist();
    // The fast loop reads the distance table at a fixed offset from `lit`, which its loads take
    // as their displacement: one register less.
    auto distEntry = [lit](uint64_t index) { return lit[LitTableSize + index]; };
    uint8_t* out = outRef;
    // Fast loop: far from both ends no symbol needs a bounds check and refills are
    // branchless. The bit reader lives in locals here: the output stores (bytes, which may
    // alias anything) would otherwise force it through memory at every symbol. The entry of
    // the next symbol is looked up as soon as its bits are there, ahead of the work on the
    // current one, and the refill comes after that lookup: it only adds bits above the ones
    // looked at, so it runs while the lookup is under way instead of between one symbol's
    // entry and the next one's lookup. The index of that lookup comes from the bits before
    // the current symbol is dropped (nextIndex), so it does not wait for the drop either.
    {
        uint64_t bits = r.bits;
        // Only the low 6 bits of `count` are the number of buffered bits: whole entries are
        // subtracted from it (their low 6 bits are the bits they take, bits 6 and 7 are
        // clear), and every shift masks its count to 6 bits as the instructions do, which
        // keeps the masking off the path from one symbol's entry to the next one's lookup.
        uint32_t count = r.count;
        const uint8_t* in = r.in;
        // After a refill at least 56 bits are buffered.
        auto refill = [&]() {
            bits |= loadU64(in) << (count & 63);
            in += (~count & 63) >> 3;
            count |= 56;
        };
        auto drop = [&](Entry e) {
            bits >>= e & 63;
            count -= static_cast<uint32_t>(e);
        };
        const uint64_t litMask = (uint64_t(1) << litBits) - 1;
        constexpr uint64_t DistMask = (1u << DistBits) - 1;
        // The next literal/length entry after the symbol of `e` (a literal or a distance).
        auto nextLit = [&](Entry e) { return lit[nextIndex<Bmi>(bits, e, litMask)]; };
        // Extra bits of a length or distance entry.
        auto extra = [](Entry e, uint64_t before) {
            return static_cast<uint32_t>(bitField<Bmi>(before, e >> 32));
        };
        enum Stop { Limit, Ended, Fault };
        Stop stop = Limit;
        if (fastEnd - out >= FastOutputRoom && r.end - in >= FastInputRoom) {
            const uint8_t* const inLimit = r.end - FastInputRoom;
            uint8_t* const outLimit = fastEnd - FastOutputRoom;
            refill();
            Entry e = lit[bits & litMask];
            // The entries the symbol of `e` may lead to are looked up before the branch on
            // its kind. `first` looks up, from `e`, the next literal/length entry for a literal
            // (nl) and the distance entry for a length (nd): both from the same index (bits 0-15
            // of `e` locate it, with the width of the table it leads to). `lookAhead` goes one
            // symbol further: from nd to the literal/length entry after that distance (nm), and
            // from nl to the two entries after that literal (nll, ndl), the next nl and nd when
            // `e` is a literal. Where the branch goes the other way than predicted, the entries
            // the right path needs are on their way already instead of being looked up only
            // once the pipeline has turned. The ones of no use stay inside their tables: every
            // index is below 2^11. The empty asms keep the lookups ahead of the branch; the
            // compiler would move the ones only a single path uses into that path. Every
            // look-ahead has at least 56 bits (a refill follows every literal): nm needs 49, a
            // first-level length with its extra bits (16), a first-level distance with its
            // extra bits (22) and the next code's first level (11); nll and ndl need 36 at most
            // (11 + 16 + 9). A length or distance from a sub-table makes the look-ahead useless;
            // those paths look their entries up again.
            Entry nl, nd, nm, nll, ndl;
            // The literal/length and the distance entry at the index that `x` locates in `from`.
            auto entriesAt = [&](uint64_t from, Entry x, Entry & l, Entry & d)
                __attribute__((always_inline)) {
                if constexpr (Bmi) {
                    const uint64_t index = bitField<Bmi>(from, x);
                    l = lit[index];
                    d = distEntry(index);
                } else {
                    const uint64_t shifted = from >> (x & 63);
                    l = lit[shifted & litMask];
                    d = distEntry(shifted & DistMask);
                }
            };
            auto first = [&](Entry x) __attribute__((always_inline)) {
                entriesAt(bits, x, nl, nd);
                asm volatile("" : "+r"(nl), "+r"(nd));
            };
            auto lookAhead = [&](Entry x) __attribute__((always_inline)) {
                const uint64_t after = bits >> (x & 63);
                nm = lit[nextIndex<Bmi>(after, nd, litMask)];
                entriesAt(after, nl, nll, ndl);
                asm volatile("" : "+r"(nm), "+r"(nll), "+r"(ndl));
            };
            first(e);
            // One turn of the loop starts with `e`, nl and nd looked up and at least 56 bits
            // buffered (those of `e` included). `CheckDistance`: the output may still be shorter
            // than the longest distance (32768).
            auto run = [&]<bool CheckDistance>(uint8_t* const limit) __attribute__((always_inline))
                           ->Stop {
                // The limits are checked once for as many turns as may run from here without
                // passing them: a turn writes at most MaxTurnOutput bytes and advances the input
                // by at most MaxTurnInput.
                for (;;) {
                    ptrdiff_t turns =
                        std::min((limit - out) / MaxTurnOutput, (inLimit - in) / MaxTurnInput) + 1;
                    do {
                        lookAhead(e);
                        if (e & FlagLiteral) {
                            // Up to three literals a turn, each followed by a refill, so that
                            // every look-ahead has at least 56 bits.
                            drop(e);
                            *out++ = static_cast<uint8_t>(valueOf(e));
                            e = nl, nl = nll, nd = ndl;
                            refill();
                            lookAhead(e);
                            if (e & FlagLiteral) {
                                drop(e);
                                *out++ = static_cast<uint8_t>(valueOf(e));
                                e = nl, nl = nll, nd = ndl;
                                refill();
                                lookAhead(e);
                                if (e & FlagLiteral) {
                                    drop(e);
                                    *out++ = static_cast<uint8_t>(valueOf(e));
                                    e = nl, nl = nll, nd = ndl;
                                    refill();
                                    continue;
                                }
                            }
                        }
                        // At least 56 bits are buffered here. A length takes at most 16 with its
                        // extra bits (20 from a sub-table), a first-level distance 22, and the next
                        // code's first level 11: nm holds. A distance from a sub-table (up to 28
                        // bits) may leave too few for the next lookup: that path refills first.
                        if (e & FlagsSpecial) [[unlikely]] {
                            if (e & FlagLink) {
                                e = lit[valueOf(e) + bitField<Bmi>(bits, e)];
                                if (e & FlagLiteral) {
                                    Entry n = nextLit(e);
                                    drop(e);
                                    *out++ = static_cast<uint8_t>(valueOf(e));
                                    e = n;
                                    refill();
                                    first(e);
                                    continue;
                                }
                                // The look-ahead went from the link; again from the length.
                                nd = distEntry(nextIndex<Bmi>(bits, e, DistMask));
                                nm = lit[nextIndex<Bmi>(bits >> (e & 63), nd, litMask)];
                            }
                            if (e & FlagEnd) {
                                drop(e);
                                return Ended;
                            }
                            if (e & FlagsSpecial) return Fault;
                        }
                        uint64_t before = bits;
                        Entry d = nd, next = nm;
                        drop(e);
                        const unsigned length = valueOf(e) + extra(e, before);
                        if (d & FlagsSpecial) [[unlikely]] {
                            if (d & FlagLink) {
                                refill();
                                d = distEntry(valueOf(d) + bitField<Bmi>(bits, d));
                                next = nextLit(d);
                            }
                            if (d & FlagsSpecial) return Fault;
                        }
                        before = bits;
                        e = next;
                        drop(d);
                        refill();
                        const size_t distance = valueOf(d) + extra(d, before);
                        if (CheckDistance && distance > static_cast<size_t>(out - outStart))
                            return Fault;
                        first(e);
                        out = copyMatch(out, distance, length);
                    } while (--turns);
                    if (out > limit || in > inLimit) return Limit;
                }
            };
            // Distances need checking only while the output is shorter than the longest one.
            constexpr ptrdiff_t Window = 32768;
            if (out - outStart < Window) {
                uint8_t* const limit =
                    outLimit - outStart < Window ? outLimit : outStart + (Window - 1);
                stop = run.template operator()<true>(limit);
            }
            if (stop == Limit && out <= outLimit && in <= inLimit)
                stop = run.template operator()<false>(outLimit);
        }
        r.bits = bits;
        r.count = count & 63;
        r.in = in;
        if (stop == Fault) return false;
        if (stop == Ended) {
            outRef = out;
            return true;
        }
    }
    // Careful loop near the ends of the input and the output.
    for (;;) {
        // A literal/length code takes at most 15 bits; refilling only below that lets a run of
        // literals share one refill.
        if (r.count < 15) r.refill();
        Entry e = decode(r, lit, static_cast<int>(litBits));
        if (e & FlagLiteral) {
            if (out == outEnd) return false;
            r.drop(totalOf(e));
            *out++ = static_cast<uint8_t>(valueOf(e));
            continue;
        }
        if (e & FlagEnd) {
            r.drop(totalOf(e));
            break;
        }
        if (e & FlagsSpecial) return false;
        if (r.count < 48) r.refill();  // adds bits above the ones already looked at
        uint64_t before = r.bits;
        r.drop(totalOf(e));
        unsigned length = valueOf(e) + extraOf(e, before);
        Entry d = decode(r, dist, DistBits);
        if (d & FlagsSpecial) return false;
        before = r.bits;
        r.drop(totalOf(d));
        size_t distance = valueOf(d) + extraOf(d, before);
        if (distance > static_cast<size_t>(out - outStart)) return false;
        if (length > static_cast<size_t>(outEnd - out)) return false;
        out = copyMatchExact(out, distance, length);
    }
    if (r.overrun()) return false;
    outRef = out;
    return true;
}

bool huffmanDataPlain(Reader& r, const CodeTables& code, unsigned litBits, uint8_t* outStart,
                      uint8_t*& out, uint8_t* outEnd, uint8_t* fastEnd) {
    return huffmanDataBody<false>(r, code, litBits, outStart, out, outEnd, fastEnd);
}

#if defined(__x86_64__)
// With BMI1 and BMI2 the many variable shifts and masks of the bit buffer take one instruction
// each. The function starts on a 64-byte boundary, so its loop lies the same way in the
// instruction fetch wherever the program places it (the same build measured a few per cent
// apart in two programs before).
__attribute__((target("bmi,bmi2"), aligned(64))) bool huffmanDataBmi(
    Reader& r, const CodeTables& code, unsigned litBits, uint8_t* outStart, uint8_t*& out,
    uint8_t* outEnd, uint8_t* fastEnd) {
    return huffmanDataBody<true>(r, code, litBits, outStart, out, outEnd, fastEnd);
}
#endif

using HuffmanDataFn = bool (*)(Reader&, const CodeTables&, unsigned, uint8_t*, uint8_t*&, uint8_t*,
                               uint8_t*);

bool bmiAvailable() {
#if defined(__x86_64__)
    static const bool available = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    return available;
#else
    return false;
#endif
}

// The best the processor has, unless gunzipUseMethod asked for less.
DecodeMethod method = DecodeMethod::Bmi;

HuffmanDataFn huffmanData() {
#if defined(__x86_64__)
    if (method == DecodeMethod::Bmi && bmiAvailable()) return huffmanDataBmi;
#endif
    return huffmanDataPlain;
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

// Output the CRC catches up with between blocks: bytes written that recently are still in the
// cache.
constexpr ptrdiff_t CrcStretch = 16 << 10;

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
    // The fast loop's word copies may write past a match, into output the member may not
    // reach in the end. They stay below the trailer's size field as read at the end of the
    // input (and the output's end): when the trailer is there and tells the truth, that is
    // the member's end, and the output past the member stays as the caller left it. Otherwise
    // the field is some other number: one that does not fit the output lets no fast loop run;
    // one below the member's size stops it early. One above the member's size but within the
    // output (a lying trailer, which then fails with the streaming decoder's code 7, or
    // something after the member that reads so) can leave up to 29 bytes just past the decoded
    // data changed, inside the output; the streaming decoder would leave them alone.
    const uint32_t sizeField = loadU32(in + inLength - 4);
    uint8_t* const fastEnd = sizeField <= outLength ? out + sizeField : out;
    // The CRC runs behind the decoding, over each stretch of final output while it is still in
    // the cache, rather than over the whole output at the end.
    uint32_t state = 0xFFFFFFFFu;
    const uint8_t* checked = out;
    for (bool last = false; !last;) {
        if (o - checked >= CrcStretch) {
            const size_t n = static_cast<size_t>(o - checked) & ~size_t(63);
            state = crc32Step(state, checked, n);
            checked += n;
        }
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
            if (!huffmanData()(r, tables.fixed, LitBits, out, o, oEnd, fastEnd)) return false;
        } else if (type == 2) {
            int litBits;
            if (!readDynamic(r, litBits) ||
                !huffmanData()(r, tables.dynamic, static_cast<unsigned>(litBits), out, o, oEnd,
                               fastEnd))
                return false;
        } else {
            return false;
        }
    }
    if (!r.alignAndRewind() || r.end - r.in < 8) return false;
    produced = static_cast<size_t>(o - out);
    state = crc32Step(state, checked, static_cast<size_t>(o - checked));
    if (~state != loadU32(r.in) || static_cast<uint32_t>(produced) != loadU32(r.in + 4))
        return false;
    crc32SetState(state);
    return true;
}

}  // namespace

bool gunzipMemoryOnly(const uint8_t* in, size_t inLength, uint8_t* out, size_t outLength,
                      size_t& produced) {
    return decodeGzip(in, inLength, out, outLength, produced);
}

DecodeMethod gunzipUseMethod(DecodeMethod wanted) {
    const DecodeMethod was =
        method == DecodeMethod::Bmi && bmiAvailable() ? DecodeMethod::Bmi : DecodeMethod::Plain;
    method = wanted;
    return was;
}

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
