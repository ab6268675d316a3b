#include "installer/archive/huffman_table.h"

namespace codec {

HuffmanCode::HuffmanCode(const uint8_t* lengths, int count, int width)
    : lengths_(lengths), count_(count), width_(width) {
    assert(count <= MaxSymbols && width >= 1 && width <= MaxWidth);
    const int firstSize = 1 << width;
    int counts[MaxLength + 1] = {};
    for (int s = 0; s < count; ++s) counts[lengths[s]]++;
    int used = count - counts[0];
    tableSize_ = firstSize;
    if (used == 0) {
        status_ = TableStatus::Empty;
        return;
    }
    // Kraft check: `left` is the number of unused codes at each length.
    int left = 1;
    for (int length = 1; length <= MaxLength; ++length) {
        left = (left << 1) - counts[length];
        if (left < 0) {
            status_ = TableStatus::OverSubscribed;
            return;
        }
    }
    // A single code of length 1 leaves one pattern unused but is the only way to code one
    // symbol; it counts as complete.
    status_ = left > 0 && !(used == 1 && counts[1] == 1) ? TableStatus::Incomplete
                                                         : TableStatus::Complete;

    // Canonical codes; unused symbols (length 0) take no part.
    uint32_t next[MaxLength + 1] = {};
    for (int length = 2, code = 0; length <= MaxLength; ++length) {
        code = (code + counts[length - 1]) << 1;
        next[length] = static_cast<uint32_t>(code);
    }
    // Sub-table widths per first-level prefix: the longest code sharing that prefix.
    std::memset(subWidth_, 0, static_cast<size_t>(firstSize));
    for (int s = 0; s < count; ++s) {
        int length = lengths[s];
        if (!length) continue;
        uint32_t c = next[length]++, reversed = 0;
        for (int i = 0; i < length; ++i, c >>= 1) reversed = (reversed << 1) | (c & 1);
        codes_[s] = static_cast<uint16_t>(reversed);
        if (length > width) {
            uint32_t prefix = reversed & (firstSize - 1);
            int grown = length - width;
            if (grown > subWidth_[prefix]) {
                tableSize_ += (1 << grown) - (subWidth_[prefix] ? 1 << subWidth_[prefix] : 0);
                subWidth_[prefix] = static_cast<uint8_t>(grown);
            }
        }
    }
    assert(tableSize_ <= 0xFFFF);  // sub-table starts are 16-bit
}

}  // namespace codec
