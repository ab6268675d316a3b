// The decode-table builder of both inflaters: the canonical code of a list of code lengths
// (RFC 1951 3.2.2), the rules that tell a complete code from an incomplete, over-subscribed or
// empty one, and the layout of the two-level table that resolves it. Each decoder keeps its
// own entry format and only says how an entry looks (the Format of fill).
//
// A table is an array of 2^w first-level entries indexed by the next w input bits (least
// significant bit first, so codes appear bit-reversed), followed by its sub-tables. A code
// longer than w bits is resolved by a sub-table indexed by the bits after the first w; a
// sub-table is as wide as the longest code sharing its prefix (at most 15 - w bits), so one
// level of sub-tables always suffices. Sub-tables follow the first level in the canonical
// order of their codes.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

namespace codec {

enum class TableStatus {
    Complete,        // every code used; also exactly one code of length 1
    Incomplete,      // some bit patterns reach no code
    OverSubscribed,  // more codes than the lengths allow
    Empty,           // no symbol has a code
    NoMemory,        // (the streaming decoder's allocation failed; never from HuffmanCode)
};

class HuffmanCode {
  public:
    // The literal/length alphabet, its two unused symbols included, is the largest.
    static constexpr int MaxSymbols = 288;
    static constexpr int MaxLength = 15;
    // The widest first level a decoder uses.
    static constexpr int MaxWidth = 11;

    // Reads `count` code lengths 0..15 and, unless the code is over-subscribed, assigns the
    // canonical codes and lays out a table whose first level is `width` bits wide.
    HuffmanCode(const uint8_t* lengths, int count, int width);

    TableStatus status() const { return status_; }
    // Entries of the table, first level and sub-tables (not for an over-subscribed code): at
    // most 2^w + count x 2^(15 - w), since every sub-table holds a code of its own.
    int tableSize() const { return tableSize_; }

    // Writes the tableSize() entries of the laid-out table (not for an over-subscribed code);
    // an empty code gives a first level of invalid entries. `format` makes the entries:
    //   Entry invalid()                             no code reaches this entry
    //   Entry symbol(int symbol, int length, int w) the symbol, whose code has `length` bits
    //                                               (longer than w: in a sub-table)
    //   Entry link(int w, int subWidth, int start)  the first-level entry of a prefix whose
    //                                               sub-table of 2^subWidth entries starts at
    //                                               index `start`
    template <class Entry, class Format>
    void fill(Entry* table, const Format& format) const;

  private:
    const uint8_t* lengths_;
    int width_;
    TableStatus status_;
    int tableSize_ = 0;
    int used_ = 0;
    // The used symbols in canonical order (by length, then symbol) with their codes, most
    // significant bit first as the code is defined; the table indexes them bit-reversed.
    uint16_t sorted_[MaxSymbols];
    uint16_t codes_[MaxSymbols];
    uint16_t counts_[MaxLength + 1];  // used symbols of each length
};

// Reverses the low `length` bits of `code` (length 1..15).
inline uint32_t reverseBits(uint32_t code, int length) {
    static constexpr auto table = [] {
        struct {
            uint8_t r[256];
        } t{};
        for (int i = 0; i < 256; ++i)
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) t.r[i] |= static_cast<uint8_t>(0x80 >> b);
        return t;
    }();
    const uint32_t sixteen = static_cast<uint32_t>(table.r[code & 0xFF]) << 8 | table.r[code >> 8];
    return sixteen >> (16 - length);
}

// The first level is filled by doubling: after the codes of length l are placed, the 2^l
// entries made so far are copied once above themselves, which puts every code of length <= l
// at all its positions of a 2^(l+1)-entry table. A complete code then covers every entry
// (each one a code or a link), so nothing needs clearing first; an incomplete code, a single
// code and an empty one start from invalid entries.
template <class Entry, class Format>
void HuffmanCode::fill(Entry* table, const Format& format) const {
    assert(status_ != TableStatus::OverSubscribed);
    const Entry invalid = format.invalid();
    const bool gaps = status_ != TableStatus::Complete || used_ == 1;
    if (gaps)
        for (int i = 0; i < tableSize_; ++i) table[i] = invalid;
    if (status_ == TableStatus::Empty) return;

    int k = 0;  // next symbol in canonical order
    for (int length = 1; length <= width_; ++length) {
        if (length > 1)
            std::memcpy(table + (1 << (length - 1)), table, sizeof(Entry) << (length - 1));
        for (const int end = k + counts_[length]; k < end; ++k)
            table[reverseBits(codes_[k], length)] = format.symbol(sorted_[k], length, width_);
    }
    // Longer codes: the codes sharing a first-level prefix follow each other in canonical
    // order, and the last of them is the longest, which sets the sub-table's width.
    for (int start = 1 << width_; k < used_;) {
        const int shift0 = lengths_[sorted_[k]] - width_;
        const uint32_t prefix = codes_[k] >> shift0;
        int end = k + 1;
        while (end < used_ &&
               static_cast<uint32_t>(codes_[end] >> (lengths_[sorted_[end]] - width_)) == prefix)
            ++end;
        const int subWidth = lengths_[sorted_[end - 1]] - width_;
        table[reverseBits(prefix, width_)] = format.link(width_, subWidth, start);
        Entry* sub = table + start;
        for (; k < end; ++k) {
            const int length = lengths_[sorted_[k]];
            const Entry e = format.symbol(sorted_[k], length, width_);
            const uint32_t low = codes_[k] & ((1u << (length - width_)) - 1);
            for (uint32_t i = reverseBits(low, length - width_); i < (1u << subWidth);
                 i += 1u << (length - width_))
                sub[i] = e;
        }
        start += 1 << subWidth;
    }
}

}  // namespace codec
