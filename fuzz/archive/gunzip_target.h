// Shared body of the decoder fuzz targets: the input's first two bytes choose the output
// length and the memory path's decode method; the rest is the member. gzipDecompress (memory path)
// must agree with the streaming reference decoder on result, code and bytes, and never write past
// the output; the memory path alone must take every gzip member that fits the output; a streamed
// decode in small pieces must give the same bytes; a member that decodes is re-encoded and must
// round-trip.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "installer/archive/codec_internal.h"
#include "installer/archive/gzip_codec.h"

inline int fuzzGunzip(const uint8_t* data, size_t size, const uint8_t* prefix, size_t prefixSize) {
    if (size < 2) return 0;
    int32_t outLen = (data[0] | data[1] << 8) & 0x3FFF;
    codec::gunzipUseMethod(data[1] & 0x40 ? codec::DecodeMethod::Plain : codec::DecodeMethod::Bmi);
    std::vector<uint8_t> member(prefix, prefix + prefixSize);
    member.insert(member.end(), data + 2, data + size);
    if (member.size() > (1u << 20)) return 0;
    std::vector<uint8_t> a(static_cast<size_t>(outLen) + 16, 0xA5), b(a.size(), 0xA5);
    int ra = gzipDecompress(member.data(), static_cast<int32_t>(member.size()), a.data(), outLen);
    int ca = codecLastError();
    int32_t na = gzipDecodedSize();
    int rb = codec::gzipDecompressStreaming(member.data(), static_cast<int32_t>(member.size()),
                                            b.data(), outLen);
    int cb = codecLastError();
    if (ra != rb || ca != cb) std::abort();
    for (size_t i = static_cast<size_t>(outLen); i < a.size(); ++i)
        if (a[i] != 0xA5 || b[i] != 0xA5) std::abort();
    if (ra != 0) return 0;
    // Both paths leave the same bytes everywhere, also behind a member shorter than the output,
    // except for the up to 29 bytes past the data that the memory path may change when the
    // input's last four bytes read as a larger size that fits the output.
    if (na != gzipDecodedSize()) std::abort();
    uint32_t sizeField;
    std::memcpy(&sizeField, member.data() + member.size() - 4, 4);
    const bool mayTouch =
        sizeField > static_cast<uint32_t>(na) && sizeField <= static_cast<uint32_t>(outLen);
    for (size_t i = 0; i < static_cast<size_t>(outLen); ++i)
        if (a[i] != b[i] &&
            !(mayTouch && i >= static_cast<size_t>(na) && i < static_cast<size_t>(na) + 29))
            std::abort();
    // The memory path on its own (gzipDecompress falls back to the streaming decoder when it
    // turns a member down) must take every gzip member whose data ends within the output. It
    // leaves ZIP members to the streaming decoder; a member that fills the output may hold
    // more, which only the streaming decoder cuts short.
    std::vector<uint8_t> d(a.size() + 1, 0xA5);
    const bool gzip = member[0] == 0x1F && member[1] == 0x8B;
    bool endsWithin = gzip && na < outLen;
    if (gzip && !endsWithin)
        endsWithin =
            codec::gzipDecompressStreaming(member.data(), static_cast<int32_t>(member.size()),
                                           d.data(), outLen + 1) == 0 &&
            gzipDecodedSize() == na;
    size_t produced = 0;
    if (endsWithin && (!codec::gunzipMemoryOnly(member.data(), member.size(), d.data(),
                                                static_cast<size_t>(outLen), produced) ||
                       produced != static_cast<size_t>(na) ||
                       (na > 0 && std::memcmp(d.data(), a.data(), static_cast<size_t>(na)) != 0)))
        std::abort();
    // Small pieces through the streaming interface.
    size_t used = 0;
    if (gunzipOpen([&]() { return used < member.size() ? member[used++] : -1; }, ContainerAuto) !=
        0)
        return 0;
    std::vector<uint8_t> c;
    for (int piece = 1;; piece = piece * 3 % 97 + 1) {
        uint8_t buf[100];
        int n = gunzipRead(buf, piece);
        if (n < 0) std::abort();
        c.insert(c.end(), buf, buf + n);
        if (n < piece || c.size() >= static_cast<size_t>(outLen)) break;
    }
    gunzipClose();
    if (c.size() < static_cast<size_t>(na) ||
        (na > 0 && std::memcmp(c.data(), a.data(), static_cast<size_t>(na)) != 0))
        std::abort();
    // Round trip through the encoder.
    std::vector<uint8_t> packed(2 * static_cast<size_t>(na) + 1024),
        back(static_cast<size_t>(na) + 1);
    int32_t m = gzipCompress(a.data(), na, packed.data(), static_cast<int32_t>(packed.size()));
    if (m < 0 || gzipDecompress(packed.data(), m, back.data(), na) != 0 ||
        std::memcmp(back.data(), a.data(), static_cast<size_t>(na)) != 0)
        std::abort();
    return 0;
}
