// Transform as the base class calls it, with fake samples: type changes on both sides, the
// top-down switch, times, sample properties; the type-change allocator; the pages.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "filter/config/lumetrix_ids.h"
#include "filter/config/settings_pages.h"
#include "filter/core/video_info.h"
#include "filter/picture/frame_transform.h"
#include "tests/filter/core/fake_sample.h"
#include "tests/filter/core/graph_support.h"

namespace lumetrix {
namespace {

using namespace platform;
using testing::FakeSample;
using testing::InterfaceOf;

// A positive height means rows stored bottom-up and a negative one top-down; the tests below turn
// on that sign. Only the fields set here are filled in, the frame time stays 0.
CMediaType Video(int32_t w, int32_t h, const GUID& subtype = MEDIASUBTYPE_YUY2, WORD bits = 16) {
    CMediaType t;
    t.SetType(&MEDIATYPE_Video);
    t.SetSubtype(&subtype);
    t.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER v{};
    v.bmiHeader.biSize = sizeof v.bmiHeader;
    v.bmiHeader.biWidth = w;
    v.bmiHeader.biHeight = h;
    v.bmiHeader.biBitCount = bits;
    t.SetFormat(reinterpret_cast<BYTE*>(&v), sizeof v);
    return t;
}

// Calls Transform directly, without connecting any pins. SetUp writes both pins' current types
// itself, which is the state a connection would have left; tests then change a pin's type or
// attach one to a sample.
class TransformSampleTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        HRESULT hr = S_OK;
        object = LumetrixFilter::CreateInstance(nullptr, &hr);
        filter = static_cast<LumetrixFilter*>(object);
        keep = InterfaceOf<IBaseFilter>(object, IID_IBaseFilter);
        // Pin 0 is the input and pin 1 the output; the casts depend on that order.
        input = static_cast<LumetrixInputPin*>(filter->GetPin(0));
        output = static_cast<CTransformOutputPin*>(filter->GetPin(1));
        input->CurrentMediaType() = Video(720, 576);
        output->CurrentMediaType() = Video(720, 576);
    }
    // A 720x576 frame whose row r starts with luma r & 0xFF.
    static FakeSample Frame(int32_t rows = 576) {
        // A YUY2 row of 720 pixels is 1440 bytes, and its first byte is a luma value. The row
        // number stored there lets a test see where a row ended up; it wraps at 256, so row 300
        // carries 44 and row 575 carries 63.
        FakeSample s(size_t(720) * rows * 2, 0x40);
        for (int32_t r = 0; r < rows; ++r) s.bytes()[size_t(r) * 1440] = static_cast<uint8_t>(r);
        s.hasTime = true;
        // 40 to 80 ms, the second frame of a 25 fps stream.
        s.start = 400000;
        s.stop = 800000;
        return s;
    }
    CUnknown* object = nullptr;
    LumetrixFilter* filter = nullptr;
    ComPtr<IBaseFilter> keep;
    LumetrixInputPin* input = nullptr;
    CTransformOutputPin* output = nullptr;
};

TEST_F(TransformSampleTest, AWiderTypeFromDownstreamGetsBlackOnTheRight) {
    FakeSample in = Frame();
    FakeSample out(size_t(736) * 576 * 2, 0xEE);
    CMediaType wider = Video(736, 576);
    // The renderer asks for a new type by attaching it to the buffer it hands out. Transform has
    // to adopt it on the output pin before it converts this frame, because the buffer is already
    // laid out the new way.
    out.SetMediaType(&wider);
    ASSERT_EQ(filter->Transform(&in, &out), S_OK);
    EXPECT_EQ(VideoInfo2View(output->CurrentMediaType()).header().biWidth, 736);
    EXPECT_EQ(out.actual, 736 * 576 * 2);
    const uint8_t black[4] = {0x10, 0x80, 0x10, 0x80};
    for (int r : {0, 300, 575}) {
        const uint8_t* row = out.bytes().data() + size_t(r) * 1472;
        EXPECT_EQ(std::memcmp(row, in.bytes().data() + size_t(r) * 1440, 1440), 0) << r;
        // A row of 736 pixels is 1472 bytes, which leaves 32 after the picture: 8 groups of two
        // pixels. Black in YUY2 is luma 16 with chroma 128; a zero fill would show as green. The
        // 0xEE the buffer starts with would reveal bytes left unwritten.
        for (int p = 0; p < 8; ++p) EXPECT_EQ(std::memcmp(row + 1440 + 4 * p, black, 4), 0);
    }
    EXPECT_TRUE(out.timesSet);
    EXPECT_EQ(out.setStart, 400000);
}

