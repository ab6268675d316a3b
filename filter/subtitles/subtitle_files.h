// How the subtitle parsers reach their files. Every parser opens its files through the store's
// SubtitleFiles: the default one opens Windows paths through the platform's path mapping, as the
// filter names them; a tool that is handed host files gives one of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/file_stream.h"

namespace subtitles {

// Random access to the bytes of a file, or of memory for the tests and the fuzzers.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to `count` bytes at `offset` into `buffer`; returns how many were read (fewer at
    // the end of the data or on an error).
    virtual int32_t ReadAt(int64_t offset, uint8_t* buffer, int32_t count) = 0;
    // The number of bytes; -1 when unknown.
    virtual int64_t Size() = 0;
};

class MemoryByteSource : public ByteSource {
  public:
    MemoryByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int32_t ReadAt(int64_t offset, uint8_t* buffer, int32_t count) override;
    int64_t Size() override { return static_cast<int64_t>(size_); }

  private:
    const uint8_t* data_;
    size_t size_;
};

// A file opened by Windows path, read through FileStream in binary mode.
class FileByteSource : public ByteSource {
  public:
    // False when the file does not open.
    bool Open(const char* windowsPath);
    int32_t ReadAt(int64_t offset, uint8_t* buffer, int32_t count) override;
    int64_t Size() override { return file_.size(); }

  private:
    FileStream file_;
};

}  // namespace subtitles

class SubtitleFiles {
  public:
    virtual ~SubtitleFiles() = default;
    // Opens `path` for reading bytes; null when it cannot be opened (or is a directory). The
    // default reads Windows paths (FileByteSource).
    virtual std::unique_ptr<subtitles::ByteSource> Open(const char* path) const;
};
