// The text engine (face lookup, code pages, measuring, wrapping, alignment) and the store's
// rendering: the cache rule, the image geometry, the outline and the box, pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter/subtitles/color_tables.h"
#include "filter/subtitles/render.h"
#include "filter/subtitles/subtitle_store.h"
#include "platform/codepage.h"
#include "platform/text/draw_text.h"
#include "platform/text/font.h"
#include "platform/text/png_write.h"
#include "tests/support/machine_root.h"

namespace {

namespace text = platform::text;

// The result may be null (height 0 gives that below), so callers assert before they use it. The
// height goes into cellHeight, the full line height, and not into emHeight. Character set 0 is
// ANSI.
std::unique_ptr<text::Font> MakeFont(const char* face, int32_t height, int32_t weight = 500,
                                     int32_t charset = 0) {
    text::FontRequest request;
    request.face = face;
    request.cellHeight = height;
    request.weight = weight;
    request.charset = charset;
    return text::Font::Create(request);
}

// With CalcRect, DrawText writes the extent into the rectangle instead of painting, which is why
// the image may be null. As the rectangle starts at 0,0, right is the width of the widest line and
// bottom the height of all lines. The width argument matters only with WordBreak, as the wrap
// limit.
text::TextRect Measure(const text::Font& font, const std::string& s, uint32_t format,
                       int32_t width = 0) {
    text::TextRect rect{0, 0, width, 0};
    text::DrawText(font, s, rect, format | text::TextFormat::CalcRect, nullptr);
    return rect;
}

// Adds up the advance of each character on its own, without shaping. That makes it an independent
// expectation for DrawText's widths, valid where one character gives one glyph and nothing joins
// or combines.
int32_t Advances(const text::Font& font, const std::u32string& s) {
    int32_t width = 0;
    for (char32_t c : s) width += font.advance(c);
    return width;
}

// ---- code pages ----

struct CodePageCase {
    const char* name;
    int32_t charset;
    // Unsigned, so that 0x80 and above keep their value until the test casts them to the char of a
    // std::string.
    unsigned char byte;
    char32_t expected;
};

class CodePages : public ::testing::TestWithParam<CodePageCase> {};

// Comparing with a string of exactly one character also proves that the byte is neither dropped
// nor expanded into several characters.
TEST_P(CodePages, DecodeTheUpperHalfByCharacterSet) {
    const CodePageCase& c = GetParam();
    std::string bytes(1, static_cast<char>(c.byte));
    EXPECT_EQ(platform::DecodeText(bytes, c.charset), std::u32string(1, c.expected));
}

// The same byte means different letters by character set: 0xC0 is U+0104 for 186 but U+0410 for
// 204. A byte the ANSI page leaves undefined, 0x81, decodes to its own value, and an unknown set
// such as 99 is read as ANSI. The names become parts of test names, so they must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Charsets, CodePages,
    ::testing::Values(
        CodePageCase{"AnsiEuro", 0, 0x80, U'\u20AC'},
        CodePageCase{"AnsiHoleStandsForItself", 0, 0x81, U'\u0081'},
        CodePageCase{"Greek", 161, 0xC1, U'\u0391'}, CodePageCase{"Turkish", 162, 0xD0, U'\u011E'},
        CodePageCase{"Vietnamese", 163, 0xC3, U'\u0102'},
        CodePageCase{"Hebrew", 177, 0xE0, U'\u05D0'}, CodePageCase{"Arabic", 178, 0xC7, U'\u0627'},
        CodePageCase{"Baltic", 186, 0xC0, U'\u0104'}, CodePageCase{"Russian", 204, 0xC0, U'\u0410'},
        CodePageCase{"EastEurope", 238, 0xA5, U'\u0104'}, CodePageCase{"Oem", 255, 0x80, U'\u00C7'},
        CodePageCase{"MacRoman", 77, 0x80, U'\u00C4'},
        CodePageCase{"UnknownIsAnsi", 99, 0xE9, U'\u00E9'}),
    [](const ::testing::TestParamInfo<CodePageCase>& info) { return info.param.name; });

// A plain TEST beside the parameterized suite: that one is reported as Charsets/CodePages, so the
// two do not clash.
TEST(CodePages, KeepEveryByteOfAMixedText) {
    // The literal is split after \x81 because a hex escape takes in all hex digits that follow;
    // joined, "\x81b" would be read as one escape too large for a char.
    EXPECT_EQ(platform::DecodeText("a\x81"
                                   "b",
                                   0),
              U"a\u0081b");
    EXPECT_EQ(platform::DecodeText("\xCF\xF0\xE8\xE2\xE5\xF2", 204), U"Привет");
}

// ---- fonts ----

TEST(Fonts, ArialResolvesToTheMetricCompatibleFace) {
    auto font = MakeFont("Arial", 34);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->family(), "Liberation Sans");
    // The requested cell height comes back unchanged, so line heights in the tests below can be
    // worked out from the number passed to MakeFont.
    EXPECT_EQ(font->cellHeight(), 34);
    // Arial's Windows ascent is 1854 of a 2288-unit cell: 27.55 pixels of 34.
    EXPECT_EQ(font->ascent(), 28);
}

// Only "Sans" is looked for in the family name, because which fallback face is found depends on
// the fonts installed on the machine.
TEST(Fonts, AMissingFaceFallsBackToASansFace) {
    auto font = MakeFont("No Such Face 123", 30);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->family().find("Sans"), std::string::npos) << font->family();
}

// The character set can overrule the face name: the named face is kept when it covers the script,
// otherwise another face is chosen. With the same name and height in both requests, the character
// set alone makes the difference.
TEST(Fonts, TheCharacterSetAsksForAFaceOfItsScript) {
    auto cyrillic = MakeFont("Arial", 30, 500, 204);  // the named face covers Cyrillic
    ASSERT_NE(cyrillic, nullptr);
    EXPECT_EQ(cyrillic->family(), "Liberation Sans");
    auto arabic = MakeFont("Arial", 30, 500, 178);  // it has no Arabic: a sans face that has
    ASSERT_NE(arabic, nullptr);
    EXPECT_NE(arabic->family(), "Liberation Sans");
    EXPECT_NE(arabic->family().find("Sans"), std::string::npos) << arabic->family();
}

// Both fonts measure the same string at the same height, so the difference in width comes from the
// weight alone.
TEST(Fonts, WeightSelectsTheBoldFaceAndWidensTheText) {
    auto regular = MakeFont("Arial", 30, 400);
    auto bold = MakeFont("Arial", 30, 700);
    ASSERT_TRUE(regular && bold);
    EXPECT_NE(bold->style().find("Bold"), std::string::npos) << bold->style();
    EXPECT_GT(Advances(*bold, U"Subtitle"), Advances(*regular, U"Subtitle"));
}