TEST_F(TransformSampleTest, TheFirstFrameAfterConnectionIsTopDown) {
    // Sets the state in which the input pin expects the decoder to switch to top-down. The frame
    // brings no type of its own, so Transform makes the switch itself and clears the flag, so that
    // it happens once.
    input->expectTopDown = 1;
    FakeSample in = Frame();
    FakeSample out(size_t(720) * 576 * 2, 0);
    ASSERT_EQ(filter->Transform(&in, &out), S_OK);
    EXPECT_EQ(VideoInfo2View(input->CurrentMediaType()).header().biHeight, -576);
    EXPECT_EQ(input->expectTopDown, 0);
    // Top-down input, bottom-up output: display row 0 (source storage row 0) is stored last.
    EXPECT_EQ(out.bytes()[size_t(575) * 1440], 0);
    // 575 & 0xFF is 63. The buffer began as zeros, so this value is what shows that rows were
    // really moved.
    EXPECT_EQ(out.bytes()[0], 575 & 0xFF);
}

// A type carried by the sample takes precedence over the expected switch: the height stays 576,
// yet the flag is still used up, or the next frame would be flipped.
TEST_F(TransformSampleTest, ATypeBroughtByTheInputRulesOrDropsTheFrame) {
    input->expectTopDown = 1;
    FakeSample in = Frame();
    CMediaType own = Video(720, 576);  // bottom-up, sent by the decoder itself
    in.SetMediaType(&own);
    FakeSample out(size_t(720) * 576 * 2, 0);
    ASSERT_EQ(filter->Transform(&in, &out), S_OK);
    EXPECT_EQ(VideoInfo2View(input->CurrentMediaType()).header().biHeight, 576);
    EXPECT_EQ(input->expectTopDown, 0);

    FakeSample refused = Frame();
    CMediaType rgb = Video(720, 576, MEDIASUBTYPE_RGB24, 24);
    refused.SetMediaType(&rgb);
    // S_FALSE tells the base class not to deliver the sample. The refused type must not replace
    // the pin's current one, since later frames without a type are still read by it.
    EXPECT_EQ(filter->Transform(&refused, &out), S_FALSE);
    EXPECT_EQ(input->CurrentMediaType().subtype, MEDIASUBTYPE_YUY2);
}

TEST_F(TransformSampleTest, SmallBuffersAndOtherSubtypesLeaveTheOutputAlone) {
    FakeSample in = Frame();
    // One byte short of a full picture. The frame is skipped whole, with an actual length of 0,
    // rather than written in part; S_OK keeps the stream running.
    FakeSample small(size_t(720) * 576 * 2 - 1, 0xEE);
    EXPECT_EQ(filter->Transform(&in, &small), S_OK);
    EXPECT_EQ(small.actual, 0);
    EXPECT_EQ(small.bytes()[0], 0xEE);
    EXPECT_TRUE(small.timesSet);  // times come before the picture

    output->CurrentMediaType() = Video(720, 576, MEDIASUBTYPE_RGB24, 24);
    FakeSample out(size_t(720) * 576 * 3, 0xEE);
    EXPECT_EQ(filter->Transform(&in, &out), S_OK);
    EXPECT_EQ(out.actual, 0);

    // An output narrower than the picture: nothing at all, not even the times.
    output->CurrentMediaType() = Video(700, 576);
    FakeSample narrow(size_t(700) * 576 * 2, 0xEE);
    EXPECT_EQ(filter->Transform(&in, &narrow), S_OK);
    EXPECT_FALSE(narrow.timesSet);
}

// The stream goes on unchanged when the renderer's type does not fit, but the graph hears of
// it once per run, so that a player can say why there is no picture.
TEST_F(TransformSampleTest, ARendererTypeThatDoesNotFitIsReportedOncePerRun) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(graph.put()), S_OK);
    // Events travel through the graph, so the filter has to be a member before the first mismatch.
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(keep.get(), L"Lumetrix")));
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.As(IID_IMediaEvent, events), S_OK);
    auto mismatches = [&] {
        std::vector<std::pair<LONG_PTR, LONG_PTR>> seen;
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Empties the queue without waiting (timeout 0), so a call returns just the mismatches
        // reported since the previous one. Other events are discarded, but their parameters still
        // have to be freed.
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            if (code == EC_LUMETRIX_OUTPUT_MISMATCH) seen.emplace_back(p1, p2);
            events->FreeEventParams(code, p1, p2);
        }
        return seen;
    };

    FakeSample in = Frame();
    output->CurrentMediaType() = Video(700, 576);  // narrower than the picture
    FakeSample narrow(size_t(700) * 576 * 2, 0xEE);
    EXPECT_EQ(filter->Transform(&in, &narrow), S_OK);
    EXPECT_EQ(filter->Transform(&in, &narrow), S_OK);
    output->CurrentMediaType() = Video(720, 576);
    FakeSample small(size_t(720) * 576 * 2 - 1, 0xEE);  // larger than its buffer
    EXPECT_EQ(filter->Transform(&in, &small), S_OK);
    EXPECT_EQ(small.bytes()[0], 0xEE);
    using Sizes = std::vector<std::pair<LONG_PTR, LONG_PTR>>;
    // Three failed frames and two different causes give one event. It carries the width and height
    // of the output type that failed first, 700 by 576; the short buffer that came later in the
    // same run is not reported.
    EXPECT_EQ(mismatches(), (Sizes{{700, 576}}));

    // Starting a run allows one more report, so the short buffer, silent before, is now announced
    // with 720 by 576.
    ASSERT_EQ(filter->StartStreaming(), S_OK);  // a new run
    EXPECT_EQ(filter->Transform(&in, &small), S_OK);
    EXPECT_EQ(mismatches(), (Sizes{{720, 576}}));
    FakeSample fits(size_t(720) * 576 * 2, 0xEE);
    EXPECT_EQ(filter->Transform(&in, &fits), S_OK);
    EXPECT_TRUE(mismatches().empty());
    ASSERT_EQ(graph->RemoveFilter(keep.get()), S_OK);
}

