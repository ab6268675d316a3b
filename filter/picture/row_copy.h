// Copies of YUY2 picture rows that cannot go as one block (a bottom-up output, a border, a
// cropped source), and the order of such rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumetrix {

// Pictures up to this many bytes count as cache-sized for CopyPictureRows.
inline constexpr int64_t CacheSizedPicture = int64_t{1} << 20;

// Copies `rows` rows of `n` bytes each, row r from `src + r * srcStep` to `dst + r * dstStep`
// (no two rows overlapping). `cacheSized` says that the whole output picture is at most
// CacheSizedPicture bytes, so that a frame's source and output stay in the caches nearest the
// core from one frame to the next.
//
// One call takes all the rows of a picture, so that nothing but the copies runs between them:
// on an AMD Zen 5, 720x576 into a bottom-up output went from 0.67-0.69 of a frame memcpy with a
// call per row from the frame loop to 0.72-0.74.
//
// What such a copy can reach there, measured against a memcpy of one 720x576 frame: the same
// 829440 bytes in forward runs of 1440 bytes went at 0.74-0.81 (by string copy or memcpy),
// runs of 5760 bytes at 0.89-0.92 and of 23040 bytes or more at 0.98-1.0; a 32-byte vector loop
// over the whole frame at 0.78. The frame memcpy is a string copy over one long run, which
// the processor carries out faster than any copy of short runs, so rows of 1440 bytes in
// reverse order stay near 0.8 whatever the copy.
//
// Rows of such a picture go through the processor's string copy where it has the fast form
// and the processor is one where it pays (row_copy.cpp): there it writes whole cache lines
// without first reading them; a vector copy reads every output line before writing it, which
// costs more than the string copy's start-up of a few tens of cycles per row. Measured on an
// Intel Xeon with 720x576 frames into a bottom-up output, against a memcpy of the whole frame:
// 0.56-0.62 with memcpy per row, 0.79-0.84 with the string copy.
// Larger pictures come from the last-level cache or memory either way, where memcpy's own
// copy is as fast or faster (1920x1080: 1.0 with memcpy per row, 0.85 with the string copy).
void CopyPictureRows(uint8_t* dst, int64_t dstStep, const uint8_t* src, int64_t srcStep, size_t n,
                     int64_t rows, bool cacheSized);

// Whether the rows of a picture that cannot go as one block, copied or converted, go in the
// order of the source rows through memory (true) or of the output rows (false). Into a
// bottom-up 1080p output: on an Intel Xeon a YUY2 copy ran at 0.78 of a frame memcpy in source
// order and 0.95 in output order; on an AMD Zen 5 the source order is the faster one, where the
// source reads are the stream the prefetchers must follow: a YUY2 copy 66 us a frame against
// 68-69 us (0.92-0.96 of the memcpy against 0.91), RGB32 with AVX-512 201-205 us against
// 214-218 us and with AVX2 367-370 us against 387-388 us; at 720x576 within 2% either way.
// Processors of other makers keep the output order.
bool PictureRowsInSourceOrder();

}  // namespace lumetrix