// The em height is the other way to give a size: the cell is then derived from the face's own
// proportions, and cellHeight is left at its default in the request.
TEST(Fonts, ACharacterHeightGivesTheCellOfTheFace) {
    text::FontRequest request;
    request.face = "Arial";
    request.emHeight = 27;  // a 20-point font at 96 pixels per inch
    auto font = text::Font::Create(request);
    ASSERT_NE(font, nullptr);
    // The 2048-unit em of 27 pixels makes the 2288-unit cell 30.16 pixels.
    EXPECT_EQ(font->cellHeight(), 30);
    // The 1854-unit ascent at 27 pixels per 2048 units is 24.44 pixels, which gives 24.
    EXPECT_EQ(font->ascent(), 24);
}

// Creation reports an unusable size by a null pointer, so code that computes a height from a
// picture width has to keep it at one or more or check the result.
TEST(Fonts, NoFontBelowOnePixel) {
    EXPECT_EQ(MakeFont("Arial", 0), nullptr);
}

// A family usually has several font files, one for each style, so a count of exactly one shows
// that the list holds families and not files.
TEST(Fonts, TheInstalledFamiliesAreListedOnce) {
    std::vector<std::string> families = text::InstalledFamilies();
    EXPECT_EQ(std::count(families.begin(), families.end(), "Liberation Sans"), 1);
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
}

TEST(PngWriting, WritesAPictureAndNamesTheCauseOfAFailure) {
    testsupport::ScopedMachineRoot machine;
    std::string path = machine.hostPath() + "/out.png";
    // Four bytes a pixel: 3 x 2 x 4 = 24 bytes, exactly what a picture of this size needs.
    std::vector<uint8_t> rgba(3 * 2 * 4, 0x80);
    std::string error;
    ASSERT_EQ(text::WritePngRgba(path, 3, 2, rgba, error), 0) << error;
    std::string bytes = testsupport::ReadHostFile(path);
    // These eight bytes are the PNG signature. The explicit length fixes the comparison to exactly
    // those eight.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(text::WritePngRgba(machine.hostPath() + "/no/such/dir/x.png", 3, 2, rgba, error), -1);
    EXPECT_FALSE(error.empty());
    // A 4 x 2 picture needs 32 bytes and the buffer holds 24, so the writer has to compare the
    // sizes before it reads the pixels.
    EXPECT_EQ(text::WritePngRgba(path, 4, 2, rgba, error), -1) << "fewer pixels than the size";
}

// ---- measuring and wrapping ----

class TextLayout : public ::testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body, so the tests can dereference
    // font without checking it again.
    void SetUp() override {
        font = MakeFont("Arial", 30);
        ASSERT_NE(font, nullptr);
    }
    std::unique_ptr<text::Font> font;
    // Without WordBreak the width of the rectangle does not limit a line; only line feeds break
    // it. NoPrefix keeps ampersands as ordinary characters.
    static constexpr uint32_t Plain = text::TextFormat::NoPrefix;
    static constexpr uint32_t Wrap = text::TextFormat::NoPrefix | text::TextFormat::WordBreak;
};

// The height is the number of lines times the 30-pixel cell, with no extra space between lines,
// and the width is that of the longest line wherever it stands.
TEST_F(TextLayout, LineFeedsBreakLinesAndTheWidestLineCounts) {
    text::TextRect one = Measure(*font, "Hello world", Plain);
    EXPECT_EQ(one.right, Advances(*font, U"Hello world"));
    EXPECT_EQ(one.bottom, 30);

    text::TextRect two = Measure(*font, "Hi\nHello world", Plain);
    EXPECT_EQ(two.right, one.right);
    EXPECT_EQ(two.bottom, 60);
    // The carriage return takes no width and opens no line of its own: the pair counts as one
    // break, so the result equals that of the bare line feed.
    text::TextRect crlf = Measure(*font, "Hi\r\nHello world", Plain);
    EXPECT_EQ(crlf.right, two.right);
    EXPECT_EQ(crlf.bottom, 60);
    EXPECT_EQ(Measure(*font, "Hi\n", Plain).bottom, 30) << "a final line feed opens no line";
    EXPECT_EQ(Measure(*font, "Hi\n\nHo", Plain).bottom, 90) << "an empty line keeps its height";
}

TEST_F(TextLayout, WordBreakFillsLinesGreedilyAndDropsTheBlanksAtTheBreak) {
    // The limit is exactly the width of two words and one blank, which tests that a line as wide
    // as the limit still fits.
    int32_t twoWords = Advances(*font, U"aaa aaa");
    // The first line takes "aaa aaa", the three blanks vanish at the break and the last word
    // stands on line two: 2 x 30 = 60. Blanks counted on the first line would make right larger
    // than twoWords.
    text::TextRect rect = Measure(*font, "aaa aaa   aaa", Wrap, twoWords);
    EXPECT_EQ(rect.bottom, 60);
    EXPECT_EQ(rect.right, twoWords);

    // One pixel less and the second word no longer fits, so each of the three words gets its own
    // line: 3 x 30 = 90, and the widest line is a single word.
    rect = Measure(*font, "aaa aaa aaa", Wrap, twoWords - 1);
    EXPECT_EQ(rect.bottom, 90);
    EXPECT_EQ(rect.right, Advances(*font, U"aaa"));
}

TEST_F(TextLayout, AWordWiderThanTheLineStaysWholeOnItsOwnLine) {
    int32_t longWord = Advances(*font, U"Supercalifragilistic");
    // Three lines result: "a", the long word and "b". The measured right edge grows past the limit
    // of 40, so callers cannot take the wrap width as an upper bound of the result.
    text::TextRect rect = Measure(*font, "a Supercalifragilistic b", Wrap, 40);
    EXPECT_EQ(rect.bottom, 90);
    EXPECT_EQ(rect.right, longWord);
    EXPECT_EQ(Measure(*font, "x", Wrap, -5).bottom, 30) << "no width still takes one word a line";
}

TEST_F(TextLayout, ChineseAndJapaneseBreakBetweenCharactersButNotBeforeClosingMarks) {
    // Ideographs and kana carry no blanks between words; lines break between the characters.
    const std::u32string ideographs = U"\u65E5\u672C\u8A9E\u5B57\u5E55\u6587";  // 日本語字幕文
    // Room for two characters a line, so the six ideographs fill three lines of 30 pixels. If
    // lines broke only at blanks, the text would stay on one line.
    const int32_t two = Advances(*font, ideographs.substr(0, 2));
    text::TextRect rect{0, 0, two, 0};
    text::DrawText(*font, std::u32string_view(ideographs), rect, Wrap | text::TextFormat::CalcRect,
                   nullptr);
    EXPECT_EQ(rect.bottom, 90);
    EXPECT_LE(rect.right, two);

    struct Case {
        std::u32string text;
        const char* why;
    };
    // 日本。日, 日本、日 and 日「本日: the mark goes with its neighbour, so at the width of two
    // ideographs the line breaks before 本 (or after the opening bracket's line).
    for (const Case& c :
         {Case{U"\u65E5\u672C\u3002\u65E5", "no line begins with a full stop"},
          Case{U"\u65E5\u672C\u3001\u65E5", "no line begins with a comma"},
          Case{U"\u65E5\u672C\u30FC\u65E5", "no line begins with a long vowel"},
          Case{U"\u65E5\u300C\u672C\u65E5", "no line ends with an opening quote"}}) {
        // The four characters would fit on two lines, 60 pixels, if breaks were free. The rule
        // moves one of them: with the full stop the lines are 日, 本。 and 日, with the opening quote
        // 日, 「本 and 日. Both make 90.
        text::TextRect at{0, 0, Advances(*font, c.text.substr(0, 2)), 0};
        text::DrawText(*font, std::u32string_view(c.text), at, Wrap | text::TextFormat::CalcRect,
                       nullptr);
        EXPECT_EQ(at.bottom, 90) << c.why;
    }
    // A Latin word among them breaks off them but stays whole.
    const std::u32string mixed = U"\u65E5DVD";
    // The limit is narrower than "DVD", so the word cannot fit, yet it must not be cut after "DV".
    // It moves below the ideograph and sticks out, which sets the right edge to its full width.
    text::TextRect latin{0, 0, Advances(*font, U"DV"), 0};
    text::DrawText(*font, std::u32string_view(mixed), latin, Wrap | text::TextFormat::CalcRect,
                   nullptr);
    EXPECT_EQ(latin.bottom, 60);
    EXPECT_EQ(latin.right, Advances(*font, U"DVD"));
}

