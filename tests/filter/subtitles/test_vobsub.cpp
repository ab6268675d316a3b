// VobSub: the IFO palette, the sub-picture sectors and run-length fields, the index passes
// (versions, tracks, delays, durations, settings), and crop, smooth and scale. The fixtures are
// built here, sector by sector, so that each case shows the bytes it is about.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filter/subtitles/color_tables.h"
#include "filter/subtitles/subtitle_store.h"
#include "filter/subtitles/vobsub.h"
#include "tests/filter/subtitles/subtitle_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- fixture builders ----

// Nibbles into bytes, high nibble first.
class NibbleWriter {
  public:
    // The first nibble of a pair opens a new byte with its low half 0, and the second is or-ed
    // into that half. The flag tells which of the two comes next.
    void put(uint8_t nibble) {
        if (high_) {
            bytes_.push_back(static_cast<uint8_t>(nibble << 4));
        } else {
            bytes_.back() |= nibble & 0x0F;
        }
        high_ = !high_;
    }
    // Nothing is written: a half-filled byte keeps its low nibble of 0, and the next put opens a
    // new byte. On a byte boundary the call changes nothing.
    void align() { high_ = true; }
    Bytes& bytes() { return bytes_; }

  private:
    Bytes bytes_;
    bool high_ = true;
};

// One run of `length` (1..255) pixels of `code` in the shortest of the four code lengths.
void PutRun(NibbleWriter& out, int length, int code) {
    // The length sits above the two bits of the code. A run of 10 pixels of code 1 is 10 * 4 + 1 =
    // 41, or 0x29, written as the nibbles 2 and 9. A reader can tell the size from the leading
    // nibbles: 4 or more is a complete code, 1 to 3 means one nibble follows, and 0 means a longer
    // form.
    int value = length << 2 | code;
    int nibbles = length < 4 ? 1 : length < 16 ? 2 : length < 64 ? 3 : 4;
    for (int n = nibbles - 1; n >= 0; --n) out.put(static_cast<uint8_t>(value >> (4 * n) & 0xF));
}

// A sub-picture: 2-bit codes per pixel, the colour and contrast nibbles, the stop date.
struct SubPicture {
    // One inner vector per picture row, with codes from 0 to 3. The rows must be equally long,
    // because BuildUnit takes the width from the first one.
    std::vector<std::vector<int>> rows;
    uint8_t colour[4] = {0, 1, 2, 3};  // code -> palette index
    // Contrast by code, from 0 for transparent to 15 for opaque, so by default code 0 is the
    // see-through background.
    uint8_t alpha[4] = {0, 15, 15, 15};
    int stopDate = 225;   // in 1024/90000 s; 0 leaves the unit without a second sequence
    Bytes extraCommands;  // inserted before the first sequence's end

    static SubPicture Filled(int width, int height, int code) {
        SubPicture p;
        p.rows.assign(height, std::vector<int>(width, code));
        return p;
    }
};

// Parity 0 encodes rows 0, 2, 4 and so on for the top field, parity 1 the rows between them for
// the bottom field.
Bytes EncodeField(const SubPicture& p, int parity) {
    NibbleWriter out;
    for (size_t y = parity; y < p.rows.size(); y += 2) {
        const std::vector<int>& row = p.rows[y];
        // Runs are cut at 255 pixels, so a plain row of 720 becomes 255 + 255 + 210. A run of 256
        // would give 0x0400, whose leading nibbles 0 and 4 read as the three-nibble form.
        for (size_t x = 0; x < row.size();) {
            size_t end = x;
            while (end < row.size() && row[end] == row[x] && end - x < 255) ++end;
            PutRun(out, static_cast<int>(end - x), row[x]);
            x = end;
        }
        // Each row starts on a byte, so a row with an odd number of nibbles is padded.
        out.align();
    }
    return out.bytes();
}

