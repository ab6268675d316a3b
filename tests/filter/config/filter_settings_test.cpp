/*
 * Checks how settings travel between a FilterSettings struct and the registry. The fixture tests
 * put values of a chosen type and length under SettingsKey, run Load and compare the fields, and
 * one of them runs Save and Load back to back. The plain tests at the end use no registry and
 * check the helpers that derive a ratio, a charset code and a font size. The registry member both
 * writes values and holds the result of the last query, so a check of type or data has to follow
 * its own query directly.
 */
#include "filter/config/filter_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/registry_path.h"
#include "tests/support/machine_root.h"

namespace lumetrix {
namespace {

std::string PathOf(const char* name) {
    return std::string(SettingsKey) + "\\" + name;
}

class FilterSettingsTest : public testsupport::MachineTest {
  protected:
    // The cast carries negative values through the unsigned store: -1 is written as 0xFFFFFFFF. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void PutNumber(const char* name, int32_t value) {
        ASSERT_EQ(registry.WriteNumber(PathOf(name).c_str(), static_cast<uint32_t>(value)), 0);
    }
    void PutText(const char* name, const char* text) {
        ASSERT_EQ(registry.WriteText(PathOf(name).c_str(), text), 0);
    }
    // Takes the bytes as a std::string with its own length, so a test can store embedded NULs, a
    // missing terminator or a number of the wrong size.
    void PutRaw(const char* name, platform::DWORD type, const std::string& bytes) {
        ASSERT_EQ(registry.SetValue(PathOf(name).c_str(), type, bytes.data(),
                                    static_cast<platform::DWORD>(bytes.size())),
                  0);
    }
    RegistryPath registry;
};

TEST_F(FilterSettingsTest, EmptyKeyGivesTheDefaults) {
    FilterSettings s;
    // These three fields are changed first to show that Load overwrites what the struct held, and
    // does not merely leave the initial values in place.
    std::strcpy(s.HomeDir, "changed");
    s.Overscan = 3;
    s.aspectRatio = 0;
    Load(s);
    EXPECT_STREQ(s.HomeDir, "C:\\Lumetrix");
    EXPECT_EQ(s.LoadMode, 0);
    EXPECT_EQ(s.bOverscan, 0);
    EXPECT_EQ(s.Overscan, 8);
    EXPECT_EQ(s.Fill, 75);
    EXPECT_EQ(s.FillH, 100);
    EXPECT_EQ(s.bFill2, 1);
    EXPECT_EQ(s.SubSource, 3);
    EXPECT_STREQ(s.AspectComp2, "4:3");
    // The ratio is derived from the AspectComp2 text, here 4:3, so the 0 set above has to be
    // replaced.
    EXPECT_FLOAT_EQ(s.aspectRatio, 4.0f / 3.0f);
    EXPECT_STREQ(s.SubLang, "English");
    EXPECT_EQ(s.SubSize, 36);
    EXPECT_EQ(s.SubWeight, 500);
    EXPECT_STREQ(s.SubFace, "Arial");
    EXPECT_STREQ(s.SubCharset, "Western");
    EXPECT_EQ(s.SubTransparent, 1);
    EXPECT_EQ(s.SubXPos, 50);
    EXPECT_EQ(s.SubYPos, 8);
}

struct NumberCase {
    const char* name;
    int32_t stored;
    int32_t expected;
    // A pointer to member lets one test body read whichever field the row names.
    int32_t FilterSettings::*field;
};

class NumberRangeTest : public FilterSettingsTest,
                        public ::testing::WithParamInterface<NumberCase> {};

// Rows with a value inside the range expect it back unchanged; the others expect the field's
// default.
TEST_P(NumberRangeTest, OutOfRangeGivesTheDefault) {
    const NumberCase& c = GetParam();
    PutNumber(c.name, c.stored);
    FilterSettings s;
    Load(s);
    EXPECT_EQ(s.*c.field, c.expected);
}

// The rows sit on the limits. Overscan keeps 30 but turns 31 and -1 into 8, Fill keeps 50 but
// turns 49 into 75, SubWeight keeps 900 but turns 901 into 500, and LoadMode keeps 2 but turns 3
// into 0.
INSTANTIATE_TEST_SUITE_P(
    Ranges, NumberRangeTest,
    ::testing::Values(NumberCase{"Overscan", 31, 8, &FilterSettings::Overscan},
                      NumberCase{"Overscan", -1, 8, &FilterSettings::Overscan},
                      NumberCase{"Overscan", 30, 30, &FilterSettings::Overscan},
                      NumberCase{"Fill", 49, 75, &FilterSettings::Fill},
                      NumberCase{"Fill", 50, 50, &FilterSettings::Fill},
                      NumberCase{"SubWeight", 900, 900, &FilterSettings::SubWeight},
                      NumberCase{"SubWeight", 901, 500, &FilterSettings::SubWeight},
                      NumberCase{"LoadMode", 2, 2, &FilterSettings::LoadMode},
                      NumberCase{"LoadMode", 3, 0, &FilterSettings::LoadMode},
                      NumberCase{"Flip", 3, 3, &FilterSettings::Flip},
                      NumberCase{"SubYPos", 100, 100, &FilterSettings::SubYPos}));

TEST_F(FilterSettingsTest, NumbersIgnoreTheTypeButNeedFourBytes) {
    PutRaw("Overscan", platform::REG_BINARY, std::string("\x0c\x00\x00\x00", 4));  // 12
    // Only the first four bytes count, lowest byte first, so the fifth byte changes nothing.
    PutRaw("Fill", platform::REG_SZ, std::string("\x3c\x00\x00\x00\x99", 5));      // 60
    // Had the two bytes been read as a number, FillH would be 60; the default 100 shows that the
    // value was dropped.
    PutRaw("FillH", platform::REG_DWORD, std::string("\x3c\x00", 2));              // too short
    FilterSettings s;
    Load(s);
    EXPECT_EQ(s.Overscan, 12);
    EXPECT_EQ(s.Fill, 60);
    EXPECT_EQ(s.FillH, 100);
}

TEST_F(FilterSettingsTest, TextsStopAtTheirNulAndAreCutToTheirField) {
    // The length 11 covers six letters, the NUL and four more letters. Without it the string would
    // end at the NUL and the test would store no junk.
    PutRaw("SubFace", platform::REG_SZ, std::string("Tahoma\0junk", 11));
    PutRaw("SubLang", platform::REG_BINARY, "Finnish");  // no terminating NUL stored
    PutText("HomeDir", std::string(400, 'h').c_str());
    PutText("AspectComp2", "16:9");
    FilterSettings s;
    Load(s);
    EXPECT_STREQ(s.SubFace, "Tahoma");
    EXPECT_STREQ(s.SubLang, "Finnish");
    // One place of the field is kept for the terminating NUL.
    EXPECT_EQ(std::string(s.HomeDir), std::string(HomeDirSize - 1, 'h'));
    EXPECT_NEAR(s.aspectRatio, 16.0 / 9.0, 1e-6);
}

TEST_F(FilterSettingsTest, SaveThenLoadKeepsEveryValue) {
    // Wherever the defaults test above names a default, the value set here differs from it, so a
    // field that Save or Load leaves out fails its check.
    FilterSettings s;
    std::strcpy(s.HomeDir, "D:\\Films");
    s.LoadMode = 2;
    s.bOverscan = 1;
    s.Overscan = 12;
    s.bFill = 1;
    s.Fill = 60;
    s.bFillH = 1;
    s.FillH = 90;
    s.bFill2 = 0;
    s.TV = 1;
    s.Flip = 3;
    s.FPSConv = 1;
    s.Overlay = 1;
    s.AspectComp = 2;
    std::strcpy(s.AspectComp2, "2.35:1");
    s.SubSource = 1;
    std::strcpy(s.SubLang, "German");
    s.SubSize = 40;
    s.SubWeight = 700;
    std::strcpy(s.SubFace, "Tahoma");
    std::strcpy(s.SubCharset, "Cyrillic");
    s.SubTransparent = 0;
    s.SubXPos = 20;
    s.SubYPos = 90;
    Save(s);

    // A second struct is loaded, so nothing can match merely because it was still in memory.
    FilterSettings r;
    Load(r);
    EXPECT_STREQ(r.HomeDir, "D:\\Films");
    EXPECT_EQ(r.LoadMode, 2);
    EXPECT_EQ(r.bOverscan, 1);
    EXPECT_EQ(r.Overscan, 12);
    EXPECT_EQ(r.bFill, 1);
    EXPECT_EQ(r.Fill, 60);
    EXPECT_EQ(r.bFillH, 1);
    EXPECT_EQ(r.FillH, 90);
    EXPECT_EQ(r.bFill2, 0);
    EXPECT_EQ(r.TV, 1);
    EXPECT_EQ(r.Flip, 3);
    EXPECT_EQ(r.FPSConv, 1);
    EXPECT_EQ(r.Overlay, 1);
    EXPECT_EQ(r.AspectComp, 2);
    EXPECT_STREQ(r.AspectComp2, "2.35:1");
    // The ratio was not set before Save; Load works it out from the text as 2.35 / 1.
    EXPECT_FLOAT_EQ(r.aspectRatio, 2.35f);
    EXPECT_EQ(r.SubSource, 1);
    EXPECT_STREQ(r.SubLang, "German");
    EXPECT_EQ(r.SubSize, 40);
    EXPECT_EQ(r.SubWeight, 700);
    EXPECT_STREQ(r.SubFace, "Tahoma");
    EXPECT_STREQ(r.SubCharset, "Cyrillic");
    EXPECT_EQ(r.SubTransparent, 0);
    EXPECT_EQ(r.SubXPos, 20);
    EXPECT_EQ(r.SubYPos, 90);

    // Numbers are stored as REG_DWORD and texts as REG_SZ with their NUL.
    ASSERT_EQ(registry.QueryValue(PathOf("SubYPos").c_str()), 0);
    EXPECT_EQ(registry.valueType, platform::REG_DWORD);
    ASSERT_EQ(registry.QueryValue(PathOf("SubFace").c_str()), 0);
    EXPECT_EQ(registry.valueType, platform::REG_SZ);
    // Six letters of Tahoma and the NUL.
    EXPECT_EQ(registry.valueData.size(), 7u);
}

// A ratio needs two positive numbers around a colon; everything else gives 0. Blanks before a
// number and a leading plus are accepted, a blank before the colon is not, and text after the
// second number is ignored.
TEST(ParseAspectRatio, Cases) {
    struct {
        const char* text;
        float expected;
    } cases[] = {
        {"16:9", 16.0f / 9.0f},
        {"2.35:1", 2.35f},
        {"4:3", 4.0f / 3.0f},
        {" 4: 3", 4.0f / 3.0f},
        {"+4:3", 4.0f / 3.0f},
        {"4:0", 0},
        {"0:3", 0},
        {"-4:3", 0},
        {"4", 0},
        {"", 0},
        {"4 :3", 0},
        {"a:b", 0},
        {"4:3junk", 4.0f / 3.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(ParseAspectRatio(c.text), c.expected) << c.text;
    EXPECT_EQ(ParseAspectRatio(nullptr), 0.0f);
}

// An unknown name gives 0, the same code as Western. Blanks are not trimmed, so the name with a
// trailing space counts as unknown.
TEST(CharsetCode, MatchesNamesIgnoringCase) {
    FilterSettings s;
    struct {
        const char* name;
        int32_t code;
    } cases[] = {{"Western", 0}, {"cyrillic", 204}, {"CENTRAL EUROPEAN", 238}, {"Mac", 77},
                 {"OEM", 255},   {"Klingon", 0},    {"Cyrillic ", 0}};
    for (const auto& c : cases) {
        std::strcpy(s.SubCharset, c.name);
        EXPECT_EQ(CharsetCode(s), c.code) << c.name;
    }
}

TEST(SubtitleFontSize, ThreeQuartersOnAWideTv) {
    FilterSettings s;
    s.SubSize = 36;
    EXPECT_EQ(SubtitleFontSize(s), 36);
    // With TV set, the size is multiplied by 3/4 and rounded to the nearest integer: 36 gives 27,
    // and 17 gives 12.75 and so 13.
    s.TV = 1;
    EXPECT_EQ(SubtitleFontSize(s), 27);
    s.SubSize = 17;
    EXPECT_EQ(SubtitleFontSize(s), 13);
    s.SubSize = 18;  // 13.5 rounds up
    EXPECT_EQ(SubtitleFontSize(s), 14);
}

}  // namespace
}  // namespace lumetrix