// Without NoPrefix a single ampersand is swallowed as a mnemonic mark and a doubled one shows as
// one. Subtitle text is not a menu label, so the store has to measure and draw with NoPrefix.
TEST_F(TextLayout, AmpersandsAreMnemonicsOnlyWithoutNoPrefix) {
    EXPECT_EQ(Measure(*font, "A&B", Plain).right, Advances(*font, U"A&B"));
    EXPECT_EQ(Measure(*font, "A&B", 0).right, Advances(*font, U"AB"));
    EXPECT_EQ(Measure(*font, "A&&B", 0).right, Advances(*font, U"A&B"));
}

// Horizontal extent [first, last] of the pixels above `threshold` in rows [top, bottom).
std::pair<int32_t, int32_t> InkColumns(const text::Image32& image, int32_t top, int32_t bottom,
                                       uint32_t threshold = 0) {
    // Without any ink the pair stays {width, -1}. Callers therefore test first <= last for ink and
    // second == -1 for none. The rows are not checked, so top and bottom must lie inside the
    // image.
    int32_t first = image.width, last = -1;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            if (image.row(y)[x] > threshold) first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

TEST_F(TextLayout, LinesAreAlignedInsideTheRectangleAndClippedToIt) {
    constexpr int32_t W = 300, H = 40;
    std::vector<uint32_t> pixels(W * H);
    // The view works on the vector's memory, so the vector must outlive it and must not be resized
    // while it is in use.
    text::Image32 image{pixels.data(), W, W, H};
    int32_t width = Advances(*font, U"Hello");
    for (uint32_t align :
         {text::TextFormat::Left, text::TextFormat::Center, text::TextFormat::Right}) {
        // The three alignments share one buffer; without clearing it, ink of the previous round
        // would falsify the columns found.
        std::fill(pixels.begin(), pixels.end(), 0u);
        text::TextRect rect{10, 5, 290, 35};
        text::DrawText(*font, "Hello", rect, align | Plain, &image);
        auto [first, last] = InkColumns(image, 0, H);
        ASSERT_LE(first, last);
        // The rectangle from 10 to 290 is 280 pixels wide. Centering halves what the text leaves
        // free, and right alignment ends the advances at 290.
        int32_t expectedStart = align == text::TextFormat::Left     ? 10
                                : align == text::TextFormat::Center ? 10 + (280 - width) / 2
                                                                    : 290 - width;
        // The ink lies within the advances up to the side bearings of H and o.
        EXPECT_NEAR(first, expectedStart, 4) << "align " << align;
        EXPECT_NEAR(last, expectedStart + width - 1, 4) << "align " << align;
        EXPECT_GE(first, 10);
        EXPECT_LT(last, 290);
        // Rows 0 to 4 and 35 to 39 lie outside the rectangle and must stay untouched; the columns
        // are covered by the two checks above.
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (y < 5 || y >= 35) {
                    ASSERT_EQ(pixels[y * W + x], 0u) << "outside the rectangle";
                }
    }
}

// Pixels of `text` drawn left-aligned at x = left into a W x H image.
std::vector<uint32_t> Drawn(const text::Font& font, std::u32string_view s, int32_t left, int32_t W,
                            int32_t H) {
    // The product is computed as size_t so that it cannot overflow int32_t. The vector starts as
    // zeros, so two drawings of the same text compare equal pixel by pixel.
    std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
    text::Image32 image{pixels.data(), W, W, H};
    // The rectangle reaches from left to the image's right edge, and ink beyond it is cut. W must
    // therefore hold the whole text where a test compares complete drawings.
    text::TextRect rect{left, 0, W, H};
    text::DrawText(font, s, rect, text::TextFormat::NoPrefix, &image);
    return pixels;
}

TEST_F(TextLayout, CharactersTheFaceLacksComeFromAFallbackFace) {
    // Liberation Sans has no Hangul or Han; without a fallback face every one of them would be
    // the same missing-glyph box.
    constexpr int32_t W = 120, H = 30;
    std::vector<uint32_t> first = Drawn(*font, U"\uC548", 0, W, H);   // 안
    std::vector<uint32_t> second = Drawn(*font, U"\uB155", 0, W, H);  // 녕
    std::vector<uint32_t> han = Drawn(*font, U"\u5B57", 0, W, H);     // 字
    EXPECT_NE(first, second);
    EXPECT_NE(first, han);
    EXPECT_GT(font->advance(U'\uC548'), 0);
    EXPECT_EQ(font->family(), "Liberation Sans") << "the face asked for stays the first";
    // The same in lines that are shaped: after a combining accent, and after Hebrew letters.
    for (std::u32string before : {std::u32string(U"e\u0301 "), std::u32string(U"\u05E9 ")}) {
        // Both strings share the beginning, so a difference can come only from the last character.
        // Two missing-glyph boxes would give equal pictures.
        EXPECT_NE(Drawn(*font, before + U"\uC548", 0, W, H),
                  Drawn(*font, before + U"\u5B57", 0, W, H))
            << "the fallback face draws in a shaped line";
    }
}

TEST_F(TextLayout, FormatCharactersTakeNoRoomAndDrawNothing) {
    // Direction marks lead the lines of many Hebrew and Arabic files, also lines of Latin letters
    // or digits alone; joiners, the soft hyphen and the byte-order mark are as invisible.
    constexpr int32_t W = 120, H = 30;
    // The reference picture: putting a format character between the letters or around them must
    // reproduce it pixel for pixel, which rules out both ink and a shift.
    const std::vector<uint32_t> plain = Drawn(*font, U"AB", 0, W, H);
    for (char32_t c : {U'\u200E', U'\u200F', U'\u061C', U'\u202B', U'\u2067', U'\u200B', U'\u200C',
                       U'\u200D', U'\u2060', U'\u00AD', U'\uFEFF', U'\uFE0F'}) {
        EXPECT_EQ(font->advance(c), 0) << std::hex << static_cast<uint32_t>(c);
        EXPECT_EQ(Drawn(*font, std::u32string{U'A', c, U'B'}, 0, W, H), plain)
            << std::hex << static_cast<uint32_t>(c);
        // At the start of the line the direction characters could turn or move the text; the
        // picture shows that A and B keep their order and still begin at the left edge.
        EXPECT_EQ(Drawn(*font, std::u32string{c, U'A', U'B', c}, 0, W, H), plain)
            << std::hex << static_cast<uint32_t>(c);
    }
}

TEST_F(TextLayout, RightToLeftTextIsOrderedAndShaped) {
    constexpr int32_t W = 200, H = 30;
    auto hebrew = MakeFont("Arial", 30, 500, 177);
    ASSERT_TRUE(hebrew);
    // Alef then bet in memory: bet is drawn at the left, alef after it.
    std::vector<uint32_t> both = Drawn(*hebrew, U"\u05D0\u05D1", 0, W, H);
    std::vector<uint32_t> alefAfterBet =
        Drawn(*hebrew, U"\u05D0", hebrew->advance(U'\u05D1'), W, H);
    std::vector<uint32_t> betOnly = Drawn(*hebrew, U"\u05D1", 0, W, H);
    // Both parts were drawn on zeros, so taking the larger value of each pixel lays one over the
    // other without erasing either.
    for (size_t i = 0; i < both.size(); ++i)
        alefAfterBet[i] = std::max(alefAfterBet[i], betOnly[i]);
    EXPECT_EQ(both, alefAfterBet);

    // Arabic letters join: lam-alef is one ligature, and a joined word is not its isolated
    // letters side by side.
    auto arabic = MakeFont("Arial", 30, 500, 178);
    ASSERT_TRUE(arabic);
    std::vector<text::ShapedGlyph> glyphs;
    // Two characters go in and one glyph comes out, so code using shaped text cannot assume one
    // glyph for each character.
    arabic->shape(U"\u0644\u0627", true, glyphs);
    EXPECT_EQ(glyphs.size(), 1u);
    std::u32string word = U"\u0633\u0644\u0627\u0645";  // salaam
    std::vector<uint32_t> joined = Drawn(*arabic, word, 0, W, H);
    std::vector<uint32_t> apart(joined.size());
    int32_t x = 0;
    // The letters are walked from last to first, which sets them down from left to right in their
    // visual order. The comparison thus differs by the joined shapes and not merely by a wrong
    // order.
    for (auto c = word.rbegin(); c != word.rend(); ++c) {
        std::vector<uint32_t> one = Drawn(*arabic, std::u32string(1, *c), x, W, H);
        for (size_t i = 0; i < one.size(); ++i) apart[i] = std::max(apart[i], one[i]);
        x += arabic->advance(*c);
    }
    EXPECT_NE(joined, apart);
    // Left-to-right text keeps the widths of its characters.
    EXPECT_EQ(Measure(*arabic, "Hello", Plain).right, Advances(*arabic, U"Hello"));
}

// Measuring and drawing agree: the text drawn into the rectangle that measuring gave (with room
// below it for lines that measuring did not count) puts all its ink inside that rectangle, so
// nothing is cut off or lost. Wrapped texts keep their lines inside the wrap width when they
// hold no word wider than it. Up to two pixels of side bearing may lie beside the advances, and
// up to two rows of a descender that reaches below the face's cell.
struct AgreementCase {
    // Becomes part of the test name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::u32string text;
    int32_t charset;
    int32_t wrapWidth;  // 0: no wrapping
};

class MeasureAndDraw : public ::testing::TestWithParam<AgreementCase> {};

// The text is laid out twice with the same flags, first only to measure and then to draw into a
// larger image. The free border around the measured rectangle makes ink that falls outside it
// visible instead of letting the image edge cut it off.
TEST_P(MeasureAndDraw, InkStaysInsideTheMeasuredRectangle) {
    const AgreementCase& c = GetParam();
    auto font = MakeFont("Arial", 30, 500, c.charset);
    ASSERT_TRUE(font);
    uint32_t format = text::TextFormat::NoPrefix;
    if (c.wrapWidth > 0) format |= text::TextFormat::WordBreak;
    text::TextRect measured{0, 0, c.wrapWidth, 0};
    text::DrawText(*font, std::u32string_view(c.text), measured,
                   format | text::TextFormat::CalcRect, nullptr);
    if (c.wrapWidth > 0) {
        // Holds because no case has a word wider than its wrap width; a new case with such a word
        // would fail here.
        EXPECT_LE(measured.right, c.wrapWidth);
    }

    constexpr int32_t Left = 20, Top = 10;
    // There are 20 free columns on both sides. Below the measured text 120 - 10 = 110 rows remain,
    // room for three further lines of 30 pixels, so a line that measuring missed would show up.
    const int32_t W = measured.right + 2 * Left, H = measured.bottom + 4 * 30;
    std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
    text::Image32 image{pixels.data(), W, W, H};
    // Unwrapped text gets room on the right too; wrapped text keeps the measured width.
    text::TextRect rect{Left, Top, c.wrapWidth > 0 ? Left + measured.right : W, H};
    // Wrapped text is now limited to measured.right, which can be less than the original wrap
    // width. The lines must still break at the same places, since the widest of them just fits.
    text::DrawText(*font, std::u32string_view(c.text), rect, format, &image);
    auto [first, last] = InkColumns(image, 0, H);
    ASSERT_LE(first, last) << "nothing drawn";
    EXPECT_GE(first, Left - 2);
    // The last column of the advances is Left + measured.right - 1, so this bound allows two
    // columns more, as on the left side.
    EXPECT_LE(last, Left + measured.right + 1);
    EXPECT_EQ(InkColumns(image, Top + measured.bottom + 2, H).second, -1)
        << "ink below the measured height";
}

// The cases cover what makes measuring and drawing drift apart: marks that combine with the letter
// before them, joined and right-to-left scripts, runs of both directions in one line, and scripts
// that break without blanks. A new case needs a character set whose face covers its text.
INSTANTIATE_TEST_SUITE_P(
    Texts, MeasureAndDraw,
    ::testing::Values(
        AgreementCase{"LatinWrapped", U"The quick brown fox jumps over the lazy dog once more", 0,
                      300},
        AgreementCase{"CombiningMarks", U"n\u0303o e\u0301t a\u0308b u\u0323\u0302", 0, 0},
        AgreementCase{"CombiningMarksWrapped",
                      U"Tie\u0302\u0301ng Vie\u0323\u0302t co\u0301 da\u0302\u0301u "
                      U"Hi\u0300 Hi\u0300 Hi\u0300 Hi\u0300",
                      0, 200},
        AgreementCase{"ArabicWrapped",
                      U"\u0646\u0635 \u062D\u0643\u064A\u0645 \u0644\u0647 \u0633\u0631 "
                      U"\u0642\u0627\u0637\u0639 \u0648\u0630\u0648 \u0634\u0623\u0646 "
                      U"\u0639\u0638\u064A\u0645 \u0645\u0643\u062A\u0648\u0628 "
                      U"\u0639\u0644\u0649 \u062B\u0648\u0628 \u0623\u062E\u0636\u0631 "
                      U"\u0648\u0645\u063A\u0644\u0641 \u0628\u062C\u0644\u062F "
                      U"\u0623\u0632\u0631\u0642",
                      178, 300},
        AgreementCase{"HebrewWrapped",
                      U"\u05D3\u05D2 \u05E1\u05E7\u05E8\u05DF \u05E9\u05D8 \u05D1\u05D9\u05DD "
                      U"\u05DE\u05D0\u05D5\u05DB\u05D6\u05D1 \u05D5\u05DC\u05E4\u05EA\u05E2 "
                      U"\u05DE\u05E6\u05D0 \u05DC\u05D5 \u05D7\u05D1\u05E8\u05D4",
                      177, 250},
        AgreementCase{"MixedDirectionsWrapped",
                      U"Hello \u05E9\u05DC\u05D5\u05DD world 42 \u0633\u0644\u0627\u0645 "
                      U"again and \u05E9\u05DC\u05D5\u05DD",
                      177, 220},
        AgreementCase{"ChineseWithoutBlanksWrapped",
                      U"\u6211\u80FD\u541E\u4E0B\u73BB\u7483\u800C\u4E0D\u4F24\u8EAB\u4F53"
                      U"\u3002\u6211\u80FD\u541E\u4E0B\u73BB\u7483\u800C\u4E0D\u4F24\u8EAB"
                      U"\u4F53\u3002",
                      134, 300},
        AgreementCase{"KanaAndLatinWrapped",
                      U"\u3044\u308D\u306F\u306B\u307B\u3078\u3068DVD\u3061\u308A\u306C"
                      U"\u308B\u3092\u308F\u304B\u3088\u305F\u308C\u305D\u3064\u306D"
                      U"\u306A\u3089\u3080",
                      128, 250}),
    [](const ::testing::TestParamInfo<AgreementCase>& info) { return info.param.name; });

// ---- ColorTables ----

TEST(ColorTablesTest, HoldTheWeightsTheLumaRampAndTheClamp) {
    auto tables = std::make_unique<ColorTables>();
    BuildColorTables(*tables);
    // The entries are rounded shares of 0.299, 0.587 and 0.114: 255 times these is 76.2, 149.7 and
    // 29.1. For an input of 1, red rounds to 0 and green to 1.
    EXPECT_EQ(tables->redWeight[255], 76);
    EXPECT_EQ(tables->greenWeight[255], 150);
    EXPECT_EQ(tables->blueWeight[255], 29);
    EXPECT_EQ(tables->redWeight[1], 0);
    EXPECT_EQ(tables->greenWeight[1], 1);
    // The three rounded weights add up exactly, 76 + 150 + 29 = 255, so white stays full white.
    EXPECT_EQ(tables->Gray(255, 255, 255), 255);
    EXPECT_EQ(tables->grayToLuma[0], 16);
    EXPECT_EQ(tables->grayToLuma[1], 17);
    EXPECT_EQ(tables->grayToLuma[255], 239);
    // The table is indexed by value + 320. Indexes below 320 stand for negative values and give 0,
    // index 320 + 255 = 575 is the first to give 255, and index 895 stands for the value 575.
    EXPECT_EQ(tables->clamp[0], 0);
    EXPECT_EQ(tables->clamp[319], 0);
    EXPECT_EQ(tables->clamp[320], 0);
    EXPECT_EQ(tables->clamp[320 + 200], 200);
    EXPECT_EQ(tables->clamp[575], 255);
    EXPECT_EQ(tables->clamp[895], 255);
    EXPECT_EQ(tables->Clamp(-320), 0);
    EXPECT_EQ(tables->Clamp(575), 255);
    // The index would be -99680, far outside the table, so Clamp has to limit the value before the
    // lookup.
    EXPECT_EQ(tables->Clamp(-100000), 0) << "beyond the table is limited first";
}

// ---- the store's rendering ----

std::vector<uint32_t> Snapshot(const SubtitleStore& store) {
    std::vector<uint32_t> out;
    // ImageRow returns null past the last row, which ends the loop. A store without an image gives
    // an empty vector.
    for (int32_t y = 0; const uint32_t* row = store.ImageRow(y); ++y)
        out.insert(out.end(), row, row + store.ImageWidth());
    return out;
}

class Rendering : public ::testing::Test {
  protected:
    void AddText(int32_t start, int32_t end, const char* s) {
        // The entry is handed to the store, and nothing in the tests deletes it.
        store.AppendEntry(new SubtitleEntry(start, end, ByteString(s)));
    }
    // The row pointer is not checked, so this may be used only after RenderAt returned 0 and for
    // coordinates inside the image.
    uint32_t At(int32_t x, int32_t y) const { return store.ImageRow(y)[x]; }
    SubtitleStore store;
};

TEST_F(Rendering, AnEntryIsDrawnOnceWhileItStaysDue) {
    AddText(1000, 1999, "First");
    AddText(3000, 3999, "Second");
    // RenderAt takes the start and end of the frame and the picture width. It returns 0 when there
    // is an image to show and -1 when there is none.
    ASSERT_EQ(store.RenderAt(1000, 1039, 640), 0);
    EXPECT_EQ(store.currentIndex, 0);
    // Mark the image: a second frame of the same entry must not draw over it.
    const_cast<uint32_t*>(store.ImageRow(0))[0] = 0x777777;
    EXPECT_EQ(store.RenderAt(1040, 1079, 640), 0);
    EXPECT_EQ(At(0, 0), 0x777777u);

    EXPECT_EQ(store.RenderAt(2000, 2039, 640), -1) << "the gap shows nothing";
    // The index keeps naming the entry drawn last, so the return value, not currentIndex, tells
    // whether something is to be shown.
    EXPECT_EQ(store.currentIndex, 0);
    EXPECT_EQ(store.RenderAt(3000, 3039, 640), 0);
    EXPECT_EQ(store.currentIndex, 1);
    // Another entry became due, so the image was drawn afresh and the mark is gone.
    EXPECT_NE(At(0, 0), 0x777777u);
}

TEST_F(Rendering, SetFontDrawsTheSameEntryAgain) {
    AddText(0, 5000, "Text");
    ASSERT_EQ(store.RenderAt(0, 39, 640), 0);
    // The default size of 30 at a picture width of 640 is a 30-pixel cell; a margin row above and
    // below makes 32.
    EXPECT_EQ(store.ImageHeight(), 32);
    // The arguments are face, character set, size, weight, alignment (0 left, 1 centre, 2 right)
    // and transparency. A change drops the image and resets the index, without which the entry
    // still due would keep its old look.
    store.SetFont("Arial", 0, 40, 500, 1, 1);
    EXPECT_EQ(store.currentIndex, -1);
    EXPECT_EQ(store.ImageWidth(), 0);
    EXPECT_EQ(store.ImageRow(0), nullptr);
    ASSERT_EQ(store.RenderAt(40, 79, 640), 0);
    EXPECT_EQ(store.ImageHeight(), 42);
}

TEST_F(Rendering, OneLineGetsTheMarginAndAnEvenWidth) {
    // "A" and "AB" together cover an odd and an even measured width.
    auto font = MakeFont("Arial", 34);
    for (const char* s : {"A", "AB", "Hello, world"}) {
        SubtitleStore fresh;
        fresh.AppendEntry(new SubtitleEntry(0, 100, ByteString(s)));
        ASSERT_EQ(fresh.RenderAt(0, 0, 720), 0);
        // The 1 is the centre alignment. Word breaks are not needed, as these texts are short
        // enough for one line.
        int32_t measured = Measure(*font, s, text::TextFormat::NoPrefix | 1).right;
        // One margin column on each side, then rounded up to an even number: a measured width of
        // 23 gives 25 and then 26.
        EXPECT_EQ(fresh.ImageWidth(), (measured + 2) + (measured + 2) % 2) << s;
        // 30 x 720 / 640 = 33.75, rounded to 34, plus the two margin rows.
        EXPECT_EQ(fresh.ImageHeight(), 34 + 2) << "size 30 at 720 pixels is a 34-pixel cell";
        EXPECT_EQ(fresh.render.fontHeight, 34);
    }
}

// Per text line of the image (cell rows starting at row 1), the ink's columns.
std::vector<std::pair<int32_t, int32_t>> LineInk(const SubtitleStore& store, int32_t cell) {
    std::vector<uint32_t> pixels = Snapshot(store);
    text::Image32 image{pixels.data(), store.ImageWidth(), store.ImageWidth(), store.ImageHeight()};
    std::vector<std::pair<int32_t, int32_t>> lines;
    // The image is a margin row, the text lines and another margin row. For two lines of 30 pixels
    // it has 62 rows and the loop visits tops 1 and 31. The threshold leaves outline pixels out,
    // so only glyph pixels count as ink.
    for (int32_t top = 1; top + cell <= store.ImageHeight() - 1; top += cell)
        lines.push_back(InkColumns(image, top, top + cell, SubtitleImage::OutlineBlack));
    return lines;
}

TEST_F(Rendering, TextWiderThanThePictureWrapsAndEachLineIsAligned) {
    const char* s = "This subtitle is far too long to fit on a single line of the picture";
    AddText(0, 100, s);
    for (int32_t align : {0, 1, 2}) {
        // Setting the font drops the image, so the same entry is drawn again for each alignment.
        store.SetFont("Arial", 0, 30, 500, align, 1);
        ASSERT_EQ(store.RenderAt(0, 0, 640), 0);
        int32_t w = store.ImageWidth();
        // Measured again with word breaks at 640 - 2, then the margin and the even width.
        auto font = MakeFont("Arial", 30);
        text::TextRect wrapped = Measure(
            *font, s, text::TextFormat::NoPrefix | text::TextFormat::WordBreak | align, 638);
        EXPECT_EQ(w, (wrapped.right + 2) + (wrapped.right + 2) % 2);
        EXPECT_EQ(store.ImageHeight(), wrapped.bottom + 2);
        // The text wraps at two columns less than the picture, so the margin added afterwards
        // still fits into 640.
        EXPECT_LE(w, 640);
        auto lines = LineInk(store, 30);
        ASSERT_GE(lines.size(), 2u);
        for (auto [first, last] : lines) {
            ASSERT_LE(first, last);
            // Column 0 is margin, so the text begins at column 1; three more columns are allowed
            // for the side bearing of the first letter.
            if (align == 0) {
                EXPECT_LE(first, 1 + 3);
            } else if (align == 1) {
                // A centred line leaves equal space on both sides, so first + last is about w - 1.
                // The tolerance covers side bearings, halves lost in rounding and the column added
                // for the even width.
                EXPECT_NEAR(first + last, w - 1, 8) << first << ".." << last;
            } else {
                // The last column inside the margin is w - 2. One more may have been added for the
                // even width, and three are allowed for the side bearing.
                EXPECT_GE(last, w - 2 - 1 - 3);
            }
        }
    }
}

TEST_F(Rendering, AWordLongerThanThePictureKeepsItsLine) {
    AddText(0, 100, "Pneumonoultramicroscopicsilicovolcanoconiosisandmore");
    ASSERT_EQ(store.RenderAt(0, 0, 320), 0);  // a 15-pixel font: 30 x 320 / 640
    // The word is neither cut nor shrunk to the picture width: the image becomes wider than the
    // picture, and a caller has to be ready for that.
    EXPECT_GT(store.ImageWidth(), 320);
    EXPECT_EQ(store.ImageHeight(), 15 + 2);
}

TEST_F(Rendering, AmpersandIsDrawnAsItself) {
    AddText(0, 100, "A&B");
    ASSERT_EQ(store.RenderAt(0, 0, 640), 0);
    auto font = MakeFont("Arial", 30);
    // Were the ampersand taken as a mnemonic, the width would be that of "AB" and the comparison
    // would fail.
    int32_t withAmpersand = Advances(*font, U"A&B") + 2;
    EXPECT_EQ(store.ImageWidth(), withAmpersand + withAmpersand % 2);
}

TEST_F(Rendering, TransparentTextIsOutlinedAllAround) {
    AddText(0, 100, "Outlined text\nsecond line");
    ASSERT_EQ(store.RenderAt(0, 0, 720), 0);
    const int32_t w = store.ImageWidth(), h = store.ImageHeight();
    int32_t glyph = 0, outline = 0, midGray = 0, white = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t p = At(x, y);
            if (p == SubtitleImage::OutlineBlack) ++outline;
            // Values up to OutlineBlack are background or outline, so what follows sees glyph
            // pixels only.
            if (p <= SubtitleImage::OutlineBlack) continue;
            ++glyph;
            // Keeps the neighbour loop below inside the image as well: a glyph pixel at the edge
            // would make At read outside its row or from a missing one.
            ASSERT_TRUE(y > 0 && y < h - 1 && x > 0 && x < w - 1) << "glyph in the margin";
            ASSERT_EQ(p >> 24, 0u);
            // Equal red, green and blue under a zero top byte: glyph pixels are pure grays.
            ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF);
            ASSERT_EQ(p & 0xFF, (p >> 16) & 0xFF);
            if ((p & 0xFF) == 255) ++white;
            if ((p & 0xFF) > 1 && (p & 0xFF) < 255) ++midGray;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    ASSERT_NE(At(x + dx, y + dy), 0u) << "bare neighbour of " << x << "," << y;
        }
    }
    // The lower bounds keep the test from passing on an empty image, where the checks in the loop
    // would not run at all.
    EXPECT_GT(glyph, 200);
    EXPECT_GT(outline, 100);
    EXPECT_GT(white, 50);
    EXPECT_GT(midGray, 50) << "glyph edges are anti-aliased";
}