void Put16(Bytes& out, int value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// The unit: 4-byte header (size, control table offset), top field, bottom field, then the
// control sequences: date 0 with colours, contrast, area, field addresses and start display;
// then, at the stop date, stop display.
Bytes BuildUnit(const SubPicture& p) {
    Bytes top = EncodeField(p, 0), bottom = EncodeField(p, 1);
    int width = p.rows.empty() ? 0 : static_cast<int>(p.rows[0].size());
    int height = static_cast<int>(p.rows.size());
    // Offsets inside the unit count from its first byte, so the four header bytes are included.
    int control = 4 + static_cast<int>(top.size() + bottom.size());
    // The header stays 0 until the end, when the total size is known.
    Bytes unit(4);
    unit.insert(unit.end(), top.begin(), top.end());
    unit.insert(unit.end(), bottom.begin(), bottom.end());
    // Both commands list the codes from 3 down to 0, two to a byte. The default colours 0, 1, 2, 3
    // thus become 0x32 0x10, and the default contrasts 0xFF 0xF0.
    Bytes first = {0x03,
                   static_cast<uint8_t>(p.colour[3] << 4 | p.colour[2]),
                   static_cast<uint8_t>(p.colour[1] << 4 | p.colour[0]),
                   0x04,
                   static_cast<uint8_t>(p.alpha[3] << 4 | p.alpha[2]),
                   static_cast<uint8_t>(p.alpha[1] << 4 | p.alpha[0])};
    // The corners are inclusive, hence the -1, and each coordinate takes 12 bits. For a width of
    // 720, x1 is 0x00A and x2 is 729 or 0x2D9, which pack into the bytes 00 A2 D9.
    int x1 = 10, x2 = 10 + width - 1, y1 = 20, y2 = 20 + height - 1;
    Bytes area = {0x05,
                  static_cast<uint8_t>(x1 >> 4),
                  static_cast<uint8_t>((x1 & 0xF) << 4 | (x2 >> 8 & 0xF)),
                  static_cast<uint8_t>(x2),
                  static_cast<uint8_t>(y1 >> 4),
                  static_cast<uint8_t>((y1 & 0xF) << 4 | (y2 >> 8 & 0xF)),
                  static_cast<uint8_t>(y2)};
    first.insert(first.end(), area.begin(), area.end());
    first.push_back(0x06);
    // The top field follows the header directly, and the bottom field starts where the top one
    // ends.
    Put16(first, 4);
    Put16(first, 4 + static_cast<int>(top.size()));
    first.push_back(0x01);
    first.insert(first.end(), p.extraCommands.begin(), p.extraCommands.end());
    first.push_back(0xFF);
    // The second sequence begins after the first one's date and link, two bytes each, and its
    // commands.
    int second = control + 4 + static_cast<int>(first.size());
    Put16(unit, 0);  // date of the first sequence
    // A sequence that links to itself is the last one. Without a stop date this holds for the
    // first sequence, otherwise for the second, which gets its own offset as link below.
    Put16(unit, p.stopDate ? second : control);
    unit.insert(unit.end(), first.begin(), first.end());
    if (p.stopDate) {
        Put16(unit, p.stopDate);
        Put16(unit, second);
        unit.push_back(0x02);
        unit.push_back(0xFF);
    }
    // The size covers the whole unit, control sequences included, and has 16 bits, high byte
    // first. A fixture must therefore stay below 65536 bytes.
    unit[0] = static_cast<uint8_t>(unit.size() >> 8);
    unit[1] = static_cast<uint8_t>(unit.size());
    unit[2] = static_cast<uint8_t>(control >> 8);
    unit[3] = static_cast<uint8_t>(control);
    return unit;
}

// A 2048-byte pack: pack header, private stream 1 PES header (with a 5-byte PTS in the first
// packet of a unit), sub-stream number, payload; the rest stays 0.
Bytes Sector(bool first, int stream, const uint8_t* payload, size_t size, bool scrambled = false) {
    // Starting from zeros gives the padding after the payload, and also leaves the packet length
    // at offset 18 as 0.
    Bytes s(vobsub::SectorSize, 0);
    const uint8_t pack[14] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8};
    std::copy(pack, pack + 14, s.begin());
    s[14] = 0x00, s[15] = 0x00, s[16] = 0x01, s[17] = 0xBD;
    // The two values differ in the bits 0x30, the scrambling control of the PES header.
    s[20] = scrambled ? 0xB1 : 0x81;
    // The top bit announces a PTS. It marks the packet that begins a unit, and the packets that
    // continue the unit go without it.
    s[21] = first ? 0x80 : 0x00;
    int h = first ? 5 : 0;
    s[22] = static_cast<uint8_t>(h);
    // A PTS of zero: the values set are just the prefix for "PTS only" and the marker bits.
    if (first) s[23] = 0x21, s[25] = 0x01, s[27] = 0x01;
    s[23 + h] = static_cast<uint8_t>(stream);
    // The payload starts at offset 29 with a PTS and at 24 without, which leaves 2019 or 2024
    // bytes. A longer payload is cut here, and the caller sends the rest in the next sector.
    size_t room = vobsub::SectorSize - (24 + h);
    std::copy(payload, payload + std::min(size, room), s.begin() + 24 + h);
    return s;
}

