/*
 * Keeps a byte string in one heap buffer, described by a pointer, a length and a capacity. Text
 * enters through assign and append, which get their room from reserve, the one place that
 * allocates; replace builds a second string and assigns it back. A string without a buffer has
 * length 0, which the methods here rely on before they touch the pointer. NUL bytes can sit inside
 * a text, but the strstr searches stop at one.
 */
#include "common/byte_string.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

ByteString::ByteString(const char* text) {
    assign(text);
}
ByteString::ByteString(const char* bytes, size_t length) {
    assign(bytes, length);
}
ByteString::ByteString(const ByteString& other) {
    assign(other.c_str(), other.length_);
}
// The source is left without a buffer, so its destructor frees null and the buffer keeps a single
// owner.
ByteString::ByteString(ByteString&& other) noexcept
    : text_(std::exchange(other.text_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteString& ByteString::operator=(const ByteString& other) {
    if (this != &other) assign(other.c_str(), other.length_);
    return *this;
}

ByteString& ByteString::operator=(ByteString&& other) noexcept {
    // Without this test a self-move would free the buffer and then keep pointing at it.
    if (this != &other) {
        std::free(text_);
        text_ = std::exchange(other.text_, nullptr);
        length_ = std::exchange(other.length_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

ByteString::~ByteString() {
    std::free(text_);
}

void ByteString::reserve(size_t needed) {
    // Capacity counts the terminator, so callers pass length + 1. Storing "hello" in a new string
    // asks for 6 and gets 20 + 7 = 27 bytes; the next growth comes at a request for 28.
    if (capacity_ >= needed) return;
    // 20 + 1.2 * needed, in integers: the integer part of 1.2 * n is (12 * n) / 10.
    size_t grown = 20 + (needed * 12) / 10;
    char* bigger = static_cast<char*>(std::realloc(text_, grown));
    // A failed realloc leaves the old block alone and text_ still points to it, so the string
    // survives the exception unchanged.
    if (!bigger) throw std::bad_alloc();
    if (!text_) bigger[0] = '\0';
    text_ = bigger;
    capacity_ = grown;
}

void ByteString::assign(const char* text) {
    // Null drops the buffer, whereas "" keeps or creates one and sets the length to 0.
    if (!text) {
        destroy();
        return;
    }
    assign(text, std::strlen(text));
}

void ByteString::assign(const char* bytes, size_t length) {
    // A piece of the buffer already fits, so reserve is skipped; the ranges may overlap, hence
    // memmove.
    if (bytes >= text_ && bytes < text_ + capacity_ && text_) {
        // Assigning a piece of ourselves: move it into place.
        std::memmove(text_, bytes, length);
    } else {
        reserve(length + 1);
        if (length) std::memcpy(text_, bytes, length);
    }
    length_ = length;
    if (text_) text_[length] = '\0';
}

void ByteString::append(const char* text) {
    if (text) append(text, std::strlen(text));
}

void ByteString::append(const char* bytes, size_t length) {
    if (length == 0) return;
    if (text_ && bytes >= text_ && bytes < text_ + capacity_) {
        ByteString copy(bytes, length);  // reserve may move our buffer
        // The copy lies outside our buffer, so this second call takes the plain path below.
        append(copy.text_, length);
        return;
    }
    reserve(length_ + length + 1);
    std::memcpy(text_ + length_, bytes, length);
    length_ += length;
    text_[length_] = '\0';
}

void ByteString::appendChar(char byte) {
    append(&byte, 1);
}

ByteString ByteString::concat(const ByteString& a, const ByteString& b) {
    ByteString result(a);
    result.append(b.c_str(), b.length_);
    return result;
}

ByteString ByteString::left(int n) const {
    if (n <= 0) return ByteString();
    size_t count = static_cast<size_t>(n) >= length_ ? length_ : static_cast<size_t>(n);
    return ByteString(c_str(), count);
}

ByteString ByteString::mid(int start, int n) const {
    if (start < 0) start = 0;
    if (static_cast<size_t>(start) >= length_) return ByteString();
    size_t available = length_ - static_cast<size_t>(start);
    // A negative n takes the rest: mid(2) of "abcde" has 3 bytes available and returns "cde".
    size_t count = (n < 0 || static_cast<size_t>(n) > available) ? available : size_t(n);
    return ByteString(c_str() + start, count);
}

ByteString ByteString::right(int n) const {
    if (n <= 0) return ByteString();
    size_t count = static_cast<size_t>(n) >= length_ ? length_ : static_cast<size_t>(n);
    return ByteString(c_str() + (length_ - count), count);
}

int ByteString::find(const char* text, int from) const {
    if (from < 0) from = 0;
    // A string without a buffer has length 0 and leaves here, so text_ is not null below.
    if (!text || static_cast<size_t>(from) >= length_) return -1;
    const char* hit = std::strstr(text_ + from, text);
    return hit ? static_cast<int>(hit - text_) : -1;
}

int ByteString::findChar(char byte, int from) const {
    if (from < 0) from = 0;
    if (static_cast<size_t>(from) >= length_) return -1;
    const void* hit = std::memchr(text_ + from, byte, length_ - static_cast<size_t>(from));
    return hit ? static_cast<int>(static_cast<const char*>(hit) - text_) : -1;
}

int ByteString::replace(const char* pattern, const char* with, int flags) {
    if (length_ == 0 || !pattern || !*pattern) return 0;
    if (!with) with = "";
    size_t patternLength = std::strlen(pattern), withLength = std::strlen(with);
    int total = 0;
    // Flag 2 repeats whole passes until one finds nothing. A replacement that holds the pattern
    // itself would be found again on every pass and never end, so it gets one pass only; so
    // does a pass that leaves the text as it was.
    if (std::strstr(with, pattern)) flags &= ~ReplaceRepeat;
    while (true) {
        ByteString result;
        int pass = 0;
        size_t at = 0;
        while (at <= length_) {
            const char* hit = std::strstr(text_ + at, pattern);
            if (!hit) break;
            size_t pos = static_cast<size_t>(hit - text_);
            result.append(text_ + at, pos - at);
            result.append(with, withLength);
            // Resuming behind the match keeps inserted text out of this pass. With both flags,
            // "aa" to "a" turns "aaaa" into "aa" (2 replacements), then "a" (1), and the third
            // pass finds nothing: the total is 3.
            at = pos + patternLength;
            ++pass;
            if (!(flags & ReplaceAll)) break;
        }
        if (pass == 0) break;
        result.append(text_ + at, length_ - at);
        total += pass;
        bool unchanged = result == *this;
        assign(result.c_str(), result.length_);
        if (!(flags & ReplaceRepeat) || unchanged || length_ == 0) break;
    }
    return total;
}

void ByteString::toUpper() {
    for (size_t i = 0; i < length_; ++i)
        if (text_[i] >= 'a' && text_[i] <= 'z') text_[i] = static_cast<char>(text_[i] - 32);
}

static bool IsTrimmed(char c) {
    // Where char is signed, bytes from 128 up are negative; the cast puts them above 32.
    auto b = static_cast<unsigned char>(c);
    return b >= 1 && b <= 32;
}

void ByteString::trimLeft() {
    size_t skip = 0;
    while (skip < length_ && IsTrimmed(text_[skip])) ++skip;
    if (skip) {
        // The extra byte moves the terminator along.
        std::memmove(text_, text_ + skip, length_ - skip + 1);
        length_ -= skip;
    }
}

void ByteString::trimRight() {
    while (length_ > 0 && IsTrimmed(text_[length_ - 1])) --length_;
    if (text_) text_[length_] = '\0';
}

void ByteString::destroy() {
    std::free(text_);
    text_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

bool operator==(const ByteString& a, const ByteString& b) {
    // Equal lengths come first, as memcmp reads that many bytes from both; it also compares past
    // embedded NULs.
    return a.length_ == b.length_ && std::memcmp(a.c_str(), b.c_str(), a.length_) == 0;
}
