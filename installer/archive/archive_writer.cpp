// PayloadArchive, writing side: a new archive file, or an archive appended to an existing file.
//
// The directory is written twice: first with zero sizes (its length does not depend on them,
// so the members' data can follow right behind it), then again with the real offsets and sizes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/file_stream.h"
#include "installer/archive/gzip_codec.h"
#include "installer/archive/payload_archive.h"

namespace {

// Seeks to `start` itself, so the second call overwrites the first one's bytes exactly, provided
// the names and the count have not changed in between. It leaves the position just behind the
// directory, which is where writeArchive puts the first member's data.
int writeDirectory(FileStream& file, int64_t start, const ArchiveEntry* entries, int32_t count) {
    if (file.seek(start, SEEK_SET) != 0 || file.writeU32(static_cast<uint32_t>(count)) != 0)
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        const ArchiveEntry& e = entries[i];
        if (file.writeCString(e.name) != 0 ||
            file.writeU32(static_cast<uint32_t>(e.dataOffset)) != 0 ||
            file.writeU32(static_cast<uint32_t>(e.unpackedSize)) != 0 ||
            file.writeU32(static_cast<uint32_t>(e.packedSize)) != 0 || file.writeU32(0) != 0 ||
            file.writeU32(0) != 0)
            return -1;
    }
    return 0;
}

// The bytes of a member: its memory, or its whole source file in `owned`.
int memberBytes(const ArchiveEntry& e, const unsigned char*& bytes, unsigned char*& owned,
                int64_t& length) {
    // Stays null for a memory member, so the caller can free `owned` without knowing where the
    // bytes came from.
    owned = nullptr;
    if (e.memoryData) {
        bytes = static_cast<const unsigned char*>(e.memoryData);
        length = e.memoryLength;
        // The limit is 1,073,741,311 bytes: doubled plus 1024 that gives 2,147,483,646, one below
        // INT32_MAX.
        return length <= (INT32_MAX - 1024) / 2 ? 0 : -1;
    }
    FileStream source;
    if (source.open(e.sourcePath, "rb") != 0) return -1;
    length = source.size();
    // 2 x length + 1024 of output must fit the codec's 32-bit sizes.
    if (length < 0 || length > (INT32_MAX - 1024) / 2) return -1;
    // The extra byte keeps the request above zero for an empty file, so a null result means
    // failure.
    owned = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!owned) return -1;
    if (length > 0 && source.read(owned, static_cast<size_t>(length), 1) != 1) {
        std::free(owned);
        owned = nullptr;
        return -1;
    }
    bytes = owned;
    return 0;
}

}  // namespace

int PayloadArchive::addMember(const char* sourcePath, const void* memoryData, int32_t memoryLength,
                              const char* memberName) {
    // The source path is required even for a memory member, because it supplies the name when
    // `memberName` is null.
    if (mode_ == ArchiveRead || !sourcePath || memoryLength < 0) return -1;
    size_t length = std::strlen(sourcePath);
    if (length >= ArchiveEntry::NameSize) return -1;
    if (memberName && (!*memberName || std::strlen(memberName) >= ArchiveEntry::NameSize))
        return -1;
    ArchiveEntry entry;
    const char* slash = std::strrchr(sourcePath, '\\');
    // Without an explicit name, what follows the last backslash is used: `bin\tool.exe` becomes
    // `tool.exe`. A forward slash does not separate.
    const char* name = memberName ? memberName : slash ? slash + 1 : sourcePath;
    std::memcpy(entry.name, name, std::strlen(name) + 1);
    std::memcpy(entry.sourcePath, sourcePath, length + 1);
    entry.memoryData = memoryData;
    entry.memoryLength = memoryData ? memoryLength : 0;
    return appendEntry(entry);
}

int PayloadArchive::writeArchive() {
    if (mode_ != ArchiveCreate && mode_ != ArchiveAppend) return -1;
    FileStream file;
    int64_t start = 0;
    if (mode_ == ArchiveCreate) {
        if (file.open(path_.c_str(), "wb") != 0) return -1;
    } else {
        if (file.open(path_.c_str(), "rb+") != 0 || file.seek(0, SEEK_END) != 0) return -1;
        start = file.tell();
        if (start < 0 || start > INT32_MAX) return -1;
    }
    archiveStart_ = static_cast<int32_t>(start);
    for (int32_t i = 0; i < count_; ++i) {
        entries_[i].dataOffset = entries_[i].unpackedSize = entries_[i].packedSize = 0;
    }
    if (writeDirectory(file, start, entries_, count_) != 0) return -1;
    for (int32_t i = 0; i < count_; ++i) {
        ArchiveEntry& e = entries_[i];
        const unsigned char* bytes;
        unsigned char* owned;
        int64_t length;
        if (memberBytes(e, bytes, owned, length) != 0) return -1;
        size_t capacity = static_cast<size_t>(2 * length + 1024);
        auto* packed = static_cast<unsigned char*>(std::malloc(capacity));
        int32_t packedSize = packed ? gzipCompress(bytes, static_cast<int32_t>(length), packed,
                                                   static_cast<int32_t>(capacity))
                                    : -1;
        // For a file member `bytes` points into `owned`, so it must not be read after this.
        std::free(owned);
        // Offsets count from the archive's start, not the file's: data at position 5300 in an
        // archive starting at 5000 gets 300.
        int64_t offset = file.tell() - start;
        // A failed allocation arrives here as packedSize -1, so the write is never reached with a
        // null buffer.
        bool ok = packedSize >= 0 && offset >= 0 && offset <= INT32_MAX &&
                  file.write(packed, static_cast<size_t>(packedSize), 1) == 1;
        std::free(packed);
        if (!ok) return -1;
        e.dataOffset = static_cast<int32_t>(offset);
        e.unpackedSize = static_cast<int32_t>(length);
        e.packedSize = packedSize;
    }
    // Rewriting the directory leaves the position in front of the first member's data, so without
    // the seek to the end the closing field would overwrite it. That field holds the archive's
    // start: 0 for a new file, the old file length for an append.
    if (writeDirectory(file, start, entries_, count_) != 0 || file.seek(0, SEEK_END) != 0 ||
        file.writeU32(static_cast<uint32_t>(start)) != 0)
        return -1;
    return file.close() == 0 ? 0 : -1;
}
