// PayloadArchive: layout of written archives, reading them back, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "installer/archive/gzip_codec.h"
#include "installer/archive/payload_archive.h"
#include "tests/support/machine_root.h"

namespace {

using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

// Reads a little-endian word. The casts to uint8_t come first because a plain char may be negative
// and would spread its sign over the upper bytes. Four bytes must exist from `at` on.
uint32_t u32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

class Archive : public testsupport::MachineTest {
  protected:
    // The archive class is given paths on C:, while the tests check the same files through the
    // host path below the machine's root.
    std::string host(const std::string& name) { return machine.driveC() + "/" + name; }
    // Writes an archive-only file from members given in memory.
    void create(const char* path, const std::vector<std::pair<std::string, std::string>>& members) {
        PayloadArchive a(path, ArchiveCreate);
        // A failed assertion leaves this helper, not the calling test, which then goes on to fail
        // on the file it reads.
        for (const auto& [name, bytes] : members)
            ASSERT_EQ(a.addMember(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())),
                      0);
        ASSERT_EQ(a.writeArchive(), 0);
    }
    // Returns a marker text instead of failing, so callers can compare damaged members too. The
    // buffer is larger than needed and filled with 'q', so the zero found after the data must have
    // been written by the extraction.
    std::string extract(PayloadArchive& a, const char* name) {
        ArchiveEntry e;
        if (a.findMember(name, &e) < 0) return "<missing>";
        std::vector<char> buf(static_cast<size_t>(e.unpackedSize) + 10, 'q');
        if (a.extractMember(name, ExtractToMemory{buf.data(), buf.size()}) != 0) return "<failed>";
        EXPECT_EQ(buf[static_cast<size_t>(e.unpackedSize)], '\0');
        return std::string(buf.data(), static_cast<size_t>(e.unpackedSize));
    }
};

TEST_F(Archive, OneSmallMemberHasTheDocumentedLayout) {
    create("C:\\one.arc", {{"a.txt", "abc"}});
    std::string f = ReadHostFile(host("one.arc"));
    // 4 for the count, 6 for the name with its NUL and 20 for five words make 30. The packed data
    // adds 23 and the closing start word 4, which gives 57.
    ASSERT_EQ(f.size(), 57u);
    EXPECT_EQ(u32(f, 0), 1u);
    EXPECT_EQ(f.substr(4, 6), std::string("a.txt\0", 6));
    EXPECT_EQ(u32(f, 10), 30u);  // dataOffset
    EXPECT_EQ(u32(f, 14), 3u);
    EXPECT_EQ(u32(f, 18), 23u);
    EXPECT_EQ(u32(f, 22), 0u);
    EXPECT_EQ(u32(f, 26), 0u);
    // The length is passed explicitly because the gzip header contains zero bytes. Its time field
    // is zero, so the output does not depend on when the archive was written.
    EXPECT_EQ(f.substr(30, 10), std::string("\x1F\x8B\x08\0\0\0\0\0\x02\x0B", 10));
    EXPECT_EQ(u32(f, 53), 0u);  // archive start of an archive-only file
}

TEST_F(Archive, EmptyArchiveEndsWithFourZeroBytes) {
    create("C:\\empty.arc", {});
    // Two words remain without members: a count of 0 and an archive start of 0.
    EXPECT_EQ(ReadHostFile(host("empty.arc")), std::string(8, '\0'));
    PayloadArchive r("C:\\empty.arc", ArchiveRead);
    EXPECT_EQ(r.entryCount(), 0);
    EXPECT_TRUE(r.hasDirectory());  // an empty archive, not a file without one
    EXPECT_EQ(r.announcedCount(), 0);
    EXPECT_EQ(r.findMember("x"), -1);
}

