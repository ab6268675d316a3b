// FileStream: the owner of at most one open buffered file, opened by Windows path (the platform
// maps it to the host). Results are numbers, as the callers expect; nothing is reported.
//
// Modes: "rb", "wb", "rb+", "ab" deliver bytes as they are; "rt" (text mode) reads a CR LF pair
// as LF, as Windows' text mode does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/byte_string.h"

class FileStream {
  public:
    FileStream() = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;
    ~FileStream() { close(); }

    // Closes any file it holds, then opens. 0 = opened, 1 = failed.
    int open(const char* path, const char* mode);
    // "wb" for a file that takes the place of the one at `path` (platform::CreateReplacementFile)
    // instead of writing into it, so a program that has the old file mapped keeps it.
    int openReplacement(const char* path);  // 0 = opened, 1 = failed
    int close();                            // 0, or -1 when the last write (or flushing it) failed
    bool isOpen() const { return file_ != nullptr; }

    // The number of whole items moved.
    size_t read(void* buffer, size_t itemSize, size_t itemCount);
    size_t write(const void* buffer, size_t itemSize, size_t itemCount);

    int readByte();  // 0..255, or -1 at the end of the file
    // One line with its LF; a line longer than size - 1 bytes arrives in pieces. Returns false
    // at the end of the file (when nothing could be read).
    bool readLine(char* buffer, int size);
    // Bytes until a NUL (dropped), an LF (kept) or the end of the file; false when `line` is
    // empty afterwards.
    bool readByteLine(ByteString& line);

    // 4 bytes little-endian into `value`; 0, or -1 when fewer than 4 bytes are left.
    int readU32(uint32_t& value);
    int writeU32(uint32_t value);  // 0, or 1 on failure
    // Bytes up to and including a NUL into `buffer` of `size` bytes; 0, or -1 when the file
    // ends first or the text does not fit.
    int readCString(char* buffer, size_t size);
    int writeCString(const char* text);  // 0, or 1 on failure

    // Position and size, for the archive reader.
    int seek(int64_t offset, int whence);  // 0, or -1
    int64_t tell() const;
    int64_t size() const;  // -1 when unknown
    int flush();           // 0, or -1

    void destroy() { close(); }

  private:
    std::FILE* file_ = nullptr;
    bool textMode_ = false;
};
