// Discovery: the video path split, the candidate order, and LoadFile's extension dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/subtitles/discovery.h"
#include "filter/subtitles/language_names.h"
#include "filter/subtitles/parse_util.h"
#include "tests/filter/subtitles/subtitle_test_util.h"

namespace {

struct SplitCase {
    const char* name;
    const char* path;
    const char* directory;
    const char* base;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsAtTheLastBackslash) {
    ByteString directory, base;
    SplitVideoPath(GetParam().path, directory, base);
    EXPECT_STREQ(directory.c_str(), GetParam().directory);
    EXPECT_STREQ(base.c_str(), GetParam().base);
}

// The extension is cut at a dot after the last backslash, so My.Films stays whole, and at the last
// such dot, so b.part1.avi gives b.part1. A path without a backslash gives two empty parts and not
// a base name.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(SplitCase{"WithExtension", "D:\\Films\\Movie.avi", "D:\\Films\\", "Movie"},
                      SplitCase{"NoExtension", "D:\\Films\\Movie", "D:\\Films\\", "Movie"},
                      SplitCase{"DotInDirectory", "D:\\My.Films\\Movie", "D:\\My.Films\\", "Movie"},
                      SplitCase{"TwoDots", "D:\\a\\b.part1.avi", "D:\\a\\", "b.part1"},
                      SplitCase{"NoBackslash", "Movie.avi", "", ""},
                      SplitCase{"TrailingBackslash", "D:\\Films\\", "D:\\Films\\", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs SubtitleCandidates and copies the paths out of its list, so that tests can compare plain
// strings after the list is gone. In source, 1 asks for the home directory and 2 for the video's;
// 3 gives both, home first.
std::vector<std::string> Candidates(const char* video, const char* home, int32_t source) {
    PointerArray<ByteString> list;
    SubtitleCandidates(video, home, source, list);
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count(); ++i) out.push_back(list[i]->c_str());
    return out;
}

TEST(SubtitleCandidates, HomeFirstThenVideoDirectoryBaseNamesThenExtensions) {
    std::vector<std::string> c = Candidates("D:\\Films\\Movie.avi", "", 3);
    // Two directories times two base names times nine extensions make 36. Home takes 0 to 17, with
    // Movie.* at 0 to 8 and Subtitles.* at 9 to 17, so the video directory begins at 18. An empty
    // home stands for C:\Lumetrix.
    ASSERT_EQ(c.size(), 36u);
    const char* head[] = {"C:\\Lumetrix\\Movie.srt", "C:\\Lumetrix\\Movie.sub",
                          "C:\\Lumetrix\\Movie.txt", "C:\\Lumetrix\\Movie.smi",
                          "C:\\Lumetrix\\Movie.ssa", "C:\\Lumetrix\\Movie.js",
                          "C:\\Lumetrix\\Movie.rt",  "C:\\Lumetrix\\Movie.aqt",
                          "C:\\Lumetrix\\Movie.ass", "C:\\Lumetrix\\Subtitles.srt"};
    for (size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(c[i], head[i]);
    EXPECT_EQ(c[18], "D:\\Films\\Movie.srt");
    EXPECT_EQ(c[35], "D:\\Films\\Subtitles.ass");
}

TEST(SubtitleCandidates, SourceBitsHomeSlashAndEmptyParts) {
    EXPECT_TRUE(Candidates("D:\\Films\\Movie.avi", "E:\\Subs", 0).empty());
    std::vector<std::string> home = Candidates("D:\\Films\\Movie.avi", "E:\\Subs", 1);
    ASSERT_EQ(home.size(), 18u);
    // The home directory was given without a closing backslash, and one is put in before the file
    // name.
    EXPECT_EQ(home[0], "E:\\Subs\\Movie.srt");
    std::vector<std::string> video = Candidates("D:\\Films\\Movie.avi", "E:\\Subs\\", 2);
    ASSERT_EQ(video.size(), 18u);
    EXPECT_EQ(video[0], "D:\\Films\\Movie.srt");
    // No backslash: no video directory and no base name, so only Subtitles.* in the home.
    std::vector<std::string> bare = Candidates("Movie.avi", "", 3);
    ASSERT_EQ(bare.size(), 9u);
    EXPECT_EQ(bare[0], "C:\\Lumetrix\\Subtitles.srt");
}

class LoadFileTest : public testsupport::MachineTest {};

const char* const SubRipText = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";

TEST_F(LoadFileTest, SubFileWithSubRipTextFallsThroughToSubRip) {
    // Several formats share the .sub extension and their parsers are tried in turn. The ones
    // before SubRip have to refuse this text, or the file would be taken for another format.
    std::string path = subtest::WriteFile(machine, "Movie.sub", SubRipText);
    SubtitleStore store;
    ASSERT_EQ(store.LoadFile(path.c_str()), 0);
    EXPECT_STREQ(store.formatName.c_str(), "SubRip");
    EXPECT_STREQ(store.fileName.c_str(), path.c_str());
}

TEST_F(LoadFileTest, ExtensionCaseAndLengthSelectTheSameParsers) {
    SubtitleStore store;
    // One store serves all these loads, so a load also has to replace what the one before it left.
    for (const char* name : {"Movie.SRT", "Movie.srt", "Movie.Srt"}) {
        ASSERT_EQ(store.LoadFile(subtest::WriteFile(machine, name, SubRipText).c_str()), 0) << name;
        EXPECT_STREQ(store.formatName.c_str(), "SubRip");
    }
    std::string js = subtest::WriteFile(machine, "Movie.js", "0:00:01.00 0:00:02.00 VL Hi\n");
    ASSERT_EQ(store.LoadFile(js.c_str()), 0);
    EXPECT_STREQ(store.formatName.c_str(), "JACOsub");
    std::string rt = subtest::WriteFile(machine, "x.rt", "<time begin=1>Hi");
    ASSERT_EQ(store.LoadFile(rt.c_str()), 0);
    EXPECT_STREQ(store.formatName.c_str(), "RealText");
}

TEST_F(LoadFileTest, AssFilesAreReadAsSubStationAlpha) {
    SubtitleStore store;
    std::string path = subtest::WriteFile(
        machine, "Movie.ass",
        "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, "
        "MarginL, MarginR, MarginV, Effect, Text\nDialogue: "
        "0,0:00:01.00,0:00:02.00,Default,,0,0,0,,"
        "Hi, {\\i1}there\n");
    ASSERT_EQ(store.LoadFile(path.c_str()), 0);
    EXPECT_STREQ(store.formatName.c_str(), "Sub Station Alpha");
    // The Format line names ten fields with Text last, so the comma inside the text does not split
    // it, and the override group in braces is taken out.
    EXPECT_STREQ(store.entries[0]->text.c_str(), "Hi, there");
}

TEST_F(LoadFileTest, UnknownExtensionsAndNullPathAreRefused) {
    SubtitleStore store;
    // The content is valid SubRip, so the refusal comes from the name alone. Only the part after
    // the last dot counts: Movie.srt.bak is a .bak file.
    for (const char* name : {"Movie.html", "Movie.srt.bak", "Movie", "Movie.c"}) {
        std::string path = subtest::WriteFile(machine, name, SubRipText);
        EXPECT_EQ(store.LoadFile(path.c_str()), -1) << name;
    }
    EXPECT_EQ(store.LoadFile(nullptr), -1);
}

TEST_F(LoadFileTest, FileWithoutSubtitlesLeavesTheStoreCleared) {
    SubtitleStore store;
    // A load that succeeds comes first, so that the empty store further down shows clearing and
    // not a store that was empty from the start.
    ASSERT_EQ(store.LoadFile(subtest::WriteFile(machine, "a.srt", SubRipText).c_str()), 0);
    // SubViewer 1.0 reads anything and finds no entry: the last parser's 1 is the answer.
    std::string empty = subtest::WriteFile(machine, "Movie.txt", "nothing to see\nhere\n");
    EXPECT_EQ(store.LoadFile(empty.c_str()), 1);
    EXPECT_EQ(store.entries.count(), 0);
    EXPECT_TRUE(store.fileName.isEmpty());
    EXPECT_TRUE(store.formatName.isEmpty());
    // A missing .ssa: its only parser cannot open it.
    EXPECT_EQ(store.LoadFile("C:\\none.ssa"), -1);
    EXPECT_EQ(store.LoadFile("C:\\none.sub"), -1);
}

// A file the size of a film given a subtitle's name (each parser of its extension would read it
// whole) is refused by its size, before any of it is held in memory.
TEST_F(LoadFileTest, FileLargerThanAnySubtitleFileIsRefusedBeforeItIsRead) {
    class LargeSource : public subtitles::MemoryByteSource {
      public:
        using MemoryByteSource::MemoryByteSource;
        // Claims one byte more than the limit while holding just the short valid text. A parser
        // that ignored the size would load that text and return 0, so the -1 expected below shows
        // that the size decided.
        int64_t Size() override { return subtitles::MaxTextFile + 1; }
    };
    class LargeFiles : public SubtitleFiles {
      public:
        std::unique_ptr<subtitles::ByteSource> Open(const char*) const override {
            return std::make_unique<LargeSource>(reinterpret_cast<const uint8_t*>(SubRipText),
                                                 std::strlen(SubRipText));
        }
    };
    // Declared before the store that points to it, so it is destroyed after the store.
    LargeFiles files;
    SubtitleStore store;
    store.files = &files;
    for (const char* name : {"C:\\Movie.srt", "C:\\Movie.sub", "C:\\Movie.txt", "C:\\Movie.smi"})
        EXPECT_EQ(store.LoadFile(name), -1) << name;
    EXPECT_EQ(store.entries.count(), 0);
}

TEST_F(LoadFileTest, TextFileOrderPrefersMicroDvdThenTmPlayer) {
    SubtitleStore store;
    // MicroDVD gets a .txt file before TMPlayer does. The second file has no frame groups in
    // braces, so MicroDVD refuses it and TMPlayer has its turn.
    std::string mdvd = subtest::WriteFile(machine, "a.txt", "{1}{1}25\n{25}{50}Hi\n");
    ASSERT_EQ(store.LoadFile(mdvd.c_str()), 0);
    EXPECT_STREQ(store.formatName.c_str(), "MicroDVD");
    std::string tmp = subtest::WriteFile(machine, "b.txt", "0:00:01:Hi\n");
    ASSERT_EQ(store.LoadFile(tmp.c_str()), 0);
    EXPECT_STREQ(store.formatName.c_str(), "TMPlayer");
}

class VideoSearchTest : public testsupport::MachineTest {};

TEST_F(VideoSearchTest, FirstLoadableCandidateWinsAndLanguageIsCopied) {
    // Home holds a Subtitles.srt; the video directory a Movie.srt. Home comes first, but its
    // Movie.* names come before its Subtitles.* names, and Movie.srt exists only beside the
    // video: the home's Subtitles.srt loads.
    subtest::WriteFile(machine, "Home\\Subtitles.srt", SubRipText);
    subtest::WriteFile(machine, "Films\\Movie.srt", SubRipText);
    SubtitleStore store;
    // -2 is no index into the candidate list, so a call that did not write the index would show in
    // the check below.
    int32_t loaded = -2;
    EXPECT_EQ(
        LoadSubtitlesForVideo(store, "C:\\Films\\Movie.avi", "C:\\Home", 3, "German", &loaded), 0);
    // Home's nine Movie.* names take indices 0 to 8, so its Subtitles.srt is 9. With source 2
    // further down the list starts at the video directory, and Movie.srt there is 0.
    EXPECT_EQ(loaded, 9);
    EXPECT_STREQ(store.fileName.c_str(), "C:\\Home\\Subtitles.srt");
    EXPECT_STREQ(store.preferredLanguage.c_str(), "German");

    EXPECT_EQ(LoadSubtitlesForVideo(store, "C:\\Films\\Movie.avi", "C:\\Home", 2, "", &loaded), 0);
    EXPECT_EQ(loaded, 0);
    EXPECT_STREQ(store.fileName.c_str(), "C:\\Films\\Movie.srt");
}

TEST_F(VideoSearchTest, NothingTriedOrNothingFound) {
    SubtitleStore store;
    // Without a source there is no candidate, and the answer is 1. When there are candidates but
    // none of the files exists, the next line asks just for a nonzero result.
    EXPECT_EQ(LoadSubtitlesForVideo(store, "C:\\Films\\Movie.avi", "C:\\Home", 0, ""), 1);
    EXPECT_NE(LoadSubtitlesForVideo(store, "C:\\Films\\Movie.avi", "C:\\Home", 3, ""), 0);
    EXPECT_EQ(store.entries.count(), 0);
}

TEST(LanguageNames, CodesIgnoreCaseAndUnknownCodesStandForThemselves) {
    EXPECT_STREQ(LanguageNameOfCode("en").c_str(), "English");
    EXPECT_STREQ(LanguageNameOfCode("ET").c_str(), "Estonian");
    EXPECT_STREQ(LanguageNameOfCode("Sv").c_str(), "Swedish");
    EXPECT_STREQ(LanguageNameOfCode("xx").c_str(), "xx");
    // The count is pinned together with the first and the last entry, so adding a language or
    // changing the order means changing these lines too.
    EXPECT_EQ(LanguageNameCount, 16);
    EXPECT_STREQ(LanguageNames[0].name, "Danish");
    EXPECT_STREQ(LanguageNames[15].code, "sv");
}

}  // namespace
