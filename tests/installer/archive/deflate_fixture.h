// Hand-built members for decoder tests: a bit writer for deflate streams and gzip/ZIP wrappers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/archive/gzip_codec.h"

namespace fixture {

using Bytes = std::vector<uint8_t>;

// LSB-first bit writer, as deflate packs its fields.
class Bits {
  public:
    Bits& put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1 << used_);
            used_ = (used_ + 1) & 7;
        }
        return *this;
    }
    // A Huffman code: sent most significant bit first.
    Bits& code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) put((code >> i) & 1, 1);
        return *this;
    }
    Bits& align() {
        used_ = 0;
        return *this;
    }
    Bits& byte(uint8_t b) {
        align();
        bytes_.push_back(b);
        return *this;
    }
    // Fixed-code literal (0..143: 8 bits from 0x30; 144..255: 9 bits from 0x190).
    Bits& fixedLiteral(int b) { return b < 144 ? code(0x30 + b, 8) : code(0x190 + b - 144, 9); }
    Bits& fixedEnd() { return code(0, 7); }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
    int used_ = 0;
};

inline uint32_t crcOf(const std::string& s) {
    crc32Reset();
    crc32Update(s.data(), s.size());
    return crc32Value();
}

inline void putU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// gzip member: plain header (FLG 0), deflate data, CRC and ISIZE of `text`.
inline Bytes gzipMember(const Bytes& deflate, const std::string& text, uint8_t flg = 0,
                        const Bytes& fields = {}) {
    Bytes b;
    b.reserve(18 + fields.size() + deflate.size());
    for (uint8_t x : {uint8_t(0x1F), uint8_t(0x8B), uint8_t(8), flg, uint8_t(0), uint8_t(0),
                      uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(3)})
        b.push_back(x);
    for (uint8_t x : fields) b.push_back(x);
    for (uint8_t x : deflate) b.push_back(x);
    putU32(b, crcOf(text));
    putU32(b, static_cast<uint32_t>(text.size()));
    return b;
}

// A fixed-code block holding `text` as literals.
inline Bytes fixedLiterals(const std::string& text, bool final = true) {
    Bits bits;
    bits.put(final ? 1 : 0, 1).put(1, 2);
    for (unsigned char c : text) bits.fixedLiteral(c);
    bits.fixedEnd();
    return bits.bytes();
}

}  // namespace fixture
