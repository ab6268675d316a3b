// The filter object on its own: type checks, interfaces, the configuration interface, the
// format views and the frame-rate arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/config/lumetrix_ids.h"
#include "filter/core/rate_conversion.h"
#include "filter/core/video_info.h"
#include "tests/filter/core/graph_support.h"

namespace lumetrix {
namespace {

using namespace platform;
using testing::InterfaceOf;
using testing::PutSetting;

// Builds the media type each test here varies. A format other than FORMAT_VideoInfo2, FORMAT_None
// included, still gets a VIDEOINFOHEADER block, so the "no format" cases differ from a good type
// in the format GUID alone. The aspect arguments reach the type only through VIDEOINFOHEADER2; the
// older layout has no fields for them.
CMediaType VideoType(const GUID& format, int32_t w, int32_t h, WORD bits,
                     const GUID& subtype = MEDIASUBTYPE_YUY2, DWORD arX = 0, DWORD arY = 0) {
    CMediaType t;
    t.SetType(&MEDIATYPE_Video);
    t.SetSubtype(&subtype);
    t.SetFormatType(&format);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h;
    header.biBitCount = bits;
    header.biPlanes = 1;
    if (format == FORMAT_VideoInfo2) {
        VIDEOINFOHEADER2 v{};
        v.bmiHeader = header;
        v.dwPictAspectRatioX = arX;
        v.dwPictAspectRatioY = arY;
        // The unit is 100 ns, so 400000 is 40 ms a frame, or 25 fps.
        v.AvgTimePerFrame = 400000;
        // SetFormat copies the block into the type, which is why a local header that dies at the
        // end of this branch will do.
        t.SetFormat(reinterpret_cast<BYTE*>(&v), sizeof v);
    } else {
        VIDEOINFOHEADER v{};
        v.bmiHeader = header;
        v.AvgTimePerFrame = 400000;
        t.SetFormat(reinterpret_cast<BYTE*>(&v), sizeof v);
    }
    return t;
}

// Fixture for tests that talk to a filter outside any graph. SetUp does not build the filter: a
// test calls Make itself, so that it can first store settings with PutSetting, which a filter
// built earlier would not have picked up.
class FilterObjectTest : public testsupport::MachineTest {
  protected:
    // A new filter; the settings are read from the registry as they are now.
    void Make() {
        HRESULT hr = S_OK;
        object = LumetrixFilter::CreateInstance(nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        filter = static_cast<LumetrixFilter*>(object);
        unknown = InterfaceOf<IBaseFilter>(object, IID_IBaseFilter);
    }
    // Plain pointers to the same object as the reference below; they own nothing and are valid
    // only while that reference is held.
    CUnknown* object = nullptr;
    LumetrixFilter* filter = nullptr;
    ComPtr<IBaseFilter> unknown;  // keeps the filter alive
};

// Each rejected row changes one property of an accepted type, so a failure points at the check
// that moved. In the VIDEOINFOHEADER2 rows only the aspect differs: 720:576 matches the frame
// size, while 4:3 does not (720 * 3 = 2160 against 576 * 4 = 2304).
TEST_F(FilterObjectTest, InputTypes) {
    Make();
    struct {
        const char* name;
        CMediaType type;
        HRESULT expected;
    } cases[] = {
        {"YUY2 16 bits", VideoType(FORMAT_VideoInfo, 720, 576, 16), S_OK},
        {"12 bits", VideoType(FORMAT_VideoInfo, 720, 576, 12), VFW_E_TYPE_NOT_ACCEPTED},
        {"24 bits", VideoType(FORMAT_VideoInfo, 720, 576, 24), VFW_E_TYPE_NOT_ACCEPTED},
        {"UYVY", VideoType(FORMAT_VideoInfo, 720, 576, 16, MEDIASUBTYPE_UYVY),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"no format", VideoType(FORMAT_None, 720, 576, 16), VFW_E_TYPE_NOT_ACCEPTED},
        {"VIDEOINFOHEADER2 4:3, overlay off",
         VideoType(FORMAT_VideoInfo2, 720, 576, 16, MEDIASUBTYPE_YUY2, 4, 3),
         VFW_E_TYPE_NOT_ACCEPTED},
        {"VIDEOINFOHEADER2 square pixels",
         VideoType(FORMAT_VideoInfo2, 720, 576, 16, MEDIASUBTYPE_YUY2, 720, 576), S_OK},
    };
    for (auto& c : cases) EXPECT_EQ(filter->CheckInputType(&c.type), c.expected) << c.name;
}

// Same 4:3 type that InputTypes sees refused; the Overlay setting is the one difference. It has to
// be stored before Make, because the filter reads its settings while it is being built.
TEST_F(FilterObjectTest, OverlayAcceptsAnyPictureAspect) {
    PutSetting("Overlay", 1);
    Make();
    CMediaType t = VideoType(FORMAT_VideoInfo2, 720, 576, 16, MEDIASUBTYPE_YUY2, 4, 3);
    EXPECT_EQ(filter->CheckInputType(&t), S_OK);
}

// The input stays fixed and good while the output varies. Sizes need not agree with the 720x576
// input: 736 wide passes, and so does 1024 by -600. The error code tells the reasons apart: E_FAIL
// for a subtype that cannot be produced, E_INVALIDARG for a format block that cannot be used.
TEST_F(FilterObjectTest, OutputTypes) {
    Make();
    CMediaType in = VideoType(FORMAT_VideoInfo, 720, 576, 16);
    struct {
        const char* name;
        CMediaType out;
        HRESULT expected;
    } cases[] = {
        {"YUY2", VideoType(FORMAT_VideoInfo, 736, 576, 16), S_OK},
        {"RGB32, any size", VideoType(FORMAT_VideoInfo, 1024, -600, 32, MEDIASUBTYPE_RGB32), S_OK},
        {"RGB565", VideoType(FORMAT_VideoInfo, 720, 576, 16, MEDIASUBTYPE_RGB565), S_OK},
        {"RGB24", VideoType(FORMAT_VideoInfo, 720, 576, 24, MEDIASUBTYPE_RGB24), E_FAIL},
        {"VIDEOINFOHEADER2 while overlay is off", VideoType(FORMAT_VideoInfo2, 720, 576, 16),
         E_INVALIDARG},
    };
    for (auto& c : cases) EXPECT_EQ(filter->CheckTransform(&in, &c.out), c.expected) << c.name;
    CMediaType shortBlock = VideoType(FORMAT_VideoInfo, 720, 576, 16);
    // A VIDEOINFOHEADER takes 88 bytes, so 80 cuts off the end of its bitmap header. The format
    // GUID still claims the full layout, and the check must go by the block's length as well.
    shortBlock.ReallocFormatBuffer(80);
    EXPECT_EQ(filter->CheckTransform(&in, &shortBlock), E_INVALIDARG);
    // The input is judged too: with an output that passed above, a 24-bit input still fails, and
    // with the code CheckInputType gives for it.
    CMediaType bad = VideoType(FORMAT_VideoInfo, 720, 576, 24);
    EXPECT_EQ(filter->CheckTransform(&bad, &cases[0].out), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(FilterObjectTest, InterfacesAndPages) {
    Make();
    ComPtr<ILumetrixConfig> config;
    EXPECT_EQ(unknown->QueryInterface(IID_ILumetrixConfig, config.putVoid()), S_OK);
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(unknown->QueryInterface(IID_ISpecifyPropertyPages, pages.putVoid()), S_OK);
    // GetPages allocates the array and the caller owns it, hence the CoTaskMemFree below. The
    // count is asserted before the elements are read, since a shorter list would be indexed past
    // its end.
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 3u);
    EXPECT_EQ(list.pElems[0], CLSID_LumetrixPicturePage);
    EXPECT_EQ(list.pElems[1], CLSID_LumetrixSubtitlePage);
    EXPECT_EQ(list.pElems[2], CLSID_LumetrixAboutPage);
    CoTaskMemFree(list.pElems);
    // No clock while FPSConv is off.
    ComPtr<IReferenceClock> clock;
    EXPECT_EQ(unknown->QueryInterface(IID_IReferenceClock, clock.putVoid()), E_NOINTERFACE);
    // A null result pointer is reported as E_POINTER even for an interface the filter does not
    // offer at present, so the pointer check takes precedence over E_NOINTERFACE.
    EXPECT_EQ(unknown->QueryInterface(IID_IReferenceClock, nullptr), E_POINTER);
    // Output types need a connected input.
    CMediaType out;
    EXPECT_EQ(filter->GetMediaType(0, &out), E_UNEXPECTED);
}

// Counterpart of the E_NOINTERFACE check in InterfacesAndPages: with FPSConv stored before Make,
// the same query succeeds. The pointers are then compared because an aggregated object has to hand
// queries for other interfaces to its owner; a clock answering for itself would break COM
// identity.
TEST_F(FilterObjectTest, TheClockIsAggregatedWhileFpsConvIsOn) {
    PutSetting("FPSConv", 1);
    Make();
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(unknown->QueryInterface(IID_IReferenceClock, clock.putVoid()), S_OK);
    // The clock's interface leads back to the filter.
    ComPtr<IBaseFilter> back;
    EXPECT_EQ(clock->QueryInterface(IID_IBaseFilter, back.putVoid()), S_OK);
    EXPECT_EQ(back.get(), unknown.get());
    REFERENCE_TIME t = 0;
    // GetTime may answer S_FALSE when the time has not advanced since the last call, so the test
    // asks for success and not for S_OK.
    EXPECT_TRUE(SUCCEEDED(clock->GetTime(&t)));
}

// The settings passed in mix fields SetConfig takes with two it must ignore. bOverscan and
// LoadMode are set to 1 so that copying the whole structure would show up as a 1 where the filter
// is expected to keep 0.
TEST_F(FilterObjectTest, SetConfigTakesOnlyFlipAndSubtitleSettings) {
    Make();
    FilterSettings s;
    s.Flip = 3;
    s.SubXPos = 10;
    s.SubYPos = 90;
    s.SubSize = 20;
    std::strcpy(s.SubFace, "Tahoma");
    std::strcpy(s.SubLang, "Finnish");
    s.bOverscan = 1;
    s.LoadMode = 1;
    ComPtr<ILumetrixConfig> config;
    ASSERT_EQ(unknown->QueryInterface(IID_ILumetrixConfig, config.putVoid()), S_OK);
    EXPECT_EQ(config->SetConfig(&s), S_OK);
    EXPECT_EQ(filter->Settings().Flip, 3);
    EXPECT_EQ(filter->Settings().SubXPos, 10);
    EXPECT_EQ(filter->Settings().SubYPos, 90);
    EXPECT_STREQ(filter->Settings().SubFace, "Tahoma");
    EXPECT_STREQ(filter->Settings().SubLang, "Finnish");
    EXPECT_EQ(filter->Settings().bOverscan, 0);
    EXPECT_EQ(filter->Settings().LoadMode, 0);
    // SetConfig also has to pass the values on to the subtitle renderer; updating the stored
    // settings alone would leave the drawn text as it was.
    EXPECT_EQ(filter->Subtitles().render.alignment, 0);  // SubXPos 10: left
    EXPECT_EQ(filter->Subtitles().render.size, 20);
    EXPECT_EQ(config->SetConfig(nullptr), E_POINTER);

    // Starts at -1 so that the 0 checked below must have been written by the call.
    int32_t frameTime = -1;
    EXPECT_EQ(config->GetFrameTime(&frameTime), S_OK);
    EXPECT_EQ(frameTime, 0);
}

TEST_F(FilterObjectTest, SubtitleInfoAndLoading) {
    Make();
    ComPtr<ILumetrixConfig> config;
    ASSERT_EQ(unknown->QueryInterface(IID_ILumetrixConfig, config.putVoid()), S_OK);
    // The buffers start full of 'x', so an empty string afterwards proves that a terminator was
    // written. Their lengths come from the interface's constants: GetSubtitleInfo is given no
    // sizes and relies on the caller to supply that much room.
    std::vector<char> name(SubtitleFileNameSize, 'x'), format(SubtitleFormatNameSize, 'x'),
        languages(SubtitleLanguagesSize, 'x');
    int32_t selected = -1;
    EXPECT_EQ(config->GetSubtitleInfo(name.data(), format.data(), languages.data(), &selected),
              S_OK);
    EXPECT_STREQ(name.data(), "");
    // The languages come as consecutive NUL-terminated names closed by an empty one, so a list
    // without names is a single NUL.
    EXPECT_EQ(languages[0], 0);
    EXPECT_EQ(selected, 0);

    EXPECT_EQ(config->LoadSubtitle("C:\\missing.srt", nullptr), E_FAIL);
    // The file is written into the host directory that stands for drive C of the test machine; the
    // filter then opens it by its Windows path.
    testsupport::WriteHostFile(machine.driveC() + "/clip.srt",
                               "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
    EXPECT_EQ(config->LoadSubtitle("C:\\clip.srt", ""), S_OK);
    EXPECT_EQ(filter->Subtitles().entries.count(), 1);
    EXPECT_STREQ(filter->Subtitles().preferredLanguage.c_str(), "English");
    // An empty name reloads the file loaded now.
    EXPECT_EQ(config->LoadSubtitle("", "German"), S_OK);
    EXPECT_STREQ(filter->Subtitles().preferredLanguage.c_str(), "German");
    // Repeats the query after the reload to show that the name reported is still the real path and
    // not the empty one passed in.
    EXPECT_EQ(config->GetSubtitleInfo(name.data(), format.data(), languages.data(), &selected),
              S_OK);
    EXPECT_STREQ(name.data(), "C:\\clip.srt");
    EXPECT_STREQ(format.data(), "SubRip");
}

// The Subtitles page lists the languages GetSubtitleInfo names and, when one is chosen, hands
// its text back to LoadSubtitle. Files with two tracks of one language (a film's and a
// commentary's) must still let each track be chosen that way.
TEST_F(FilterObjectTest, EveryListedTrackCanBeChosenByItsListedName) {
    // The data directory macro has to be a string literal, since it is joined to the path by
    // literal concatenation.
    const std::string vobsub = LUMETRIX_SUBTITLE_DATA "/vobsub/movie";
    testsupport::WriteHostFile(machine.driveC() + "/film.sub",
                               testsupport::ReadHostFile(vobsub + ".sub"));
    testsupport::WriteHostFile(machine.driveC() + "/film.ifo",
                               testsupport::ReadHostFile(vobsub + ".ifo"));
    // The fixture's index with its second track (de) made a second English one.
    std::string index = testsupport::ReadHostFile(vobsub + ".idx");
    const size_t de = index.find("id: de,");
    ASSERT_NE(de, std::string::npos);
    // Old and new text are both 7 characters, so nothing after them in the index moves. The ASSERT
    // before it matters: replacing at npos would throw.
    index.replace(de, 7, "id: en,");
    testsupport::WriteHostFile(machine.driveC() + "/film.idx", index);
    testsupport::WriteHostFile(
        machine.driveC() + "/film.smi",
        "<SAMI><HEAD><STYLE TYPE=\"text/css\"><!--\n"
        ".ENCC { Name: English; lang: en-US; }\n"
        ".ENCOM { Name: English; lang: en-US; }\n"
        ".DECC { Name: German; lang: de-DE; }\n"
        "--></STYLE></HEAD><BODY>\n"
        "<SYNC Start=1000><P Class=ENCC>Film<P Class=ENCOM>Commentary<P Class=DECC>Deutsch\n"
        "</BODY></SAMI>\n");
    // Expected values are indexed by track. The two English tracks are told apart by start time in
    // the VobSub file (1500 and 1600 ms) and by text in the SAMI file, where all three start at
    // 1000. VobSub entries are pictures, so that row has no texts and the text check is skipped.
    struct {
        const char* path;
        int32_t tracks;
        std::vector<int32_t> firstStart;  // of the entries of each track
        std::vector<std::string> firstText;
    } cases[] = {
        {"C:\\film.sub", 2, {1500, 1600}, {}},
        {"C:\\film.smi", 3, {1000, 1000, 1000}, {"Film", "Commentary", "Deutsch"}},
    };
    Make();
    ComPtr<ILumetrixConfig> config;
    ASSERT_EQ(unknown->QueryInterface(IID_ILumetrixConfig, config.putVoid()), S_OK);
    std::vector<char> name(SubtitleFileNameSize), format(SubtitleFormatNameSize),
        languages(SubtitleLanguagesSize);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(config->LoadSubtitle(c.path, "English"), S_OK);
        int32_t selected = -1;
        ASSERT_EQ(config->GetSubtitleInfo(name.data(), format.data(), languages.data(), &selected),
                  S_OK);
        // Two tracks match "English"; asking by the bare language must settle on the first of
        // them.
        EXPECT_EQ(selected, 0);
        std::vector<std::string> listed;
        // Each step skips a name and its NUL; the loop stops at the empty name that closes the
        // list.
        for (const char* p = languages.data(); *p; p += std::strlen(p) + 1) listed.push_back(p);
        ASSERT_EQ(static_cast<int32_t>(listed.size()), c.tracks);
        // Choose every listed track in turn, last first, by the text the page shows.
        for (int32_t i = c.tracks - 1; i >= 0; --i) {
            SCOPED_TRACE(listed[static_cast<size_t>(i)]);
            // A null path keeps the current file and changes the track alone. Going from last to
            // first makes each choice a real switch, since track 0 is selected on entry: with
            // three tracks the order is 2, 1, 0.
            ASSERT_EQ(config->LoadSubtitle(nullptr, listed[static_cast<size_t>(i)].c_str()), S_OK);
            ASSERT_EQ(
                config->GetSubtitleInfo(name.data(), format.data(), languages.data(), &selected),
                S_OK);
            EXPECT_EQ(selected, i);
            // Checking the entries as well as the selected index guards against a load that
            // reports the right track but reads the lines of another.
            const SubtitleStore& store = filter->Subtitles();
            ASSERT_GE(store.entries.count(), 1);
            EXPECT_EQ(store.entries[0]->startMs, c.firstStart[static_cast<size_t>(i)]);
            if (!c.firstText.empty()) {
                EXPECT_STREQ(store.entries[0]->text.c_str(),
                             c.firstText[static_cast<size_t>(i)].c_str());
            }
            // The list stays as it was, so the page's choice keeps meaning the same track.
            std::vector<std::string> again;
            for (const char* p = languages.data(); *p; p += std::strlen(p) + 1) again.push_back(p);
            EXPECT_EQ(again, listed);
        }
    }
}

// The view presents both layouts as a VIDEOINFOHEADER2. The older one carries no aspect, so width
// and height stand in for it, and the height keeps its sign: -576 becomes 4294966720 as a DWORD.
// Code that uses this field has to expect that for top-down pictures.
TEST(VideoInfo2View, FromVideoInfoAndVideoInfo2) {
    CMediaType vi = VideoType(FORMAT_VideoInfo, 720, -576, 16);
    VideoInfo2View a(vi);
    EXPECT_EQ(a.header().biWidth, 720);
    EXPECT_EQ(a.info.dwPictAspectRatioX, 720u);
    EXPECT_EQ(a.info.dwPictAspectRatioY, static_cast<DWORD>(-576));
    EXPECT_EQ(a.info.AvgTimePerFrame, 400000);
    CMediaType vi2 = VideoType(FORMAT_VideoInfo2, 640, 480, 16, MEDIASUBTYPE_YUY2, 4, 3);
    VideoInfo2View b(vi2);
    EXPECT_EQ(b.header().biHeight, 480);
    EXPECT_EQ(b.info.dwPictAspectRatioX, 4u);
    // A short block is read only as far as it goes.
    vi2.ReallocFormatBuffer(60);
    VideoInfo2View c(vi2);
    EXPECT_EQ(c.header().biWidth, 0);
}

// The bitmap header sits at a different offset in each layout, so both are tried. The height is
// read back through VideoInfo2View, which finds it in either one. The call can be repeated: a
// height that is already negative is not flipped back.
TEST(MakeTopDown, NegatesTheHeightOfBothLayouts) {
    CMediaType vi = VideoType(FORMAT_VideoInfo, 720, 576, 16);
    ASSERT_EQ(MakeTopDown(vi), S_OK);
    EXPECT_EQ(VideoInfo2View(vi).header().biHeight, -576);
    ASSERT_EQ(MakeTopDown(vi), S_OK);  // already top-down: stays
    EXPECT_EQ(VideoInfo2View(vi).header().biHeight, -576);
    CMediaType vi2 = VideoType(FORMAT_VideoInfo2, 720, 480, 16);
    ASSERT_EQ(MakeTopDown(vi2), S_OK);
    EXPECT_EQ(VideoInfo2View(vi2).header().biHeight, -480);
    CMediaType other = VideoType(FORMAT_None, 720, 576, 16);
    EXPECT_EQ(MakeTopDown(other), E_FAIL);
}

TEST(FrameRate, ConversionWindowAndScaling) {
    EXPECT_FALSE(IsConvertibleFrameTime(400000));  // 25 fps
    EXPECT_FALSE(IsConvertibleFrameTime(333667));  // 29.97 fps
    EXPECT_TRUE(IsConvertibleFrameTime(408163));
    EXPECT_TRUE(IsConvertibleFrameTime(425531));
    EXPECT_FALSE(IsConvertibleFrameTime(408162));
    EXPECT_FALSE(IsConvertibleFrameTime(425532));
    // 23.976 fps: the clock runs 1.0427 times faster; 48000 Hz becomes 50049 Hz.
    EXPECT_EQ(ScaleByRate(10000000, 417083), 10427075);
    // The result is value * frame time / 400000, rounded down: 48000 gives 50049.96 and so 50049,
    // and 44100 gives 45983.4 and so 45983.
    EXPECT_EQ(ScaleByRate(48000, 417083), 50049);
    EXPECT_EQ(ScaleByRate(44100, 417083), 45983);
    // No overflow for times far from the clock's origin.
    EXPECT_EQ(ScaleByRate(int64_t{1} << 60, 400000), int64_t{1} << 60);
}

// The audio filter is checked outside a graph. Subtype and format type are spoiled one at a time
// on a copy of a good type, so neither check can hide behind the other.
TEST(AudioRateFilter, TakesPcmOnly) {
    HRESULT hr = S_OK;
    auto* audio = new AudioRateFilter(&hr);
    ComPtr<IBaseFilter> keep(audio);
    CMediaType pcm;
    pcm.SetType(&MEDIATYPE_Audio);
    pcm.SetSubtype(&MEDIASUBTYPE_PCM);
    pcm.SetFormatType(&FORMAT_WaveFormatEx);
    EXPECT_EQ(audio->CheckInputType(&pcm), S_OK);
    CMediaType other = pcm;
    other.SetSubtype(&MEDIASUBTYPE_YUY2);
    EXPECT_EQ(audio->CheckInputType(&other), VFW_E_TYPE_NOT_ACCEPTED);
    other = pcm;
    other.SetFormatType(&FORMAT_None);
    EXPECT_EQ(audio->CheckTransform(&other, &pcm), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType out;
    // As with the video filter, output types are derived from the input, so asking before the
    // input is connected is an error and not an empty list.
    EXPECT_EQ(audio->GetMediaType(0, &out), E_UNEXPECTED);
    FILTER_INFO info{};
    // The filter was never added to a graph, and that is what gets reported, even though the pin
    // passed is null.
    EXPECT_EQ(audio->CompleteConnect(PINDIR_OUTPUT, nullptr), VFW_E_NOT_IN_GRAPH);
    (void)info;
}

}  // namespace
}  // namespace lumetrix
