/*
 * Pins down how ByteString grows its buffer, slices, searches, replaces, trims and changes case.
 * Contents are compared through c_str(), while capacity() and the buffer's address show when
 * memory was reallocated or freed. The replace cases come from a table that one parameterized test
 * runs through.
 */
#include "common/byte_string.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteString, GrowthRuleAndNoReallocationWhenLargeEnough) {
    ByteString s;
    s.appendChar('x');
    EXPECT_EQ(s.capacity(), 22u);  // 20 + int(1.2 * 2)
    // An unchanged address after the next append proves that the buffer was not reallocated.
    const char* before = s.c_str();
    s.append("0123456789");  // needs 12 bytes: fits in 22
    EXPECT_EQ(s.c_str(), before);
    EXPECT_EQ(s.capacity(), 22u);
    s.append("0123456789abc");     // needs 25 bytes
    EXPECT_EQ(s.capacity(), 50u);  // 20 + int(1.2 * 25)
    EXPECT_STREQ(s.c_str(), "x01234567890123456789abc");
}

TEST(ByteString, AssignNullFreesTheBuffer) {
    ByteString s("abc");
    s.assign(nullptr);
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_STREQ(s.c_str(), "");
}

TEST(ByteString, SlicesAndSearchesAtTheEdges) {
    ByteString s("abc");
    EXPECT_STREQ(s.mid(5).c_str(), "");
    EXPECT_STREQ(s.mid(1).c_str(), "bc");
    EXPECT_STREQ(s.mid(1, 1).c_str(), "b");
    // A count of -1 takes everything up to the end.
    EXPECT_STREQ(s.mid(1, -1).c_str(), "bc");
    EXPECT_STREQ(s.left(10).c_str(), "abc");
    EXPECT_STREQ(s.right(10).c_str(), "abc");
    EXPECT_STREQ(s.right(2).c_str(), "bc");
    ByteString seven("abcdefg");
    // A start equal to the length is allowed and finds nothing.
    EXPECT_EQ(seven.find("ab", 7), -1);
    EXPECT_EQ(seven.find("cd", 0), 2);
    EXPECT_EQ(seven.find("ab", 1), -1);
    EXPECT_EQ(seven.findChar('g', 6), 6);
    EXPECT_EQ(seven.findChar('a', 1), -1);
    EXPECT_STREQ(ByteString::concat("ab", "cd").c_str(), "abcd");
}

struct ReplaceCase {
    const char* name;
    const char* text;
    const char* pattern;
    const char* with;
    // In the cases below 0 replaces the first match and 1 every match in one pass. 3 starts over
    // on the result until the pattern is gone, so "aaaa" shrinks to "a" in three replacements, but
    // it makes no second pass when the replacement contains the pattern.
    int flags;
    const char* expected;
    int count;
};

class ByteStringReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ByteStringReplace, Replaces) {
    const ReplaceCase& c = GetParam();
    ByteString s(c.text);
    EXPECT_EQ(s.replace(c.pattern, c.with, c.flags), c.count);
    EXPECT_STREQ(s.c_str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteStringReplace,
    ::testing::Values(ReplaceCase{"BarsToLines", "a|b|c", "|", "\n", 1, "a\nb\nc", 2},
                      ReplaceCase{"FirstOnly", "a|b|c", "|", "-", 0, "a-b|c", 1},
                      ReplaceCase{"EmptyStringUntouched", "", "|", "-", 1, "", 0},
                      ReplaceCase{"InsertedTextNotSearchedAgain", "aa", "a", "aa", 1, "aaaa", 2},
                      ReplaceCase{"RepeatUntilGone", "aaaa", "aa", "a", 3, "a", 3},
                      ReplaceCase{"RepeatStopsWhenReplacementHoldsPattern", "xa", "a", "aa", 3,
                                  "xaa", 1},
                      ReplaceCase{"NothingFound", "abc", "z", "y", 3, "abc", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteString, CaseAndTrimming) {
    ByteString s("\t  Mix\xe9 case \xa0");
    // Trimming stops at the last byte, 0xA0, so the space before it stays too.
    s.trimRight();
    EXPECT_STREQ(s.c_str(), "\t  Mix\xe9 case \xa0");  // 0xA0 is no blank here
    s.trimLeft();
    s.toUpper();
    EXPECT_STREQ(s.c_str(), "MIX\xe9 CASE \xa0");  // only ASCII letters change
    ByteString t("x \r\n");
    t.trimRight();
    EXPECT_STREQ(t.c_str(), "x");
}

TEST(ByteString, SelfAppendSurvivesReallocation) {
    ByteString s("abcdefghij");
    // The argument points into the string's own buffer, so growing must keep the old bytes
    // readable until they are copied. The length goes from 10 to 20 to 40.
    s.append(s.c_str());
    s.append(s.c_str());
    EXPECT_STREQ(s.c_str(), "abcdefghijabcdefghijabcdefghijabcdefghij");
}

}  // namespace
