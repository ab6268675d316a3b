/*
 * Serves bytes at a requested offset from a memory block or an opened file, so parsers can read
 * either through one interface.
 */
#include "filter/subtitles/subtitle_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace subtitles {

int32_t MemoryByteSource::ReadAt(int64_t offset, uint8_t* buffer, int32_t count) {
    // Rejecting offsets at or past the end keeps the subtraction below from wrapping; with 10
    // bytes, offset 8 and count 4 yield 2.
    if (count <= 0 || offset < 0 || static_cast<uint64_t>(offset) >= size_) return 0;
    size_t available = size_ - static_cast<size_t>(offset);
    size_t n = std::min(available, static_cast<size_t>(count));
    std::memcpy(buffer, data_ + offset, n);
    return static_cast<int32_t>(n);
}

bool FileByteSource::Open(const char* windowsPath) {
    return windowsPath && file_.open(windowsPath, "rb") == 0;
}

int32_t FileByteSource::ReadAt(int64_t offset, uint8_t* buffer, int32_t count) {
    // Seeking from the file's start on each call makes reads independent of their order.
    if (count <= 0 || file_.seek(offset, SEEK_SET) != 0) return 0;
    return static_cast<int32_t>(file_.read(buffer, 1, static_cast<size_t>(count)));
}

}  // namespace subtitles

std::unique_ptr<subtitles::ByteSource> SubtitleFiles::Open(const char* path) const {
    auto source = std::make_unique<subtitles::FileByteSource>();
    // A failed open destroys the source here; otherwise the caller owns it.
    if (!source->Open(path)) return nullptr;
    return source;
}