TEST_F(Archive, MembersReadBackInOrderWithChainedOffsets) {
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    create("C:\\two.arc", {{"a", "first member"}, {"dir\\b", big}, {"empty", ""}});
    PayloadArchive r("C:\\two.arc", ArchiveRead);
    ASSERT_EQ(r.entryCount(), 3);
    EXPECT_STREQ(r.entryAt(0).name, "a");
    EXPECT_STREQ(r.entryAt(1).name, "b");  // the text after the last backslash
    // The first data follows the count and the whole directory. Each record takes its name with a
    // NUL plus 20 bytes, so the sum is 4 + 22 + 22 + 26 = 74. "dir\b" counts as "b", since the
    // folder part is not stored.
    EXPECT_EQ(r.entryAt(0).dataOffset, 4 + (2 + 20) + (2 + 20) + (6 + 20));
    EXPECT_EQ(r.entryAt(1).dataOffset, r.entryAt(0).dataOffset + r.entryAt(0).packedSize);
    EXPECT_EQ(r.entryAt(2).dataOffset, r.entryAt(1).dataOffset + r.entryAt(1).packedSize);
    EXPECT_EQ(extract(r, "a"), "first member");
    EXPECT_EQ(extract(r, "b"), big);
    EXPECT_EQ(extract(r, "empty"), "");
    EXPECT_EQ(r.findMember("A"), -1);  // case matters
    EXPECT_EQ(r.archiveStart(), 0);
}

TEST_F(Archive, ExtractToFile) {
    // The member holds six bytes, because building the string from a literal stops at the first
    // NUL.
    create("C:\\f.arc", {{"x.dll", "binary\0bytes"}, {"zero", ""}});
    PayloadArchive r("C:\\f.arc", ArchiveRead);
    ASSERT_EQ(r.extractMember("x.dll", ExtractToFile{"C:\\qwerty"}), 0);  // an ordinary file name
    EXPECT_EQ(ReadHostFile(host("qwerty")), "binary");
    ASSERT_EQ(r.extractMember("zero", ExtractToFile{"C:\\zero.out"}), 0);  // zero bytes: empty file
    EXPECT_EQ(ReadHostFile(host("zero.out")), "");
    EXPECT_EQ(r.extractMember("x.dll", ExtractToFile{"C:\\no\\such\\dir\\x"}), -1);
    EXPECT_EQ(r.extractMember("missing", ExtractToFile{"C:\\m"}), -1);
}

TEST_F(Archive, FailedMemoryExtractionLeavesTheBuffer) {
    create("C:\\m.arc", {{"s", "script text"}});
    PayloadArchive r("C:\\m.arc", ArchiveRead);
    char buf[32] = "qwerty";
    EXPECT_EQ(r.extractMember("nope", ExtractToMemory{buf, sizeof buf}), -1);
    EXPECT_STREQ(buf, "qwerty");
    // The text has 11 characters and the extraction adds a NUL, so 12 bytes are the least it
    // accepts. Too small a buffer is refused before anything is written to it.
    EXPECT_EQ(r.extractMember("s", ExtractToMemory{buf, 11}), -1);  // no room for the NUL
    EXPECT_STREQ(buf, "qwerty");
    // Damage the member's data: decoding fails, the buffer stays.
    std::string f = ReadHostFile(host("m.arc"));
    // The offset of 12 lies beyond the 10-byte gzip header, in the compressed data itself. The
    // reader was opened before the change and still notices it, so the member is read from the
    // file at extraction time.
    f[static_cast<size_t>(r.entryAt(0).dataOffset) + 12] ^= 0x55;
    WriteHostFile(host("m.arc"), f);
    EXPECT_EQ(r.extractMember("s", ExtractToMemory{buf, sizeof buf}), -1);
    EXPECT_STREQ(buf, "qwerty");
}