// The unit cut into as many sectors as it needs.
Bytes Packetize(const Bytes& unit, int stream = 0x20) {
    Bytes out;
    size_t at = 0;
    bool first = true;
    while (at < unit.size()) {
        Bytes s = Sector(first, stream, unit.data() + at, unit.size() - at);
        // This step must equal the room that Sector had, or bytes would be lost or sent twice. A
        // unit of 5000 bytes goes out as 2019 + 2024 + 957, in three sectors.
        at += vobsub::SectorSize - (first ? 29 : 24);
        first = false;
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// (Y, Cr, Cb) of the palette colours used: black, white, mid gray, a red.
const uint8_t PaletteYcc[4][3] = {{16, 128, 128}, {235, 128, 128}, {126, 128, 128}, {81, 240, 90}};
// Their gray levels: black is 1 (0 would be transparent), white 255, mid 128, the red 115.
const uint8_t PaletteGray[4] = {1, 255, 128, 115};

Bytes BuildIfo(uint8_t chainLowByte = 0) {
    // The file ends exactly with the 16 entries of four bytes, so a file one byte shorter cuts
    // into the last colour.
    Bytes ifo(0x10A4 + chainLowByte + 64, 0);
    // This byte moves the colour table by its value: 0x40 puts it at 0x10E4 instead of 0x10A4.
    ifo[0x100F] = chainLowByte;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* ycc = PaletteYcc[i % 4];
        // The first byte of an entry is skipped and the colour takes the other three. The four
        // colours repeat through the 16 entries.
        std::copy(ycc, ycc + 3, ifo.begin() + 0x10A4 + chainLowByte + i * 4 + 1);
    }
    return ifo;
}

std::string AsString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Nine upper-case hexadecimal digits, as in the filepos fields: 2048 becomes 000000800.
std::string Position(size_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%09zX", offset);
    return text;
}

class VobSubFiles : public testsupport::MachineTest {
  protected:
    // Writes movie.sub (the given sectors), movie.ifo and movie.idx; returns the .sub path.
    std::string Write(const std::string& index, const Bytes& sub, const Bytes& ifo = BuildIfo()) {
        // The names are fixed, so a later call in the same test replaces all three files, and also
        // brings back one that the test had removed.
        subtest::WriteFile(machine, "movie.ifo", AsString(ifo));
        subtest::WriteFile(machine, "movie.idx", index);
        return subtest::WriteFile(machine, "movie.sub", AsString(sub));
    }
    // Several tests load more than once into this one store, so each load has to replace the
    // result of the one before.
    SubtitleStore store;
};

// Version 4 and a palette of its own, but no id line, so the tests add their tracks after it. Its
// entry 3 is ff0000, which differs from the red of the IFO and shows which palette was used.
const char Head[] =
    "# VobSub index file, v4 (do not modify this line!)\r\n"
    "# comment lines and settings the parser does not use\r\n"
    "size: 720x576\r\norg: 0, 0\r\nalpha: 100%\r\n"
    "palette: 000000, ffffff, 808080, ff0000, 000000, 000000, 000000, 000000, 000000, 000000, "
    "000000, 000000, 000000, 000000, 000000, 000000\r\n"
    "langidx: 0\r\n\r\n";

// ---- the parser ----

struct VersionCase {
    const char* name;
    const char* header;
    // The return value of LoadVobSub: 0 for a loaded file, -1 for a refused one.
    int expected;
};

class VobSubVersions : public VobSubFiles, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VobSubVersions, VersionsThreeToSevenAreRead) {
    Bytes sub = Packetize(BuildUnit(SubPicture::Filled(4, 2, 1)));
    // The index has no palette line, so the colours come from the movie.ifo that Write adds. The
    // header line is the one thing that differs between the cases.
    std::string index = std::string(GetParam().header) +
                        "\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n";
    EXPECT_EQ(store.LoadVobSub(Write(index, sub).c_str()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, VobSubVersions,
    ::testing::Values(VersionCase{"V2", "# VobSub index file, v2", -1},
                      VersionCase{"V3", "# VobSub index file, v3", 0},
                      VersionCase{"V4", "# VobSub index file, v4 (do not modify)", 0},
                      VersionCase{"V5", "# VobSub index file, v5", 0},
                      VersionCase{"V6", "# VobSub index file, v6", 0},
                      VersionCase{"V7", "# VobSub index file, v7 (do not modify this line!)", 0},
                      VersionCase{"V8", "# VobSub index file, v8", -1},
                      VersionCase{"CaseMatters", "# vobsub index file, v4", -1},
                      VersionCase{"NoNumber", "# VobSub index file, vX", -1}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(VobSubFiles, ThePreferredTrackIsLoadedAndEndsAtTheNextId) {
    Bytes sub;
    for (int i = 0; i < 4; ++i) {
        // The width tells the units apart: unit i is 10 + i pixels wide. Two short rows fit into
        // one sector, so it lies at i * 2048.
        Bytes s = Packetize(BuildUnit(SubPicture::Filled(10 + i, 2, 1)));
        sub.insert(sub.end(), s.begin(), s.end());
    }
    std::string index = std::string(Head) +
                        "id: en, index: 0\n"
                        "timestamp: 00:00:01:000, filepos: 000000000\n"
                        "id: et, index: 1\n"
                        "timestamp: 00:00:02:000, filepos: " +
                        Position(2048) +
                        "\n"
                        "timestamp: 00:00:03:000, filepos: " +
                        Position(4096) +
                        "\n"
                        "id: de, index: 2\n"
                        "timestamp: 00:00:04:000, filepos: " +
                        Position(6144) + "\n";
    // Written in lower case on purpose: the choice matches the listed name "Estonian" without
    // regard to case.
    store.preferredLanguage = "estonian";
    ASSERT_EQ(store.LoadVobSub(Write(index, sub).c_str()), 0);
    EXPECT_EQ(store.formatName, ByteString("VobSub"));
    ASSERT_EQ(store.languages.count(), 3);
    EXPECT_EQ(*store.languages[0], ByteString("English"));
    EXPECT_EQ(*store.languages[1], ByteString("Estonian"));
    EXPECT_EQ(*store.languages[2], ByteString("German"));
    EXPECT_EQ(store.selectedLanguage, 1);
    // The track has two entries of its own. A third would mean that the lines before its id or
    // after the next one were read too.
    ASSERT_EQ(store.entries.count(), 2);
    EXPECT_EQ(store.entries[0]->startMs, 2000);
    EXPECT_EQ(store.entries[0]->picture->width, 11);
    EXPECT_EQ(store.entries[1]->startMs, 3000);
    EXPECT_EQ(store.entries[1]->picture->width, 12);

    store.preferredLanguage = "Klingon";  // not offered: the first track
    ASSERT_EQ(store.LoadVobSub(Write(index, sub).c_str()), 0);
    EXPECT_EQ(store.selectedLanguage, 0);
    ASSERT_EQ(store.entries.count(), 1);
    EXPECT_EQ(store.entries[0]->picture->width, 10);
}

// DVDs often carry two tracks of one language (the film's and a commentary, or forced
// subtitles): the track in use is the one at the selected position, never both.
TEST_F(VobSubFiles, TwoTracksOfOneLanguageAreNotMixed) {
    Bytes sub;
    for (int i = 0; i < 3; ++i) {
        Bytes s = Packetize(BuildUnit(SubPicture::Filled(10 + i, 2, 1)));
        sub.insert(sub.end(), s.begin(), s.end());
    }
    std::string index = std::string(Head) +
                        "id: en, index: 0\n"
                        "timestamp: 00:00:05:000, filepos: 000000000\n"
                        "id: EN, index: 1\n"
                        "timestamp: 00:00:01:000, filepos: " +
                        Position(2048) +
                        "\n"
                        "id: en, index: 2\n"
                        "timestamp: 00:00:03:000, filepos: " +
                        Position(4096) + "\n";
    store.preferredLanguage = "English";
    ASSERT_EQ(store.LoadVobSub(Write(index, sub).c_str()), 0);
    // All three tracks are listed although they share a language, "EN" included. With the name
    // matching each of them, the first is selected.
    ASSERT_EQ(store.languages.count(), 3);
    EXPECT_EQ(store.selectedLanguage, 0);
    // The tracks start at 5000, 1000 and 3000, so a mixed load would show three entries with
    // another one in front.
    ASSERT_EQ(store.entries.count(), 1);
    EXPECT_EQ(store.entries[0]->startMs, 5000);
    EXPECT_EQ(store.entries[0]->picture->width, 10);
    EXPECT_EQ(store.entries[0]->endMs, 7560);
}

TEST_F(VobSubFiles, DelaysShiftTheFollowingEntriesAndDurationsComeFromTheStopDate) {
    SubPicture timed = SubPicture::Filled(8, 2, 1);
    SubPicture untimed = timed;
    // Without the second control sequence the unit has no stop date, and its entry has to get its
    // end elsewhere.
    untimed.stopDate = 0;
    Bytes sub = Packetize(BuildUnit(timed));
    Bytes second = Packetize(BuildUnit(untimed));
    sub.insert(sub.end(), second.begin(), second.end());
    std::string index = std::string(Head) +
                        "id: en, index: 0\n"
                        "timestamp: 00:00:05:000, filepos: 000000000\n"
                        "delay: -00:00:01:000\n"
                        "timestamp: 00:00:10:000, filepos: 000000000\n"
                        "delay: +00:01:00:000\n"
                        "timestamp: 00:00:20:000, filepos: " +
                        Position(2048) + "\n";
    ASSERT_EQ(store.LoadVobSub(Write(index, sub).c_str()), 0);
    ASSERT_EQ(store.entries.count(), 3);
    // 225 units of 1024/90000 s: trunc(225 * 1024 / 90) = 2560 ms.
    EXPECT_EQ(store.entries[0]->startMs, 5000);
    EXPECT_EQ(store.entries[0]->endMs, 7560);
    EXPECT_EQ(store.entries[1]->startMs, 9000);
    EXPECT_EQ(store.entries[1]->endMs, 11560);
    // The later delay replaces the earlier one: 20000 + 60000 = 80000. Adding both up would give
    // 79000.
    EXPECT_EQ(store.entries[2]->startMs, 80000);
    EXPECT_EQ(store.entries[2]->endMs, SubtitleOpenEnd) << "no stop date: open end when last";
}

TEST_F(VobSubFiles, InvisiblePicturesAndUndecodableOnesLoseOnlyTheirEntry) {
    SubPicture faint = SubPicture::Filled(8, 2, 1);
    faint.alpha[1] = 3;  // contrast 3 or less is transparent
    SubPicture badCommand = SubPicture::Filled(8, 2, 1);
    // The byte lands among the commands of the first sequence, where the decoder does not accept
    // it, so this picture fails while the file goes on loading.
    badCommand.extraCommands = {0x07};
    Bytes sub;
    for (const SubPicture& p : {faint, badCommand, SubPicture::Filled(8, 2, 1)}) {
        Bytes s = Packetize(BuildUnit(p));
        sub.insert(sub.end(), s.begin(), s.end());
    }
    std::string index = std::string(Head) +
                        "id: en, index: 0\n"
                        "timestamp: 00:00:01:000, filepos: 000000000\n"
                        "timestamp: 00:00:02:000, filepos: " +
                        Position(2048) +
                        "\n"
                        "timestamp: 00:00:03:000, filepos: " +
                        Position(4096) +
                        "\n"
                        "timestamp: 00:00:04:000, filepos: " +
                        Position(1000) +
                        "\n"
                        "timestamp: 00:00:05:000, filepos: 80000000\n";
    // Of five timestamps the one at 3000 remains. The first picture is invisible, the second has
    // the bad command, the fourth position lies inside a sector, and the last is 2^31, far beyond
    // the data.
    ASSERT_EQ(store.LoadVobSub(Write(index, sub).c_str()), 0);
    ASSERT_EQ(store.entries.count(), 1);
    EXPECT_EQ(store.entries[0]->startMs, 3000);
}

TEST_F(VobSubFiles, ScaleAndSmoothSettingsApplyToEveryPicture) {
    // As wide as the full frame, so each row needs several runs, and the halved width is easy to
    // check.
    SubPicture wide = SubPicture::Filled(720, 4, 1);
    Bytes sub = Packetize(BuildUnit(wide));
    std::string index = std::string(Head) +
                        "scale: 50%, 50%\nsmooth: on\n"
                        "id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n";
    ASSERT_EQ(store.LoadVobSub(Write(index, sub).c_str()), 0);
    ASSERT_EQ(store.entries.count(), 1);
    EXPECT_EQ(store.entries[0]->picture->width, 360);  // (50 * 720 + 50) / 100
    // The height is rounded in the same way: (50 * 4 + 50) / 100 = 2.
    EXPECT_EQ(store.entries[0]->picture->height, 2);
}

TEST_F(VobSubFiles, MissingFilesAndBadIndexLinesFailTheFile) {
    Bytes sub = Packetize(BuildUnit(SubPicture::Filled(4, 2, 1)));
    std::string good =
        std::string(Head) + "id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n";
    std::string path = Write(good, sub);
    // The first load succeeds and leaves an entry in the store, so the count of 0 checked below
    // also shows that a failed load removes what was there.
    ASSERT_EQ(store.LoadVobSub(path.c_str()), 0);

    struct Case {
        const char* name;
        std::string index;
        Bytes ifo;
    } cases[] = {
        {"ShortIfo", good, Bytes(0x1000, 0)},
        {"BadTimestamp", std::string(Head) + "id: en\ntimestamp: 00:xx:01:000, filepos: 0\n",
         BuildIfo()},
        {"BadFilePosition", std::string(Head) + "id: en\ntimestamp: 00:00:01:000, filepos: zz\n",
         BuildIfo()},
        {"NoFilePosition", std::string(Head) + "id: en\ntimestamp: 00:00:01:000\n", BuildIfo()},
        {"BadTimestampAfterAPicture", good + "timestamp: 00:00:0x:000, filepos: 0\n", BuildIfo()},
    };
    // The short IFO fails although the index has a palette line: that line serves when the IFO is
    // absent, not when it is cut off. In the last case a picture precedes the bad line and must
    // not stay in the store either.
    for (const Case& c : cases) {
        EXPECT_EQ(store.LoadVobSub(Write(c.index, sub, c.ifo).c_str()), -1) << c.name;
        EXPECT_EQ(store.entries.count(), 0) << c.name;
    }
    // A bad timestamp outside the selected track is never read.
    std::string otherTrack = good + "id: de\ntimestamp: 00:xx:01:000, filepos: 0\n";
    EXPECT_EQ(store.LoadVobSub(Write(otherTrack, sub).c_str()), 0);

    // The result 1 is distinct from the -1 of a broken file: the index is readable but offers no
    // track.
    EXPECT_EQ(store.LoadVobSub(Write(std::string(Head), sub).c_str()), 1) << "no id lines";
    EXPECT_EQ(store.LoadVobSub("C:\\nothing.sub"), -1);
    // Restores a loadable set first, so that the missing index is the one reason for the failure.
    Write(good, sub);
    std::remove((machine.driveC() + "/movie.idx").c_str());
    EXPECT_EQ(store.LoadVobSub(path.c_str()), -1) << "no index";
    // Without the disc information file the index's palette line serves; without both the
    // colours are unknown.
    std::string noPalette =
        "# VobSub index file, v7\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0\n";
    const std::pair<std::string, int> withoutIfo[] = {{good, 0}, {noPalette, -1}};
    for (const auto& [index, expected] : withoutIfo) {
        // Write creates movie.ifo again in each round, so it has to be removed after the call and
        // not once before the loop.
        Write(index, sub);
        std::remove((machine.driveC() + "/movie.ifo").c_str());
        EXPECT_EQ(store.LoadVobSub(path.c_str()), expected) << "no ifo";
    }
}

TEST_F(VobSubFiles, WithoutIfoTheIndexPaletteGivesTheGrayLevels) {
    // Code 3 is palette index 3: the IFO's red (gray 115) against the index's ff0000 (76).
    Bytes sub = Packetize(BuildUnit(SubPicture::Filled(4, 2, 3)));
    std::string path =
        Write(std::string(Head) + "id: en\ntimestamp: 00:00:01:000, filepos: 0\n", sub);
    ASSERT_EQ(store.LoadVobSub(path.c_str()), 0);
    EXPECT_EQ(store.entries[0]->picture->Row(0)[0], PaletteGray[3]);
    std::remove((machine.driveC() + "/movie.ifo").c_str());
    ASSERT_EQ(store.LoadVobSub(path.c_str()), 0);
    // The same file and the same store, now without the IFO: full red has the luma 0.299 * 255,
    // which is about 76.
    EXPECT_EQ(store.entries[0]->picture->Row(0)[0], 76);
}

TEST_F(VobSubFiles, LoadFileReachesVobSubForBinarySubFiles) {
    Bytes sub = Packetize(BuildUnit(SubPicture::Filled(6, 3, 2)));
    std::string index =
        std::string(Head) + "id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n";
    ASSERT_EQ(store.LoadFile(Write(index, sub).c_str()), 0);
    EXPECT_EQ(store.formatName, ByteString("VobSub"));
    ASSERT_EQ(store.entries.count(), 1);
    // The last pixel of the last row. With three rows it belongs to the top field, which holds
    // rows 0 and 2.
    EXPECT_EQ(store.entries[0]->picture->Row(2)[5], PaletteGray[2]);
}

// The committed fixture (tests/data/subtitles/vobsub, written by make_fixture.py): a version 4
// index with CR LF ends, comments and settings lines; two tracks whose first units are
// multiplexed sector by sector and end in padding packets; a palette 8 bytes into the table.
TEST(VobSubFixture, BothTracksOfAMultiplexedFileLoad) {
    testsupport::ScopedMachineRoot machine;
    for (const char* track : {"", "German"}) {
        SubtitleStore store;
        store.preferredLanguage = track;
        ASSERT_EQ(store.LoadFile(subtest::FixturePath("vobsub/movie.sub").c_str()), 0) << track;
        std::string expected = *track ? std::string("vobsub/movie.sub.") + track + ".dump"
                                      : std::string("vobsub/movie.sub.dump");
        // The dump covers the whole store, while the pixel checks below name single values and
        // hold without the dump file.
        EXPECT_EQ(subtest::Dump(store), subtest::ReadFixture(expected)) << track;
        // Outline (emphasis 1 -> palette 0, black), body (pattern -> 1, white) and the
        // anti-aliasing columns (emphasis 2 -> palette 3 at contrast 8).
        const SubtitlePicture& first = *store.entries[0]->picture;
        EXPECT_EQ(first.Row(0)[0], 1) << track;
        EXPECT_EQ(first.Row(5)[3], 255) << track;
        EXPECT_EQ(first.Row(5)[1], 115) << track;
    }
}

// ---- the palette ----

TEST(VobSubPalette, ColoursBecomeGrayLevelsAndBlackStaysVisible) {
    ColorTables tables;
    BuildColorTables(tables);
    // Reads the table once at its base place and once moved by 0x40.
    for (uint8_t chain : {uint8_t{0}, uint8_t{0x40}}) {
        Bytes ifo = BuildIfo(chain);
        vobsub::MemoryByteSource source(ifo.data(), ifo.size());
        uint8_t palette[16];
        ASSERT_EQ(vobsub::ReadIfoPalette(source, tables, palette), 0);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[i], PaletteGray[i % 4]) << i;
        // The last byte belongs to the sixteenth colour, so without it the table is incomplete.
        // The source is built after the cut because it is given the size.
        ifo.pop_back();
        vobsub::MemoryByteSource shorter(ifo.data(), ifo.size());
        EXPECT_EQ(vobsub::ReadIfoPalette(shorter, tables, palette), -1);
    }
}

// ---- sub-picture decoding ----

const uint8_t GrayPalette[16] = {1, 255, 128, 115, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Decodes the unit that starts at byte `at`, with a palette in which each index has a gray level
// other than 0. A 0 in the result therefore means a transparent pixel and not a dark colour.
int Decode(const Bytes& sub, SubtitlePicture& picture, int32_t& duration, int64_t at = 0) {
    vobsub::MemoryByteSource source(sub.data(), sub.size());
    return vobsub::DecodeSubPicture(picture, duration, at, source, GrayPalette);
}

TEST(VobSubDecode, FieldsInterleaveAndCodesMapThroughColourAndContrast) {
    SubPicture p;
    // Five pixels a row and three rows: the top field gets two rows, the bottom field one, so a
    // decoder that forgets to interleave puts the row of code 3 in the wrong place.
    p.rows = {{0, 1, 1, 2, 3}, {3, 3, 3, 3, 3}, {1, 1, 1, 1, 0}};
    p.colour[3] = 4;  // emphasis 2 through palette index 4
    p.alpha[0] = 0;   // background stays transparent
    SubtitlePicture picture;
    int32_t duration = -1;
    ASSERT_EQ(Decode(Packetize(BuildUnit(p)), picture, duration), 0);
    EXPECT_EQ(duration, 2560);
    ASSERT_EQ(picture.width, 5);
    ASSERT_EQ(picture.height, 3);
    // Codes 1 and 2 give 255 and 128 through palette indexes 1 and 2. Code 3 goes through index 4,
    // whose level is 5. Code 0 has contrast 0 and stays 0.
    const std::vector<uint8_t> expected = {0, 255, 255, 128, 5,   5,   5, 5,
                                           5, 5,   255, 255, 255, 255, 0};
    EXPECT_EQ(std::vector<uint8_t>(picture.pixels.get(), picture.pixels.get() + 15), expected);
}

TEST(VobSubDecode, UnitsSpanSectorsAndForeignSectorsAreSkipped) {
    // 300 rows of alternating runs need far more than one sector of field data.
    SubPicture p = SubPicture::Filled(40, 300, 1);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 40; x += 2) p.rows[y][x] = 2;
    // Alternating pixels make each run one nibble, so a row takes 20 bytes and the fields 6000.
    // With header and commands that fills three sectors.
    Bytes unit = BuildUnit(p);
    ASSERT_GT(unit.size(), 2u * vobsub::SectorSize);
    Bytes packed = Packetize(unit);
    // Between the first and second sector: another sub-stream and a sector with a PTS.
    Bytes other = Sector(false, 0x21, unit.data(), 100);
    // A PTS marks the start of another unit, so this sector has the right sub-stream number and
    // still must not be taken as a continuation.
    Bytes withPts = Sector(true, 0x20, unit.data(), 100);
    Bytes sub(packed.begin(), packed.begin() + vobsub::SectorSize);
    sub.insert(sub.end(), other.begin(), other.end());
    sub.insert(sub.end(), withPts.begin(), withPts.end());
    sub.insert(sub.end(), packed.begin() + vobsub::SectorSize, packed.end());
    SubtitlePicture picture;
    int32_t duration = 0;
    ASSERT_EQ(Decode(sub, picture, duration), 0);
    ASSERT_EQ(picture.height, 300);
    // Row 299 is the last one of the bottom field, so it comes out right only if the continuation
    // sectors were joined without a gap. Even columns have code 2 and odd ones code 1.
    EXPECT_EQ(picture.Row(299)[0], 128);
    EXPECT_EQ(picture.Row(299)[39], 255);

    // A scrambled sector among them fails the decode; so does a unit cut short.
    Bytes scrambled = sub;
    // Sector 3 is the unit's second one, behind the two foreign sectors, so the decoder needs it
    // and cannot skip it.
    scrambled[3 * vobsub::SectorSize + 20] |= 0x10;
    EXPECT_EQ(Decode(scrambled, picture, duration), -1);
    // A failed decode also leaves no pixels from the successful one before it.
    EXPECT_FALSE(picture.HasPixels());
    Bytes cut(sub.begin(), sub.end() - vobsub::SectorSize);
    EXPECT_EQ(Decode(cut, picture, duration), -1);
}

TEST(VobSubDecode, ALongRunStopsAtTheRowEndAndRowsStartOnAByte) {
    // Width 3, height 3. Top field: row 0 = "run 10 of code 1" (2 nibbles, cut to 3 pixels);
    // row 2 = one nibble "run 3 of code 2", then a stray nibble that must be skipped.
    // Bottom field: row 1 = 0xD (run 3 of code 1) + stray nibble 7.
    Bytes unit = {0, 0, 0, 0, 0x29, 0xE7, 0xD7};
    int control = static_cast<int>(unit.size());
    // Default colours and contrasts, an area from 0 to 2 both ways, and the field addresses 4 and
    // 6. The area fixes the width of 3 that cuts the run of 10.
    const Bytes commands = {0x03, 0x32, 0x10, 0x04, 0xFF, 0xF0, 0x05, 0x00, 0x00, 0x02,
                            0x00, 0x00, 0x02, 0x06, 0x00, 0x04, 0x00, 0x06, 0xFF};
    Put16(unit, 0);
    // The sequence links to itself and is thus the last, so there is no stop date and the duration
    // is 0.
    Put16(unit, control);
    unit.insert(unit.end(), commands.begin(), commands.end());
    // The unit has 30 bytes, so the high bytes of size and offset can stay 0.
    unit[1] = static_cast<uint8_t>(unit.size());
    unit[3] = static_cast<uint8_t>(control);
    SubtitlePicture picture;
    int32_t duration = 0;
    ASSERT_EQ(Decode(Packetize(unit), picture, duration), 0);
    EXPECT_EQ(duration, 0);
    ASSERT_EQ(picture.width, 3);
    ASSERT_EQ(picture.height, 3);
    const std::vector<uint8_t> expected = {255, 255, 255, 255, 255, 255, 128, 128, 128};
    EXPECT_EQ(std::vector<uint8_t>(picture.pixels.get(), picture.pixels.get() + 9), expected);
}

TEST(VobSubDecode, SectorsThatAreNotSubPicturesAreRefused) {
    Bytes good = Packetize(BuildUnit(SubPicture::Filled(4, 2, 1)));
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
    } cases[] = {
        {"NoPackStart", 3, 0xBB},       {"NotPrivateStream1", 17, 0xBE},
        {"Scrambled", 20, 0xA1},        {"NoPts", 21, 0x00},
        {"NotPtsOnly", 23, 0x31},       {"SubStreamTooLow", 28, 0x1F},
        {"SubStreamTooHigh", 28, 0x40}, {"UnitSmallerThanItsHeader", 30, 0x02},
    };
    SubtitlePicture picture;
    int32_t duration = 0;
    // Each round changes one field of a sector that decodes. The unit begins at offset 29, after
    // the sub-stream number at 28, so its size is at 29 and 30. Clearing the high byte makes that
    // size 2, less than the four header bytes. The valid sub-stream numbers run from 0x20 to 0x3F,
    // and the cases take the values just outside.
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.offset] = c.value;
        if (c.offset == 30) bad[29] = 0;
        EXPECT_EQ(Decode(bad, picture, duration), -1) << c.name;
    }
    EXPECT_EQ(Decode(good, picture, duration, int64_t{1} << 31), -1) << "position of 2^31";
    // The file is a single sector, so from byte 1 on one byte is missing.
    EXPECT_EQ(Decode(good, picture, duration, 1), -1) << "a short sector";
    // The unchanged sector still decodes at the end, so the refusals come from the changed bytes
    // and leave nothing behind that disturbs a later call.
    EXPECT_EQ(Decode(good, picture, duration), 0);
}

