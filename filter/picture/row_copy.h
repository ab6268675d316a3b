// Copies of YUY2 picture rows that cannot go as one block (a bottom-up output, a border, a
// cropped source).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumetrix {

// Pictures up to this many bytes count as cache-sized for CopyPictureRow.
inline constexpr int64_t CacheSizedPicture = int64_t{1} << 20;

// Copies `n` bytes from `src` to `dst` (not overlapping). `cacheSized` says that the whole
// output picture is at most CacheSizedPicture bytes, so that a frame's source and output stay
// in the caches nearest the core from one frame to the next.
//
// Rows of such a picture go through the processor's string copy where it has the fast form
// and the processor is one where it pays (row_copy.cpp): there it writes whole cache lines
// without first reading them; a vector copy reads every output line before writing it, which
// costs more than the string copy's start-up of a few tens of cycles per row. Measured on an
// Intel Xeon with 720x576 frames into a bottom-up output, against a memcpy of the whole frame:
// 0.56-0.62 with memcpy per row, 0.79-0.84 with the string copy.
// Larger pictures come from the last-level cache or memory either way, where memcpy's own
// copy is as fast or faster (1920x1080: 1.0 with memcpy per row, 0.85 with the string copy).
void CopyPictureRow(uint8_t* dst, const uint8_t* src, size_t n, bool cacheSized);

// Whether the rows of a picture copy that cannot go as one block go in the order of the source
// rows through memory (true) or of the output rows (false). A YUY2 copy into a bottom-up 1080p
// output, against a memcpy of the whole frame: on an Intel Xeon 0.78 in source order, 0.95 in
// output order; on an AMD Zen 5 66 us a frame in source order, 68-69 us in output order (0.91
// -> 0.92-0.96), where the source reads are the stream the prefetchers must follow (720x576:
// 2%). Processors of other makers keep the output order.
bool CopyRowsInSourceOrder();

}  // namespace lumetrix