TEST_F(Archive, AppendToAProgramCopy) {
    // The literal is split after \x7F because the E of "ELF" would otherwise be taken as another
    // hex digit.
    std::string program =
        "\x7F"
        "ELF program image " +
        std::string(5000, 'p');
    WriteHostFile(host("setup.exe"), program);
    std::string script = "function install\n  percent(0)\nend\n";
    PayloadArchive w("C:\\setup.exe", ArchiveAppend);
    ASSERT_EQ(w.addMember("setup.nfo", script.data(), static_cast<int32_t>(script.size())), 0);
    ASSERT_EQ(w.addMember("C:\\journal\\undo_key.nfo", "rm x\n", 5), 0);
    ASSERT_EQ(w.writeArchive(), 0);
    // Appending leaves the program's bytes in place, so the archive start equals the old file
    // size. The last word of the file repeats it, which is how a reader finds the archive behind
    // the program.
    EXPECT_EQ(w.archiveStart(), static_cast<int32_t>(program.size()));
    std::string f = ReadHostFile(host("setup.exe"));
    EXPECT_EQ(f.substr(0, program.size()), program);
    EXPECT_EQ(u32(f, f.size() - 4), program.size());
    PayloadArchive r("C:\\setup.exe", ArchiveRead);
    EXPECT_EQ(r.archiveStart(), static_cast<int32_t>(program.size()));
    ASSERT_EQ(r.entryCount(), 2);
    EXPECT_EQ(extract(r, "setup.nfo"), script);
    EXPECT_EQ(extract(r, "undo_key.nfo"), "rm x\n");
    // An uninstaller: the first archiveStart bytes again, with a fresh archive.
    WriteHostFile(host("copy.exe"), f.substr(0, static_cast<size_t>(r.archiveStart())));
    PayloadArchive u("C:\\copy.exe", ArchiveAppend);
    ASSERT_EQ(u.addMember("setup.nfo", "x", 1), 0);
    ASSERT_EQ(u.writeArchive(), 0);
    PayloadArchive ur("C:\\copy.exe", ArchiveRead);
    EXPECT_EQ(ur.archiveStart(), static_cast<int32_t>(program.size()));
    EXPECT_EQ(ur.entryCount(), 1);
}

TEST_F(Archive, WriterRules) {
    create("C:\\r.arc", {{"a", "1"}});
    PayloadArchive r("C:\\r.arc", ArchiveRead);
    EXPECT_EQ(r.addMember("b", "2", 1), -1);
    EXPECT_EQ(r.entryCount(), 1);
    EXPECT_EQ(r.writeArchive(), -1);
    PayloadArchive w("C:\\w.arc", ArchiveCreate);
    // The limit counts the characters of the name: 255 are accepted and 256 are not. The refused
    // call does not prevent the next one from adding a member.
    EXPECT_EQ(w.addMember(std::string(256, 'n').c_str(), "x", 1), -1);  // longer than 255
    EXPECT_EQ(w.addMember(std::string(255, 'n').c_str(), "x", 1), 0);
    // Without data the name is a source path, opened when the archive is written. A missing file
    // therefore makes writeArchive fail and not addMember.
    EXPECT_EQ(w.addMember("C:\\missing.bin"), 0);  // nothing is read yet
    EXPECT_EQ(w.writeArchive(), -1);               // the source cannot be read
    // A zero-byte source file is a zero-byte member.
    WriteHostFile(host("zero.bin"), "");
    WriteHostFile(host("data.bin"), "file bytes");
    PayloadArchive z("C:\\z.arc", ArchiveCreate);
    ASSERT_EQ(z.addMember("C:\\zero.bin"), 0);
    ASSERT_EQ(z.addMember("C:\\data.bin"), 0);
    ASSERT_EQ(z.writeArchive(), 0);
    PayloadArchive zr("C:\\z.arc", ArchiveRead);
    EXPECT_EQ(extract(zr, "zero.bin"), "");
    EXPECT_EQ(extract(zr, "data.bin"), "file bytes");
    EXPECT_EQ(PayloadArchive("C:\\nodir\\x.arc", ArchiveCreate).writeArchive(), -1);
    EXPECT_EQ(PayloadArchive("C:\\absent.exe", ArchiveAppend).writeArchive(), -1);
}