// ---- crop, smooth, scale ----

std::unique_ptr<SubtitlePicture> MakePicture(int32_t w, int32_t h,
                                             const std::vector<uint8_t>& pixels) {
    auto p = std::make_unique<SubtitlePicture>();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // picture. The list must not hold more than w * h values, since the copy goes by its length.
    EXPECT_TRUE(p->Allocate(w, h));
    std::copy(pixels.begin(), pixels.end(), p->pixels.get());
    return p;
}

// The rows lie one after another without padding, so width * height bytes are the whole picture.
std::vector<uint8_t> PixelsOf(const SubtitlePicture& p) {
    return std::vector<uint8_t>(p.pixels.get(), p.pixels.get() + p.width * p.height);
}

TEST(VobSubPictures, CropKeepsTheSmallestRectangleOfVisiblePixels) {
    // The visible pixels are 7 in column 1 of row 1 and 9 in column 2 of row 2. The rectangle
    // around them is 2 by 2 and keeps the two zeros between them.
    auto p = MakePicture(4, 3, {0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 9, 0});
    vobsub::CropPicture(*p);
    EXPECT_EQ(p->width, 2);
    EXPECT_EQ(p->height, 2);
    EXPECT_EQ(PixelsOf(*p), (std::vector<uint8_t>{7, 0, 0, 9}));

    auto empty = MakePicture(3, 2, {0, 0, 0, 0, 0, 0});
    vobsub::CropPicture(*empty);
    EXPECT_FALSE(empty->HasPixels());
    EXPECT_EQ(empty->width, 0);
}

