// The gzip decoder: what it accepts and refuses, with which code, in every container.
#include <gtest/gtest.h>

#include <zlib.h>
#include <algorithm>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "installer/archive/codec_internal.h"
#include "installer/archive/gzip_codec.h"
#include "tests/installer/archive/deflate_fixture.h"

namespace {

using fixture::Bits;
using fixture::Bytes;

// DEFLATE sends the lengths of the code-length code in this fixed order, not by symbol.
// dynamicHeader looks its `cl` vector up through this table, so callers can index `cl` by symbol.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Canonical codes (MSB-first values) for a set of lengths.
std::vector<uint32_t> canonical(const std::vector<int>& lengths) {
    // Index is the code length, so lengths must stay within 0..15. Nothing here rejects a set that
    // is incomplete or over-subscribed, which lets the tests describe such sets on purpose.
    int count[16] = {};
    for (int l : lengths) count[l]++;
    // Length 0 means "symbol not used". Left in, these symbols would push up the first code of
    // every length.
    count[0] = 0;
    uint32_t next[16] = {}, code = 0;
    // The first code of each length follows the last code of the length before, shifted left by
    // one. For litLengths() there is one 1-bit and two 2-bit codes: next[1] = 0 and next[2] = (0 +
    // 1) << 1 = 2.
    for (int b = 1; b < 16; ++b) next[b] = code = (code + count[b - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    // Codes of equal length go out in symbol order, as DEFLATE requires. With litLengths() 'a'
    // gets 0, 256 gets 2 and 257 gets 3, the values the block bodies below write by hand.
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// One step of the code-length sequence. Symbols 0..15 are lengths and take no extra bits; 16, 17
// and 18 are repeats whose `extra` is the repeat count less its base: 3 in 2 bits, 3 in 3 bits, 11
// in 7 bits.
struct ClSymbol {
    int symbol, extra, extraBits;
};

// A dynamic block header: the code-length code `cl` (19 lengths, all sent) and the sequence
// of code-length symbols; returns the lit/len and distance codes for the data that follows.
void dynamicHeader(Bits& b, bool final, int hlit, int hdist, const std::vector<int>& cl,
                   const std::vector<ClSymbol>& sequence) {
    // Final bit, block type 2, then the counts less their minimum: `hlit` must be at least 257 and
    // `hdist` at least 1. 258 literal/length codes are sent as 1. The last field is 15, announcing
    // all 19 code-length lengths, so trailing zeros need no trimming.
    b.put(final, 1).put(2, 2).put(hlit - 257, 5).put(hdist - 1, 5).put(19 - 4, 4);
    // Each length has 3 bits, so the entries of `cl` must not exceed 7.
    for (int i = 0; i < 19; ++i) b.put(cl[kCodeLengthOrder[i]], 3);
    auto codes = canonical(cl);
    // The sequence is written as given, with no check that it adds up to hlit + hdist lengths; the
    // "repeat past the lengths" case depends on that.
    for (const ClSymbol& s : sequence) {
        b.code(codes[s.symbol], cl[s.symbol]);
        if (s.extraBits) b.put(s.extra, s.extraBits);
    }
}

// Code-length code giving every length 0..15 a 4-bit code (complete), no repeat symbols.
std::vector<int> plainCl() {
    std::vector<int> cl(19, 0);
    // Sixteen 4-bit codes fill the code space exactly (16/16), and the canonical code of length l
    // is simply l.
    for (int i = 0; i < 16; ++i) cl[i] = 4;
    return cl;
}

// Literal/length and distance lengths form one run in the stream; only the two counts in the
// header tell the decoder where the second set starts.
std::vector<ClSymbol> plainSequence(const std::vector<int>& lit, const std::vector<int>& dist) {
    std::vector<ClSymbol> seq;
    for (int l : lit) seq.push_back({l, 0, 0});
    for (int l : dist) seq.push_back({l, 0, 0});
    return seq;
}

// A dynamic block: literal 'a' (1 bit), end of block (2 bits), length 3 (code 257, 2 bits);
// one distance code of 1 bit (distance 1). `body` writes the data.
template <typename Body>
Bytes dynamicBlock(bool final, std::vector<int> lit, std::vector<int> dist, Body body) {
    // The sizes of `lit` and `dist` become the counts in the header, so `lit` needs at least 257
    // entries and `dist` at least one, even if that one is 0. `body` has to write the end-of-block
    // code itself.
    Bits b;
    dynamicHeader(b, final, static_cast<int>(lit.size()), static_cast<int>(dist.size()), plainCl(),
                  plainSequence(lit, dist));
    body(b);
    return b.bytes();
}

std::vector<int> litLengths() {
    // 258 entries reach up to symbol 257. The lengths 1, 2 and 2 fill the code space: 1/2 + 1/4 +
    // 1/4 = 1.
    std::vector<int> lit(258, 0);
    lit['a'] = 1;
    lit[256] = 2;
    lit[257] = 2;
    return lit;
}

// One row of the table that DecoderCase runs through both the memory path and the streaming
// decoder.
struct Case {
    const char* name;
    Bytes member;
    // Room offered to the decoder, which may be less or more than the member holds; some rows test
    // just that.
    int32_t outputLength;
    int result;                 // of gzipDecompress
    int code;                   // codecLastError afterwards
    // Compared only when the call returns 0, so failing rows leave it empty.
    std::string expected = "";  // decoded text on success
};

Bytes gz(const Bytes& deflate, const std::string& text) {
    return fixture::gzipMember(deflate, text);
}

// Takes the bytes by value, so the caller's member stays intact and can be damaged again for the
// next case.
Bytes with(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// ZIP local header (30 bytes, no name) + data + optional descriptor + trailing signature.
Bytes zipMember(const Bytes& data, const std::string& text, uint16_t flag, uint16_t method,
                bool descriptorSignature, uint32_t trailing, uint16_t nameLength = 0,
                uint16_t extraLength = 0) {
    Bytes b;
    fixture::putU32(b, 0x04034B50);
    // Version needed 20, the flag and method as little-endian 16-bit values, then four zero bytes
    // for time and date.
    b.insert(b.end(),
             {20, 0, static_cast<uint8_t>(flag), static_cast<uint8_t>(flag >> 8),
              static_cast<uint8_t>(method), static_cast<uint8_t>(method >> 8), 0, 0, 0, 0});
    // Flag bit 3 says that CRC and sizes follow the data. The local header then holds zeros for
    // them, and the decoder has to find the end of the data from the deflate stream itself.
    bool descriptor = flag & 8;
    fixture::putU32(b, descriptor ? 0 : fixture::crcOf(text));
    fixture::putU32(b, descriptor ? 0 : static_cast<uint32_t>(data.size()));
    fixture::putU32(b, descriptor ? 0 : static_cast<uint32_t>(text.size()));
    b.insert(b.end(), {static_cast<uint8_t>(nameLength), static_cast<uint8_t>(nameLength >> 8),
                       static_cast<uint8_t>(extraLength), static_cast<uint8_t>(extraLength >> 8)});
    // Name and extra field are both filled with 'n' at their full length, so the header's lengths
    // match the bytes that follow.
    b.insert(b.end(), static_cast<size_t>(nameLength) + extraLength, 'n');
    b.insert(b.end(), data.begin(), data.end());
    if (descriptor) {
        // The signature in front of a descriptor is optional in ZIP, so both forms have to be
        // readable.
        if (descriptorSignature) fixture::putU32(b, 0x08074B50);
        fixture::putU32(b, fixture::crcOf(text));
        fixture::putU32(b, static_cast<uint32_t>(data.size()));
        fixture::putU32(b, static_cast<uint32_t>(text.size()));
    }
    // These four bytes are what the decoder meets after the member: a central header, another
    // local header or neither.
    fixture::putU32(b, trailing);
    return b;
}

// Written little-endian, so Local comes out as 'P', 'K', 3, 4.
constexpr uint32_t Central = 0x02014B50, Local = 0x04034B50;

std::vector<Case> cases() {
    const std::string hello = "hello, hello";
    Bytes fixedHello = fixture::fixedLiterals(hello);
    // Ten header bytes, the deflate data and eight trailer bytes. The offsets patched below are
    // those of the gzip header: 1 is the second magic byte, 2 the method, 3 the flags.
    Bytes good = gz(fixedHello, hello);
    std::vector<Case> c;
    c.push_back({"fixed literals decode", good, 12, 0, 0, hello});
    c.push_back({"empty input is EOF in header", {}, 12, -1, CodecHeaderEof});
    c.push_back({"bad magic", with(good, 1, 0x8C), 12, -1, CodecBadMagic});
    c.push_back(
        {"ZIP signature with a wrong second word", {'P', 'K', 3, 5, 0, 0}, 12, -1, CodecBadMagic});
    c.push_back({"FHCRC refused", with(good, 3, 0x02), 12, -1, CodecBadMethod});
    c.push_back({"reserved flag bit refused", with(good, 3, 0x20), 12, -1, CodecBadMethod});
    c.push_back({"method 7 refused", with(good, 2, 7), 12, -1, CodecBadMethod});
    // MTIME occupies bytes 4 to 7, so six bytes stop halfway through it.
    c.push_back({"header ends inside MTIME", Bytes(good.begin(), good.begin() + 6), 12, -1,
                 CodecHeaderEof});
    {
        // Ten header bytes plus the four of "name" make 14. The trailer for an empty text is all
        // zeros, and its first byte would have ended the name had it been left in place.
        Bytes unterminated = fixture::gzipMember({}, "", 0x08, {'n', 'a', 'm', 'e'});
        unterminated.resize(14);  // no NUL before the input ends
        c.push_back({"unterminated FNAME", unterminated, 12, -1, CodecHeaderEof});
    }
    {
        // In gzip's order: XLEN = 4 (little-endian) and four bytes of FEXTRA, then "file" and
        // "com", each ended by a NUL.
        Bytes fields = {4, 0, 'x', 'x', 'x', 'x', 'f', 'i', 'l', 'e', 0, 'c', 'o', 'm', 0};
        // 0x1C sets FEXTRA (4), FNAME (8) and FCOMMENT (16). Only the ten header bytes are kept
        // from this member; fields, data and trailer are then appended by hand.
        Bytes all = fixture::gzipMember({}, "", 0x1C, fields);
        all.resize(10);
        all.insert(all.end(), fields.begin(), fields.end());
        all.insert(all.end(), fixedHello.begin(), fixedHello.end());
        fixture::putU32(all, fixture::crcOf(hello));
        fixture::putU32(all, 12);
        c.push_back({"FEXTRA FNAME FCOMMENT skipped", all, 12, 0, 0, hello});
        // 0x1E is the same set plus FHCRC (2), so one refused bit is enough even beside fields
        // that are accepted.
        c.push_back({"same with FHCRC", with(all, 3, 0x1E), 12, -1, CodecBadMethod});
        // Byte 10 is the low byte of XLEN. 200 reaches beyond the end of this short member, which
        // counts as a header that ends early and not as bad data.
        c.push_back({"FEXTRA longer than the input", with(all, 10, 200), 12, -1, CodecHeaderEof});
    }
    c.push_back({"BTYPE 3", gz(Bits().put(1, 1).put(3, 2).bytes(), ""), 1, -1, CodecBadData});
    {
        Bits b;
        // Type 0, padding to a byte boundary, LEN = 2 and its complement NLEN = 0xFFFD, both low
        // byte first.
        b.put(1, 1).put(0, 2).align().byte(2).byte(0).byte(0xFD).byte(0xFF).byte('o').byte('k');
        c.push_back({"stored block", gz(b.bytes(), "ok"), 2, 0, 0, "ok"});
        Bytes bad = gz(b.bytes(), "ok");
        // Offset 12 is the high byte of LEN: ten header bytes, one byte of block bits, then LEN's
        // low byte. LEN turns into 0xFE02 while NLEN is still 0xFFFD, so the two no longer match.
        bad[12] = 0xFE;
        c.push_back({"stored NLEN not the complement", bad, 2, -1, CodecBadData});
    }
    {
        Bits b;
        // The field holds 30, which means 30 + 257 = 287 codes; DEFLATE defines only 286
        // literal/length symbols.
        b.put(1, 1).put(2, 2).put(30, 5).put(0, 5).put(0, 4);
        c.push_back({"HLIT 287", gz(b.bytes(), ""), 1, -1, CodecBadData});
        Bits d;
        // Likewise 30 + 1 = 31 distance codes, one more than the 30 that exist.
        d.put(1, 1).put(2, 2).put(0, 5).put(30, 5).put(0, 4);
        c.push_back({"HDIST 31", gz(d.bytes(), ""), 1, -1, CodecBadData});
    }
    // Codes as canonical() assigns them for litLengths(): 0 in one bit and 2 in two bits.
    auto literalThenEnd = [](Bits& b) { b.code(0, 1).code(2, 2); };  // 'a', end of block
    c.push_back({"dynamic block", gz(dynamicBlock(true, litLengths(), {1}, literalThenEnd), "a"), 1,
                 0, 0, "a"});
    {
        // Code 3 in two bits is symbol 257, length 3. It takes a distance shorter than the length,
        // so the copy reads bytes it has just written: "a" becomes "aaaa".
        auto copy = [](Bits& b) {
            b.code(0, 1).code(3, 2).code(0, 1).code(2, 2);
        };  // 'a', len 3 dist 1
        c.push_back({"dynamic match", gz(dynamicBlock(true, litLengths(), {1}, copy), "aaaa"), 4, 0,
                     0, "aaaa"});
        // A single distance length of 0 means the block has no distance codes. That is legal by
        // itself, as the next case shows; the error arises only when a length symbol needs a
        // distance.
        c.push_back({"length with no distance code",
                     gz(dynamicBlock(true, litLengths(), {0}, copy), "aaaa"), 4, -1, CodecBadData});
        c.push_back({"literals with no distance code",
                     gz(dynamicBlock(true, litLengths(), {0}, literalThenEnd), "a"), 1, 0, 0, "a"});
        // Two 1-bit distance codes make a complete set, so the header passes and the refusal must
        // come from the distance itself.
        auto farCopy = [](Bits& b) {
            b.code(0, 1).code(3, 2).code(1, 1).code(2, 2);
        };  // distance 2 after 1 byte
        c.push_back({"distance before the first byte",
                     gz(dynamicBlock(true, litLengths(), {1, 1}, farCopy), "aaaa"), 4, -1,
                     CodecBadData});
    }
    {
        // 1/2 + 1/4 leaves a quarter of the code space without a symbol.
        std::vector<int> incomplete(258, 0);
        incomplete['a'] = 1;
        incomplete[256] = 2;
        c.push_back({"incomplete literal/length code",
                     gz(dynamicBlock(true, incomplete, {1}, literalThenEnd), "a"), 1, -1,
                     CodecBadData});
        // A third 2-bit code brings the sum to 1/2 + 3/4 = 5/4. The header has to be refused, so
        // it does not matter that the body's codes no longer fit this set.
        std::vector<int> over = litLengths();
        over['b'] = 2;
        c.push_back({"over-subscribed literal/length code",
                     gz(dynamicBlock(true, over, {1}, literalThenEnd), "a"), 1, -1, CodecBadData});
        std::vector<int> none(257, 0);
        c.push_back({"literal/length code with no code",
                     gz(dynamicBlock(true, none, {1}, [](Bits&) {}), ""), 1, -1, CodecBadData});
        std::vector<int> onlyEnd(257, 0);
        onlyEnd[256] = 1;  // one code of length 1 counts as complete
        // The block ends at once and yields no bytes, so success here means an empty result
        // although one byte of room was given.
        c.push_back({"single code of length 1",
                     gz(dynamicBlock(true, onlyEnd, {1}, [](Bits& b) { b.code(0, 1); }), ""), 1, 0,
                     0, ""});
        // A lone distance code passes with length 1, as in the cases above, but not with length 2.
        c.push_back({"incomplete distance code",
                     gz(dynamicBlock(true, litLengths(), {2}, literalThenEnd), "a"), 1, -1,
                     CodecBadData});
        // Three 1-bit codes add up to 3/2.
        c.push_back({"over-subscribed distance code",
                     gz(dynamicBlock(true, litLengths(), {1, 1, 1}, literalThenEnd), "a"), 1, -1,
                     CodecBadData});
    }
    {
        // Code-length codes: over-subscribed (three 1-bit codes), incomplete (two 2-bit codes).
        for (auto [name, lengths] :
             {std::pair{"over-subscribed code-length code", std::vector<int>{1, 1, 1}},
              std::pair{"incomplete code-length code", std::vector<int>{2, 2}}}) {
            // The lengths go to symbols 0, 1 and 2 with the rest unused. No sequence follows, as
            // the fault is already in the code-length code.
            std::vector<int> cl(19, 0);
            for (size_t i = 0; i < lengths.size(); ++i) cl[i] = lengths[i];
            Bits b;
            dynamicHeader(b, true, 257, 1, cl, {});
            c.push_back({name, gz(b.bytes(), ""), 1, -1, CodecBadData});
        }
        // Code-length symbols 0..15 and 16..18 with 5-bit codes (complete over 32? no: 19 of
        // 32 would be incomplete), so: 0..12 at 4 bits (13/16) and 13..18 at 5 bits (6/32).
        std::vector<int> cl(19, 0);
        // 13/16 + 6/32 = 1, so the set is complete and includes the three repeat symbols that
        // plainCl() leaves out.
        for (int i = 0; i < 13; ++i) cl[i] = 4;
        for (int i = 13; i < 19; ++i) cl[i] = 5;
        Bits b;
        // The header announces 257 + 1 = 258 lengths. The second repeat already runs over, since
        // 138 + 138 = 276, so the decoder must check a repeat against the total before it stores
        // the lengths.
        dynamicHeader(b, true, 257, 1, cl,
                      {{18, 127, 7}, {18, 127, 7}, {18, 0, 7}});  // 138+138+11 > 258
        c.push_back({"repeat past the lengths", gz(b.bytes(), ""), 1, -1, CodecBadData});
        // A leading 16 repeats zeros: 16 x3 (zeros), then 'a'..: lengths built from repeats.
        Bits r;
        // Symbol 16 repeats the previous length, and at the very start there is none; the decoder
        // is expected to take it as 0. Extra 0 means 3 repeats and extra 83 means 11 + 83 = 94,
        // which leads up to 'a'.
        std::vector<ClSymbol> seq = {{16, 0, 2}, {18, 127 - 44, 7}};  // 3 + 94 zeros = 97
        seq.push_back({1, 0, 0});                                     // 'a' (97): 1 bit
        seq.push_back({18, 138 - 11, 7});                             // 98..235
        seq.push_back({17, 10 - 3, 3});                               // 236..245
        seq.push_back({17, 7 - 3, 3});                                // 246..252
        seq.push_back({0, 0, 0});
        seq.push_back({0, 0, 0});
        seq.push_back({0, 0, 0});  // 253..255
        seq.push_back({2, 0, 0});  // 256
        seq.push_back({2, 0, 0});  // 257
        seq.push_back({1, 0, 0});  // distance 0
        // The steps add up to 97 + 1 + 138 + 10 + 7 + 3 + 2 = 258 literal/length lengths plus one
        // distance length. The result equals litLengths(), so literalThenEnd fits as the body.
        dynamicHeader(r, true, 258, 1, cl, seq);
        literalThenEnd(r);
        c.push_back({"leading repeat code repeats zeros", gz(r.bytes(), "a"), 1, 0, 0, "a"});
    }
    {
        Bits b;  // fixed block: literal, then symbol 286 (8-bit code 0xC6)
        // The fixed code assigns bit patterns to 286 and 287 to be complete, but they have no
        // meaning in data, so decoding the symbol succeeds and using it must fail.
        b.put(1, 1).put(1, 2).fixedLiteral('a').code(0xC6, 8);
        c.push_back({"fixed symbol 286", gz(b.bytes(), "a"), 4, -1, CodecBadData});
        Bits d;  // literal, length 3 (257 = 7-bit 1), distance code 30
        // Fixed distance codes are 5 bits wide and could express 0..31, while only 0..29 stand for
        // distances.
        d.put(1, 1).put(1, 2).fixedLiteral('a').code(1, 7).code(30, 5);
        c.push_back({"fixed distance code 30", gz(d.bytes(), "aaaa"), 4, -1, CodecBadData});
    }
    {
        Bytes badCrc = good;
        // The CRC starts eight bytes before the end of the member and ISIZE four; flipping one bit
        // in each shows that the two checks report different codes.
        badCrc[badCrc.size() - 8] ^= 1;
        c.push_back({"wrong CRC", badCrc, 12, -1, CodecBadCrc});
        Bytes badSize = good;
        badSize[badSize.size() - 4] ^= 1;
        c.push_back({"wrong ISIZE", badSize, 12, -1, CodecBadSize});
        // One byte of ISIZE is left. Past the header, running out of input is bad data and not
        // CodecHeaderEof.
        c.push_back(
            {"trailer cut short", Bytes(good.begin(), good.end() - 3), 12, -1, CodecBadData});
    }
    {
        std::string text(40, 'x');
        // The alphabet repeats after 26 letters, so a result that starts or stops at the wrong
        // place shows up in the comparison.
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        Bytes m = gz(fixture::fixedLiterals(text), text);
        // The member holds 40 bytes: 40 - 24 = 16 unread is refused, while 40 - 25 = 15 is
        // accepted in the next case. The limit lies between the two.
        c.push_back({"16 bytes left unread", m, 24, -1, CodecMoreData});
        // On this kind of success gzipDecodedSize gives the 25 bytes delivered, not the 40 the
        // member holds.
        c.push_back({"15 bytes left unread", m, 25, 0, 0, text.substr(0, 25)});
        c.push_back({"output longer than the member", m, 100, 0, 0, text});
    }
    {
        // A full non-final block, then an empty final block: reading exactly its bytes closes
        // cleanly.
        Bits b;
        // The first block is not marked final, so when the output is full the decoder has yet to
        // pass its end and the empty block before it reaches the trailer.
        b.put(0, 1).put(1, 2);
        for (char ch : hello) b.fixedLiteral(static_cast<unsigned char>(ch));
        b.fixedEnd().put(1, 1).put(1, 2).fixedEnd();
        c.push_back(
            {"data ends before an empty final block", gz(b.bytes(), hello), 12, 0, 0, hello});
        // A dynamic block whose end-of-block is short, then a stored block from the byte boundary.
        Bits s;
        dynamicHeader(s, false, 258, 1, plainCl(), plainSequence(litLengths(), {1}));
        literalThenEnd(s);
        // The stored block starts at the next byte boundary after its three header bits. Bits a
        // decoder has read ahead for the short dynamic codes must not be lost, or LEN is taken
        // from the wrong place.
        s.put(1, 1).put(0, 2).align().byte(1).byte(0).byte(0xFE).byte(0xFF).byte('z');
        c.push_back({"dynamic block then stored block", gz(s.bytes(), "az"), 2, 0, 0, "az"});
    }
    {
        Bytes data = fixture::fixedLiterals(hello);
        c.push_back({"ZIP with descriptor and central header",
                     zipMember(data, hello, 8, 8, true, Central), 12, 0, 0, hello});
        // Without the signature the descriptor starts directly with the CRC, so the decoder has to
        // tell the two layouts apart by content.
        c.push_back({"ZIP descriptor without signature",
                     zipMember(data, hello, 8, 8, false, Central), 12, 0, 0, hello});
        c.push_back({"ZIP sizes in the local header", zipMember(data, hello, 0, 8, false, Central),
                     12, 0, 0, hello});
        // The member itself is intact, yet four zero bytes where a central header should follow
        // make it bad data. Another local header, in the next case, gives CodecMoreData instead.
        c.push_back({"ZIP without central header", zipMember(data, hello, 8, 8, true, 0), 12, -1,
                     CodecBadData});
        c.push_back({"ZIP followed by another member", zipMember(data, hello, 8, 8, true, Local),
                     12, -1, CodecMoreData});
        // Flag bit 0 marks encryption. Descriptor bit 3 is not set here, so CRC and sizes are in
        // the local header.
        c.push_back(
            {"ZIP encrypted", zipMember(data, hello, 1, 8, true, Central), 12, -1, CodecBadMethod});
        c.push_back({"ZIP flag bit 4", zipMember(data, hello, 0x10, 8, true, Central), 12, -1,
                     CodecBadMethod});
        c.push_back({"ZIP method 12", zipMember(data, hello, 0, 12, false, Central), 12, -1,
                     CodecBadMethod});
        // 65000 + 600 = 65600 goes beyond what 16 bits hold. zipMember writes all of these bytes,
        // so the error does not come from the input running out.
        c.push_back({"ZIP name and extra too long",
                     zipMember(data, hello, 0, 8, false, Central, 65000, 600), 12, -1,
                     CodecHeaderEof});
        Bytes raw(hello.begin(), hello.end());
        c.push_back(
            {"ZIP stored member", zipMember(raw, hello, 0, 0, false, Central), 12, 0, 0, hello});
        Bytes cut = zipMember(raw, hello, 0, 0, false, Central);
        // Removes the four trailing bytes and six of the twelve data bytes, leaving fewer than the
        // header's size announces.
        cut.resize(cut.size() - 10);
        c.push_back({"ZIP stored member cut short", cut, 12, -1, CodecBadData});
    }
    return c;
}

class DecoderCase : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderCase, ResultAndCode) {
    const Case& k = GetParam();
    // One byte more than the decoder is told about, preset to 0xEE, reveals a write past the end.
    // It also keeps the buffer from being empty.
    std::vector<uint8_t> out(static_cast<size_t>(k.outputLength) + 1, 0xEE);
    int rc = gzipDecompress(k.member.data(), static_cast<int32_t>(k.member.size()), out.data(),
                            k.outputLength);
    EXPECT_EQ(rc, k.result);
    EXPECT_EQ(codecLastError(), k.code) << codecErrorText(codecLastError());
    if (rc == 0) {
        EXPECT_EQ(gzipDecodedSize(), static_cast<int32_t>(k.expected.size()));
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(k.expected.size())),
                  k.expected);
    }
    EXPECT_EQ(out[static_cast<size_t>(k.outputLength)], 0xEE) << "wrote past the output";
    // The reference streaming decoder gives the same result and code.
    std::vector<uint8_t> again(out.size());
    EXPECT_EQ(codec::gzipDecompressStreaming(k.member.data(), static_cast<int32_t>(k.member.size()),
                                             again.data(), k.outputLength),
              k.result);
    EXPECT_EQ(codecLastError(), k.code);
}

// GoogleTest accepts only letters, digits and underscores here, and names must be unique within
// the suite. Two case names that differ only in punctuation would therefore clash after the
// replacement.
INSTANTIATE_TEST_SUITE_P(Members, DecoderCase, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Same seed, same text, so a failure can be repeated. The few words give plenty of matches, and
// about one step in 17 adds a random byte to break them up. The modulus 9 must equal the number of
// words.
std::string sampleText(size_t n, unsigned seed) {
    static const char* words[] = {"archive ", "member ", "window ", "block ", "the ",
                                  "of ",      "\n",      "gzip ",   "123 "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        if (rng() % 17 == 0) s.push_back(static_cast<char>(rng()));
        s += words[rng() % 9];
    }
    s.resize(n);
    return s;
}

Bytes zlibGzip(const std::string& text, int level, int strategy) {
    z_stream z{};
    // Window bits 31 are 15 for the full 32 KiB window plus 16, which asks zlib for a gzip header
    // and trailer.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 31, 9, strategy), Z_OK);
    // deflate is called once with Z_FINISH, so the whole member has to fit; otherwise it would not
    // return Z_STREAM_END.
    Bytes out(deflateBound(&z, text.size()) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(Decoder, DecodesWhatZlibWritesAtEveryLevelAndStrategy) {
    // Longer than the 32 KiB window and than the 65535 bytes a stored block can hold, so the level
    // 0 member needs several blocks.
    std::string text = sampleText(150000, 1);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        for (int level = 0; level <= 9; ++level) {
            Bytes m = zlibGzip(text, level, strategy);
            std::string out(text.size(), '\0');
            ASSERT_EQ(gzipDecompress(m.data(), static_cast<int32_t>(m.size()), out.data(),
                                     static_cast<int32_t>(out.size())),
                      0)
                << "level " << level << " strategy " << strategy << ": "
                << codecErrorText(codecLastError());
            EXPECT_EQ(out, text);
        }
    }
}

TEST(Decoder, TruncationAnywhereFails) {
    // The 2000 equal bytes at the end compress to long matches, so cuts are tried there as well as
    // among the mixed symbols.
    std::string text = sampleText(3000, 2) + std::string(2000, 'q');
    for (int level : {1, 6, 9}) {
        Bytes m = zlibGzip(text, level, Z_DEFAULT_STRATEGY);
        std::string out(text.size(), '\0');
        for (size_t cut = 0; cut < m.size(); ++cut) {
            ASSERT_EQ(gzipDecompress(m.data(), static_cast<int32_t>(cut), out.data(),
                                     static_cast<int32_t>(out.size())),
                      -1)
                << cut;
            // The first ten bytes are the fixed gzip header. A cut from there on, in the data or
            // in the trailer, has to give CodecBadData.
            EXPECT_EQ(codecLastError(), cut < 10 ? CodecHeaderEof : CodecBadData) << cut;
        }
    }
}

TEST(Decoder, StreamingReadsInAnyPiecesGiveTheSameBytes) {
    std::string text = sampleText(200000, 3);
    Bytes m = zlibGzip(text, 9, Z_DEFAULT_STRATEGY);
    std::mt19937 rng(4);
    size_t used = 0;
    // The source hands over one byte per call and -1 at the end. Both branches of the conditional
    // become int, so a 0xFF byte arrives as 255 and is not mistaken for the end.
    ASSERT_EQ(gunzipOpen([&]() { return used < m.size() ? m[used++] : -1; }, ContainerGzip), 0);
    std::string out;
    for (;;) {
        // Requests run from 0 to 69999 bytes, so some exceed the 32 KiB window. A request of 0
        // returns 0, which is not less than `want`, and the loop goes on.
        int want = static_cast<int>(rng() % 70000);
        std::string piece(static_cast<size_t>(want), '\0');
        int n = gunzipRead(piece.data(), want);
        ASSERT_GE(n, 0);
        out.append(piece, 0, static_cast<size_t>(n));
        // Only a short read signals the end. If a piece ends exactly with the data, a later
        // non-zero request returns 0 and stops the loop.
        if (n < want) break;
    }
    EXPECT_EQ(gunzipClose(), 0);
    EXPECT_EQ(out, text);
}

TEST(Decoder, ContainerModeIsEnforced) {
    Bytes m = gz(fixture::fixedLiterals("x"), "x");
    char out[4];
    size_t used = 0;
    // Opening succeeds although the bytes are gzip and the mode is ZIP; the mismatch appears at
    // the first read, when the header is examined.
    ASSERT_EQ(gunzipOpen([&]() { return used < m.size() ? m[used++] : -1; }, ContainerZip), 0);
    EXPECT_EQ(gunzipRead(out, 1), -1);
    EXPECT_EQ(codecLastError(), CodecBadMagic);
    // Closes the stream after the failed read, since the next test expects to start with none
    // open.
    gunzipClose();
}

TEST(Decoder, UninitializedUseAndFaultsGiveTheirCodes) {
    char out[4];
    // Depends on no stream being open at this point, so tests that open one must close it.
    EXPECT_EQ(gunzipRead(out, 1), -1);
    EXPECT_EQ(codecLastError(), CodecUninitialized);
    ASSERT_EQ(gunzipOpen([]() { return -1; }, ContainerAuto), 0);
    EXPECT_EQ(gunzipClose(), -1);  // the header was never read
    EXPECT_EQ(codecLastError(), CodecUninitialized);

    Bytes m = gz(fixture::fixedLiterals("x"), "x");
    // Zero allowed allocations make the first one fail. gunzipOpen then returns 1, unlike the -1
    // of the other failures here.
    codec::codecFaults().allocationsLeft = 0;  // the window
    EXPECT_EQ(gunzipOpen([]() { return -1; }, ContainerAuto), 1);
    EXPECT_EQ(codecLastError(), CodecNoMemory);
    // (The memory path of gzipDecompress allocates nothing; the streaming decoder does.)
    codec::codecFaults().allocationsLeft = 1;  // the window, then a table
    EXPECT_EQ(codec::gzipDecompressStreaming(m.data(), static_cast<int32_t>(m.size()), out, 1), -1);
    EXPECT_EQ(codecLastError(), CodecNoMemory);
    // -1 switches the allocation limit off. The fault settings outlive this test, so both are put
    // back before it ends.
    codec::codecFaults().allocationsLeft = -1;
    codec::codecFaults().breakFixedTables = true;
    EXPECT_EQ(codec::gzipDecompressStreaming(m.data(), static_cast<int32_t>(m.size()), out, 1), -1);
    EXPECT_EQ(codecLastError(), CodecInternal);
    codec::codecFaults().breakFixedTables = false;
    // Success after the fault is cleared shows that neither broken tables nor an earlier failure
    // linger into the next call.
    EXPECT_EQ(codec::gzipDecompressStreaming(m.data(), static_cast<int32_t>(m.size()), out, 1), 0);
    for (int code = 0; code <= 10; ++code) EXPECT_STRNE(codecErrorText(code), "");
    EXPECT_STREQ(codecErrorText(5), "Invalid compressed data");
}

}  // namespace

namespace {

// The memory path and the streaming decoder agree on result, code and every output byte,
// whatever the output length, on members with long matches, short ones and stored blocks, with
// each of the memory path's decode methods; and with room for the data the memory path decodes
// each member without falling back to the streaming decoder.
TEST(Decoder, MemoryPathAgreesWithTheStreamingDecoder) {
    std::string text = sampleText(120000, 5);
    std::string binary;
    std::mt19937 rng(6);
    while (binary.size() < 90000) {
        if (rng() % 3) {
            binary.push_back(static_cast<char>(rng() % 7));
        } else {
            size_t from = binary.size() > 9 ? binary.size() - 1 - rng() % 9 : 0;
            for (int k = 0; k < 3 + static_cast<int>(rng() % 12) && from < binary.size(); ++k)
                binary.push_back(binary[from++]);
        }
    }
    std::vector<std::pair<std::string, Bytes>> members;
    for (const std::string* in : {&text, &binary}) {
        members.push_back({*in, zlibGzip(*in, 1, Z_DEFAULT_STRATEGY)});
        members.push_back({*in, zlibGzip(*in, 9, Z_RLE)});
        members.push_back({*in, zlibGzip(*in, 0, Z_DEFAULT_STRATEGY)});
        Bytes ours(2 * in->size() + 1024);
        ours.resize(
            static_cast<size_t>(gzipCompress(in->data(), static_cast<int32_t>(in->size()),
                                             ours.data(), static_cast<int32_t>(ours.size()))));
        members.push_back({*in, ours});
    }
    for (codec::DecodeMethod method : {codec::DecodeMethod::Plain, codec::DecodeMethod::Bmi}) {
        const codec::DecodeMethod was = codec::gunzipUseMethod(method);
        for (const auto& [in, m] : members) {
            int32_t size = static_cast<int32_t>(in.size());
            for (int32_t outLen : {size, size - 1, size - 15, size - 16, size + 7, 300}) {
                std::vector<uint8_t> a(static_cast<size_t>(size) + 8, 0x5A), b = a;
                int ra = gzipDecompress(m.data(), static_cast<int32_t>(m.size()), a.data(), outLen);
                int ca = codecLastError();
                int rb = codec::gzipDecompressStreaming(m.data(), static_cast<int32_t>(m.size()),
                                                        b.data(), outLen);
                const int how = static_cast<int>(method);
                EXPECT_EQ(ra, rb) << outLen << " method " << how;
                EXPECT_EQ(ca, codecLastError()) << outLen << " method " << how;
                EXPECT_EQ(ra, outLen >= size - 15 ? 0 : -1) << outLen << " method " << how;
                if (ra == 0) {
                    EXPECT_TRUE(a == b) << outLen << " method " << how;
                }
            }
            // With room for the whole data the memory path decodes the member on its own.
            std::vector<uint8_t> c(static_cast<size_t>(size));
            size_t produced = 0;
            EXPECT_TRUE(codec::gunzipMemoryOnly(m.data(), m.size(), c.data(), c.size(), produced))
                << "method " << static_cast<int>(method);
            EXPECT_EQ(produced, c.size());
            EXPECT_TRUE(std::equal(c.begin(), c.end(), in.begin(), in.end(),
                                   [](uint8_t x, char y) { return x == static_cast<uint8_t>(y); }));
        }
        codec::gunzipUseMethod(was);
    }
}

// The memory path copies matches in whole words that may run past the match; none of that
// may reach the output room past the member's end. Near the end of its input it copies
// exactly anyway, so the faults show when something follows the member: zero padding, or
// bytes whose last four read as a size far beyond the output.
TEST(Decoder, OutputRoomPastTheMemberStaysUntouched) {
    // The text ends in a repeat of 300 bytes: its last symbols are long matches.
    std::string text = sampleText(60000, 9);
    text += text.substr(1000, 300);
    Bytes junk = zlibGzip(text, 9, Z_DEFAULT_STRATEGY);
    // Read as a size field, the last four bytes give 0xFFFFFFFF, far beyond the output. The zeros
    // of the other member read as size 0.
    junk.insert(junk.end(), 60, 0xFF);
    Bytes zeros = zlibGzip(text, 6, Z_RLE);
    zeros.insert(zeros.end(), 64, 0);
    for (const Bytes* m : {&junk, &zeros}) {
        const size_t room = text.size() + 400;
        std::vector<uint8_t> out(room, 0x5A);
        ASSERT_EQ(gzipDecompress(m->data(), static_cast<int32_t>(m->size()), out.data(),
                                 static_cast<int32_t>(room)),
                  0);
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(text.size())), text);
        // All 400 spare bytes must still hold the fill value; one stray byte lowers the count.
        EXPECT_EQ(std::count(out.begin() + static_cast<long>(text.size()), out.end(), 0x5A), 400);
    }
}

}  // namespace

namespace {

// A member whose first block ends in a 3-byte match from 20 back (the fast loop copies 32 bytes
// for it), followed by 30 empty blocks and an empty final block: plenty of input after that
// match but no output, so whatever the copy wrote past its end stays there. `claimed` is the
// trailer's size field; the real output is 2603 bytes.
Bytes shortTailMember(uint32_t claimed, std::string& text) {
    Bits bits;
    bits.put(0, 1).put(1, 2);
    text.clear();
    for (int i = 0; i < 20; ++i) {
        const char c = static_cast<char>('a' + i);
        bits.fixedLiteral(static_cast<unsigned char>(c));
        text.push_back(c);
    }
    // Writes a match and applies it to `text` as well, so that CRC and expected output stay in
    // step with the bits. The caller must pass the code that belongs to `length`.
    auto match = [&](int length, int lengthCode, int lengthCodeBits) {
        bits.code(static_cast<uint32_t>(lengthCode), lengthCodeBits);
        // Distance code 8 covers 17..24 with three extra bits.
        bits.code(8, 5).put(3, 3);  // distance 17 + 3 = 20
        // One byte at a time, because a match of 258 at distance 20 rereads bytes it has just
        // added.
        for (int i = 0; i < length; ++i) text.push_back(text[text.size() - 20]);
    };
    // 20 literals + 10 x 258 + 3 = 2603 bytes of output.
    for (int i = 0; i < 10; ++i) match(258, 0xC5, 8);  // symbol 285
    match(3, 1, 7);                                    // symbol 257
    bits.fixedEnd();
    // Each empty block takes 10 bits, 3 for its header and 7 for the end code, so these 30 put 300
    // bits of input behind the last match.
    for (int i = 0; i < 30; ++i) bits.put(0, 1).put(1, 2).fixedEnd();
    bits.put(1, 1).put(1, 2).fixedEnd();
    Bytes member = fixture::gzipMember(bits.bytes(), text);
    // Overwrites only ISIZE, low byte first; the CRC stays that of the real text, so a wrong claim
    // can fail on size alone.
    for (int i = 0; i < 4; ++i)
        member[member.size() - 4 + i] = static_cast<uint8_t>(claimed >> 8 * i);
    return member;
}

// The memory path's match copies run ahead of the output; whatever the trailer claims and
// whatever output the caller gives, they never reach past that output, and the result, the
// code and the decoded bytes are the streaming decoder's. A caller sizes the output from the
// trailer, so a trailer that claims more than the data makes fails with code 7 even though
// the output has room.
TEST(Decoder, TrailerSizeThatLiesStaysInsideTheOutput) {
    const struct {
        const char* name;
        int32_t claimedExtra;  // claimed size minus the real one
        int32_t outputExtra;   // output length minus the claimed size
        bool after;            // the claim is four bytes after a true trailer
        int result, code;
    } cases[] = {
        {"true size", 0, 0, false, 0, 0},
        {"true size, more room", 0, 500, false, 0, 0},
        {"claims one more", 1, 0, false, -1, CodecBadSize},
        {"claims 1000 more", 1000, 0, false, -1, CodecBadSize},
        {"claims 1000 more, more room", 1000, 500, false, -1, CodecBadSize},
        {"claims 100 fewer", -100, 100, false, -1, CodecBadSize},
        {"claims more than the output", 1000, -600, false, -1, CodecBadSize},
        {"bytes after the member read 1000 more", 1000, 500, true, 0, 0},
        {"bytes after the member read 100 fewer", -100, 500, true, 0, 0},
    };
    for (const auto& c : cases) {
        std::string text;
        // Run once just for the length of `text`; the member is built again below with the proper
        // claim.
        shortTailMember(0, text);
        // Added as signed values so that a negative extra works: 2603 - 100 = 2503.
        const uint32_t claimed =
            static_cast<uint32_t>(static_cast<int32_t>(text.size()) + c.claimedExtra);
        Bytes m = shortTailMember(c.after ? static_cast<uint32_t>(text.size()) : claimed, text);
        if (c.after)
            for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(claimed >> 8 * i));
        // Sized from the claim, as a caller would do it. For "claims more than the output" it is
        // 3603 - 600 = 3003, still enough for the 2603 real bytes.
        const int32_t outLen = static_cast<int32_t>(claimed) + c.outputExtra;
        const size_t guard = 64;
        std::vector<uint8_t> a(static_cast<size_t>(outLen) + guard, 0x5A), b = a;
        const int ra = gzipDecompress(m.data(), static_cast<int32_t>(m.size()), a.data(), outLen);
        const int ca = codecLastError();
        // Read before the streaming decoder runs, so that it belongs to the memory path's call.
        const int32_t na = gzipDecodedSize();
        const int rb = codec::gzipDecompressStreaming(m.data(), static_cast<int32_t>(m.size()),
                                                      b.data(), outLen);
        EXPECT_EQ(ra, c.result) << c.name;
        EXPECT_EQ(ca, c.code) << c.name;
        EXPECT_EQ(rb, c.result) << c.name;
        EXPECT_EQ(codecLastError(), c.code) << c.name;
        // The 64 bytes behind the output length the decoder was given must be untouched, whatever
        // the trailer claims.
        EXPECT_EQ(std::count(a.end() - guard, a.end(), 0x5A), static_cast<long>(guard)) << c.name;
        const size_t real = std::min(text.size(), static_cast<size_t>(outLen));
        // Checked for failing rows as well: a wrong size must not change the bytes that were
        // decoded. Only the real bytes count here, since a copy may leave something in the room
        // behind them.
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<long>(real), b.begin()))
            << c.name;
        EXPECT_EQ(std::string(a.begin(), a.begin() + static_cast<long>(real)), text.substr(0, real))
            << c.name;
        if (ra == 0) {
            EXPECT_EQ(na, static_cast<int32_t>(text.size())) << c.name;
        }
        // With the true trailer at the end, the room past the member stays untouched too.
        if (ra == 0 && !c.after) {
            EXPECT_TRUE(a == b) << c.name;
        }
    }
}

}  // namespace
