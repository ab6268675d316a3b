// PayloadArchive: the archive of gzip members that an installer carries after its own image.
//
// File layout (all integers 32-bit little-endian; S = the archive start, the length of whatever
// precedes the archive: the program image, or 0 for a file that holds only an archive):
//
//   S + 0        count            number of members
//   S + 4        directory        count entries, each:
//                                   name         bytes up to and including a NUL (<= 255 + 1)
//                                   dataOffset   offset of the member's gzip data from S
//                                   unpackedSize bytes after decompression
//                                   packedSize   bytes of gzip data
//                                   reserved     0 (written as 0, ignored when read)
//                                   reserved     0
//   ...          member data      one complete gzip member per entry, back to back, in
//                                 directory order; the first begins right after the directory
//   end - 4      S                the archive start, always the last 4 bytes of the file
//
// Names are compared as exact byte strings. Files are reached only through FileStream, by
// Windows path. All results are 0 for success and -1 for failure; nothing is shown or logged.
// The codec behind the archive has one module-level state: use one archive operation at a
// time (one thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_string.h"

enum ArchiveMode : int {
    ArchiveRead = 0,    // reads the directory of an existing file when constructed
    ArchiveCreate = 1,  // writeArchive makes a file that holds only an archive (S = 0)
    ArchiveAppend = 2,  // writeArchive adds an archive at the end of an existing file
};

// One directory entry in memory.
struct ArchiveEntry {
    static constexpr int NameSize = 256;  // 255 bytes and the NUL

    char name[NameSize] = {};
    char sourcePath[NameSize] = {};  // writer: file to pack; empty for entries read from a file
    int32_t dataOffset = 0;          // from the archive start
    int32_t unpackedSize = 0;
    int32_t packedSize = 0;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    const void* memoryData = nullptr;  // writer: bytes to pack instead of sourcePath; not owned
    int32_t memoryLength = 0;
};

// Destinations of extractMember; the caller names the form, the text of a path never selects it.
struct ExtractToFile {
    const char* path;  // Windows path; created or truncated
};
struct ExtractToMemory {
    void* buffer;  // receives unpackedSize bytes and one NUL
    size_t size;   // capacity of buffer: at least unpackedSize + 1, else the extraction fails
};

class PayloadArchive {
  public:
    // ArchiveRead opens the file and reads its directory; a file that cannot be opened or read
    // gives no entries, or the entries read before the failure. The writer modes open nothing.
    PayloadArchive(const char* path, int mode);
    ~PayloadArchive();
    PayloadArchive(const PayloadArchive&) = delete;
    PayloadArchive& operator=(const PayloadArchive&) = delete;

    // Index of the first entry named exactly `name`, or -1. A found entry is copied to `entry`
    // when one is given.
    int findMember(const char* name, ArchiveEntry* entry = nullptr) const;
    int32_t entryCount() const { return count_; }
    // ArchiveRead: whether the file ends in an archive, that is its last word points at a
    // count word inside the file. A damaged directory still counts; it then holds fewer
    // entries than it announces.
    bool hasDirectory() const { return hasDirectory_; }
    // ArchiveRead: the member count the directory announces (0 without a directory).
    int64_t announcedCount() const { return announcedCount_; }
    const ArchiveEntry& entryAt(int32_t index) const { return entries_[index]; }

    // File form: the member's bytes into a new or truncated file. A partly written file stays
    // when a write fails. A zero-byte member gives an empty file.
    int extractMember(const char* name, const ExtractToFile& destination);
    // Memory form: unpackedSize bytes followed by a NUL. On failure the buffer is untouched.
    int extractMember(const char* name, const ExtractToMemory& destination);

    // Writer modes only (-1 in ArchiveRead, nothing changed). The member's name is the text of
    // sourcePath after its last backslash (all of it when there is none); names and paths
    // longer than 255 bytes are refused. memoryData, when not null, is packed instead of the
    // file and must stay valid until writeArchive returns. Nothing is read or written yet.
    int addMember(const char* sourcePath, const void* memoryData = nullptr,
                  int32_t memoryLength = 0);
    // Writes the archive: ArchiveCreate truncates the file, ArchiveAppend adds behind its
    // current end (archiveStart becomes that length). Every member is compressed with
    // gzipCompress. On failure the file is left as written so far.
    int writeArchive();

    const ByteString& path() const { return path_; }
    int mode() const { return mode_; }
    // S: in ArchiveRead the length of the part of the file before the archive (the program
    // image of an installer); after writeArchive in ArchiveAppend the length the file had.
    int32_t archiveStart() const { return archiveStart_; }

  private:
    void readDirectory();
    int appendEntry(const ArchiveEntry& entry);
    // Decodes member `index` into a fresh buffer of exactly unpackedSize bytes (+1 for a NUL).
    int decodeMember(int32_t index, unsigned char*& bytes);

    ByteString path_;
    int mode_ = ArchiveRead;
    int32_t archiveStart_ = 0;
    bool hasDirectory_ = false;
    int64_t announcedCount_ = 0;
    // Entries grow like PointerArray: capacity (count + 2) * 1.5 when full.
    ArchiveEntry* entries_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};
