// The decode-table builder of both inflaters: the canonical code of a list of code lengths
// (RFC 1951 3.2.2), the rules that tell a complete code from an incomplete, over-subscribed or
// empty one, and the layout of the two-level table that resolves it. Each decoder keeps its
// own entry format and only says how an entry looks (the Format of fill).
//
// A table is an array of 2^w first-level entries indexed by the next w input bits (least
// significant bit first, so codes appear bit-reversed), followed by its sub-tables. A code
// longer than w bits is resolved by a sub-table indexed by the bits after the first w; a
// sub-table is as wide as the longest code sharing its prefix (at most 15 - w bits), so one
// level of sub-tables always suffices. Sub-tables follow the first level in the order of their
// prefixes.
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
    int count_;
    int width_;
    TableStatus status_;
    int tableSize_ = 0;
    uint16_t codes_[MaxSymbols];       // bit-reversed canonical code of each used symbol
    uint8_t subWidth_[1 << MaxWidth];  // per first-level prefix; 0: no sub-table
};

template <class Entry, class Format>
void HuffmanCode::fill(Entry* table, const Format& format) const {
    assert(status_ != TableStatus::OverSubscribed);
    const Entry invalid = format.invalid();
    for (int i = 0; i < tableSize_; ++i) table[i] = invalid;
    if (status_ == TableStatus::Empty) return;

    const int firstSize = 1 << width_;
    uint16_t subStart[1 << MaxWidth];  // read only where subWidth_ is set
    for (int p = 0, start = firstSize; p < firstSize; ++p) {
        if (!subWidth_[p]) continue;
        table[p] = format.link(width_, subWidth_[p], start);
        subStart[p] = static_cast<uint16_t>(start);
        start += 1 << subWidth_[p];
    }
    for (int s = 0; s < count_; ++s) {
        int length = lengths_[s];
        if (!length) continue;
        const Entry e = format.symbol(s, length, width_);
        if (length <= width_) {
            for (int i = codes_[s]; i < firstSize; i += 1 << length) table[i] = e;
        } else {
            int prefix = codes_[s] & (firstSize - 1);
            Entry* sub = table + subStart[prefix];
            for (int i = codes_[s] >> width_; i < (1 << subWidth_[prefix]);
                 i += 1 << (length - width_))
                sub[i] = e;
        }
    }
}

}  // namespace codec
