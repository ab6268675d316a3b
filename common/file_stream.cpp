#include "common/file_stream.h"

#include <cstring>

#include "platform/file_system.h"

int FileStream::open(const char* path, const char* mode) {
    close();
    if (!path || !mode) return 1;
    file_ = platform::OpenFile(path, mode);
    textMode_ = std::strchr(mode, 't') != nullptr;
    return file_ ? 0 : 1;
}

int FileStream::openReplacement(const char* path) {
    close();
    if (!path) return 1;
    file_ = platform::CreateReplacementFile(path);
    textMode_ = false;
    return file_ ? 0 : 1;
}

int FileStream::close() {
    // The last buffered bytes reach the file here: a full disk shows only now.
    int rc = file_ && std::fclose(file_) != 0 ? -1 : 0;
    // fclose ends the stream even when it fails, so the pointer is dropped either way.
    file_ = nullptr;
    return rc;
}

size_t FileStream::read(void* buffer, size_t itemSize, size_t itemCount) {
    if (!file_ || itemSize == 0) return 0;
    if (!textMode_) return std::fread(buffer, itemSize, itemCount, file_);
    // Text mode: CR LF arrives as LF, so the bytes are taken one at a time.
    auto* out = static_cast<unsigned char*>(buffer);
    size_t total = itemSize * itemCount, got = 0;
    for (int c; got < total && (c = readByte()) >= 0;) out[got++] = static_cast<unsigned char>(c);
    // Only whole items count: 10 bytes read as items of 4 give 2, and the last 2 bytes are
    // consumed all the same.
    return got / itemSize;
}

size_t FileStream::write(const void* buffer, size_t itemSize, size_t itemCount) {
    if (!file_ || itemSize == 0) return 0;
    return std::fwrite(buffer, itemSize, itemCount, file_);
}

int FileStream::readByte() {
    if (!file_) return -1;
    int c = std::fgetc(file_);
    if (c == '\r' && textMode_) {
        int next = std::fgetc(file_);
        if (next == '\n') return '\n';
        // The byte after a lone CR goes back, so CR CR LF reads as CR, then LF.
        if (next != EOF) std::ungetc(next, file_);
    }
    return c == EOF ? -1 : c;
}

bool FileStream::readLine(char* buffer, int size) {
    if (!buffer || size <= 0) return false;
    int n = 0;
    while (n < size - 1) {
        int c = readByte();
        if (c < 0) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return n > 0;
}

bool FileStream::readByteLine(ByteString& line) {
    line.assign("");
    for (int c; (c = readByte()) >= 0;) {
        if (c == 0) break;
        line.appendChar(static_cast<char>(c));
        if (c == '\n') break;
    }
    // A blank line still holds its LF and gives true; a NUL as the first byte gives false, even
    // before the end of the file.
    return !line.isEmpty();
}

int FileStream::readU32(uint32_t& value) {
    unsigned char b[4];
    if (read(b, 1, 4) != 4) return -1;
    // Bytes 78 56 34 12 (hex) give 0x12345678. Widening first keeps the shift by 24 out of signed
    // int.
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return 0;
}

int FileStream::writeU32(uint32_t value) {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16),
                          static_cast<unsigned char>(value >> 24)};
    return write(b, 1, 4) == 4 ? 0 : 1;
}

int FileStream::readCString(char* buffer, size_t size) {
    if (!buffer || size == 0) return -1;
    for (size_t n = 0; n < size; ++n) {
        int c = readByte();
        if (c < 0) return -1;
        buffer[n] = static_cast<char>(c);
        if (c == 0) return 0;
    }
    // With size 4, "abcde" leaves "abc" here; 4 bytes are consumed, so the next read starts at
    // "e".
    buffer[size - 1] = '\0';
    return -1;  // the text does not fit
}

int FileStream::writeCString(const char* text) {
    if (!text) return 1;
    size_t n = std::strlen(text) + 1;
    return write(text, 1, n) == n ? 0 : 1;
}

int FileStream::seek(int64_t offset, int whence) {
    if (!file_) return -1;
    return std::fseek(file_, static_cast<long>(offset), whence) == 0 ? 0 : -1;
}

int64_t FileStream::tell() const {
    return file_ ? static_cast<int64_t>(std::ftell(file_)) : -1;
}

int64_t FileStream::size() const {
    if (!file_) return -1;
    long here = std::ftell(file_);
    if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(file_);
    // Measuring moved the position to the end; the next read must go on from where it was.
    std::fseek(file_, here, SEEK_SET);
    return end;
}

int FileStream::flush() {
    return file_ && std::fflush(file_) == 0 ? 0 : -1;
}