TEST_F(TransformSampleTest, SampleProperties) {
    FakeSample in = Frame();
    in.hasTime = false;  // no times: none on the output, the picture still converted
    // RGB32 takes 4 bytes a pixel, so the length reported must follow the output format and not
    // the 2 bytes of the input.
    output->CurrentMediaType() = Video(720, 576, MEDIASUBTYPE_RGB32, 32);
    FakeSample out(size_t(720) * 576 * 4, 0);
    EXPECT_EQ(filter->Transform(&in, &out), S_OK);
    EXPECT_FALSE(out.timesSet);
    EXPECT_EQ(out.actual, 720 * 576 * 4);
    in.flags = 2;  // IsPreroll answers neither S_OK nor S_FALSE
    EXPECT_EQ(filter->Transform(&in, &out), S_FALSE);
}

TEST(TypeChangeAllocator, AttachesThePendingTypeToOneBufferOnly) {
    HRESULT hr = S_OK;
    auto* allocator = new TypeChangeAllocator(&hr);
    ComPtr<IMemAllocator> keep(allocator);
    // One buffer of 64 bytes. With a single buffer, the second round of the loop gets the same
    // sample again, so the type must also be gone from a sample that carried it before.
    ALLOCATOR_PROPERTIES request{1, 64, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    allocator->pendingType = Video(16, -8);
    allocator->pendingFlag = 1;
    for (int i = 0; i < 2; ++i) {
        // Declared inside the loop so that the sample is released after each round; holding it
        // would leave the second GetBuffer waiting for a free buffer.
        ComPtr<IMediaSample> sample;
        ASSERT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
        AM_MEDIA_TYPE* type = nullptr;
        EXPECT_EQ(sample->GetMediaType(&type), i == 0 ? S_OK : S_FALSE) << i;
        if (type) {
            EXPECT_EQ(VideoBitmapHeader(*type)->biHeight, -8);
            // GetMediaType hands out a copy that the caller must free. On S_FALSE there is none,
            // and the pointer stays null.
            DeleteMediaType(type);
        }
    }
    EXPECT_EQ(allocator->pendingFlag, 0);
    allocator->Decommit();
}

// A long subtitle wraps inside the picture; wherever the position puts it (left-aligned up to
// 30, right-aligned from 70, centred between), every pixel of it reaches the frame.
TEST_F(TransformSampleTest, AWrappedSubtitleIsShownWholeAtEveryPosition) {
    testsupport::WriteHostFile(machine.driveC() + "/long.srt",
                               "1\n00:00:00,000 --> 00:00:10,000\n"
                               "A subtitle line so long that it has to wrap across the picture, "
                               "and a second sentence after it to fill another line\n\n");
    ComPtr<ILumetrixConfig> config;
    ASSERT_EQ(keep->QueryInterface(IID_ILumetrixConfig, config.putVoid()), S_OK);
    ASSERT_EQ(config->LoadSubtitle("C:\\long.srt", nullptr), S_OK);
    output->CurrentMediaType() = Video(720, 576, MEDIASUBTYPE_RGB32, 32);
    // Both sides of each alignment limit are included (30 and 31, 69 and 70), as well as the ends
    // 0 and 100, where a wide image is most likely to be cut off.
    for (int32_t position : {0, 10, 20, 30, 31, 40, 50, 60, 69, 70, 80, 90, 100}) {
        SCOPED_TRACE(position);
        // Starts from a copy of the filter's current settings, so nothing but the position changes
        // between rounds.
        FilterSettings s = filter->Settings();
        s.SubXPos = position;
        ASSERT_EQ(config->SetConfig(&s), S_OK);
        // Red video (Y 81, U 90, V 240): a subtitle pixel is gray, so it never reads as video.
        FakeSample in = Frame();
        // Four bytes hold two pixels: luma in bytes 0 and 2, U in byte 1, V in byte 3.
        for (size_t i = 0; i < in.bytes().size(); i += 4) {
            in.bytes()[i] = in.bytes()[i + 2] = 81;
            in.bytes()[i + 1] = 90;
            in.bytes()[i + 3] = 240;
        }
        FakeSample out(size_t(720) * 576 * 4, 0);
        ASSERT_EQ(filter->Transform(&in, &out), S_OK);
        const SubtitleStore& store = filter->Subtitles();
        // Makes sure the text really wrapped; a single line would not put the case to the test.
        ASSERT_GT(store.ImageHeight(), 40) << "wrapped into several lines";
        int64_t inImage = 0;
        // ImageRow returns null past the last row, which ends the loop. A pixel of 0 is one the
        // subtitle does not cover.
        for (int32_t y = 0; const uint32_t* row = store.ImageRow(y); ++y)
            for (int32_t x = 0; x < store.ImageWidth(); ++x) inImage += row[x] != 0;
        int64_t inFrame = 0;
        for (size_t i = 0; i < out.bytes().size(); i += 4) {
            const uint8_t* p = out.bytes().data() + i;
            // Equal blue, green and red mean a gray pixel, hence subtitle. Comparing totals
            // catches loss at any edge, and a frame left unconverted fails as well, as its zero
            // pixels would all count as gray.
            inFrame += p[0] == p[1] && p[1] == p[2];
        }
        EXPECT_GT(inImage, 0);
        EXPECT_EQ(inFrame, inImage);
    }
}

// Runs a page through its life without showing a window: connect to the filter, change the shared
// settings, apply, disconnect. Applying does two things, it passes the settings to the connected
// filter and stores them, and the two results differ for settings that SetConfig ignores.
TEST_F(TransformSampleTest, PagesApplyTheSharedSettingsToTheFilter) {
    HRESULT hr = S_OK;
    CUnknown* made = SubtitlesPage::CreateInstance(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    auto* page = static_cast<SettingsPage*>(made);
    ComPtr<ui::IPropertyPage> keepPage =
        InterfaceOf<ui::IPropertyPage>(made, ui::IID_IPropertyPage);
    // Disconnecting before any filter was connected is an error; the same call succeeds at the
    // end.
    EXPECT_EQ(page->OnDisconnect(), E_UNEXPECTED);
    ComPtr<IUnknown> filterUnknown;
    ASSERT_EQ(keep->QueryInterface(IID_IUnknown, filterUnknown.putVoid()), S_OK);
    ASSERT_EQ(page->OnConnect(filterUnknown.get()), S_OK);
    SharedSettings().SubYPos = 77;
    SharedSettings().Overscan = 20;
    EXPECT_EQ(page->OnApplyChanges(), S_OK);
    EXPECT_EQ(filter->Settings().SubYPos, 77);  // taken at once
    EXPECT_EQ(filter->Settings().Overscan, 8);  // only when a filter is built
    FilterSettings saved;
    // Reads the stored settings back: Overscan is 20 here although the running filter still has 8,
    // so the next filter built would pick it up.
    Load(saved);
    EXPECT_EQ(saved.SubYPos, 77);
    EXPECT_EQ(saved.Overscan, 20);
    EXPECT_EQ(page->OnDisconnect(), S_OK);
}

TEST_F(TransformSampleTest, LanguagesThatDoNotFitAreLeftOut) {
    for (int i = 0; i < 3000; ++i) filter->Subtitles().languages.append(new ByteString("Lang"));
    // One byte more than the interface promises, filled with 'x', to catch a write beyond the end.
    std::vector<char> name(SubtitleFileNameSize), format(SubtitleFormatNameSize),
        languages(SubtitleLanguagesSize + 1, 'x');
    int32_t selected = -1;
    ASSERT_EQ(filter->GetSubtitleInfo(name.data(), format.data(), languages.data(), &selected),
              S_OK);
    // 2047 whole "Lang\0" fit with the closing NUL in 10240 bytes; the 2048th is left out.
    EXPECT_EQ(std::memcmp(languages.data(), "Lang\0Lang\0", 10), 0);
    // 10240 / 5 is exactly 2048 names, but that leaves no byte for the closing NUL. The last name
    // kept starts at 2046 * 5 = 10230 and the list closes at 10235; from 10236 on the buffer must
    // be untouched.
    EXPECT_EQ(std::memcmp(languages.data() + 2046 * 5, "Lang\0\0", 6), 0);
    EXPECT_EQ(languages[2047 * 5 + 1], 'x');
    EXPECT_EQ(languages[SubtitleLanguagesSize], 'x');
}

}  // namespace
}  // namespace lumetrix
