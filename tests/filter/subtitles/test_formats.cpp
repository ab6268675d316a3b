// The format parsers: one capability file per format loaded through LoadFile and compared with
// the dump of its expected entries, then the edge cases of each syntax as small inline files.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

#include "filter/subtitles/subtitle_store.h"
#include "tests/filter/subtitles/subtitle_test_util.h"

namespace {

using subtest::Dump;

// Joins a machine root, where the rewritten copy goes, with a fixture name as parameter.
// WithParamInterface is used because MachineTest already brings the test base class; TestWithParam
// would add a second one.
class CapabilityFile : public testsupport::MachineTest,
                       public ::testing::WithParamInterface<const char*> {};

// Each fixture <name> has its expected dump in <name>.dump. With SUBTITLE_UPDATE_DUMPS set the
// dumps are written instead (to be read and checked by hand before committing).
TEST_P(CapabilityFile, LoadsToItsDump) {
    std::string name = GetParam();
    SubtitleStore store;
    // LoadFile picks the parsers by extension, so this also checks the order in which they are
    // tried: three of the fixtures end in .sub, and each has to reach its own format.
    ASSERT_EQ(store.LoadFile(subtest::FixturePath(name).c_str()), 0) << name;
    std::string dump = Dump(store);
    // In this mode the test returns after writing, so nothing is compared and the other line
    // ending is not tried. A run without the variable is needed to check the new dumps.
    if (std::getenv("SUBTITLE_UPDATE_DUMPS")) {
        std::ofstream(std::string(SUBTITLE_TEST_DATA) + "/" + name + ".dump", std::ios::binary)
            << dump;
        return;
    }
    EXPECT_EQ(dump, subtest::ReadFixture(name + ".dump")) << name;

    // The same file with the other line ending (CR LF for LF and back) loads the same.
    std::string bytes = subtest::ReadFixture(name), other;
    // One CR LF anywhere marks the whole file as CR LF, and then every CR is dropped. Otherwise a
    // CR goes in before each LF, so "A\nB\n" becomes "A\r\nB\r\n".
    bool crlf = bytes.find("\r\n") != std::string::npos;
    for (char c : bytes) {
        if (crlf && c == '\r') continue;
        if (!crlf && c == '\n') other += '\r';
        other += c;
    }
    // The bitmap lies beside the fixtures as well, so the copy gets the same neighbour. It has to
    // be there before the copy is loaded.
    subtest::WriteFile(machine, "copy\\picture.bmp", subtest::ReadFixture("picture.bmp"));
    std::string copy = subtest::WriteFile(machine, "copy\\" + name, other);
    ASSERT_EQ(store.LoadFile(copy.c_str()), 0) << name << (crlf ? " as LF" : " as CR LF");
    // The dump leaves out the path of the file, so the two loads can be compared although the copy
    // lies elsewhere. The store is the same one, so entries that stayed from the first load would
    // show up here as extra lines.
    EXPECT_EQ(Dump(store), dump) << name << (crlf ? " as LF" : " as CR LF");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CapabilityFile,
                         ::testing::Values("subviewer1.sub", "subviewer2.sub", "subrip.srt",
                                           "microdvd.txt", "tmplayer.txt", "aqtitle.aqt", "ssa.ssa",
                                           "jacosub.js", "dvdsubtitle.sub", "realtext.rt",
                                           "sami.smi"),
                         [](const auto& info) {
                             std::string n = info.param;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so subrip.srt becomes subrip_srt. The cast matters because
                             // isalnum is undefined for negative char values.
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

using Parser = int (SubtitleStore::*)(const char*);

// A case calls one parser directly, without the dispatch by extension, so a wrong refusal cannot
// be hidden by a later parser that accepts the text. The result is 0 when entries were loaded, 1
// when the file was read but held none, and -1 when it was refused.
struct SyntaxCase {
    const char* name;
    Parser parser;
    const char* content;
    int result;
    const char* dump;  // expected dump when result >= 0 (entries only, after the first line)
};

class SyntaxTest : public testsupport::MachineTest,
                   public ::testing::WithParamInterface<SyntaxCase> {};

TEST_P(SyntaxTest, ParsesAsTheFormatSays) {
    const SyntaxCase& c = GetParam();
    std::string path = subtest::WriteFile(machine, "case.txt", c.content);
    SubtitleStore store;
    EXPECT_EQ((store.*c.parser)(path.c_str()), c.result);
    // A refused file has no dump to compare, which is why the failing cases carry an empty string.
    if (c.result < 0) return;
    std::string dump = Dump(store);
    // The first line holds the properties of the file; cutting after its LF leaves the entries.
    // Without entries the rest is empty, which matches the empty dump of the cases that return 1.
    EXPECT_EQ(dump.substr(dump.find('\n') + 1), c.dump);
}

// Header line of a dump with the given delay and frame flag, for the cases that check them.
std::string HeaderOf(const SubtitleStore& store) {
    std::string dump = Dump(store);
    return dump.substr(0, dump.find('\n'));
}

// Times are in milliseconds. An entry without an end runs to 1 before the next start, so starts
// 5000 and 9000 give 5000 to 8999, and the last one gets 2147483647, the largest int32_t. Frames
// become time by the rate: 50 at 25 per second is 2000, and 86314 at 23.976 is 3600016 with the
// fraction cut. Without a rate the numbers stay frames. TMPlayer entries last at most 4000: one
// from 5000 ends at 9000 when the next starts at 15000, but at 6999 when it starts at 7000.
const SyntaxCase LineCases[] = {
    // SubViewer 1.0
    {"Sv1TimesAndBars", &SubtitleStore::LoadSubViewer1, "[00:00:05]\nA|B\n[00:00:09]\nZ\n", 0,
     "5000 8999 A\\nB\n9000 2147483647 Z\n"},
    {"Sv1UnpairedLastLineDropped", &SubtitleStore::LoadSubViewer1, "[00:00:05]\nA\n[00:00:09]\n", 0,
     "5000 2147483647 A\n"},
    // Header lines of any number are passed over one by one, so the pairs are found.
    {"Sv1OddHeaderLines", &SubtitleStore::LoadSubViewer1, "[TITLE]\n[00:00:05]\nA\n", 0,
     "5000 2147483647 A\n"},
    {"Sv1StartScriptLine", &SubtitleStore::LoadSubViewer1,
     "[AUTHOR]\nme\n[END INFORMATION]\n**START SCRIPT**\n[00:00:01]\nA\n[00:00:03]\nB\n", 0,
     "1000 2999 A\n3000 2147483647 B\n"},
    {"Sv1NothingIsOne", &SubtitleStore::LoadSubViewer1, "just text\nmore\n", 1, ""},
    // SubViewer 2.0
    {"Sv2Times", &SubtitleStore::LoadSubViewer2, "00:00:01.50,00:00:03.00\nA[br]B\n\n", 0,
     "1500 3000 A\\nB\n"},
    {"Sv2LastTextWithoutSeparator", &SubtitleStore::LoadSubViewer2,
     "00:00:01.00,00:00:02.00\nA\n\n00:00:03.00,00:00:04.00\nB", 0, "1000 2000 A\n3000 4000 B\n"},
    {"Sv2TimeLineLastFails", &SubtitleStore::LoadSubViewer2,
     "00:00:01.00,00:00:02.00\nA\n\n00:00:03.00,00:00:04.00\n", -1, ""},
    {"Sv2TwoBlankLinesBetweenEntries", &SubtitleStore::LoadSubViewer2,
     "00:00:01.00,00:00:02.00\nA\n\n\n00:00:03.00,00:00:04.00\nB\n", 0,
     "1000 2000 A\n3000 4000 B\n"},
    {"Sv2BlankLinesAfterStyleHeader", &SubtitleStore::LoadSubViewer2,
     "[SUBTITLE]\n[COLF]&HFFFFFF,[STYLE]bd,[SIZE]18,[FONT]Arial\n\n\n00:00:01.00,00:00:02.00\nA\n",
     0, "1000 2000 A\n"},
    {"Sv2ByteOrderMarkSkipped", &SubtitleStore::LoadSubViewer2,
     "\xEF\xBB\xBF"
     "00:00:01.00,00:00:02.00\nA\n",
     0, "1000 2000 A\n"},
    {"Sv2TrailingBlankLinesAreFine", &SubtitleStore::LoadSubViewer2,
     "00:00:01.00,00:00:02.00\nA\n\n\n\n\n", 0, "1000 2000 A\n"},
    {"Sv2NoCommaFails", &SubtitleStore::LoadSubViewer2, "00:00:01.00 00:00:02.00\nA\n", -1, ""},
    {"Sv2BadSecondTimeFails", &SubtitleStore::LoadSubViewer2, "00:00:01.00,00:00:02\nA\n", -1, ""},
    {"Sv2OnlyBracketsIsOne", &SubtitleStore::LoadSubViewer2, "[INFORMATION]\n[DELAY]10\n", 1, ""},
    {"Sv2WhiteSpaceLinesAreBlank", &SubtitleStore::LoadSubViewer2,
     "00:00:01.00,00:00:02.00\nA\n\n \t\n00:00:03.00,00:00:04.00\nB\n\n \n", 0,
     "1000 2000 A\n3000 4000 B\n"},
    // SubRip
    {"SrtBlocks", &SubtitleStore::LoadSubRip,
     "\n\n1\n00:00:01,000 --> 00:00:02,000\nA\nB\n\n2\n00:00:03,000 --> 00:00:04,500\nC", 0,
     "1000 2000 A\\nB\n3000 4500 C\n"},
    {"SrtNumberWithTrailingText", &SubtitleStore::LoadSubRip,
     "7 x\n00:00:01,000 --> 00:00:02,000\nA\n", 0, "1000 2000 A\n"},
    {"SrtBlockZero", &SubtitleStore::LoadSubRip, "0\n00:00:01,000 --> 00:00:02,000\nA\n", 0,
     "1000 2000 A\n"},
    {"SrtByteOrderMarkSkipped", &SubtitleStore::LoadSubRip,
     "\xEF\xBB\xBF"
     "1\n00:00:01,000 --> 00:00:02,000\nA\n",
     0, "1000 2000 A\n"},
    {"SrtFirstLineNotANumberFails", &SubtitleStore::LoadSubRip,
     "x\n00:00:01,000 --> 00:00:02,000\nA\n", -1, ""},
    {"SrtNumberLastFails", &SubtitleStore::LoadSubRip, "1\n", -1, ""},
    {"SrtArrowWithoutBlanks", &SubtitleStore::LoadSubRip, "1\n00:00:01,000-->00:00:02,000\nA\n", 0,
     "1000 2000 A\n"},
    {"SrtDotMilliseconds", &SubtitleStore::LoadSubRip, "1\n00:00:01.250 --> 00:00:02.000\nA\n", 0,
     "1250 2000 A\n"},
    {"SrtNoMilliseconds", &SubtitleStore::LoadSubRip, "1\n00:00:01 --> 00:00:02\nA\n", 0,
     "1000 2000 A\n"},
    {"SrtDamagedBlockSkipped", &SubtitleStore::LoadSubRip,
     "1\n00:00:01,000 - > 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n", 0,
     "3000 4000 B\n"},
    {"SrtStrayLineSkipped", &SubtitleStore::LoadSubRip,
     "1\n00:00:01,000 --> 00:00:02,000\nA\n\nlost\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n", 0,
     "1000 2000 A\n3000 4000 B\n"},
    {"SrtMarkupTakenOut", &SubtitleStore::LoadSubRip,
     "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}<i>A</i> <B>b</B> <font color=\"#ff0000\">c</font> "
     "<u>d</u> a<b 2>3\n",
     0, "1000 2000 A b c d a<b 2>3\n"},
    // An entry that ends before 0 goes, one that starts before 0 is shown from 0.
    {"SrtNegativeTimes", &SubtitleStore::LoadSubRip,
     "1\n-00:00:03,000 --> -00:00:01,000\nA\n\n2\n-00:00:01,000 --> 00:00:02,000\nB\n", 0,
     "0 2000 B\n"},
    {"SrtEmptyTextKept", &SubtitleStore::LoadSubRip, "1\n00:00:01,000 --> 00:00:02,000\n\n", 0,
     "1000 2000 \n"},
    {"SrtEmptyFileIsOne", &SubtitleStore::LoadSubRip, "\n\n", 1, ""},
    // A separator line holding only blanks, a tab or a CR (a file whose CR LF ends were
    // doubled to CR CR LF) ends the block as an empty one does.
    {"SrtWhiteSpaceSeparators", &SubtitleStore::LoadSubRip,
     " \n1\n00:00:01,000 --> 00:00:02,000\nA\n \n2\n00:00:03,000 --> 00:00:04,000\nB\n\t\n"
     "3\n00:00:05,000 --> 00:00:06,000\nC\n  \n",
     0, "1000 2000 A\n3000 4000 B\n5000 6000 C\n"},
    {"SrtDoubledCarriageReturns", &SubtitleStore::LoadSubRip,
     "1\r\r\n00:00:01,000 --> 00:00:02,000\r\r\nA\r\r\n\r\r\n2\r\r\n00:00:03,000 --> "
     "00:00:04,000\r\r\nB\r\r\n\r\r\n",
     0, "1000 2000 A\\x0D\n3000 4000 B\\x0D\n"},
    // Lines ended by CR alone, as old Macintosh editors wrote them.
    {"SrtCarriageReturnLineEnds", &SubtitleStore::LoadSubRip,
     "1\r00:00:01,000 --> 00:00:02,000\rA\r\r2\r00:00:03,000 --> 00:00:04,000\rB\r", 0,
     "1000 2000 A\n3000 4000 B\n"},
    // MicroDVD
    {"MdvdRateLine", &SubtitleStore::LoadMicroDvd, "{1}{1}25.000\n{50}{100}Hi\n", 0,
     "2000 4000 Hi\n"},
    {"MdvdStyleGroupsAndBars", &SubtitleStore::LoadMicroDvd, "{1}{1}25\n{0}{25}{y:i}Hello|World\n",
     0, "0 1000 Hello\\nWorld\n"},
    {"MdvdUnclosedBraceCutsRest", &SubtitleStore::LoadMicroDvd, "{1}{1}25\n{0}{25}Hi {y:i\n", 0,
     "0 1000 Hi \n"},
    {"MdvdWithoutRateStaysInFrames", &SubtitleStore::LoadMicroDvd, "{50}{100}Hi\n{150}{}Bye\n", 0,
     "50 100 Hi\n150 2147483647 Bye\n"},
    {"MdvdRateOnlyBeforeEntries", &SubtitleStore::LoadMicroDvd, "{10}{20}A\n{1}{1}25\n", 0,
     "1 1 25\n10 20 A\n"},
    {"MdvdByteOrderMarkSkipped", &SubtitleStore::LoadMicroDvd,
     "\xEF\xBB\xBF"
     "{1}{1}25\n{50}{100}Hi\n",
     0, "2000 4000 Hi\n"},
    {"MdvdNegativeFrames", &SubtitleStore::LoadMicroDvd,
     "{1}{1}25\n{-50}{-25}Gone\n{-25}{50}Early\n{-1}{1}Not a rate\n", 0,
     "0 2000 Early\n0 40 Not a rate\n"},
    {"MdvdLetterInBracesFails", &SubtitleStore::LoadMicroDvd, "{1a}{2}x\n", -1, ""},
    {"MdvdWhiteSpaceLinesSkipped", &SubtitleStore::LoadMicroDvd,
     "{1}{1}25\r\r\n\r\r\n{50}{100}Hi\n \n\t\n", 0, "2000 4000 Hi\n"},
    {"MdvdMissingSecondGroupFails", &SubtitleStore::LoadMicroDvd, "{10}Hello\n", -1, ""},
    {"MdvdHugeFrameNumbersHeld", &SubtitleStore::LoadMicroDvd,
     "{99999999999999999999}{99999999999999999999}x\n", 0, "2147483647 2147483647 x\n"},
    {"MdvdDecimalCommaRate", &SubtitleStore::LoadMicroDvd, "{1}{1}23,976\n{86314}{86400}A\n", 0,
     "3600016 3603603 A\n"},
    // A line without frames after the first (a text broken by hand) is passed over.
    {"MdvdLineWithoutFramesSkipped", &SubtitleStore::LoadMicroDvd,
     "{1}{1}25\n{50}{100}Hello\nworld\n{150}{200}Bye\n", 0, "2000 4000 Hello\n6000 8000 Bye\n"},
    // TMPlayer
    // Both separators start at 5000; the first entry then ends before it starts and is dropped.
    {"TmpColonAndEqualsSameStart", &SubtitleStore::LoadTmPlayer, "0:00:05:Hello\n0:00:05=Hello\n",
     0, "5000 9000 Hello\n"},
    {"TmpEqualsSeparator", &SubtitleStore::LoadTmPlayer, "0:00:05:A\n0:00:07=B:c\n", 0,
     "5000 6999 A\n7000 11000 B:c\n"},
    {"TmpCappedToFourSeconds", &SubtitleStore::LoadTmPlayer, "0:00:05:A|B\n0:00:15:C\n", 0,
     "5000 9000 A\\nB\n15000 19000 C\n"},
    {"TmpFieldTooLongFails", &SubtitleStore::LoadTmPlayer, "123:45:67:89:x\n", -1, ""},
    {"TmpNoSeparatorFails", &SubtitleStore::LoadTmPlayer, "hello world\n", -1, ""},
    {"TmpNotATimeFails", &SubtitleStore::LoadTmPlayer, "a:b:c:text\n", -1, ""},
    {"TmpWhiteSpaceLinesSkipped", &SubtitleStore::LoadTmPlayer, "0:00:05:A\n \n\t\n0:00:07:B\n ", 0,
     "5000 6999 A\n7000 11000 B\n"},
    // AqTitle
    {"AqtRateBlock", &SubtitleStore::LoadAqTitle, "-->> 0\n25\n\n-->> 50\nA\nB\n", 0,
     "2000 2147483647 A\\nB\n"},
    {"AqtWithoutRateStaysInFrames", &SubtitleStore::LoadAqTitle, "-->> 10\nA\n\n-->> 20\nB\n\n", 0,
     "10 19 A\n20 2147483647 B\n"},
    {"AqtMarkerCaseMatters", &SubtitleStore::LoadAqTitle, "-->> 10\nA\n\n--> 20\nB\n\n", -1, ""},
    {"AqtLastBlockCutShort", &SubtitleStore::LoadAqTitle, "-->> 10\nA\n", 0, "10 2147483647 A\n"},
    {"AqtWhiteSpaceLinesSkipped", &SubtitleStore::LoadAqTitle,
     "-->> 10\nA\n\n \n-->> 20\nB\n\n\t\n", 0, "10 19 A\n20 2147483647 B\n"},
    {"AqtOneEmptyLineAfterEndMarker", &SubtitleStore::LoadAqTitle,
     "-->> 10\nA\nB\n-->> 20\n\n-->> 30\nC\n\n-->> 40\n\n", 0, "10 19 A\\nB\n30 39 C\n"},
};

// The prefix keeps the two tables apart in the test names: these run as
// Line/SyntaxTest.ParsesAsTheFormatSays/Sv1TimesAndBars and so on. Case names have to differ
// within a table and may hold no blanks or dots.
INSTANTIATE_TEST_SUITE_P(Line, SyntaxTest, ::testing::ValuesIn(LineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries are dumped by start time, not in file order: RtTimeForms writes 1:02:03.5 (3723500)
// before 90 seconds, yet 90000 is listed first and ends at 3723499. Sub Station Alpha times are
// scaled by the Timer percentage, so 4000 at 50 becomes 2000. Without a Format line its text
// starts after eight commas, or after nine for v4.00+, which is why a line with eight fails there.
// DVDSubtitle durations count hundredths of a second: D=150 from 5000 ends at 6500.
const SyntaxCase ScriptCases[] = {
    // Sub Station Alpha
    {"SsaVersion4", &SubtitleStore::LoadSubStationAlpha,
     "ScriptType: v4.00\nDialogue: Marked=0,0:00:01.00,0:00:02.50,Default,,0000,0000,0000,,"
     "{\\i1}Hello\\Nworld\n",
     0, "1000 2500 Hello\\nworld\n"},
    {"SsaEightCommasByDefault", &SubtitleStore::LoadSubStationAlpha,
     "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0000,0000,0000,Hi, there\n", 0,
     "1000 2000 Hi, there\n"},
    {"SsaLeadingCommasDropped", &SubtitleStore::LoadSubStationAlpha,
     "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0000,0000,0000,,,Hi\n", 0,
     "1000 2000 Hi\n"},
    {"SsaTimer50HalvesTimes", &SubtitleStore::LoadSubStationAlpha,
     "Timer: 50.0000\nDialogue: 0,0:00:04.00,0:00:06.00,a,b,c,d,e,Hi\n", 0, "2000 3000 Hi\n"},
    {"SsaEmptyTextKept", &SubtitleStore::LoadSubStationAlpha,
     "Dialogue: 0,0:00:04.00,0:00:06.00,a,b,c,d,e,{\\b1}\n", 0, "4000 6000 \n"},
    {"SsaUnclosedBraceStays", &SubtitleStore::LoadSubStationAlpha,
     "Dialogue: 0,0:00:04.00,0:00:06.00,a,b,c,d,e,{\\b1}a{b\n", 0, "4000 6000 a{b\n"},
    {"SsaIndentedEvents", &SubtitleStore::LoadSubStationAlpha,
     "[Events]\n  Dialogue: 0,0:00:04.00,0:00:06.00,a,b,c,d,e,Hi\n\tDialogue: "
     "0,0:00:07.00,0:00:08.00,a,b,c,d,e,Ho\n",
     0, "4000 6000 Hi\n7000 8000 Ho\n"},
    {"SsaNegativeTimes", &SubtitleStore::LoadSubStationAlpha,
     "Dialogue: 0,-0:00:04.00,-0:00:01.00,a,b,c,d,e,Gone\n"
     "Dialogue: 0,-0:00:01.00,0:00:02.00,a,b,c,d,e,Early\n"
     "Dialogue: 0,0:00:05.00,0:00:03.00,a,b,c,d,e,Backwards\n",
     0, "0 2000 Early\n"},
    {"SsaVersion2Fails", &SubtitleStore::LoadSubStationAlpha, "ScriptType: v2.00\n", -1, ""},
    {"SsaTooFewCommasFails", &SubtitleStore::LoadSubStationAlpha,
     "ScriptType: V4.00+\nDialogue: 0,0:00:04.00,0:00:06.00,a,b,c,d,e,Hi\n", -1, ""},
    {"SsaBadTimeFails", &SubtitleStore::LoadSubStationAlpha,
     "Dialogue: 0,0:00:04,0:00:06.00,a,b,c,d,e,Hi\n", -1, ""},
    {"SsaPictureThatDoesNotLoadStays", &SubtitleStore::LoadSubStationAlpha,
     "Picture: 0,0:00:04.00,0:00:06.00,a,b,c,d,e,C:\\none.bmp\n", 0, "4000 6000 picture 0x0\n"},
    {"SsaHardBlank", &SubtitleStore::LoadSubStationAlpha,
     "Dialogue: 0,0:00:04.00,0:00:06.00,a,b,c,d,e,a\\hb\\h\\Nc\n", 0, "4000 6000 a b \\nc\n"},
    // The events' Format line says where the times and the text are; the styles' one does not.
    {"SsaEventFormatOrder", &SubtitleStore::LoadSubStationAlpha,
     "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Text\n"
     "Style: Default,Arial,x\n\n[Events]\nFormat: Layer, Style, Start, End, Name, MarginL, "
     "MarginR, MarginV, Effect, Text\nDialogue: 0,Default,0:00:01.00,0:00:02.00,,0,0,0,,Moved\n",
     0, "1000 2000 Moved\n"},
    {"SsaEventFormatFewerFields", &SubtitleStore::LoadSubStationAlpha,
     "[Script Info]\nScriptType: v4.00+\n[Events]\nFormat: Start,End,Text\n"
     "Dialogue: 0:00:01.00,0:00:02.00,Short, with a comma\n",
     0, "1000 2000 Short, with a comma\n"},
    {"SsaEventFormatWithoutTextLastIgnored", &SubtitleStore::LoadSubStationAlpha,
     "[Events]\nFormat: Start, End, Text, Layer\n"
     "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0000,0000,0000,Hi\n",
     0, "1000 2000 Hi\n"},
    // After the first entry a damaged event line (here one cut off by the end of the file)
    // costs only itself.
    {"SsaDamagedLineAfterEntriesSkipped", &SubtitleStore::LoadSubStationAlpha,
     "ScriptType: v4.00+\nDialogue: 0,0:00:01.00,0:00:02.00,a,,0,0,0,,One\nDialogue: 0,0:0x\n"
     "Dialogue: 0,0:00:03.00,0:00:04.00,a,,0,0,0,,Two\nDialogue: 0,0:00:05.00,0:0",
     0, "1000 2000 One\n3000 4000 Two\n"},
    // JACOsub
    {"JsEscapesAndComments", &SubtitleStore::LoadJacoSub,
     "0:00:01.00 0:00:03.00 VL Hello\\nthere~you{comment}\n", 0, "1000 3000 Hello\\nthere you\n"},
    {"JsEscapeAtEndOfLine", &SubtitleStore::LoadJacoSub, "0:00:01.00 0:00:03.00 VL a\\C\n", 0,
     "1000 3000 a\n"},
    {"JsUnclosedCommentRunsToEnd", &SubtitleStore::LoadJacoSub, "0:00:01.00 0:00:03.00 VL a{b\n", 0,
     "1000 3000 a\n"},
    {"JsTooFewBlanksFails", &SubtitleStore::LoadJacoSub, "0:00:01.00 0:00:03.00 VL\n", -1, ""},
    {"JsBadTimeFails", &SubtitleStore::LoadJacoSub, "0:00:01 0:00:03.00 VL a\n", -1, ""},
    {"JsWhiteSpaceLinesSkipped", &SubtitleStore::LoadJacoSub,
     "0:00:01.00 0:00:03.00 VL a\n \n\t\n0:00:04.00 0:00:05.00 VL b\n", 0,
     "1000 3000 a\n4000 5000 b\n"},
    // DVDSubtitle
    {"DvdHeadDelayAndDuration", &SubtitleStore::LoadDvdSubtitle,
     "{HEAD SUBDELAY=50}\n{T 00:00:05:00 D=150\nHi}\n", 0, "5000 6500 Hi\n"},
    {"DvdSecondHeadFails", &SubtitleStore::LoadDvdSubtitle,
     "{T 00:00:05:00 D=150\nHi}{HEAD SUBDELAY=50}", -1, ""},
    {"DvdBadTimeFails", &SubtitleStore::LoadDvdSubtitle, "{T 00:00:05 D=1\nHi}", -1, ""},
    {"DvdBadDurationFails", &SubtitleStore::LoadDvdSubtitle, "{T 00:00:05:00 D=x\nHi}", -1, ""},
    {"DvdBlockWithoutTextGivesNothing", &SubtitleStore::LoadDvdSubtitle,
     "{T 00:00:05:00}{T 00:00:06:00\nA}", 0, "6000 2147483647 A\n"},
    {"DvdOneLineBlocks", &SubtitleStore::LoadDvdSubtitle,
     "{T 00:00:01:00 Hello there}\n{T 00:00:03:00 D=50 Bye}\n{T no time}", 0,
     "1000 2999 Hello there\n3000 3500 Bye\n"},
    {"DvdOpenBraceRestartsBlock", &SubtitleStore::LoadDvdSubtitle, "{junk{T 00:00:01:00\nA}", 0,
     "1000 2147483647 A\n"},
    {"DvdUnclosedBlockIgnored", &SubtitleStore::LoadDvdSubtitle, "{T 00:00:01:00\nA", 1, ""},
    // RealText
    {"RtClearTags", &SubtitleStore::LoadRealText,
     "<time begin=\"1\"/><clear/>A\n<time begin=\"3\"/><clear/>B\n", 0,
     "1000 2999 A\n3000 2147483647 B\n"},
    {"RtTextAccumulatesWithoutClear", &SubtitleStore::LoadRealText,
     "<time begin=\"1\"/>A\n<time begin=\"3\"/>B\n", 0, "1000 2999 A\n3000 2147483647 A B\n"},
    {"RtTimeForms", &SubtitleStore::LoadRealText,
     "<time begin=\"1:02:03.5\"/><clear/>A<time begin=90/><clear/>B", 0,
     "90000 3723499 B\n3723500 2147483647 A\n"},
    {"RtEndAttribute", &SubtitleStore::LoadRealText,
     "<time begin=\"2\" end=\"2.25\"/>A<time begin=\"x\"/><clear/>B", 0, "2000 2250 A\n"},
    {"RtNoTimeTagsIsOne", &SubtitleStore::LoadRealText, "<window>just text</window>", 1, ""},
};

// These go through the same test body as the line formats. LoadSami is in neither table; its
// fixture and the missing file test below cover it.
INSTANTIATE_TEST_SUITE_P(Script, SyntaxTest, ::testing::ValuesIn(ScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shares the machine root but takes no parameter, because these tests loop over tables of their
// own or look at fields of the store beyond the entries.
class FormatDetails : public testsupport::MachineTest {};

TEST_F(FormatDetails, DelaysAndNamesAreSet) {
    SubtitleStore store;
    // The delay has its own unit in either format: SubViewer 1.0 counts seconds, so 3 becomes
    // 3000, while SubViewer 2.0 counts hundredths, so the 25 below becomes 250.
    std::string path = subtest::WriteFile(machine, "a.sub", "[DELAY]\n3\n[00:00:01]\nA\n");
    ASSERT_EQ(store.LoadSubViewer1(path.c_str()), 0);
    EXPECT_EQ(HeaderOf(store),
              "format=SubViewer 1.0 delay=3000 frameBased=0 selected=0 languages=");
    EXPECT_STREQ(store.fileName.c_str(), path.c_str());

    path = subtest::WriteFile(machine, "b.sub", "[DELAY]25\n00:00:01.50,00:00:03.00\nA\n");
    ASSERT_EQ(store.LoadSubViewer2(path.c_str()), 0);
    EXPECT_EQ(store.delayMs, 250);

    path = subtest::WriteFile(machine, "c.txt", "{50}{100}Hi\n");
    ASSERT_EQ(store.LoadMicroDvd(path.c_str()), 0);
    // Without a rate line the times are still frame numbers, and frameBased says so. They are
    // converted once the caller supplies a rate: frame 50 at 25 per second is 50 * 1000 / 25 =
    // 2000.
    EXPECT_TRUE(store.frameBased);
    store.FramesToMilliseconds(25.0f);
    EXPECT_EQ(store.entries[0]->startMs, 2000);
}

TEST_F(FormatDetails, MissingFileFailsInEveryParser) {
    // This list is kept by hand, so a new parser is covered here once it has been added. The
    // extension of the missing file plays no part, as the parsers are called directly.
    Parser parsers[] = {
        &SubtitleStore::LoadSubViewer1,
        &SubtitleStore::LoadSubViewer2,
        &SubtitleStore::LoadSubRip,
        &SubtitleStore::LoadMicroDvd,
        &SubtitleStore::LoadTmPlayer,
        &SubtitleStore::LoadAqTitle,
        &SubtitleStore::LoadSubStationAlpha,
        &SubtitleStore::LoadJacoSub,
        &SubtitleStore::LoadDvdSubtitle,
        &SubtitleStore::LoadRealText,
        &SubtitleStore::LoadSami,
    };
    for (Parser parser : parsers) {
        SubtitleStore store;
        // A name is planted before the calls, so that the check at the end shows that failed loads
        // reset the field. In an untouched store an empty name would prove nothing.
        store.formatName = "stale";
        EXPECT_EQ((store.*parser)("C:\\nothing\\here.txt"), -1);
        EXPECT_EQ((store.*parser)(nullptr), -1);
        EXPECT_TRUE(store.formatName.isEmpty());
    }
}

// How a file's encoding is taken: UTF-8 when marked, converted from UTF-16 with its mark, or
// well-formed UTF-8 holding bytes above 127 (its last character may be cut short); anything else
// stays bytes of its code page.
TEST_F(FormatDetails, Utf8AndUtf16FilesAreReadAsUtf8) {
    // A complete SubRip head in plain ASCII. The cases that are not UTF-16 put their text after
    // it, so the bytes of the text alone decide how the file is read.
    const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,000\r\n";
    // Writes the byte order mark, then each 16-bit unit in the byte order asked for. Characters
    // beyond U+FFFF need no extra step, because the u"" literal already holds them as two units.
    auto utf16 = [](const std::u16string& text, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : text) {
            char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
            // The braces build a string of exactly two bytes and keep zero bytes, which a C string
            // would end at: the digit 1 is 00 31 in big endian order and 31 00 in little endian.
            out += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        return out;
    };
    // Mixes characters of three UTF-8 bytes with one of four. UTF-16 stores the latter as a
    // surrogate pair, so the conversion has to join the two units before it writes the character.
    const std::u16string text16 =
        u"1\r\n00:00:01,000 --> 00:00:02,000\r\n\uC81C\uB85C \U0001F600\r\n";
    // Here text holds the bytes expected after loading and utf8 the expected flag. Plain ASCII
    // expects false, as it has no byte above 127. The cut files expect true because complete
    // characters stand before the cut; in "caf\xE9" the high byte at the end is the only one, so
    // nothing else speaks for UTF-8.
    const struct {
        const char* name;
        std::string bytes;
        const char* text;
        bool utf8;
    } cases[] = {
        {"MarkedUtf8", "\xEF\xBB\xBF" + srt + "\xC3\xA9t\xC3\xA9\r\n", "\xC3\xA9t\xC3\xA9", true},
        {"UnmarkedUtf8", srt + "\xC3\xA9t\xC3\xA9\r\n", "\xC3\xA9t\xC3\xA9", true},
        {"Utf16LittleEndian", utf16(text16, false), "\xEC\xA0\x9C\xEB\xA1\x9C \xF0\x9F\x98\x80",
         true},
        {"Utf16BigEndian", utf16(text16, true), "\xEC\xA0\x9C\xEB\xA1\x9C \xF0\x9F\x98\x80", true},
        {"Cp1252", srt + "\xE9t\xE9\r\n", "\xE9t\xE9", false},
        // cp1251 that happens to hold a well-formed pair still reads as its code page when the
        // rest is not UTF-8.
        {"Cp1251", srt + "\xCF\xF0\xE8\xE2\xE5\xF2 \xD0\xB0\r\n",
         "\xCF\xF0\xE8\xE2\xE5\xF2 \xD0\xB0", false},
        {"Ascii", srt + "plain\r\n", "plain", false},
        // A download that stopped inside the last character: the rest is still UTF-8.
        {"Utf8CutInItsLastCharacter", srt + "\xC3\xA9t\xC3\xA9 \xE2\x82",
         "\xC3\xA9t\xC3\xA9 \xE2\x82", true},
        {"Utf8CutAfterALeadByte", srt + "\xD0\x9F\xD1\x80\xD0", "\xD0\x9F\xD1\x80\xD0", true},
        // A code page's only high byte at the very end is no cut character.
        {"Cp1252EndingInALeadByte", srt + "caf\xE9", "caf\xE9", false},
    };
    for (const auto& c : cases) {
        // A new store for each file, so that utf8Text cannot be left over from the case before.
        SubtitleStore store;
        std::string path = subtest::WriteFile(machine, "enc.srt", c.bytes);
        ASSERT_EQ(store.LoadFile(path.c_str()), 0) << c.name;
        EXPECT_STREQ(store.entries[0]->text.c_str(), c.text) << c.name;
        EXPECT_EQ(store.utf8Text, c.utf8) << c.name;
    }
}

// The host application may have set a locale whose decimal point is a comma (any program that
// calls setlocale with the user's settings); the files write theirs as a full stop all the same.
TEST_F(FormatDetails, FractionsReadTheSameWhateverTheLocale) {
    // Passing nullptr asks for the current setting without changing it. The answer is copied
    // because a later setlocale call may overwrite the string it points to.
    std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Systems name and install these locales differently, so several are tried. The first one that
    // setlocale accepts stays in force for the rest of the test.
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                                  "de_DE",       "fr_FR",      "ru_RU.UTF-8", "nl_NL.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_NUMERIC, name)) {
            chosen = name;
            break;
        }
    // A refused name leaves the locale as it was, so there is nothing to restore on this way out.
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";

    // The fractions are chosen so that losing them changes the result. A reader that stopped at
    // the full stop would take 50.5 as 50 and give 2000, where 4000 * 50.5 / 100 = 2020 is
    // expected. It would take 23.976 as 23 and move frame 86314 by more than two minutes.
    const struct {
        const char* name;
        Parser parser;
        const char* content;
        const char* dump;
    } cases[] = {
        {"MicroDvdRate", &SubtitleStore::LoadMicroDvd, "{1}{1}23.976\n{86314}{86400}A\n",
         "3600016 3603603 A\n"},
        {"AqTitleRate", &SubtitleStore::LoadAqTitle, "-->> 0\n23.976\n\n-->> 86314\nA\n",
         "3600016 2147483647 A\n"},
        {"SsaTimer", &SubtitleStore::LoadSubStationAlpha,
         "Timer: 50.5\nDialogue: 0,0:00:04.00,0:00:06.00,a,b,c,d,e,A\n", "2020 3030 A\n"},
        {"RealTextSeconds", &SubtitleStore::LoadRealText, "<time begin=\"1.5\" end=\"3.25\"/>A",
         "1500 3250 A\n"},
    };
    for (const auto& c : cases) {
        std::string path = subtest::WriteFile(machine, "fraction.txt", c.content);
        SubtitleStore store;
        // EXPECT and not ASSERT in this loop: a failed ASSERT leaves the function at once, and the
        // comma locale would stay set for tests that follow in the same process.
        EXPECT_EQ((store.*c.parser)(path.c_str()), 0) << c.name << " in " << chosen;
        std::string dump = Dump(store);
        EXPECT_EQ(dump.substr(dump.find('\n') + 1), c.dump) << c.name << " in " << chosen;
    }
    // The locale belongs to the whole process, so it has to go back before the test ends.
    std::setlocale(LC_NUMERIC, before.c_str());
}

// A text line that fills the line buffer exactly (1023 bytes) ends at its own LF: the block
// goes on, and the blocks after it are read.
TEST_F(FormatDetails, ALineThatFillsTheBufferExactlyEndsThere) {
    // The LF comes right after the 1023 bytes that fill the buffer. If it were left for the next
    // read, that read would see an empty line, which ends a SubRip block, and the second line
    // would be missing from the entry.
    std::string text(1023, 'x');
    std::string path = subtest::WriteFile(machine, "exact.srt",
                                          "1\n00:00:01,000 --> 00:00:02,000\n" + text +
                                              "\nsecond line\n\n2\n00:00:03,000 --> "
                                              "00:00:04,000\nB\n");
    SubtitleStore store;
    ASSERT_EQ(store.LoadSubRip(path.c_str()), 0);
    // Stops here when the count is wrong, since entries[1] below needs a second entry.
    ASSERT_EQ(store.entries.count(), 2);
    EXPECT_EQ(std::string(store.entries[0]->text.c_str()), text + "\nsecond line");
    EXPECT_EQ(std::string(store.entries[1]->text.c_str()), "B");
}

TEST_F(FormatDetails, LongLinesArriveInPieces) {
    // A 1500-byte SubRip text line arrives as a 1023-byte piece and the rest, joined by LF.
    std::string text(1500, 'x');
    std::string path =
        subtest::WriteFile(machine, "long.srt", "1\n00:00:01,000 --> 00:00:02,000\n" + text + "\n");
    SubtitleStore store;
    ASSERT_EQ(store.LoadSubRip(path.c_str()), 0);
    // 1023 + 477 = 1500, so no byte is lost, but the entry gains an LF that the file does not have
    // at that place.
    EXPECT_EQ(std::string(store.entries[0]->text.c_str()),
              std::string(1023, 'x') + "\n" + std::string(477, 'x'));
}

// In UTF-8 text a piece of a long line ends before the character that does not fit, so no piece
// holds a broken character.
TEST_F(FormatDetails, LongUtf8LinesBreakBetweenCharacters) {
    // Repeats a string of several bytes; the count constructor of std::string repeats a single
    // char.
    auto repeat = [](const char* s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // One character of two bytes and one of three, so that in both SubRip cases below the limit of
    // 1023 bytes falls inside a character.
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC";
    // 511 characters of two bytes make 1022, so the 512th moves to the next piece with the other
    // 88. In the three byte case "ab" shifts the text: without it 341 characters would fill 1023
    // bytes exactly, with it 340 fit, as 2 + 1020 = 1022. The Sub Station Alpha line keeps 2046
    // bytes, 44 of them before the text, which leaves 1001 characters.
    const struct {
        const char* name;
        Parser parser;
        std::string content;
        std::string text;
    } cases[] = {
        {"SubRip", &SubtitleStore::LoadSubRip,
         "1\n00:00:01,000 --> 00:00:02,000\n" + repeat(e.c_str(), 600) + "\n",
         repeat(e.c_str(), 511) + "\n" + repeat(e.c_str(), 89)},
        {"SubRipThreeByteCharacters", &SubtitleStore::LoadSubRip,
         "1\n00:00:01,000 --> 00:00:02,000\nab" + repeat(euro.c_str(), 400) + "\n",
         "ab" + repeat(euro.c_str(), 340) + "\n" + repeat(euro.c_str(), 60)},
        // The rest of a dialogue line beyond the buffer is dropped.
        {"SubStationAlpha", &SubtitleStore::LoadSubStationAlpha,
         "Dialogue: 0,0:00:01.00,0:00:02.00,a,b,c,d,e," + repeat(e.c_str(), 1500) + "\n",
         repeat(e.c_str(), 1001)},
    };
    for (const auto& c : cases) {
        std::string path = subtest::WriteFile(machine, "long.txt", c.content);
        SubtitleStore store;
        // ASSERT here, because the next line reads entries[0], which a failed load would not
        // provide.
        ASSERT_EQ((store.*c.parser)(path.c_str()), 0) << c.name;
        EXPECT_EQ(std::string(store.entries[0]->text.c_str()), c.text) << c.name;
    }
}

}  // namespace