TEST_F(Rendering, OpaqueTextHasABlackBoxAndNoOutline) {
    // The last argument, 0, turns transparency off, which replaces the outline by a filled box.
    store.SetFont("Arial", 0, 30, 500, 1, 0);
    AddText(0, 100, "Boxed text");
    ASSERT_EQ(store.RenderAt(0, 0, 720), 0);
    int32_t glyph = 0;
    for (uint32_t p : Snapshot(store)) {
        // BoxBlack is not 0, so a black box pixel can be told apart from one that was never
        // filled.
        ASSERT_NE(p, 0u) << "a hole in the box";
        ASSERT_NE(p, SubtitleImage::OutlineBlack) << "an outline pixel";
        if (p != SubtitleImage::BoxBlack) ++glyph;
    }
    EXPECT_GT(glyph, 100);
    // The corner lies in the margin, so the box covers the margin too and not just the text lines.
    EXPECT_EQ(At(0, 0), SubtitleImage::BoxBlack);
}

TEST(Outline, MarksTheEightNeighboursOnceAndKeepsWhatIsSet) {
    constexpr int32_t W = 5, H = 4;
    std::vector<uint32_t> pixels(W * H, 0);
    text::Image32 image{pixels.data(), W, W, H};
    pixels[1 * W + 1] = 0xFFFFFF;  // at the second row and column
    pixels[1 * W + 2] = 0x808080;  // its right neighbour, also a glyph pixel
    pixels[0 * W + 3] = 0x000042;  // set already (not a glyph value): stays
    AddSubtitleOutline(image, W, H);
    const uint32_t O = SubtitleImage::OutlineBlack;
    // Row by row, five values each. The outline reaches column 3 and row 2, one step from the two
    // glyph pixels. Column 4 and row 3 stay 0, which shows that outline pixels, written during the
    // same pass, do not get outlines themselves.
    const std::vector<uint32_t> expected = {
        O, O, O, 0x42, 0, O, 0xFFFFFF, 0x808080, O, 0, O, O, O, O, 0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(pixels, expected);
}

TEST(Outline, TheMarginRowsAndColumnsAreNeverGlyphPixels) {
    constexpr int32_t W = 3, H = 3;
    std::vector<uint32_t> pixels(W * H, 0);
    text::Image32 image{pixels.data(), W, W, H};
    pixels[0] = 0xFFFFFF;  // row 0, column 0
    pixels[8] = 0xFFFFFF;  // last row and column
    AddSubtitleOutline(image, W, H);
    // The centre pixel touches both corners and is still not marked: glyph values on the edge are
    // passed over. Pixels inside the edge have all eight neighbours in the buffer, so the pass
    // needs no bounds checks for them.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), SubtitleImage::OutlineBlack), 0);
}

TEST_F(Rendering, PicturesAreCopiedAndTheWidthMadeEven) {
    for (int32_t transparent : {1, 0}) {
        SubtitleStore fresh;
        fresh.SetFont("Arial", 0, 30, 500, 1, transparent);
        auto* picture = new SubtitlePicture;
        // An odd width of 3, so that a fourth column has to be added.
        ASSERT_TRUE(picture->Allocate(3, 1));
        picture->Row(0)[1] = 200;
        fresh.AppendEntry(new SubtitleEntry(0, 100, picture));
        ASSERT_EQ(fresh.RenderAt(0, 0, 720), 0);
        EXPECT_EQ(fresh.ImageWidth(), 4);
        // Pictures get neither margin nor outline, unlike text: the height stays 1 and the pixels
        // beside the lit one keep the fill. The font's scaling with the picture width does not
        // apply to them either.
        EXPECT_EQ(fresh.ImageHeight(), 1);
        const uint32_t* row = fresh.ImageRow(0);
        uint32_t fill = transparent ? 0u : SubtitleImage::BoxBlack;
        EXPECT_EQ(row[0], fill);
        // The one-byte gray value is repeated in red, green and blue: 200 becomes 0xC8C8C8.
        EXPECT_EQ(row[1], 200u * 0x010101u);
        EXPECT_EQ(row[2], fill);
        // The added column takes the same fill as the picture's zero pixels, so in box mode no gap
        // shows at the right.
        EXPECT_EQ(row[3], fill);
        EXPECT_EQ(fresh.ImageRow(1), nullptr);
    }
}

TEST_F(Rendering, PicturesLargerThanTheImageAreShownWhole) {
    // Made smaller to fit with their proportions: 800 x 600 at 0.9, and a 1920-wide HD
    // sub-picture at 0.375 with the mark at its right edge still in the last column.
    auto* picture = new SubtitlePicture;
    ASSERT_TRUE(picture->Allocate(800, 600));
    std::fill_n(picture->pixels.get(), 800 * 600, uint8_t{9});
    store.AppendEntry(new SubtitleEntry(0, 100, picture));
    auto* wide = new SubtitlePicture;
    ASSERT_TRUE(wide->Allocate(1920, 96));
    // Marks the source columns 1917 to 1919. At 0.375 the output column 719 covers the source from
    // 1917.3 to 1920, so it must still show the mark.
    for (int32_t y = 0; y < 96; ++y) std::fill_n(wide->Row(y) + 1917, 3, uint8_t{200});
    store.AppendEntry(new SubtitleEntry(200, 300, wide));
    ASSERT_EQ(store.RenderAt(0, 0, 720), 0);
    EXPECT_EQ(store.ImageWidth(), 720);
    // The image holds at most 720 x 576. The width asks for 720 / 800 = 0.9 and the height for 576
    // / 600 = 0.96; the smaller factor serves both sides, so the height is 600 x 0.9 = 540.
    EXPECT_EQ(store.ImageHeight(), 540);
    EXPECT_EQ(store.ImageRow(539)[719], 9u * 0x010101u);
    ASSERT_EQ(store.RenderAt(200, 200, 1920), 0);
    EXPECT_EQ(store.ImageWidth(), 720);
    // 96 x 0.375 = 36 rows; the width alone decides here.
    EXPECT_EQ(store.ImageHeight(), 36);
    EXPECT_EQ(store.ImageRow(0)[719], 200u * 0x010101u);
    EXPECT_EQ(store.ImageRow(0)[700], 0u);
}

TEST_F(Rendering, NothingIsDrawnForAFrameBasedStoreOrWithoutAnEntry) {
    // An empty store is a normal case and reports that there is nothing to show.
    EXPECT_EQ(store.RenderAt(0, 40, 720), -1);
    AddText(0, 100, "Frames");
    store.frameBased = true;
    EXPECT_EQ(store.RenderAt(0, 40, 720), -1);
    EXPECT_EQ(store.ImageWidth(), 0);
    store.frameBased = false;
    // The refusal left nothing behind: once the flag is cleared, the same frame is drawn.
    EXPECT_EQ(store.RenderAt(0, 40, 720), 0);
}

TEST_F(Rendering, ATextOfBlanksShowsNothingAndTheNextEntryIsDrawn) {
    // What is left of an entry of markup alone ("<i></i>", "{\\an8}"): no box, no image.
    const char* blanks[] = {"", " ", "   ", "\n", " \n\t \r\n"};
    for (int32_t transparent : {1, 0}) {
        for (const char* s : blanks) {
            SubtitleStore fresh;
            fresh.SetFont("Arial", 0, 30, 500, 1, transparent);
            fresh.AppendEntry(new SubtitleEntry(0, 100, ByteString(s)));
            fresh.AppendEntry(new SubtitleEntry(200, 300, ByteString("Next")));
            EXPECT_EQ(fresh.RenderAt(0, 40, 720), -1) << '"' << s << '"';
            // A second frame of the same blank entry must not count as already drawn and return 0,
            // as it would for an entry with an image.
            EXPECT_EQ(fresh.RenderAt(50, 90, 720), -1) << '"' << s << '"';
            EXPECT_EQ(fresh.ImageRow(0), nullptr);
            ASSERT_EQ(fresh.RenderAt(200, 240, 720), 0);
            EXPECT_EQ(fresh.ImageHeight(), 36);
        }
    }
}

TEST_F(Rendering, TheFontFollowsThePictureWidth) {
    AddText(0, 100, "Size");
    AddText(200, 300, "Size");
    ASSERT_EQ(store.RenderAt(0, 0, 640), 0);
    EXPECT_EQ(store.render.fontHeight, 30);
    ASSERT_EQ(store.RenderAt(200, 200, 1920), 0);
    // 30 x 1920 / 640 = 90. The call asks for the other entry, so it is drawn anew and not served
    // from the earlier image.
    EXPECT_EQ(store.render.fontHeight, 90);
    EXPECT_EQ(store.ImageHeight(), 92);
}

TEST_F(Rendering, AWidePictureWrapsAtTheImageWidthAndShowsEveryLine) {
    // At 1920 the font is 90 pixels; the text wraps at the 720-pixel image, not at the picture.
    const char* s = "A long subtitle line that has to wrap several times in the image";
    AddText(0, 100, s);
    ASSERT_EQ(store.RenderAt(0, 0, 1920), 0);
    auto font = MakeFont("Arial", 90);
    text::TextRect wrapped =
        Measure(*font, s, text::TextFormat::NoPrefix | text::TextFormat::WordBreak | 1, 718);
    EXPECT_EQ(store.ImageHeight(), wrapped.bottom + 2);
    EXPECT_LE(store.ImageWidth(), 720);
    auto lines = LineInk(store, 90);
    // The height divided by the cell is the number of wrapped lines. Each must appear in the image
    // with ink, so none is cut off at the bottom.
    ASSERT_EQ(static_cast<int32_t>(lines.size()), wrapped.bottom / 90);
    for (auto [first, last] : lines) EXPECT_LE(first, last) << "every line has ink";
}

// The font follows the picture's width but the text wraps inside the 720-pixel image, so on an
// HD picture an ordinary two-line subtitle can need more rows than the image has. It is then
// drawn with the largest smaller font that fits, every line shown; text that fits keeps its
// font (above).
TEST_F(Rendering, TextTallerThanTheImageIsDrawnSmallerAndWhole) {
    const char* s =
        "I told you we should have taken the other road,\n"
        "but nobody ever listens to me in this family.";
    // The full cells are 108, 168, 112 and 180 pixels, from size x width / 640.
    struct {
        int32_t size, pictureWidth;
    } cases[] = {{36, 1920}, {56, 1920}, {56, 1280}, {30, 3840}};
    const uint32_t format = text::TextFormat::NoPrefix | text::TextFormat::WordBreak | 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.pictureWidth));
        SubtitleStore fresh;
        fresh.SetFont("Arial", 0, c.size, 500, 1, 1);
        fresh.AppendEntry(new SubtitleEntry(0, 100, ByteString(s)));
        ASSERT_EQ(fresh.RenderAt(0, 0, c.pictureWidth), 0);
        // Adding 0.5 before the cut to an integer rounds to the nearest pixel, the store's own
        // rule for the font height.
        const int32_t full = static_cast<int32_t>(c.size * c.pictureWidth / 640.0 + 0.5);
        ASSERT_GT(Measure(*MakeFont("Arial", full), s, format, 718).bottom + 2, 576)
            << "the case must need more rows than the image has";
        // Drawn smaller, with a cell whose wrapped text fits the image's height where one
        // pixel more would not.
        const int32_t cell = fresh.render.drawnCellHeight;
        ASSERT_LT(cell, full);
        ASSERT_GE(cell, 1);
        EXPECT_EQ(fresh.render.fontHeight, full) << "the font of the picture width stays";
        const text::TextRect wrapped = Measure(*MakeFont("Arial", cell), s, format, 718);
        // Proves that the store took the largest fitting cell and not just some smaller one: with
        // one pixel more, the wrapped text and its two margin rows exceed 576.
        EXPECT_GT(Measure(*MakeFont("Arial", cell + 1), s, format, 718).bottom + 2, 576);
        EXPECT_EQ(fresh.ImageHeight(), wrapped.bottom + 2);
        EXPECT_LE(fresh.ImageHeight(), 576);
        EXPECT_LE(fresh.ImageWidth(), 720);
        auto lines = LineInk(fresh, cell);
        ASSERT_EQ(static_cast<int32_t>(lines.size()), wrapped.bottom / cell);
        for (auto [first, last] : lines) EXPECT_LE(first, last) << "every line has ink";
    }
}