TEST(VobSubPictures, SmoothSoftensAStaircaseCornerTowardTheOtherLevel) {
    // The centre, 255 on a 0 background, has the first edge pattern around it (after the
    // classes are inverted): 255 + (0 - 255) * 28 / 100 = 183.6, rounded away from zero to 184.
    auto corner = MakePicture(3, 3, {0, 0, 255, 0, 255, 255, 0, 255, 255});
    // In a 3 by 3 picture just the centre has all eight neighbours, so the other pixels are
    // expected back unchanged.
    vobsub::SmoothPicture(*corner);
    EXPECT_EQ(PixelsOf(*corner), (std::vector<uint8_t>{0, 0, 255, 0, 184, 255, 0, 255, 255}));

    // The same corner mirrored left to right must give the same 184.
    auto mirrored = MakePicture(3, 3, {255, 0, 0, 255, 255, 0, 255, 255, 0});
    vobsub::SmoothPicture(*mirrored);
    EXPECT_EQ(mirrored->Row(1)[1], 184);

    // A third level in the neighbourhood, or levels close together, leave the pixel alone.
    auto three = MakePicture(3, 3, {0, 0, 255, 0, 255, 255, 0, 128, 255});
    vobsub::SmoothPicture(*three);
    EXPECT_EQ(three->Row(1)[1], 255);
    // The same shape as the first corner, but with levels 100 apart. Softening would give 200 -
    // 100 * 28 / 100 = 172.
    auto close = MakePicture(3, 3, {100, 100, 200, 100, 200, 200, 100, 200, 200});
    vobsub::SmoothPicture(*close);
    EXPECT_EQ(close->Row(1)[1], 200);
}

