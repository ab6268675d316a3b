// Decoding tables of the streaming inflater.
//
// A table is an array of 2^w first-level entries indexed by the next w input bits (least
// significant bit first, so codes appear bit-reversed), followed by its sub-tables. A code
// longer than w bits is resolved by a sub-table indexed by the bits after the first w; a
// sub-table is as wide as the longest code sharing its prefix (at most 15 - w bits), so one
// level of sub-tables always suffices.
#pragma once

#include <cstdint>

namespace codec {

// One table entry (8 bytes).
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

enum class TableStatus {
    Complete,        // every code used; also exactly one code of length 1
    Incomplete,      // some bit patterns reach no code
    OverSubscribed,  // more codes than the lengths allow
    Empty,           // no symbol has a code
    NoMemory,
};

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

struct HuffTable {
    HuffEntry* entries = nullptr;
    int width = 0;
    bool present() const { return entries != nullptr; }
};

// Builds `table` (freeing what it held) from code lengths 0..15 of `count` symbols with a
// first-level width `width`. On NoMemory nothing is held; on OverSubscribed and Empty no table
// is built; Incomplete builds the table (invalid entries stay OpInvalid).
TableStatus buildHuffTable(HuffTable& table, const uint8_t* lengths, int count, int width,
                           const SymbolMap& map);
void freeHuffTable(HuffTable& table);

}  // namespace codec
