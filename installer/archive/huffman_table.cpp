#include "installer/archive/huffman_table.h"

namespace codec {

HuffmanCode::HuffmanCode(const uint8_t* lengths, int count, int width)
    : lengths_(lengths), width_(width) {
    assert(count <= MaxSymbols && width >= 1 && width <= MaxWidth);
    const int firstSize = 1 << width;
    // The symbols are counted and sorted in four quarters side by side: one running count per
    // length would make each symbol wait for the store of the one before whenever lengths
    // repeat, as they mostly do.
    const int quarter = count / 4;
    const int starts[4] = {0, quarter, 2 * quarter, 3 * quarter};
    int partial[4][MaxLength + 1] = {};
    for (int i = 0; i < quarter; ++i)
        for (int q = 0; q < 4; ++q) partial[q][lengths[starts[q] + i]]++;
    for (int s = 4 * quarter; s < count; ++s) partial[3][lengths[s]]++;
    int counts[MaxLength + 1];
    for (int length = 0; length <= MaxLength; ++length)
        counts[length] =
            partial[0][length] + partial[1][length] + partial[2][length] + partial[3][length];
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

    // Canonical order by a counting sort on the length, and the codes in that order. Each
    // quarter has its own place for each length, after the earlier quarters' symbols of that
    // length; unused symbols go to a dump after the used ones (sorted_ has room for them).
    int offset[4][MaxLength + 1];
    for (int length = 1, next = 0; length <= MaxLength; ++length)
        for (int q = 0; q < 4; ++q) {
            offset[q][length] = next;
            next += partial[q][length];
        }
    for (int q = 0; q < 4; ++q) offset[q][0] = used;
    for (int i = 0; i < quarter; ++i)
        for (int q = 0; q < 4; ++q) {
            const int s = starts[q] + i;
            sorted_[offset[q][lengths[s]]++] = static_cast<uint16_t>(s);
        }
    for (int s = 4 * quarter; s < count; ++s)
        sorted_[offset[3][lengths[s]]++] = static_cast<uint16_t>(s);
    used_ = used;
    // The codes in canonical order: consecutive within a length, and each length starts at
    // twice the code after the last one of the length before. On the way, the sub-table
    // sizes: codes longer than the first level that share a prefix are consecutive, the last
    // the longest, so a sub-table grows to the width of each code of its prefix in turn.
    uint32_t code = 0, prefix = 0;
    int open = 0;  // width of the sub-table being sized; 0 before the first
    for (int length = 1, k = 0; length <= MaxLength; ++length) {
        code <<= 1;
        counts_[length] = static_cast<uint16_t>(counts[length]);
        const int end = k + counts[length];
        if (length <= width) {
            for (; k < end; ++k) codes_[k] = static_cast<uint16_t>(code++);
            continue;
        }
        for (; k < end; ++k, ++code) {
            codes_[k] = static_cast<uint16_t>(code);
            const uint32_t p = code >> (length - width);
            if (open && p != prefix) tableSize_ += 1 << open;
            prefix = p;
            open = length - width;
        }
    }
    if (open) tableSize_ += 1 << open;
    assert(tableSize_ <= 0xFFFF);  // sub-table starts are 16-bit
}

}  // namespace codec