TEST(VobSubPictures, ScaleInterpolatesAndHandlesSingleColumnsAndRows) {
    auto p = MakePicture(2, 2, {0, 255, 100, 200});
    // The corners map onto the corners, so a target step is half a source pixel. The centre is the
    // mean of all four, 555 / 4 = 138.75, and the fraction is dropped, as in 127.5 to 127.
    vobsub::ScalePicture(*p, 3, 3);
    EXPECT_EQ(PixelsOf(*p), (std::vector<uint8_t>{0, 127, 255, 50, 138, 227, 100, 150, 200}));

    auto q = MakePicture(3, 2, {10, 20, 30, 40, 50, 60});
    // With one target column or row, a step of (old - 1) / (new - 1) would divide by zero. The
    // expected result is the top left pixel.
    vobsub::ScalePicture(*q, 1, 1);
    EXPECT_EQ(PixelsOf(*q), (std::vector<uint8_t>{10}));

    auto r = MakePicture(3, 2, {10, 20, 30, 40, 50, 60});
    // A side of 0 is a valid request for an empty picture, unlike the oversized one below, which
    // is ignored.
    vobsub::ScalePicture(*r, 0, 1);
    EXPECT_FALSE(r->HasPixels());

    auto s = MakePicture(2, 1, {1, 2});
    vobsub::ScalePicture(*s, vobsub::MaxScaledSide + 1, 1);
    EXPECT_EQ(s->width, 2) << "an absurd target leaves the picture as it is";
}

}  // namespace
