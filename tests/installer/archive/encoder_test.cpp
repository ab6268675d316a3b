// The gzip encoder: exact bytes where they are known, every level and container round-trips
// through our decoder and zlib, and the tree builder keeps codes valid when lengths overflow.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "installer/archive/codec_internal.h"
#include "installer/archive/deflate_internal.h"
#include "installer/archive/gzip_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The output buffer is twice the input plus 1024 bytes, so even empty or incompressible input
// leaves room for the framing. A negative result fails the expectation and becomes an empty
// vector, because resizing by a negative count would ask for a huge size.
Bytes compress(const std::string& in) {
    Bytes out(2 * in.size() + 1024);
    int32_t n = gzipCompress(in.data(), static_cast<int32_t>(in.size()), out.data(),
                             static_cast<int32_t>(out.size()));
    EXPECT_GE(n, 0);
    out.resize(static_cast<size_t>(n < 0 ? 0 : n));
    return out;
}

// Drives the open, write, finish sequence with a sink that appends every byte to `out`. Each write
// must accept its whole piece.
Bytes stream(const std::string& in, int container, int level, size_t piece = 0) {
    Bytes out;
    EXPECT_EQ(gzipOpen(
                  [&out](int b) {
                      out.push_back(static_cast<uint8_t>(b));
                      return 0;
                  },
                  container, level),
              0);
    // A piece of 0 means one write for everything. The added 1 keeps the step above zero for empty
    // input, which then makes no write call at all.
    if (piece == 0) piece = in.size() + 1;
    for (size_t at = 0; at < in.size(); at += piece) {
        int32_t n = static_cast<int32_t>(std::min(piece, in.size() - at));
        EXPECT_EQ(gzipWrite(in.data() + at, n), n);
    }
    // The total counts header and trailer too, since it has to match all that the sink received.
    int32_t total = gzipFinish();
    EXPECT_EQ(total, static_cast<int32_t>(out.size()));
    return out;
}

std::string decode(const Bytes& m, size_t size) {
    std::string out(size, '\0');
    EXPECT_EQ(gzipDecompress(m.data(), static_cast<int32_t>(m.size()), out.data(),
                             static_cast<int32_t>(size)),
              0)
        << codecErrorText(codecLastError());
    return out;
}

// `windowBits` picks the framing zlib expects: 31 is a gzip member, -15 is bare deflate data.
// `skip` steps over a header that zlib would not parse in the bare case.
std::string zlibInflate(const Bytes& m, size_t size, int windowBits, size_t skip = 0) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, windowBits), Z_OK);
    // The spare byte lets a stream that decodes to one byte too many show up in `total_out`
    // instead of being cut to the expected size.
    std::string out(size + 1, '\0');
    z.next_in = const_cast<Bytef*>(m.data() + skip);
    z.avail_in = static_cast<uInt>(m.size() - skip);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// The sequence of mt19937 is fixed by the standard, so a seed gives the same bytes everywhere and
// tests may assert exact sizes.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string text(size_t n, unsigned seed) {
    static const char* words[] = {"setup ", "script ", "member ",  "archive ", "of ",
                                  "the ",   "\r\n",    "install ", "42 "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % 9];
    s.resize(n);
    return s;
}

