// The store's data side: finishing steps, frame-rate conversion and the lookup of the due entry.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "filter/subtitles/subtitle_store.h"

namespace {

// A start and an end, in milliseconds except in the tests that set frameBased, where they count
// frames. The fields have the width of the entry times, so the tests can use the extremes of
// int32_t.
struct Span {
    int32_t start;
    int32_t end;
};

// The text is never empty, so when DropInvalidEntries runs on these entries it has just their
// times to judge. The entries come from new and no test deletes them: they belong to the store
// once appended.
void Fill(SubtitleStore& store, const std::vector<Span>& spans) {
    for (const Span& s : spans) store.AppendEntry(new SubtitleEntry(s.start, s.end, "x"));
}

// Takes the entries in store order, so one comparison with a wanted list checks times, order and
// count together.
std::vector<Span> Spans(const SubtitleStore& store) {
    std::vector<Span> out;
    for (int32_t i = 0; i < store.entries.count(); ++i)
        out.push_back({store.entries[i]->startMs, store.entries[i]->endMs});
    return out;
}

// EXPECT_EQ on two vectors of Span compares them element by element and needs this operator.
bool operator==(const Span& a, const Span& b) {
    return a.start == b.start && a.end == b.end;
}

TEST(SubtitleStore, SortsOutOfOrderEntriesIncludingAnEarliestLastOne) {
    SubtitleStore store;
    // The smallest start comes last, so it has to travel past all the others to reach the front.
    Fill(store, {{500, 0}, {100, 0}, {900, 0}, {300, 0}, {0, 0}});
    store.SortEntries();
    std::vector<Span> want = {{0, 0}, {100, 0}, {300, 0}, {500, 0}, {900, 0}};
    EXPECT_EQ(Spans(store), want);
}

TEST(SubtitleStore, OnlyEntryWithoutEndIsOpenEnded) {
    SubtitleStore store;
    Fill(store, {{5000, 0}});
    store.FillEndTimes();
    // An end of 0 stands for "not given". With no successor to take an end from, the entry gets
    // the open-end marker and is still due a billion milliseconds in.
    EXPECT_EQ(store.entries[0]->endMs, SubtitleOpenEnd);
    EXPECT_EQ(store.FindEntry(1'000'000'000, 1'000'000'040), 0);
}

TEST(SubtitleStore, TwoEntriesAtZeroLeaveOnlyTheSecond) {
    SubtitleStore store;
    Fill(store, {{0, 0}, {0, 0}});
    store.SortEntries();
    store.FillEndTimes();
    // A missing end is normally one less than the next start, which would be -1 here. The first
    // entry keeps 0 instead, so its start equals its end and DropInvalidEntries removes it.
    std::vector<Span> filled = {{0, 0}, {0, SubtitleOpenEnd}};
    EXPECT_EQ(Spans(store), filled);
    store.DropInvalidEntries();
    std::vector<Span> kept = {{0, SubtitleOpenEnd}};
    EXPECT_EQ(Spans(store), kept);
}

TEST(SubtitleStore, FillEndTimesKeepsGivenEnds) {
    SubtitleStore store;
    Fill(store, {{1000, 0}, {2000, 2500}, {3000, 0}});
    store.FillEndTimes();
    // The first end is the next start less one, 2000 - 1 = 1999, so the neighbours do not share a
    // millisecond. The given 2500 stays although the next entry starts at 3000.
    std::vector<Span> want = {{1000, 1999}, {2000, 2500}, {3000, SubtitleOpenEnd}};
    EXPECT_EQ(Spans(store), want);
}

TEST(SubtitleStore, DropsEmptyTextsPicturesWithoutPixelsAndReversedTimes) {
    SubtitleStore store;
    store.AppendEntry(new SubtitleEntry(0, 100, ""));         // empty text
    store.AppendEntry(new SubtitleEntry(100, 100, "a"));      // start == end
    store.AppendEntry(new SubtitleEntry(200, 300, "b"));      // kept
    store.AppendEntry(new SubtitleEntry(300, 400, nullptr));  // empty picture
    auto* picture = new SubtitlePicture;
    // The pixels stay as Allocate leaves them: having pixels is enough to be kept here, whatever
    // their values.
    ASSERT_TRUE(picture->Allocate(2, 1));
    store.AppendEntry(new SubtitleEntry(400, 500, picture));  // kept
    store.AppendEntry(new SubtitleEntry(600, 500, "c"));      // reversed
    store.DropInvalidEntries();
    std::vector<Span> want = {{200, 300}, {400, 500}};
    EXPECT_EQ(Spans(store), want);
}

TEST(SubtitleStore, FramesToMillisecondsConvertsOnceAndKeepsOpenEnds) {
    SubtitleStore store;
    Fill(store, {{0, 50}, {51, SubtitleOpenEnd}});
    store.FramesToMilliseconds(25.0f);  // not frame-based: nothing happens
    EXPECT_EQ(store.entries[0]->endMs, 50);
    store.frameBased = true;
    // A refused rate must leave the flag set, or the later valid rate would find nothing to
    // convert. NaN needs its own case because it fails every ordered comparison, so a plain test
    // for "zero or less" lets it through.
    for (float bad : {0.0f, -25.0f, std::numeric_limits<float>::quiet_NaN()}) {
        store.FramesToMilliseconds(bad);
        EXPECT_TRUE(store.frameBased);
    }
    store.FramesToMilliseconds(25.0f);
    // At 25 frames a second a frame lasts 40 ms: 50 becomes 2000 and 51 becomes 2040. The open end
    // is a marker and not a frame number, so it is not scaled.
    std::vector<Span> want = {{0, 2000}, {2040, SubtitleOpenEnd}};
    EXPECT_EQ(Spans(store), want);
    EXPECT_FALSE(store.frameBased);
    // The cleared flag makes this call do nothing. Without it the end of 2000 would be scaled
    // again, to 80000.
    store.FramesToMilliseconds(25.0f);
    EXPECT_EQ(Spans(store), want);
}

TEST(SubtitleStore, FramesToMillisecondsHoldsHugeResultsInRange) {
    SubtitleStore store;
    Fill(store, {{2'000'000'000, 2'100'000'000}, {-2'000'000'000, 5}});
    store.frameBased = true;
    // Half a frame a second makes a frame 2000 ms long, so 2'000'000'000 frames give
    // 4'000'000'000'000 ms. That is held at the int32_t limit on either side, while 5 frames still
    // give an exact 10000.
    store.FramesToMilliseconds(0.5f);
    EXPECT_EQ(store.entries[0]->startMs, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(store.entries[1]->startMs, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(store.entries[1]->endMs, 10000);
}

// The delay and the remembered index go into the store, from and to are the span that is asked
// for, and expected is the entry's index or -1.
struct FindCase {
    const char* name;
    int32_t delay;
    int32_t currentIndex;
    int32_t from;
    int32_t to;
    int32_t expected;
};

class FindEntryTest : public ::testing::TestWithParam<FindCase> {};

// Entries [1000, 3000], [4000, 5000], [8000, 9000], [9001, open].
TEST_P(FindEntryTest, FindsTheDueEntry) {
    const FindCase& c = GetParam();
    SubtitleStore store;
    Fill(store, {{1000, 3000}, {4000, 5000}, {8000, 9000}, {9001, SubtitleOpenEnd}});
    store.delayMs = c.delay;
    store.currentIndex = c.currentIndex;
    EXPECT_EQ(store.FindEntry(c.from, c.to), c.expected);
}

// A delay moves the entries later: with 2000 the first one is due from 3000 to 5000, both edges
// included. The span 2990 to 4010 touches entries 0 and 1, and the answer is pinned to 1. Index 9
// lies outside the four entries and must not be used to read one. In the last case the time less
// the delay is -4'000'000'000, which in 32 bits would wrap to 294'967'296 and wrongly hit the open
// entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindEntryTest,
    ::testing::Values(FindCase{"DelayStartEdge", 2000, -1, 3000, 3000, 0},
                      FindCase{"DelayEndEdge", 2000, -1, 5000, 5000, 0},
                      FindCase{"DelayBeforeStart", 2000, -1, 2999, 2999, -1},
                      FindCase{"DelayAfterEnd", 2000, -1, 5001, 5001, -1},
                      FindCase{"NegativeDelay", -1000, -1, 3000, 3000, 1},
                      FindCase{"CurrentStillDue", 0, 0, 2000, 2040, 0},
                      FindCase{"SuccessorDue", 0, 0, 4000, 4040, 1},
                      FindCase{"GapAfterCurrent", 0, 0, 3500, 3540, -1},
                      FindCase{"SeekFarAhead", 0, 0, 8500, 8540, 2},
                      FindCase{"SeekBack", 0, 2, 1500, 1540, 0},
                      FindCase{"SpanTouchesTwoGivesOneOfThem", 0, -1, 2990, 4010, 1},
                      FindCase{"PastTheLast", 0, 3, 2'147'483'000, 2'147'483'600, 3},
                      FindCase{"CurrentPastTheEnd", 0, 9, 4500, 4500, 1},
                      FindCase{"BeforeEverything", 0, -1, 0, 999, -1},
                      FindCase{"HugeDelayDoesNotWrap", 2'000'000'000, -1, -2'000'000'000,
                               -2'000'000'000, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SubtitleStore, GapAnswerComesFromTheRememberedPair) {
    // With a remembered index, a time in the gap after it or past the last entry is answered
    // from the remembered entry and its successor.
    SubtitleStore store;
    Fill(store, {{1000, 2000}, {5000, 6000}});
    store.currentIndex = 0;
    EXPECT_EQ(store.FindEntry(3000, 3000), -1);
    store.currentIndex = 1;  // past the last entry
    EXPECT_EQ(store.FindEntry(7000, 7000), -1);
}

TEST(SubtitleStore, SettleTimesDropsWhatEndsBeforeZeroOrBeforeItStarts) {
    SubtitleStore store;
    Fill(store, {{-3000, -1000}, {-1000, 2000}, {0, 0}, {3000, 2500}, {4000, 5000}});
    store.SettleTimes();
    // The first entry ends before 0 and goes, the second has its start raised to 0, and the one
    // from 3000 to 2500 goes. The entry from 0 to 0 stays: unlike DropInvalidEntries, this step
    // accepts a start equal to its end.
    EXPECT_EQ(Spans(store), (std::vector<Span>{{0, 2000}, {0, 0}, {4000, 5000}}));
    EXPECT_TRUE(store.overlapping);  // the second end is below the first
}

TEST(SubtitleStore, AnEntryInsideALongOneIsFoundAtItsTime) {
    // A long entry (a sign) with short ones inside it: the search over ordered ends would step
    // past the long one, so the store scans and shows the entry that started last.
    SubtitleStore store;
    Fill(store, {{0, 10000}, {1000, 2000}, {3000, 4000}, {12000, 13000}});
    store.SettleTimes();
    ASSERT_TRUE(store.overlapping);
    const struct {
        int32_t at;
        int32_t expected;
    } cases[] = {{500, 0}, {1500, 1}, {2500, 0}, {3500, 2}, {5000, 0}, {11000, -1}, {12500, 3}};
    // Each hit becomes the remembered index for the next lookup. At 2500 the remembered entry 1 is
    // over and the answer must go back to entry 0, not forward.
    for (const auto& c : cases) {
        EXPECT_EQ(store.FindEntry(c.at, c.at), c.expected) << c.at;
        if (c.expected >= 0) store.currentIndex = c.expected;
    }
    // A reply that appears under a line and goes with it (the same end) is inside it too.
    SubtitleStore reply;
    Fill(reply, {{0, 4000}, {2000, 4000}, {5000, 6000}});
    reply.SettleTimes();
    // At 2500 and 3999 both of the first two entries are due and the later start wins. The first
    // element names std::pair so that the braces after it have a type to become.
    for (const auto& c : {std::pair{1000, 0}, {2500, 1}, {3999, 1}, {4500, -1}, {5500, 2}}) {
        EXPECT_EQ(reply.FindEntry(c.first, c.first), c.second) << c.first;
        if (c.second >= 0) reply.currentIndex = c.second;
    }
    // Ordered entries keep the remembered-pair search.
    SubtitleStore ordered;
    Fill(ordered, {{1000, 2000}, {5000, 6000}});
    ordered.SettleTimes();
    EXPECT_FALSE(ordered.overlapping);
}

TEST(SubtitleStore, EmptyStoreFindsNothingAndClearResetsButKeepsPreferences) {
    SubtitleStore store;
    EXPECT_EQ(store.FindEntry(0, 100), -1);
    Fill(store, {{0, 100}});
    store.delayMs = 5;
    store.fileName = "C:\\a.srt";
    store.formatName = "SubRip";
    store.languages.append(new ByteString("English"));
    store.selectedLanguage = 1;
    store.currentIndex = 0;
    store.frameBased = true;
    store.preferredLanguage = "Estonian";
    store.render.size = 40;

    SubtitleInfo info;
    store.GetInfo(info);
    EXPECT_EQ(info.delayMs, 5);
    EXPECT_STREQ(info.fileName.c_str(), "C:\\a.srt");
    EXPECT_STREQ(info.formatName.c_str(), "SubRip");
    EXPECT_EQ(info.selectedLanguage, 1);
    ASSERT_EQ(info.languages.count(), 1);
    EXPECT_STREQ(info.languages[0]->c_str(), "English");

    // The index goes back to -1 because 0 would point at a real entry. What belongs to the loaded
    // file is reset, while the preferred language and the render settings outlive it.
    store.Clear();
    EXPECT_EQ(store.entries.count(), 0);
    EXPECT_EQ(store.languages.count(), 0);
    EXPECT_EQ(store.delayMs, 0);
    EXPECT_EQ(store.currentIndex, -1);
    EXPECT_EQ(store.selectedLanguage, 0);
    EXPECT_FALSE(store.frameBased);
    EXPECT_TRUE(store.fileName.isEmpty());
    EXPECT_TRUE(store.formatName.isEmpty());
    EXPECT_STREQ(store.preferredLanguage.c_str(), "Estonian");
    EXPECT_EQ(store.render.size, 40);
}

// The property page lists the languages and chooses one by its listed name, so no two may
// read alike to the case-blind choice; names that are already apart stay as they are.
TEST(SubtitleStore, LanguagesAreNamedApart) {
    struct {
        const char* name;
        std::vector<std::string> in, out;
    } cases[] = {
        {"distinct names stay", {"English", "German"}, {"English", "German"}},
        {"a film's and a commentary's track",
         {"English", "German", "English", "English"},
         {"English", "German", "English (2)", "English (3)"}},
        {"case ignored", {"English", "ENGLISH"}, {"English", "ENGLISH (2)"}},
        {"a number a later name has is skipped",
         {"English", "English", "English (2)"},
         {"English", "English (3)", "English (2)"}},
        {"a number an earlier name has is skipped",
         {"English (2)", "English", "English"},
         {"English (2)", "English", "English (3)"}},
        {"a name that repeats a label",
         {"x", "x", "x (2)", "x (2)"},
         {"x", "x (3)", "x (2)", "x (2) (2)"}},
        {"empty names", {"", ""}, {"", "(2)"}},
        // Names read as texts, up to a NUL byte inside them.
        {"a NUL inside",
         {std::string("en\0a", 4), std::string("en\0b", 4), "en"},
         {"en", "en (2)", "en (3)"}},
    };
    // The second "x" cannot become "x (2)" because a later name already reads so, and it takes 3.
    // The fourth name repeats "x (2)" and gets a number of its own after it. An empty name gets
    // the number without a space in front.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SubtitleStore store;
        // The size is passed along so that a NUL inside the name reaches the store. The result is
        // read back through c_str and therefore ends at the first NUL.
        for (const std::string& name : c.in)
            store.languages.append(new ByteString(name.data(), name.size()));
        store.NameLanguagesApart();
        std::vector<std::string> out;
        for (int32_t i = 0; i < store.languages.count(); ++i)
            out.push_back(store.languages[i]->c_str());
        EXPECT_EQ(out, c.out);
    }
}

TEST(SubtitlePicture, AllocateRefusesEmptyAndHugeSizes) {
    SubtitlePicture picture;
    EXPECT_TRUE(picture.Allocate(3, 2));
    EXPECT_EQ(picture.Row(1)[2], 0);
    // A refused size also drops the pixels of the earlier successful call, so no old picture is
    // left behind a false result.
    EXPECT_FALSE(picture.Allocate(0, 5));
    EXPECT_FALSE(picture.HasPixels());
    EXPECT_EQ(picture.width, 0);
    // 65536 * 65536 is 2^32, which a 32-bit product would turn into 0.
    EXPECT_FALSE(picture.Allocate(65536, 65536));
    EXPECT_FALSE(picture.Allocate(-1, 1));
}

}  // namespace
