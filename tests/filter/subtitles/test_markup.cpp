// The markup reader (scanner, tag handling, entities, attributes) and the bitmap loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/subtitles/markup_reader.h"
#include "filter/subtitles/picture_loader.h"
#include "tests/filter/subtitles/subtitle_test_util.h"

namespace {

// Tests two helpers of the subtitle parsers: the reader that turns markup into plain text, and the
// loader that turns a bitmap into one gray byte per pixel. Markup goes in through Feed, which
// hands each tag to a virtual handler and collects the rest, and DecodedText then resolves the
// entities. The bitmap tests build their files byte by byte with a small writer, store them in the
// machine root and compare the loaded pixels. That lets them produce damaged headers and short
// data as easily as valid pictures.
struct MarkupCase {
    const char* name;
    const char* input;
    const char* decoded;
};

class MarkupTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupTest, DecodesToPlainText) {
    MarkupReader reader;
    reader.Feed(GetParam().input, std::strlen(GetParam().input));
    EXPECT_EQ(std::string(reader.DecodedText().c_str()), GetParam().decoded);
}

// Entities are resolved after the tags, with the ampersand last, so &amp;#65; ends as the text
// &#65; and not as A. Numeric references outside 1 to 255 vanish, because the output has one byte
// per character; &auml; for instance is the byte E4. Block tags in a row give one break, and none
// at the start of the text. Other tags leave a blank, so that the words around them do not run
// together.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupTest,
    ::testing::Values(
        MarkupCase{"BreakAndAmpersand", "Hello<br>World&amp;co", "Hello\nWorld&co"},
        MarkupCase{"NumericReference", "text with &#65;", "text with A"},
        MarkupCase{"NumericOutOfRangeDropped", "a&#0;b&#256;c&#99999999999;d", "abcd"},
        MarkupCase{"NumericWithoutSemicolonEndsText", "keep &#65 lost", "keep"},
        MarkupCase{"AmpersandDecodedLast", "&amp;#65;", "&#65;"},
        MarkupCase{"NamedEntities", "&quot;&auml;&Ouml;&uuml;&otilde;&nbsp;x",
                   "\"\xE4\xD6\xFC\xF5 x"},
        MarkupCase{"WhiteSpaceCollapses", "  a \r\n\t b  ", "a b"},
        MarkupCase{"ParagraphOnEmptyTextAddsNothing", "<p class=x>Hello<br>World", "Hello\nWorld"},
        MarkupCase{"BlockTagsBreakOnce", "a<p><table><tr>b", "a\nb"},
        MarkupCase{"ListItems", "<ul><li>one<li>two</ul>", "- one\n- two"},
        MarkupCase{"OtherTagsSeparateWords", "one<b>two</b>three", "one two three"},
        MarkupCase{"BraIsNotBr", "a<bra>b", "a b"},
        MarkupCase{"SelfClosingBr", "a<br/>b<BR >c", "a\nb\nc"},
        MarkupCase{"UnclosedTagSwallowsRest", "text<font color=red", "text"},
        MarkupCase{"StopsAtNul", "ab\0cd", "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkupReader, TagsReachTheHandlerLowerCasedWithControlBytesAsBlanks) {
    struct Recorder : MarkupReader {
        std::vector<std::string> tags;
        // Replaces the reader's own tag handling without calling it. No tag therefore adds a blank
        // or a break, and the text comes out as xy.
        void HandleTag(const ByteString& t) override { tags.push_back(t.c_str()); }
    } reader;
    const char input[] = "x<TIME Begin=\"1\"\tEnd=2>y<Clear/>";
    // The length leaves out the closing NUL that sizeof counts for an array.
    reader.Feed(input, sizeof input - 1);
    ASSERT_EQ(reader.tags.size(), 2u);
    // The tab between the attributes has become a blank, so handlers can look for blanks alone.
    // Quotes are kept, and removing them is left to TagAttribute.
    EXPECT_EQ(reader.tags[0], "<time begin=\"1\" end=2>");
    EXPECT_EQ(reader.tags[1], "<clear/>");
    EXPECT_STREQ(reader.output.c_str(), "xy");
}

TEST(MarkupReader, FeedStartsAFreshText) {
    MarkupReader reader;
    // If a second feed continued the first, the result would begin with this word.
    reader.Feed("first", 5);
    reader.Feed("second", 3);  // never past the given length
    EXPECT_STREQ(reader.DecodedText().c_str(), "sec");
}

TEST(MarkupReader, MatchTagAndTagAttribute) {
    // A match needs the opening bracket and a name that ends there, at a blank, a slash or the
    // closing bracket. Otherwise <bra> would pass for <br>.
    EXPECT_TRUE(MarkupReader::MatchTag("<br>", "br"));
    EXPECT_TRUE(MarkupReader::MatchTag("<br clear=all>", "br"));
    EXPECT_TRUE(MarkupReader::MatchTag("<br/>", "br"));
    EXPECT_FALSE(MarkupReader::MatchTag("<bra>", "br"));
    EXPECT_FALSE(MarkupReader::MatchTag("br>", "br"));

    // Values may stand in either kind of quotes or in none. A bare value runs to the next blank,
    // so the last one in a tag keeps the closing bracket, as in open>. Code that reads such a
    // value has to cope with that tail.
    const ByteString tag("<time begin=\"0:01\" end='5' x=bare y=open>");
    EXPECT_STREQ(MarkupReader::TagAttribute(tag, "begin").c_str(), "0:01");
    EXPECT_STREQ(MarkupReader::TagAttribute(tag, "end").c_str(), "5");
    EXPECT_STREQ(MarkupReader::TagAttribute(tag, "x").c_str(), "bare");
    EXPECT_STREQ(MarkupReader::TagAttribute(tag, "y").c_str(), "open>");
    EXPECT_STREQ(MarkupReader::TagAttribute(tag, "missing").c_str(), "");
    // Without a closing quote the value runs to the end of the tag text, bracket included.
    EXPECT_STREQ(MarkupReader::TagAttribute("<a b=\"unterminated>", "b").c_str(), "unterminated>");
}

// ---- bitmaps ----

// A small bitmap writer: file header, 40-byte information header, palette, rows padded to
// 32-bit words.
std::string Bitmap(int32_t width, int32_t height, int bits, const std::vector<uint32_t>& palette,
                   const std::vector<std::string>& rowsAsStored) {
    std::string pixels;
    // Rows go in exactly as given. The caller supplies the padding and the order, which also
    // allows rows that are too short.
    for (const std::string& row : rowsAsStored) pixels += row;
    // Writes the low byte first, as the bitmap format wants, whatever the byte order of the
    // machine.
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto u16 = [](uint16_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    // The pixels follow 14 bytes of file header, 40 of information header and four per palette
    // entry, so a full 8-bit palette puts them at 54 + 1024 = 1078.
    uint32_t offset = 54 + 4 * static_cast<uint32_t>(palette.size());
    std::string out = "BM" + u32(offset + pixels.size()) + u32(0) + u32(offset);
    // The cast keeps the bit pattern of a negative height, which marks rows stored top first. The
    // 24 zero bytes fill the header up to 40 and declare uncompressed data.
    out += u32(40) + u32(static_cast<uint32_t>(width)) + u32(static_cast<uint32_t>(height)) +
           u16(1) + u16(static_cast<uint16_t>(bits)) + std::string(24, '\0');
    // An entry is written low byte first, so 0xFF0000 lands as 00 00 FF 00: blue, green, red,
    // unused.
    for (uint32_t bgr : palette) out += u32(bgr);
    return out + pixels;
}

std::vector<uint8_t> Pixels(const SubtitlePicture& p) {
    // The picture has no padding between its rows, so width times height covers all of it. It must
    // hold pixels when this is called.
    return std::vector<uint8_t>(p.pixels.get(), p.pixels.get() + p.width * p.height);
}

class PictureTest : public testsupport::MachineTest {};

TEST_F(PictureTest, TwentyFourBitRowsArePaddedAndStoredBottomUp) {
    // Stored bottom row first: blue, green, red per pixel, 9 bytes padded to 12.
    std::string bottom = std::string("\x00\xFF\x00", 3) + std::string("\xFF\x00\x00", 3) +
                         std::string("\x80\x80\x80", 3) + std::string(3, '\x77');
    // The filler bytes 77 are not zero, so a loader that failed to skip the padding would show
    // them as pixels.
    std::string top = std::string("\xFF\xFF\xFF", 3) + std::string(3, '\0') +
                      std::string("\x00\x00\xFF", 3) + std::string(3, '\x77');
    std::string path = subtest::WriteFile(machine, "p24.bmp", Bitmap(3, 2, 24, {}, {bottom, top}));
    SubtitlePicture picture;
    ASSERT_EQ(LoadPicture(picture, path.c_str()), 0);
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(picture.height, 2);
    // Weights: red 76, green 150, blue 29 at 255; 128 gray gives 38 + 75 + 15.
    std::vector<uint8_t> want = {255, 0, 76, 150, 29, 128};
    EXPECT_EQ(Pixels(picture), want);
}

TEST_F(PictureTest, PalettedDepthsReadEveryPixelHighBitsFirst) {
    const uint32_t white = 0xFFFFFF, red = 0xFF0000, blue = 0x0000FF;
    SubtitlePicture picture;

    // All other entries are black, so a wrong index shows up as 0. The row bytes 07 and C8 select
    // entries 7 and 200.
    std::vector<uint32_t> palette8(256, 0);
    palette8[7] = red;
    palette8[200] = white;
    std::string p8 = subtest::WriteFile(
        machine, "p8.bmp", Bitmap(2, 1, 8, palette8, {std::string("\x07\xC8\0\0", 4)}));
    ASSERT_EQ(LoadPicture(picture, p8.c_str()), 0);
    EXPECT_EQ(Pixels(picture), (std::vector<uint8_t>{76, 255}));

    // Two pixels share a byte, the left one in the high half: 12 10 gives the indexes 1, 2, 1, and
    // the last half byte is unused.
    std::vector<uint32_t> palette4(16, 0);
    palette4[1] = white;
    palette4[2] = blue;
    std::string p4 = subtest::WriteFile(
        machine, "p4.bmp", Bitmap(3, 1, 4, palette4, {std::string("\x12\x10\0\0", 4)}));
    ASSERT_EQ(LoadPicture(picture, p4.c_str()), 0);
    EXPECT_EQ(Pixels(picture), (std::vector<uint8_t>{255, 29, 255}));

    // Ten pixels need a second byte. A0 is 10100000 and 40 starts with 01, so pixels 0, 2 and 9
    // are white.
    std::string p1 = subtest::WriteFile(
        machine, "p1.bmp", Bitmap(10, 1, 1, {0, white}, {std::string("\xA0\x40\0\0", 4)}));
    ASSERT_EQ(LoadPicture(picture, p1.c_str()), 0);
    EXPECT_EQ(Pixels(picture), (std::vector<uint8_t>{255, 0, 255, 0, 0, 0, 0, 0, 0, 255}));
}

TEST_F(PictureTest, NegativeHeightStoresRowsTopFirst) {
    std::string p = subtest::WriteFile(
        machine, "td.bmp",
        Bitmap(1, -2, 24, {}, {std::string("\xFF\xFF\xFF\0", 4), std::string(4, '\0')}));
    SubtitlePicture picture;
    ASSERT_EQ(LoadPicture(picture, p.c_str()), 0);
    // The white row was stored first and has to stay on top. Pixels multiplies by the height, so
    // the loader must also have turned -2 into 2.
    EXPECT_EQ(Pixels(picture), (std::vector<uint8_t>{255, 0}));
}

struct BadBitmap {
    const char* name;
    std::string bytes;
};

TEST_F(PictureTest, BadFilesFailAndLeaveAnEmptyPicture) {
    std::string row(4, '\0');
    std::string good = Bitmap(1, 1, 24, {}, {row});
    std::string notBm = good;
    notBm[0] = 'X';
    // ShortRows needs 3 rows of 8 bytes and has 8 in all. HugeSize asks for 60000 * 180000 =
    // 10,800,000,000 bytes, more than 32 bits can count, so the size check needs wider arithmetic.
    const BadBitmap cases[] = {
        {"NotBM", notBm},
        {"ShortHeader", good.substr(0, 30)},
        {"ZeroWidth", Bitmap(0, 1, 24, {}, {row})},
        {"ZeroHeight", Bitmap(1, 0, 24, {}, {row})},
        {"SixteenBits", Bitmap(1, 1, 16, {}, {row})},
        {"ShortPalette", Bitmap(1, 1, 8, std::vector<uint32_t>(3, 0), {})},
        {"ShortRows", Bitmap(2, 3, 24, {}, {std::string(8, '\0')})},
        // A header that asks for far more rows than the file holds is refused before any
        // allocation.
        {"HugeSize", Bitmap(60000, 60000, 24, {}, {row})},
        {"OffsetPastEnd",
         [&] {
             std::string b = good;
             // Byte 10 is the low byte of the pixel offset. It goes from 54 to 127, while the file
             // has only 58 bytes.
             b[10] = '\x7F';
             return b;
         }()},
    };
    for (const BadBitmap& c : cases) {
        std::string path = subtest::WriteFile(machine, "bad.bmp", c.bytes);
        SubtitlePicture picture;
        // Gives the picture pixels beforehand, so that the checks show a failed load empties it
        // and does not leave the old image in place.
        ASSERT_TRUE(picture.Allocate(2, 2));
        EXPECT_EQ(LoadPicture(picture, path.c_str()), -1) << c.name;
        EXPECT_FALSE(picture.HasPixels()) << c.name;
        EXPECT_EQ(picture.width, 0) << c.name;
    }
    SubtitlePicture picture;
    EXPECT_EQ(LoadPicture(picture, nullptr), -1);
    EXPECT_EQ(LoadPicture(picture, "C:\\missing.bmp"), -1);
}

}  // namespace