// Damaged archives: nothing crashes, the directory read so far stays usable.
TEST_F(Archive, DamagedFiles) {
    create("C:\\d.arc", {{"first", "one"}, {"second", "two two"}});
    std::string good = ReadHostFile(host("d.arc"));
    struct Damage {
        const char* name;
        std::string bytes;
        // Zero is also checked as an exact count below, because "at least 0" would hold for any
        // result.
        int entries;  // at least this many entries
        bool hasDirectory;
        // The count as the file states it, even when fewer records could be read.
        int64_t announced;
    };
    // The first record is left whole: 4 + 6 + 20 = 30 is where the second name begins.
    std::string longName = good;
    // "second\0" runs past 255 bytes (the data moves, so "first" is found but fails to decode).
    longName.replace(4 + 6 + 20, 7, std::string(300, 'L'));
    std::string lyingCount = good;
    // The count grows but offsets and data stay where they were, so this is the one case in which
    // "first" still extracts. Reading has to stop at the end of the directory, not at the
    // announced number.
    lyingCount.replace(0, 4, le32(0x7FFFFFFF));
    std::vector<Damage> damages = {
        {"start beyond the end", good.substr(0, good.size() - 4) + le32(1u << 30), 0, false, 0},
        {"start at the last word",
         good.substr(0, good.size() - 4) + le32(static_cast<uint32_t>(good.size() - 4)), 0, false,
         0},
        {"too short for a start", "ab", 0, false, 0},
        {"name past 255 bytes", longName, 1, true, 2},
        {"count larger than the directory", lyingCount, 2, true, 0x7FFFFFFF},
        {"directory cut short", good.substr(0, 40) + le32(0), 1, true, 2},
    };
    for (const Damage& d : damages) {
        WriteHostFile(host("bad.arc"), d.bytes);
        PayloadArchive r("C:\\bad.arc", ArchiveRead);
        // These cases have no valid archive start, so no directory may be reported either.
        if (d.entries == 0) {
            EXPECT_EQ(r.entryCount(), 0) << d.name;
        }
        EXPECT_GE(r.entryCount(), d.entries) << d.name;
        EXPECT_EQ(r.hasDirectory(), d.hasDirectory) << d.name;
        EXPECT_EQ(r.announcedCount(), d.announced) << d.name;
        if (d.entries) {
            EXPECT_EQ(extract(r, "first"), d.bytes == lyingCount ? "one" : "<failed>") << d.name;
        }
    }
    PayloadArchive missing("C:\\does-not-exist", ArchiveRead);
    EXPECT_EQ(missing.entryCount(), 0);
    EXPECT_FALSE(missing.hasDirectory());
}

TEST_F(Archive, SizesThatLie) {
    create("C:\\s.arc", {{"m", "member bytes"}});
    std::string good = ReadHostFile(host("s.arc"));
    // Positions within the single record: after the 4-byte count and "m" with its NUL, the data
    // offset is at 6, the unpacked size at 10 and the packed size at 14.
    const size_t unpacked = 4 + 2 + 4, packed = unpacked + 4, offset = 4 + 2;
    struct Lie {
        const char* name;
        size_t field;
        uint32_t value;
    };
    for (const Lie& l :
         std::vector<Lie>{{"unpacked larger: decodes to fewer bytes", unpacked, 13},
                          {"unpacked smaller: the member holds more", unpacked, 5},
                          {"unpacked beyond what deflate can expand to", unpacked, 0x7FFFFFF0},
                          {"packed beyond the file", packed, 0x10000},
                          {"packed negative", packed, 0xFFFFFFF0},
                          {"offset negative", offset, 0x80000000},
                          {"offset beyond the file", offset, 0x7FFF0000}}) {
        std::string f = good;
        f.replace(l.field, 4, le32(l.value));
        WriteHostFile(host("lie.arc"), f);
        PayloadArchive r("C:\\lie.arc", ArchiveRead);
        // False sizes do not keep the record out of the directory; they are refused when the
        // member is extracted.
        ASSERT_EQ(r.entryCount(), 1) << l.name;
        // With 64 bytes there is room for the claims of 13 and 5, so those two must fail on the
        // mismatch with the 12 bytes actually stored and not for lack of space.
        std::vector<char> buf(64, 'q');
        EXPECT_EQ(r.extractMember("m", ExtractToMemory{buf.data(), buf.size()}), -1) << l.name;
        // Repeated with a file target, where no buffer size can be the cause of the refusal.
        EXPECT_EQ(r.extractMember("m", ExtractToFile{"C:\\lie.out"}), -1) << l.name;
    }
}

}  // namespace
