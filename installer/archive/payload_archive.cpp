// PayloadArchive, reading side: the directory at the end of a file, lookups and extraction.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_stream.h"
#include "installer/archive/codec_internal.h"
#include "installer/archive/gzip_codec.h"
#include "installer/archive/payload_archive.h"

namespace {

// Deflate cannot expand a byte of input into more than 1,032 bytes of output (a 258-byte match
// in two bits), so a recorded size beyond that is a lie and is refused before any allocation.
constexpr int64_t MaxExpansion = 1032;

}  // namespace

PayloadArchive::PayloadArchive(const char* path, int mode) : path_(path), mode_(mode) {
    if (mode_ == ArchiveRead) readDirectory();
}

PayloadArchive::~PayloadArchive() {
    std::free(entries_);
}

int PayloadArchive::appendEntry(const ArchiveEntry& entry) {
    if (count_ + 1 > capacity_) {
        int32_t grown = static_cast<int32_t>((static_cast<int64_t>(count_) + 2) * 3 / 2);
        auto* bigger =
            static_cast<ArchiveEntry*>(std::realloc(entries_, sizeof(ArchiveEntry) * grown));
        if (!bigger) return -1;
        entries_ = bigger;
        capacity_ = grown;
    }
    entries_[count_++] = entry;
    return 0;
}

void PayloadArchive::readDirectory() {
    FileStream file;
    if (file.open(path_.c_str(), "rb") != 0) return;
    int64_t size = file.size();
    uint32_t start = 0, count = 0;
    if (size < 8 || file.seek(-4, SEEK_END) != 0 || file.readU32(start) != 0) return;
    // The count word must lie inside the file, before the final start word.
    if (static_cast<int64_t>(start) + 8 > size || file.seek(start, SEEK_SET) != 0 ||
        file.readU32(count) != 0)
        return;
    archiveStart_ = static_cast<int32_t>(start);
    fileSize_ = size;
    hasDirectory_ = true;
    announcedCount_ = count;
    // Each entry takes at least 21 bytes of the file, so a lying count ends at the file's end.
    for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
        ArchiveEntry entry;
        uint32_t words[5];
        if (file.readCString(entry.name, sizeof entry.name) != 0) return;  // also: name > 255
        for (uint32_t& w : words)
            if (file.readU32(w) != 0) return;
        entry.dataOffset = static_cast<int32_t>(words[0]);
        entry.unpackedSize = static_cast<int32_t>(words[1]);
        entry.packedSize = static_cast<int32_t>(words[2]);
        if (appendEntry(entry) != 0) return;
        directoryEnd_ = file.tell();
    }
}

bool PayloadArchive::directoryPlausible() const {
    if (!hasDirectory_ || count_ != announcedCount_) return false;
    // Offsets count from the archive start; the data ends before the final start word.
    int64_t next =
        (count_ > 0 ? directoryEnd_ : static_cast<int64_t>(archiveStart_) + 4) - archiveStart_;
    int64_t limit = fileSize_ - 4 - archiveStart_;
    for (int32_t i = 0; i < count_; ++i) {
        const ArchiveEntry& e = entries_[i];
        if (e.dataOffset < next || e.packedSize < 0 || e.unpackedSize < 0 ||
            static_cast<int64_t>(e.dataOffset) + e.packedSize > limit)
            return false;
        next = static_cast<int64_t>(e.dataOffset) + e.packedSize;
    }
    return true;
}

int PayloadArchive::findMember(const char* name, ArchiveEntry* entry) const {
    if (!name) return -1;
    for (int32_t i = 0; i < count_; ++i) {
        if (std::strcmp(entries_[i].name, name) == 0) {
            if (entry) *entry = entries_[i];
            return i;
        }
    }
    return -1;
}