TEST_F(Rendering, Utf8TextIsDrawnAsUtf8WhateverTheCharacterSet) {
    for (int32_t charset : {0, 238}) {
        SubtitleStore utf8;
        utf8.SetFont("Arial", charset, 30, 500, 0, 1);
        utf8.utf8Text = true;
        // Six bytes that form three Cyrillic letters. Read by a single-byte character set they
        // would be six characters, and the width would not match.
        utf8.AppendEntry(new SubtitleEntry(0, 100, ByteString("\xD0\x9F\xD1\x80\xD0\xB8")));
        ASSERT_EQ(utf8.RenderAt(0, 0, 640), 0);
        // The character set still takes part in choosing the face, so the expected width is
        // measured with the same one.
        auto font = MakeFont("Arial", 30, 500, charset);
        int32_t w = Advances(*font, U"При") + 2;
        EXPECT_EQ(utf8.ImageWidth(), w + w % 2) << charset;
    }
}

TEST_F(Rendering, TheCharacterSetDecodesTheText) {
    store.SetFont("Arial", 204, 30, 500, 0, 1);
    AddText(0, 100, "\xCF\xF0\xE8\xE2\xE5\xF2");
    ASSERT_EQ(store.RenderAt(0, 0, 640), 0);
    auto font = MakeFont("Arial", 30, 500, 204);
    // The six bytes are six letters in character set 204. As ANSI they would be accented Latin
    // letters, whose widths differ.
    int32_t w = Advances(*font, U"Привет") + 2;
    EXPECT_EQ(store.ImageWidth(), w + w % 2);
}

}  // namespace