TEST(Encoder, KnownMembers) {
    Bytes empty = compress("");
    // Ten header bytes, then an empty fixed-code block: 3 header bits and the 7-bit end code make
    // 10 bits, hence the two bytes 03 00. CRC and length follow as eight zero bytes.
    EXPECT_EQ(empty, (Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 2, 0x0B, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Bytes abc = compress("abc");
    // Three 8-bit literals, 3 header bits and the 7-bit end code make 34 bits, so the data takes
    // five bytes, 4B to 00. The CRC 0x352441C2 and the length 3 follow, low byte first.
    EXPECT_EQ(abc, (Bytes{0x1F, 0x8B, 8,    0,    0,    0,    0,    0, 2, 0x0B, 0x4B, 0x4C,
                          0x4A, 0x06, 0x00, 0xC2, 0x41, 0x24, 0x35, 3, 0, 0,    0}));
    EXPECT_EQ(decode(empty, 0), "");
    EXPECT_EQ(decode(abc, 3), "abc");
}

TEST(Encoder, RandomBytesGoStoredInBlocksOf32767Symbols) {
    std::string in = randomBytes(100000, 1);
    Bytes m = compress(in);
    // 10 header bytes, 4 blocks of 5 extra bytes each, 100000 data bytes and 8 trailer bytes.
    // Three full blocks hold 98301 bytes, which leaves 1699 for the fourth.
    EXPECT_EQ(m.size(), 100038u);
    // Four stored blocks back to back (3 header bits padded to a byte, LEN, NLEN, bytes);
    // the last one has BFINAL set.
    size_t at = 10, blocks = 0, total = 0;
    for (bool last = false; !last; ++blocks) {
        ASSERT_LT(at + 5, m.size());
        // Stored blocks have type bits 00, so the whole byte is just BFINAL: 1 on the last block,
        // 0 before it.
        last = m[at] == 1;
        EXPECT_TRUE(m[at] == 0 || last);
        size_t len = m[at + 1] | m[at + 2] << 8;
        EXPECT_EQ(len ^ 0xFFFF, size_t(m[at + 3] | m[at + 4] << 8));
        at += 5 + len;
        total += len;
    }
    EXPECT_EQ(blocks, 4u);
    EXPECT_EQ(total, in.size());
    EXPECT_EQ(decode(m, in.size()), in);
}

TEST(Encoder, RunsOfOneByte) {
    // 133 bytes for most byte values; 0x00 and 0xFF end on shorter codes (132), as gzip's do.
    for (auto [byte, size] :
         {std::pair{'a', 133u}, std::pair{'\0', 132u}, std::pair{'\xFF', 132u}}) {
        std::string in(100000, byte);
        Bytes m = compress(in);
        EXPECT_EQ(m.size(), size) << int(byte);
        EXPECT_EQ(decode(m, in.size()), in);
    }
}

TEST(Encoder, EveryLevelAndContainerRoundTrips) {
    // 70000 bytes reach past deflate's 32 KiB window, and the last input makes one member pass
    // from text to random bytes and back.
    std::vector<std::string> inputs = {"",
                                       "a",
                                       text(70000, 3),
                                       randomBytes(40000, 4),
                                       std::string(70000, 'z'),
                                       text(30000, 5) + randomBytes(30000, 6) + text(30000, 7)};
    for (int level = 1; level <= 9; ++level) {
        for (const std::string& in : inputs) {
            Bytes g = stream(in, ContainerGzip, level, 1000);
            // Byte 8 of the header is XFL, which tells the fastest level (4) and the strongest (2)
            // from the rest.
            EXPECT_EQ(g[8], level == 1 ? 4 : level == 9 ? 2 : 0);
            EXPECT_EQ(decode(g, in.size()), in) << level;
            EXPECT_EQ(zlibInflate(g, in.size(), 31), in) << level;
            Bytes z = stream(in, ContainerZip, level);
            // Taking 18 bytes of gzip framing away leaves the bare deflate data; the ZIP container
            // puts 114 bytes around the same data, 30 of them in front. The sizes agree although
            // one stream was written in pieces and the other whole.
            EXPECT_EQ(z.size(), g.size() - 18 + 114);
            EXPECT_EQ(decode(z, in.size()), in) << level;
            EXPECT_EQ(zlibInflate(z, in.size(), -15, 30), in) << level;
        }
    }
}

TEST(Encoder, PiecesDoNotChangeTheBytes) {
    std::string in = text(200000, 8) + randomBytes(5000, 9);
    // The one-call encoder serves as the reference, so this also pins it to the bytes of a level 9
    // gzip stream.
    Bytes whole = compress(in);
    for (size_t piece : {1u, 7u, 261u, 262u, 4096u, 65536u})
        EXPECT_EQ(stream(in, ContainerGzip, 9, piece), whole) << piece;
}

TEST(Encoder, SameInputSameBytesAfterOtherEncodes) {
    std::string in = text(1000, 10) + std::string(300, 'k');
    Bytes first = compress(in);
    // The encoder calls take no handle and so share state; a large unrelated encode in between
    // would expose anything left over from it.
    compress(randomBytes(90000, 11));
    EXPECT_EQ(compress(in), first);
}

TEST(Encoder, BadArgumentsAndFailingSinks) {
    auto ok = [](int) { return 0; };
    EXPECT_EQ(gzipOpen(ok, ContainerGzip, 0), 3);
    EXPECT_EQ(codecLastError(), CodecBadMethod);
    EXPECT_EQ(gzipOpen(ok, ContainerGzip, 10), 3);
    EXPECT_EQ(gzipOpen(ok, ContainerAuto, 9), 3);
    // A refused open leaves no stream behind, so write and finish both report an uninitialized
    // codec.
    EXPECT_EQ(gzipWrite("x", 1), -1);
    EXPECT_EQ(codecLastError(), CodecUninitialized);
    EXPECT_EQ(gzipFinish(), -1);
    EXPECT_EQ(codecLastError(), CodecUninitialized);

    // The sink refuses the very first header byte, so the open itself fails, with 9 instead of the
    // 3 for bad arguments.
    EXPECT_EQ(gzipOpen([](int) { return -1; }, ContainerGzip, 9), 9);
    EXPECT_EQ(codecLastError(), CodecWriteError);
    int room = 12;  // the header fits, the data does not
    Bytes got;
    ASSERT_EQ(gzipOpen(
                  [&](int b) {
                      if (room-- <= 0) return -1;
                      got.push_back(static_cast<uint8_t>(b));
                      return 0;
                  },
                  ContainerGzip, 9),
              0);
    std::string in = randomBytes(100000, 12);
    EXPECT_EQ(gzipWrite(in.data(), static_cast<int32_t>(in.size())), -1);
    EXPECT_EQ(codecLastError(), CodecWriteError);
    EXPECT_EQ(gzipFinish(), -1);
    EXPECT_EQ(got.size(), 12u);  // what was written stays with the caller

    Bytes small(30);
    EXPECT_EQ(gzipCompress(in.data(), 1000, small.data(), 30), -1);  // never past the output
    EXPECT_EQ(codecLastError(), CodecWriteError);
}

TEST(Encoder, TreeLengthsNeverExceedTheirMaximum) {
    // Fibonacci frequencies make the deepest possible tree: 19 symbols would need lengths up
    // to 18 against a maximum of 7; the repaired lengths must still form a valid prefix code.
    uint16_t freq[19];
    // The counts run 1, 1, 2, 3, 5 up to 4181 and add up to 10945, well within 16 bits.
    freq[0] = freq[1] = 1;
    for (int i = 2; i < 19; ++i) freq[i] = static_cast<uint16_t>(freq[i - 1] + freq[i - 2]);
    uint8_t lengths[19];
    codec::deflate::buildCodeLengths(freq, 19, 7, lengths);
    // A code of length l uses 1/2^l of the code space; a sum above 1 would mean that some codes
    // collide.
    double kraft = 0;
    for (uint8_t l : lengths) {
        EXPECT_GE(l, 1);
        EXPECT_LE(l, 7);
        kraft += 1.0 / (1 << l);
    }
    EXPECT_LE(kraft, 1.0);
    // And through a whole member: a literal alphabet with Fibonacci-like counts.
    std::string in;
    // After 22 letters the text has 46367 bytes, after 23 it has 75024, so the loop stops with
    // 'W'.
    unsigned a = 1, b = 1;
    for (int sym = 0; sym < 24; ++sym) {
        in += std::string(a, static_cast<char>('A' + sym));
        unsigned c = a + b;
        a = b;
        b = c;
        if (in.size() > 60000) break;
    }
    std::mt19937 rng(13);
    // Unshuffled, the long runs would turn into matches and the skewed counts would never reach
    // the literal tree.
    std::shuffle(in.begin(), in.end(), rng);
    Bytes m = compress(in);
    EXPECT_EQ(decode(m, in.size()), in);
    EXPECT_EQ(zlibInflate(m, in.size(), 31), in);
}

}  // namespace

namespace {

// Every CRC method gives the table's value, at every length and alignment (the lengths cover
// each loop of the folds, whole and with pieces left over).
TEST(Crc32, FoldingAgreesWithTheTables) {
    std::string data = randomBytes(70000, 21);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9), 0xCBF43926u);
    for (size_t offset : {0u, 1u, 7u}) {
        for (size_t length : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 127u, 128u, 200u, 255u, 256u, 257u,
                              320u, 511u, 512u, 783u, 4096u, 69000u}) {
            const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + offset;
            uint32_t expected = static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(length)));
            for (codec::CrcMethod method :
                 {codec::CrcMethod::Tables, codec::CrcMethod::Fold, codec::CrcMethod::WideFold}) {
                // The method is a global setting. The previous one is put back below so that later
                // tests run with what they started with.
                const codec::CrcMethod was = codec::crc32UseMethod(method);
                // The CRC must carry over between two updates, split at a third and at the last
                // multiple of 16. For 200 bytes that is 66 + 134 and 192 + 8.
                for (size_t first : {length / 3, length - length % 16}) {
                    crc32Reset();
                    crc32Update(p, first);
                    crc32Update(p + first, length - first);
                    EXPECT_EQ(crc32Value(), expected) << offset << " " << length << " " << first
                                                      << " method " << static_cast<int>(method);
                }
                codec::crc32UseMethod(was);
            }
        }
    }
}

}  // namespace