int PayloadArchive::decodeMember(int32_t index, unsigned char*& bytes) {
    bytes = nullptr;
    const ArchiveEntry& e = entries_[index];
    if (e.dataOffset < 0 || e.packedSize <= 0 || e.unpackedSize < 0 ||
        static_cast<int64_t>(e.unpackedSize) > static_cast<int64_t>(e.packedSize) * MaxExpansion)
        return -1;
    FileStream file;
    if (file.open(path_.c_str(), "rb") != 0) return -1;
    int64_t begin = static_cast<int64_t>(archiveStart_) + e.dataOffset;
    if (begin + e.packedSize > file.size() - 4 || file.seek(begin, SEEK_SET) != 0) return -1;
    auto* packed = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(e.packedSize)));
    if (!packed) return -1;
    if (file.read(packed, static_cast<size_t>(e.packedSize), 1) != 1) {
        std::free(packed);
        return -1;
    }
    file.close();
    auto* result =
        static_cast<unsigned char*>(std::malloc(static_cast<size_t>(e.unpackedSize) + 1));
    if (!result) {
        std::free(packed);
        return -1;
    }
    // The member must hold exactly the recorded size: fewer bytes would leave the rest of the
    // result undefined, and more (up to 15, which the decoder lets pass) would be cut off.
    int rc = gzipDecompress(packed, e.packedSize, result, e.unpackedSize);
    std::free(packed);
    if (rc != 0 || gzipDecodedSize() != e.unpackedSize ||
        codec::lastMemberSize() != e.unpackedSize) {
        std::free(result);
        return -1;
    }
    result[e.unpackedSize] = 0;
    bytes = result;
    return 0;
}

int PayloadArchive::extractMember(const char* name, const ExtractToFile& destination) {
    int index = findMember(name);
    if (index < 0 || !destination.path) return -1;
    unsigned char* bytes;
    if (decodeMember(index, bytes) != 0) return -1;
    size_t length = static_cast<size_t>(entries_[index].unpackedSize);
    // A new file in the old one's place: a program that has the old file loaded (a library in
    // use) keeps it.
    FileStream out;
    int rc = -1;
    if (out.openReplacement(destination.path) == 0) {
        // A zero-byte member gives an empty file (no item to write).
        rc = length == 0 || out.write(bytes, length, 1) == 1 ? 0 : -1;
        if (out.close() != 0) rc = -1;
    }
    std::free(bytes);
    return rc;
}

int PayloadArchive::extractMember(const char* name, const ExtractToMemory& destination) {
    int index = findMember(name);
    if (index < 0 || !destination.buffer) return -1;
    size_t length = static_cast<size_t>(entries_[index].unpackedSize);
    if (entries_[index].unpackedSize < 0 || destination.size < length + 1) return -1;
    unsigned char* bytes;
    if (decodeMember(index, bytes) != 0) return -1;
    std::memcpy(destination.buffer, bytes, length + 1);
    std::free(bytes);
    return 0;
}

PayloadArchive::StreamResult PayloadArchive::streamMember(
    const char* name, const std::function<int(const void*, size_t)>& write) {
    int index = findMember(name);
    if (index < 0) return StreamDamaged;
    const ArchiveEntry& e = entries_[index];
    if (e.dataOffset < 0 || e.packedSize <= 0 || e.unpackedSize < 0) return StreamDamaged;
    FileStream file;
    if (file.open(path_.c_str(), "rb") != 0) return StreamDamaged;
    int64_t begin = static_cast<int64_t>(archiveStart_) + e.dataOffset;
    if (begin + e.packedSize > file.size() - 4 || file.seek(begin, SEEK_SET) != 0)
        return StreamDamaged;
    int64_t left = e.packedSize;
    ByteSource source = [&file, &left]() -> int {
        if (left <= 0) return -1;
        --left;
        return file.readByte();
    };
    if (gunzipOpen(source, ContainerGzip) != 0) return StreamDamaged;
    // The decoded bytes go out in pieces of 64 KiB: memory follows the piece, not the size
    // the directory claims.
    std::vector<unsigned char> piece(65536);
    int64_t total = 0;
    for (;;) {
        int n = gunzipRead(piece.data(), static_cast<int32_t>(piece.size()));
        if (n < 0 || total + n > e.unpackedSize) {
            gunzipClose();
            return StreamDamaged;
        }
        if (n > 0 && write(piece.data(), static_cast<size_t>(n)) != 0) {
            gunzipClose();
            return StreamWriteFailed;
        }
        total += n;
        if (n < static_cast<int>(piece.size())) break;
    }
    if (gunzipClose() != 0 || total != e.unpackedSize) return StreamDamaged;
    return StreamOk;
}
