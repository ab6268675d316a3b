// SAMI: the reader's streams and fragments, and the store's parser built on them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter/subtitles/sami.h"
#include "tests/filter/subtitles/subtitle_test_util.h"

namespace {

// Feeds one text with two languages to SamiReader and then loads whole files through
// SubtitleStore. The reader has to Read first; Enable then chooses the stream whose paragraphs
// Fragments returns, with their markup and with times in units of 100 nanoseconds. The store turns
// these into entries in milliseconds, with tags and entities resolved and blank paragraphs left
// out. English has paragraphs at 1000, 2500 and 6000, Estonian also at 4000, which is what tells
// the two streams apart in the tests.
const char* const TwoLanguages =
    "<SAMI><HEAD><STYLE TYPE=\"text/css\"><!--\n"
    "P { margin-left: 8pt; }\n"
    ".ENUSCC { Name: English; lang: en-US; }\n"
    ".ETEECC { Name: \"Estonian\"; lang: et-EE; }\n"
    "--></STYLE></HEAD><BODY>\n"
    "<SYNC Start=1000><P Class=ENUSCC>Hello<br>World<P Class=ETEECC>Tere<br>maailm\n"
    "<SYNC Start=2500><P Class=ENUSCC>&nbsp;<P Class=ETEECC>&nbsp;\n"
    "<SYNC Start=4000><P Class=ETEECC>Ainult eesti\n"
    "<SYNC Start=6000><P Class=ENUSCC>Last one</P><P Class=ETEECC>Viimane</P>\n"
    "</BODY></SAMI>\n";

TEST(SamiReader, StreamsComeFromTheClassRules) {
    SamiReader reader;
    ASSERT_EQ(reader.Read(TwoLanguages, std::strlen(TwoLanguages)), 0);
    ASSERT_EQ(reader.Streams().count(), 2);
    EXPECT_STREQ(reader.Streams()[0]->name.c_str(), "English");
    EXPECT_STREQ(reader.Streams()[0]->className.c_str(), "ENUSCC");
    EXPECT_STREQ(reader.Streams()[1]->name.c_str(), "Estonian");
    EXPECT_STREQ(reader.Streams()[1]->lang.c_str(), "et-EE");
    EXPECT_EQ(reader.DefaultStream(), 0);
    EXPECT_EQ(reader.EnabledStream(), 0);
    // Two streams make 0 and 1 the valid indexes, so 2 is refused.
    EXPECT_EQ(reader.Enable(2), -1);
    EXPECT_EQ(reader.Enable(1), 0);
    EXPECT_EQ(reader.EnabledStream(), 1);
}

TEST(SamiReader, FragmentsOfTheEnabledStreamEndAtItsNextSyncPoint) {
    SamiReader reader;
    ASSERT_EQ(reader.Read(TwoLanguages, std::strlen(TwoLanguages)), 0);
    PointerArray<SamiFragment> english;
    reader.Fragments(english);
    // The 4000 point holds no English paragraph: it neither starts nor ends an English one.
    ASSERT_EQ(english.count(), 3);
    // 1000 ms x 10,000 units per millisecond.
    EXPECT_EQ(english[0]->start, 10'000'000);
    EXPECT_EQ(english[0]->stop, 25'000'000);
    EXPECT_STREQ(english[0]->text.c_str(), "<P Class=ENUSCC>Hello<br>World");
    // The blank paragraph from 2500 on is a fragment of its own here, since it marks where the
    // previous text disappears. It lasts until 6000, the next point with English text.
    EXPECT_EQ(english[1]->stop, 60'000'000);
    EXPECT_EQ(english[2]->start, 60'000'000);
    // No later point ends the last fragment, so it carries the open marker instead of a time.
    EXPECT_EQ(english[2]->stop, SamiReader::OpenStop);

    reader.Enable(1);
    PointerArray<SamiFragment> estonian;
    reader.Fragments(estonian);
    ASSERT_EQ(estonian.count(), 4);
    EXPECT_EQ(estonian[2]->start, 40'000'000);
    EXPECT_EQ(estonian[2]->stop, 60'000'000);
}

TEST(SamiReader, NotSamiIsRefused) {
    SamiReader reader;
    const char text[] = "<html><body><sync start=1>x</body></html>";
    // The length leaves out the terminating zero, as the reader is given a byte count. The text
    // has a sync tag but no SAMI element, and that is enough to refuse it.
    EXPECT_EQ(reader.Read(text, sizeof text - 1), -1);
    EXPECT_EQ(reader.Read("", 0), -1);
}

class SamiLoad : public testsupport::MachineTest {
  protected:
    int Load(const std::string& content, const char* preferred = "") {
        // Has to be set before LoadFile, which selects the stream while it loads.
        store.preferredLanguage = preferred;
        return store.LoadFile(subtest::WriteFile(machine, "movie.smi", content).c_str());
    }
    std::string Entries() {
        std::string dump = subtest::Dump(store);
        // Cuts off the first line of the dump, which is not an entry. Without any line feed, find
        // returns npos, adding 1 wraps to 0 and the whole dump is returned.
        return dump.substr(dump.find('\n') + 1);
    }
    SubtitleStore store;
};

TEST_F(SamiLoad, PreferredLanguageSelectsTheStream) {
    // The name in the file is Estonian with a capital, so the comparison ignores case.
    ASSERT_EQ(Load(TwoLanguages, "estonian"), 0);
    EXPECT_STREQ(store.formatName.c_str(), "SAMI");
    ASSERT_EQ(store.languages.count(), 2);
    EXPECT_STREQ(store.languages[1]->c_str(), "Estonian");
    EXPECT_EQ(store.selectedLanguage, 1);
    // The blank paragraph at 2500 ends the first entry but yields none itself, which leaves the
    // gap until 4000. The last end is the largest 32-bit value, meaning open.
    EXPECT_EQ(Entries(),
              "1000 2500 Tere\\nmaailm\n4000 6000 Ainult eesti\n6000 2147483647 Viimane\n");
}

TEST_F(SamiLoad, UnknownOrEmptyPreferenceKeepsTheDefaultStream) {
    for (const char* preferred : {"", "German"}) {
        // Both passes load into the same store, so the expected entries also show that a load
        // replaces the earlier ones.
        ASSERT_EQ(Load(TwoLanguages, preferred), 0);
        EXPECT_EQ(store.selectedLanguage, 0);
        EXPECT_EQ(Entries(), "1000 2500 Hello\\nWorld\n6000 2147483647 Last one\n");
    }
}

// Style blocks often declare a class the document never uses (a template's English next to
// the Korean the file holds): the default is the first stream with paragraphs of its own, and
// a file of one used language shows its text without a preference.
TEST_F(SamiLoad, ADeclaredButUnusedClassIsNotTheDefault) {
    const char* text =
        "<SAMI><HEAD><STYLE TYPE=\"text/css\"><!--\n"
        ".ENCC { Name: English; lang: en-US; }\n"
        ".KRCC { Name: Korean; lang: ko-KR; }\n"
        "--></STYLE></HEAD><BODY>\n"
        "<SYNC Start=1000><P Class=KRCC>Annyeong\n"
        "<SYNC Start=3000><P Class=KRCC>&nbsp;\n"
        "</BODY></SAMI>\n";
    SamiReader reader;
    ASSERT_EQ(reader.Read(text, std::strlen(text)), 0);
    EXPECT_EQ(reader.DefaultStream(), 1);
    EXPECT_EQ(reader.EnabledStream(), 1);

    ASSERT_EQ(Load(text), 0);
    EXPECT_EQ(store.selectedLanguage, 1);
    EXPECT_EQ(Entries(), "1000 3000 Annyeong\n");
    // Asked for by name, the unused stream is taken, and it has nothing to show.
    EXPECT_EQ(Load(text, "English"), 1);
    // Without paragraphs of any class, the first stream stays the default.
    const char* none =
        "<SAMI><HEAD><STYLE><!-- .A { Name: a; } .B { Name: b; } --></STYLE></HEAD><BODY>"
        "<SYNC Start=1000><P Class=C>x</BODY></SAMI>";
    ASSERT_EQ(reader.Read(none, std::strlen(none)), 0);
    EXPECT_EQ(reader.DefaultStream(), 0);
}

TEST_F(SamiLoad, ReadsSamiAsItIsWrittenInPractice) {
    // Lower-case tags and attributes, quoted values, no STYLE block (one unnamed stream), a
    // comment in the body hiding a SYNC, a SYNC without Start (a boundary whose text is lost),
    // text without P, and a last point that only clears the screen.
    const char* text =
        "<sami><body>\n"
        "<!-- <sync start=500><p>hidden -->\n"
        "<sync start='1000'><p>One &amp; only\n"
        "<sync>ignored point\n"
        "<sync start=\"3000\">Bare text without P\n"
        "<SYNC START = 5000 ><P CLASS=\"whatever\">&nbsp;</P></SYNC>\n"
        "</body></sami>";
    ASSERT_EQ(Load(text), 0);
    EXPECT_EQ(store.languages.count(), 0);
    // The first entry runs to 3000, past the point without a time, and the blank point at 5000
    // only supplies the end of the second.
    EXPECT_EQ(Entries(), "1000 3000 One & only\n3000 5000 Bare text without P\n");
}

TEST_F(SamiLoad, FilesWithoutEntriesOrNotSami) {
    // 1 stands for SAMI that yields no entries, -1 for other content or a file that cannot be
    // opened.
    EXPECT_EQ(Load("<SAMI><BODY></BODY></SAMI>"), 1);
    EXPECT_EQ(Load("<SAMI><BODY><SYNC Start=0><P>&nbsp;</BODY></SAMI>"), 1);
    EXPECT_EQ(Load("1\n00:00:01,000 --> 00:00:02,000\nnot sami\n"), -1);
    EXPECT_EQ(store.entries.count(), 0);
    EXPECT_EQ(store.LoadFile("C:\\missing.smi"), -1);
}

}  // namespace
