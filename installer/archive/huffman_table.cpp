#include "installer/archive/huffman_table.h"

#include <cstdlib>

#include "installer/archive/codec_internal.h"

namespace codec {

namespace {

uint32_t reverseBits(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

HuffEntry symbolEntry(int symbol, const SymbolMap& map) {
    HuffEntry e{OpInvalid, 0, 0, 0};
    if (symbol < map.literalCount) {
        e.op = OpLiteral;
        e.value = static_cast<uint16_t>(symbol);
    } else if (map.endOfBlock && symbol == map.literalCount) {
        e.op = OpEndOfBlock;
    } else if (symbol >= map.baseSymbol && symbol - map.baseSymbol < map.baseCount) {
        e.op = map.extra[symbol - map.baseSymbol];
        e.value = map.base[symbol - map.baseSymbol];
    }
    return e;
}

}  // namespace

void freeHuffTable(HuffTable& table) {
    std::free(table.entries);
    table.entries = nullptr;
    table.width = 0;
}

TableStatus buildHuffTable(HuffTable& table, const uint8_t* lengths, int count, int width,
                           const SymbolMap& map) {
    freeHuffTable(table);
    int counts[16] = {};
    for (int s = 0; s < count; ++s) counts[lengths[s]]++;
    int used = count - counts[0];
    if (used == 0) return TableStatus::Empty;
    // Kraft check: `left` is the number of unused codes at each length.
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left = (left << 1) - counts[len];
        if (left < 0) return TableStatus::OverSubscribed;
    }
    TableStatus status = TableStatus::Complete;
    if (left > 0 && !(used == 1 && counts[1] == 1)) status = TableStatus::Incomplete;

    // Canonical codes (RFC 1951 3.2.2); unused symbols (length 0) take no part.
    uint32_t nextCode[16] = {};
    for (int len = 2, code = 0; len <= 15; ++len) {
        code = (code + counts[len - 1]) << 1;
        nextCode[len] = static_cast<uint32_t>(code);
    }

    // Sub-table widths per first-level prefix: the longest code sharing that prefix.
    const int firstSize = 1 << width;
    uint8_t subWidth[1 << 9] = {};
    uint32_t codes[320];
    {
        uint32_t next[16];
        for (int len = 0; len < 16; ++len) next[len] = nextCode[len];
        for (int s = 0; s < count; ++s) {
            int len = lengths[s];
            if (!len) continue;
            codes[s] = reverseBits(next[len]++, len);
            if (len > width) {
                uint32_t prefix = codes[s] & (firstSize - 1);
                if (len - width > subWidth[prefix])
                    subWidth[prefix] = static_cast<uint8_t>(len - width);
            }
        }
    }
    int total = firstSize;
    for (int p = 0; p < firstSize; ++p)
        if (subWidth[p]) total += 1 << subWidth[p];

    auto* entries = static_cast<HuffEntry*>(codecAlloc(sizeof(HuffEntry) * total));
    if (!entries) return TableStatus::NoMemory;
    for (int i = 0; i < total; ++i) entries[i] = HuffEntry{OpInvalid, 0, 0, 0};
    // Link the sub-tables; each starts where the previous one ended (total <= 2^16 - 1:
    // at most 2^9 prefixes of 2^6 entries, or 2^7 of 2^8, or 2^6 of 2^9, or 2^5 of 2^10).
    int start = firstSize;
    for (int p = 0; p < firstSize; ++p) {
        if (!subWidth[p]) continue;
        entries[p] = HuffEntry{static_cast<uint8_t>(OpSubTable + subWidth[p]),
                               static_cast<uint8_t>(width), static_cast<uint16_t>(start), 0};
        start += 1 << subWidth[p];
    }
    for (int s = 0; s < count; ++s) {
        int len = lengths[s];
        if (!len) continue;
        HuffEntry e = symbolEntry(s, map);
        if (len <= width) {
            e.bits = static_cast<uint8_t>(len);
            for (int i = static_cast<int>(codes[s]); i < firstSize; i += 1 << len) entries[i] = e;
        } else {
            const HuffEntry& link = entries[codes[s] & (firstSize - 1)];
            HuffEntry* sub = entries + link.value;
            int sw = link.op - OpSubTable;
            e.bits = static_cast<uint8_t>(len - width);
            for (int i = static_cast<int>(codes[s] >> width); i < (1 << sw);
                 i += 1 << (len - width))
                sub[i] = e;
        }
    }
    table.entries = entries;
    table.width = width;
    return status;
}

}  // namespace codec
