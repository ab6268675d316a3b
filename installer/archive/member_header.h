// The container header in front of a member's deflate data, read by both inflaters.
//
// gzip member (RFC 1952; integers little-endian):
//   ID1 ID2   1F 8B
//   CM        1 byte   compression method
//   FLG       1 byte   bit 0 FTEXT (ignored), bit 1 FHCRC and bits 5-7 (refused),
//                      bit 2 FEXTRA, bit 3 FNAME, bit 4 FCOMMENT
//   MTIME XFL OS       6 bytes, skipped
//   XLEN + XLEN bytes  when FEXTRA
//   name, comment      NUL-terminated, when FNAME / FCOMMENT
//
// ZIP local file header:
//   signature          50 4B 03 04
//   version needed     2 bytes, skipped
//   flag               2 bytes: bit 0 (encryption) and bits 4-12 refused; bit 3 announces a
//                      data descriptor after the data
//   method             2 bytes
//   time, date         4 bytes, skipped
//   crc, packed size, size     4 bytes each
//   name length, extra length  2 bytes each; the header with both stays within 65535 bytes
//   name, extra        skipped
#pragma once

#include <cstdint>

#include "installer/archive/gzip_codec.h"

namespace codec {

struct MemberHeader {
    int container = ContainerAuto;  // ContainerGzip or ContainerZip once read
    uint16_t method = 0;
    uint16_t flags = 0;  // gzip FLG or the ZIP flag word
    uint32_t zipCrc = 0, zipPackedSize = 0, zipSize = 0;
};

// Reads the header from `source` (`int byte()`: the next byte, or -1 at the end; `bool
// skip(uint32_t n)`: passes n bytes, false at the end). `expected` is the container asked for,
// or ContainerAuto to recognise it from the first bytes. 0 once every field is read, else
// CodecHeaderEof, CodecBadMagic or CodecBadMethod (a refused flag); the method is checked by
// memberMethodCode.
template <class Source>
int readMemberHeader(Source& source, int expected, MemberHeader& header) {
    auto word = [&source]() {
        int lo = source.byte();
        if (lo < 0) return -1;
        int hi = source.byte();
        if (hi < 0) return -1;
        return lo | hi << 8;
    };
    auto u32 = [&word](uint32_t& value) {
        int lo = word();
        if (lo < 0) return false;
        int hi = word();
        if (hi < 0) return false;
        value = static_cast<uint32_t>(lo) | static_cast<uint32_t>(hi) << 16;
        return true;
    };

    int magic = word();
    if (magic < 0) return CodecHeaderEof;
    bool zip;
    if (magic == 0x4B50 && expected != ContainerGzip) {
        int second = word();
        if (second < 0) return CodecHeaderEof;
        if (second != 0x0403) return CodecBadMagic;
        zip = true;
    } else if (magic == 0x8B1F && expected != ContainerZip) {
        zip = false;
    } else {
        return CodecBadMagic;
    }
    header.container = zip ? ContainerZip : ContainerGzip;

    if (!zip) {
        int cm = source.byte();
        if (cm < 0) return CodecHeaderEof;
        int flg = source.byte();
        if (flg < 0) return CodecHeaderEof;
        header.method = static_cast<uint16_t>(cm);
        header.flags = static_cast<uint16_t>(flg);
        if (flg & 0xE2) return CodecBadMethod;
        if (!source.skip(6)) return CodecHeaderEof;
        if (flg & 0x04) {
            int xlen = word();
            if (xlen < 0 || !source.skip(static_cast<uint32_t>(xlen))) return CodecHeaderEof;
        }
        for (int bit : {0x08, 0x10}) {
            if (!(flg & bit)) continue;
            for (int c;;) {
                if ((c = source.byte()) < 0) return CodecHeaderEof;
                if (c == 0) break;
            }
        }
        return 0;
    }

    if (!source.skip(2)) return CodecHeaderEof;
    int flag = word();
    if (flag < 0) return CodecHeaderEof;
    header.flags = static_cast<uint16_t>(flag);
    if (flag & 0x1FF1) return CodecBadMethod;
    int method = word();
    if (method < 0) return CodecHeaderEof;
    header.method = static_cast<uint16_t>(method);
    if (!source.skip(4)) return CodecHeaderEof;
    if (!u32(header.zipCrc) || !u32(header.zipPackedSize) || !u32(header.zipSize))
        return CodecHeaderEof;
    int nameLength = word();
    if (nameLength < 0) return CodecHeaderEof;
    int extraLength = word();
    if (extraLength < 0) return CodecHeaderEof;
    if (nameLength + extraLength + 30 > 65535) return CodecHeaderEof;
    if (!source.skip(static_cast<uint32_t>(nameLength + extraLength))) return CodecHeaderEof;
    return 0;
}

// 0 when the member's data can be decoded: deflate (8), or stored (0) in a ZIP member; else
// CodecBadMethod.
inline int memberMethodCode(const MemberHeader& header) {
    if (header.method == 8) return 0;
    if (header.method == 0 && header.container == ContainerZip) return 0;
    return CodecBadMethod;
}

}  // namespace codec
