// ByteString: a growable, NUL-terminated byte string. Texts are bytes; no character set is
// assumed. A string without a buffer reads as the empty string everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteString {
  public:
    ByteString() = default;
    ByteString(const char* text);  // NOLINT: implicit, as texts are passed around freely
    ByteString(const char* bytes, size_t length);
    ByteString(const ByteString& other);
    ByteString(ByteString&& other) noexcept;
    ByteString& operator=(const ByteString& other);
    ByteString& operator=(ByteString&& other) noexcept;
    ~ByteString();

    // Copy of `text`; a null text frees the buffer.
    void assign(const char* text);
    void assign(const char* bytes, size_t length);
    void append(const char* text);
    void append(const char* bytes, size_t length);
    void appendChar(char byte);
    static ByteString concat(const ByteString& a, const ByteString& b);

    ByteString left(int n) const;                 // the first n bytes (all when n >= length)
    ByteString mid(int start, int n = -1) const;  // n = -1: to the end; empty when start >= length
    ByteString right(int n) const;                // the last n bytes (all when n >= length)

    // Position of the first occurrence at or after `from`; -1 when from >= length or none.
    int find(const char* text, int from = 0) const;
    int findChar(char byte, int from = 0) const;

    // Flag 1: replace every occurrence, continuing after each inserted text; otherwise only the
    // first. Flag 2: repeat the whole replacement until nothing is found. Returns the number of
    // replacements; an empty string is left alone.
    static constexpr int ReplaceAll = 1;
    static constexpr int ReplaceRepeat = 2;
    int replace(const char* pattern, const char* with, int flags);

    void toUpper();    // ASCII letters only
    void trimLeft();   // drops leading bytes 1..32
    void trimRight();  // drops trailing bytes 1..32 (bytes from 128 up stay)
    void destroy();    // frees the buffer

    const char* c_str() const { return text_ ? text_ : ""; }
    char* data() { return text_; }  // may be null
    int length() const { return static_cast<int>(length_); }
    bool isEmpty() const { return length_ == 0; }
    size_t capacity() const { return capacity_; }
    char operator[](int i) const { return text_[i]; }

    // Makes room for `needed` bytes (terminator included) by the growth rule: a buffer smaller
    // than that becomes 20 + 1.2 * needed bytes; a large enough one is kept.
    void reserve(size_t needed);

    friend bool operator==(const ByteString& a, const ByteString& b);

  private:
    char* text_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
};
