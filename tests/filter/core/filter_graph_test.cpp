// The filter in real graphs: clip source, the filter, a capturing renderer; load mode, type
// negotiation, the top-down switch, flips, subtitles in frames, and frame-rate conversion with
// the PCM source and the audio renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "filter/config/lumetrix_ids.h"
#include "filter/core/video_info.h"
#include "filter/picture/frame_transform.h"
#include "tests/filter/core/graph_support.h"

namespace lumetrix {
namespace {

using namespace platform;
using testing::PutSetting;
using testing::VideoGraph;
using testing::WindowsPathOf;

class FilterGraphTest : public testsupport::MachineTest {
  protected:
    // A clip in C:\clips with luma (x + 3 y + f) & 0xFF.
    std::string Clip(int w, int h, const char* rate = "25:1", int frames = 3,
                     const std::string& name = "clip") {
        // One file under two names: the host path is where it is written, the returned Windows
        // path is what the graph opens. Subtitle files are put into the same folder.
        const std::string host = machine.driveC() + "/clips/" + name + ".y4m";
        // Luma depends on column, row and frame, so a shifted, flipped or repeated picture shows
        // up in a few samples. Column 33 of row 7 in frame 1 holds 33 + 21 + 1 = 55; sums above
        // 255 wrap.
        testing::WriteClip(host, w, h, rate, frames,
                           [](int x, int y, int f) { return (x + 3 * y + f) & 0xFF; });
        return "C:\\clips\\" + name + ".y4m";
    }

    // A 48 kHz stereo tone source connected to the audio renderer in g's graph.
    static void AddSound(VideoGraph& g, ComPtr<IBaseFilter>& tone, ComPtr<IBaseFilter>& sound) {
        // A failed ASSERT leaves only this helper, not the test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(CoCreateInstance(CLSID_ToneSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   tone.putVoid()),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, sound.putVoid()),
                  S_OK);
        ComPtr<IToneSourceConfig> toneConfig;
        ASSERT_EQ(tone.As(IID_IToneSourceConfig, toneConfig), S_OK);
        ASSERT_EQ(toneConfig->SetFormat(48000, 2, 440, 100), S_OK);
        ASSERT_TRUE(SUCCEEDED(g.graph->AddFilter(tone.get(), L"Tone")));
        ASSERT_TRUE(SUCCEEDED(g.graph->AddFilter(sound.get(), kDefaultAudioRendererName)));
        // A direct connection puts nothing in between, so an audio filter found later was inserted
        // by the code under test.
        ASSERT_EQ(g.graph->ConnectDirect(VideoGraph::PinOf(tone.get(), 0),
                                         VideoGraph::PinOf(sound.get(), 0), nullptr),
                  S_OK);
    }
};

// The picture a captured frame holds, for RowAddress.
PictureBuffer PictureOf(testing::CaptureRenderer::Frame& frame) {
    // The result points into frame.bytes, so the frame must outlive it. The height keeps its sign,
    // which tells the row order (negative is top-down).
    VideoInfo2View view(frame.type);
    return {frame.bytes.data(), frame.bytes.size(), view.header().biWidth, view.header().biHeight,
            view.header().biBitCount};
}

TEST_F(FilterGraphTest, Yuy2FramesPassUnchangedAndTopDown) {
    VideoGraph g(Clip(64, 16));
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    ASSERT_EQ(g.ConnectLumetrixToRenderer(), S_OK);
    EXPECT_EQ(g.filter->SourcePath(), "C:\\clips\\clip.y4m");
    // Times are in units of 100 ns: 10,000,000 / 25 = 400000 for each frame.
    EXPECT_EQ(g.filter->AvgTimePerFrame(), 400000);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    auto frames = g.capture->Frames();
    ASSERT_EQ(frames.size(), 3u);
    for (size_t f = 0; f < frames.size(); ++f) {
        PictureBuffer p = PictureOf(frames[f]);
        ASSERT_EQ(p.width, 64);
        ASSERT_EQ(std::abs(p.height), 16);
        // The first, a middle and the last row are enough to catch a wrong row order: upside down,
        // column 0 of row 0 would hold 45 in place of 0. YUY2 keeps luma in the even bytes, so
        // column x is at byte 2 x.
        for (int y : {0, 7, 15})
            for (int x : {0, 1, 33, 63})
                EXPECT_EQ(RowAddress(p, y, false)[2 * x], (x + 3 * y + int(f)) & 0xFF)
                    << "frame " << f << " at " << x << "," << y;
        EXPECT_TRUE(frames[f].hasTime);
        // The third frame, f = 2, starts at 800000, which is 80 ms.
        EXPECT_EQ(frames[f].start, REFERENCE_TIME(f) * 400000);
    }
}

// The filter asks for top-down input through the buffers of its own allocator. A source that
// keeps its own allocator never sees that request, and one that cannot send top-down pictures
// refuses it; both go on sending bottom-up pictures, which must come out upright.
TEST_F(FilterGraphTest, SourceThatKeepsBottomUpStaysUpright) {
    for (bool ownAllocator : {true, false}) {
        SCOPED_TRACE(ownAllocator ? "own allocator" : "the filter's allocator");
        VideoGraph g(Clip(64, 16));
        // The clip source that came with the graph gives way to the test's own; g.source is
        // replaced below so that ConnectSourceToLumetrix picks up the new one.
        ASSERT_EQ(g.graph->RemoveFilter(g.source.get()), S_OK);
        HRESULT hr = S_OK;
        auto* own = new testing::OwnAllocatorSource(64, 16, 2, &hr, ownAllocator);
        ASSERT_EQ(hr, S_OK);
        g.source = testing::InterfaceOf<IBaseFilter>(own, IID_IBaseFilter);
        ASSERT_TRUE(SUCCEEDED(g.graph->AddFilter(g.source.get(), L"Own")));
        g.AddLumetrix();
        ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
        ASSERT_EQ(g.ConnectLumetrixToRenderer(), S_OK);
        EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
        auto frames = g.capture->Frames();
        ASSERT_EQ(frames.size(), 2u);
        for (auto& frame : frames) {
            PictureBuffer p = PictureOf(frame);
            // The expected value has no frame term, as both frames of this source carry the same
            // picture.
            for (int y : {0, 7, 15})
                for (int x : {0, 33, 63})
                    EXPECT_EQ(RowAddress(p, y, false)[2 * x], (x + 3 * y) & 0xFF)
                        << "at " << x << "," << y;
        }
    }
}

TEST_F(FilterGraphTest, OffersYuy2ThenRgb32ThenRgb565) {
    // The renderer is limited to RGB565, so the connection at the end has to get past the first
    // two offers and settle on the third.
    VideoGraph g(Clip(720, 8), {MEDIASUBTYPE_RGB565});
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    CMediaType t;
    // The offers are read after the input is connected because they carry the clip's size.
    ASSERT_EQ(g.filter->GetMediaType(0, &t), S_OK);
    EXPECT_EQ(t.subtype, MEDIASUBTYPE_YUY2);
    EXPECT_EQ(t.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(VideoInfo2View(t).header().biWidth, 720);
    EXPECT_EQ(VideoInfo2View(t).header().biHeight, 8);
    EXPECT_EQ(t.GetSampleSize(), 720u * 8 * 2);
    ASSERT_EQ(g.filter->GetMediaType(1, &t), S_OK);
    EXPECT_EQ(t.subtype, MEDIASUBTYPE_RGB32);
    ASSERT_EQ(g.filter->GetMediaType(2, &t), S_OK);
    EXPECT_EQ(t.subtype, MEDIASUBTYPE_RGB565);
    // The 88-byte VIDEOINFOHEADER is followed by three 4-byte colour masks, which tell 5-6-5 from
    // other 16-bit layouts.
    EXPECT_EQ(t.cbFormat, 100u);
    // This is a success code, so SUCCEEDED would not tell the end of the list from a type; a
    // negative index is an error.
    EXPECT_EQ(g.filter->GetMediaType(3, &t), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(g.filter->GetMediaType(-1, &t), E_INVALIDARG);

    ASSERT_EQ(g.ConnectLumetrixToRenderer(), S_OK);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    auto frames = g.capture->Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].type.subtype, MEDIASUBTYPE_RGB565);
    EXPECT_EQ(frames[0].bytes.size(), 720u * 8 * 2);
}

TEST_F(FilterGraphTest, OverlayOffersOnlyVideoInfo2WithTheDisplayAspect) {
    // Settings are stored before the filter is created, here as in the other tests of this file.
    PutSetting("Overlay", 1);
    PutSetting("AspectComp", 1);  // PAL clip, ratio 4:3 by default: 576 rows show as 540
    VideoGraph g(Clip(720, 576, "25:1", 1));
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    CMediaType t;
    ASSERT_EQ(g.filter->GetMediaType(0, &t), S_OK);
    EXPECT_EQ(t.formattype, FORMAT_VideoInfo2);
    VideoInfo2View v(t);
    // The aspect is given as 720 to 540, which is 4:3, while the picture itself keeps its 576
    // rows.
    EXPECT_EQ(v.info.dwPictAspectRatioX, 720u);
    EXPECT_EQ(v.info.dwPictAspectRatioY, 540u);
    EXPECT_EQ(g.filter->GetMediaType(1, &t), VFW_S_NO_MORE_ITEMS);
}

TEST_F(FilterGraphTest, OverscanBordersAndWiderOutputsAreBlack) {
    PutSetting("bOverscan", 1);  // 8 %: 28 columns each side of 720
    VideoGraph g(Clip(720, 4, "25:1", 1));
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    ASSERT_EQ(g.ConnectLumetrixToRenderer(), S_OK);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    auto frames = g.capture->Frames();
    ASSERT_EQ(frames.size(), 1u);
    PictureBuffer p = PictureOf(frames[0]);
    // 720 + 2 x 28 = 776. The offsets below rely on this width, so a mismatch ends the test.
    ASSERT_EQ(p.width, 776);
    const uint8_t* row = RowAddress(p, 1, false);
    // One YUY2 pair of black pixels, in the order Y U Y V: luma 16 and neutral chroma 128.
    const uint8_t black[4] = {0x10, 0x80, 0x10, 0x80};
    EXPECT_EQ(std::memcmp(row, black, 4), 0);
    // Columns 774 and 775 are the last pair of the row, bytes 1548 to 1551 of 1552.
    EXPECT_EQ(std::memcmp(row + 2 * 774, black, 4), 0);
    // The picture starts right after the left border, at byte 56, with luma 0 + 3 x 1 + 0 = 3.
    EXPECT_EQ(row[2 * 28], 3);  // source column 0 of row 1
}

// One row of the load mode table; name only labels the test, and connects is the expected outcome.
struct LoadModeCase {
    const char* name;
    int32_t loadMode, flip, width;
    bool connects;
};

class LoadModeTest : public FilterGraphTest, public ::testing::WithParamInterface<LoadModeCase> {};

TEST_P(LoadModeTest, DecidesAtConnection) {
    const LoadModeCase& c = GetParam();
    PutSetting("LoadMode", c.loadMode);
    PutSetting("Flip", c.flip);
    VideoGraph g(Clip(c.width, 4, "25:1", 1));
    g.AddLumetrix();
    // The filter refuses by failing the connection of its input, so no frame has to be played to
    // see the decision.
    const HRESULT hr = g.ConnectSourceToLumetrix();
    if (c.connects)
        EXPECT_EQ(hr, S_OK);
    else
        EXPECT_TRUE(FAILED(hr));
}

// The rows with mode 2 differ by one thing at a time: 640 wide is refused, the same width with a
// flip is accepted, and so is 720 wide without one.
INSTANTIATE_TEST_SUITE_P(Modes, LoadModeTest,
                         ::testing::Values(LoadModeCase{"always", 0, 0, 640, true},
                                           LoadModeCase{"never", 1, 0, 720, false},
                                           LoadModeCase{"if necessary, 640 wide", 2, 0, 640, false},
                                           LoadModeCase{"if necessary, 720 wide", 2, 0, 720, true},
                                           LoadModeCase{"if necessary, flipped", 2, 1, 640, true}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so "if
                             // necessary, 640 wide" becomes "if_necessary__640_wide". Labels must
                             // still differ after that. The cast to unsigned char is needed
                             // because isalnum is undefined for negative values.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(FilterGraphTest, SubtitlesMakeTheFilterNecessary) {
    PutSetting("LoadMode", 2);
    // The file has the clip's base name and folder, which is how the filter finds it, and it must
    // exist before the source is connected. A 640-wide clip without subtitles is refused in this
    // mode, so the subtitle alone makes the difference.
    testsupport::WriteHostFile(machine.driveC() + "/clips/clip.srt",
                               "1\n00:00:00,000 --> 00:00:01,000\nHi\n\n");
    VideoGraph g(Clip(640, 4, "25:1", 1));
    g.AddLumetrix();
    EXPECT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    EXPECT_EQ(g.filter->Subtitles().entries.count(), 1);
}

TEST_F(FilterGraphTest, TwoInstancesNeverSitInOneChain) {
    VideoGraph g(Clip(64, 4, "25:1", 1));
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    HRESULT hr = S_OK;
    // Created straight from the class, so nothing needs to be registered.
    CUnknown* second = LumetrixFilter::CreateInstance(nullptr, &hr);
    ComPtr<IBaseFilter> secondFilter = testing::InterfaceOf<IBaseFilter>(second, IID_IBaseFilter);
    ASSERT_TRUE(SUCCEEDED(g.graph->AddFilter(secondFilter.get(), L"Lumetrix 2")));
    // The output of the first is offered to the input of the second. ConnectDirect is used because
    // a connection that may insert other filters would not test these two pins against each other.
    EXPECT_TRUE(FAILED(g.graph->ConnectDirect(VideoGraph::PinOf(g.lumetrix.get(), 1),
                                              VideoGraph::PinOf(secondFilter.get(), 0), nullptr)));
}

TEST_F(FilterGraphTest, FlipInputMirrorsThePicture) {
    PutSetting("Flip", 1);
    VideoGraph g(Clip(16, 8, "25:1", 1));
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    ASSERT_EQ(g.ConnectLumetrixToRenderer(), S_OK);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    auto frames = g.capture->Frames();
    ASSERT_EQ(frames.size(), 1u);
    PictureBuffer p = PictureOf(frames[0]);
    // Only the rows change places: with the columns mirrored as well, this byte would be 15 + 21 =
    // 36.
    EXPECT_EQ(RowAddress(p, 0, false)[0], 21);  // the last source row (3 x 7) first
    EXPECT_EQ(RowAddress(p, 7, false)[0], 0);
}

// Frames inside the subtitle's time span carry bright (text) pixels, and only there: centred
// on the picture, with the image's bottom edge on the row 8 % of the height above the bottom
// (576 x 92 / 100 = 529); frames outside the span carry none.
TEST_F(FilterGraphTest, SubtitleIsDrawnInsideItsTimeSpanOnly) {
    testsupport::WriteHostFile(machine.driveC() + "/clips/dark.srt",
                               "1\n00:00:00,150 --> 00:00:00,250\nHello\n\n");
    const std::string host = machine.driveC() + "/clips/dark.y4m";
    // The background luma of 40 is far below the threshold of 200 used for text. Nine frames last
    // 360 ms, which leaves frames without text on both sides of the span.
    testing::WriteClip(host, 720, 576, "25:1", 9, [](int, int, int) { return 40; });
    VideoGraph g("C:\\clips\\dark.y4m");
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    ASSERT_EQ(g.ConnectLumetrixToRenderer(), S_OK);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    auto frames = g.capture->Frames();
    ASSERT_EQ(frames.size(), 9u);
    for (size_t f = 0; f < frames.size(); ++f) {
        PictureBuffer p = PictureOf(frames[f]);
        // The limits start reversed, so the first bright pixel sets all four.
        int bright = 0, minX = 720, maxX = -1, minY = 576, maxY = -1;
        for (int y = 0; y < 576; ++y) {
            const uint8_t* row = RowAddress(p, y, false);
            for (int x = 0; x < 720; ++x)
                if (row[2 * x] > 200) {
                    ++bright;
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        }
        // Frame n spans [40 n, 40 n + 40] ms: frames 3 to 6 meet [150, 250].
        const bool due = f >= 3 && f <= 6;
        // Frame 3 covers 120 to 160 ms and meets the start at 150; frame 6 covers 240 to 280 and
        // still meets 250; frame 7 starts too late.
        ASSERT_EQ(bright > 0, due) << "frame " << f;
        // Without bright pixels the limits still hold their starting values and mean nothing.
        if (!due) continue;
        // The image ends at row 529, exclusive, so 528 is the last row that text can reach. The
        // letters may stop short of the image's edge, hence the looser lower bound on the next
        // line.
        EXPECT_LE(maxY, 528) << "frame " << f;
        EXPECT_GE(maxY, 480) << "frame " << f;
        EXPECT_GE(minY, 400) << "frame " << f;
        // The visible strokes need not be centred exactly within the image, so the middle may be
        // off by 16 columns.
        EXPECT_NEAR((minX + maxX) / 2.0, 360.0, 16.0) << "frame " << f;
    }
}

// The property pages call the configuration interface from their own thread while frames
// stream: flips and subtitle settings change, other files (a frame-based one among them) are
// loaded and the loaded one reloaded, and the page reads back what is loaded. Every frame must
// still come through, drawn with one consistent state.
TEST_F(FilterGraphTest, PagesChangeARunningFilter) {
    // Each entry is a path and its content. busy.srt shares its name with the clip and is loaded
    // on connection; the others are loaded by the thread. In frames.sub the numbers are frames, so
    // times depend on the clip's rate: at 40 ms a frame, {0}{50} lasts from 0 to 2 s.
    const char* files[][2] = {
        {"/clips/busy.srt", "1\n00:00:00,000 --> 00:00:09,000\nAll the time\n\n"},
        {"/clips/other.srt",
         "1\n00:00:00,000 --> 00:00:01,000\nOne\n\n"
         "2\n00:00:01,000 --> 00:00:09,000\nTwo\nlines\n\n"},
        {"/clips/frames.sub", "{0}{50}Frame based\n{50}{200}Second|line\n"},
        {"/clips/sami.smi",
         "<SAMI><HEAD><STYLE><!-- .ENCC {Name: English; lang: en-US;} "
         ".FRCC {Name: French; lang: fr-FR;} --></STYLE></HEAD><BODY>"
         "<SYNC Start=0><P Class=ENCC>Hello<P Class=FRCC>Bonjour"
         "<SYNC Start=900><P Class=ENCC>Bye<P Class=FRCC>Salut</BODY></SAMI>"},
    };
    // All files are in place before the thread starts, so a failed load cannot come from a file
    // not yet written.
    for (auto& f : files) testsupport::WriteHostFile(machine.driveC() + f[0], f[1]);
    const int frameCount = 16;
    testing::WriteClip(machine.driveC() + "/clips/busy.y4m", 160, 64, "25:1", frameCount,
                       [](int x, int y, int f) { return (x + y + f) & 0x7F; });
    VideoGraph g("C:\\clips\\busy.y4m");
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    ASSERT_EQ(g.ConnectLumetrixToRenderer(), S_OK);
    ASSERT_EQ(g.filter->Subtitles().entries.count(), 1);
    ComPtr<ILumetrixConfig> config;
    ASSERT_EQ(g.lumetrix->QueryInterface(IID_ILumetrixConfig, config.putVoid()), S_OK);
    // Without a clock the renderer takes each frame at once.
    ComPtr<IMediaFilter> timing;
    ASSERT_EQ(g.graph.As(IID_IMediaFilter, timing), S_OK);
    ASSERT_EQ(timing->SetSyncSource(nullptr), S_OK);

    // Both are shared between the two threads: done tells the page thread to finish, rounds counts
    // what it got through.
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread pages([&] {
        const char* faces[] = {"Arial", "Tahoma", "Courier New"};
        const char* loads[] = {"C:\\clips\\other.srt", "C:\\clips\\frames.sub",
                               "C:\\clips\\sami.smi", "", "C:\\clips\\busy.srt"};
        // GetSubtitleInfo gets pointers without sizes, so the buffers must have the sizes the
        // interface lays down.
        std::vector<char> name(SubtitleFileNameSize), format(SubtitleFormatNameSize),
            languages(SubtitleLanguagesSize);
        // The loop goes on while the graph plays but makes at least eight rounds even if playback
        // ends at once. Eight rounds go through the five loads and all four flip values.
        for (int i = 0; !done.load() || i < 8; ++i) {
            FilterSettings s;
            s.Flip = i & 3;
            // Sizes run through 12, 16, 20, 24 and 28.
            s.SubSize = 12 + (i % 5) * 4;
            s.SubWeight = i & 1 ? 700 : 400;
            // Positions stay within 0 to 100; round 3 gives 111 % 101 = 10. The two factors
            // differ, so the coordinates do not move in step.
            s.SubXPos = (i * 37) % 101;
            s.SubYPos = (i * 53) % 101;
            s.SubTransparent = i & 1;
            std::strcpy(s.SubFace, faces[i % 3]);
            EXPECT_EQ(config->SetConfig(&s), S_OK);
            // The language changes every two rounds. In rounds 2 and 7 French meets sami.smi, the
            // file that has a French track.
            EXPECT_EQ(config->LoadSubtitle(loads[i % 5], i & 2 ? "French" : ""), S_OK) << i;
            int32_t selected = -1, frameTime = 0;
            EXPECT_EQ(
                config->GetSubtitleInfo(name.data(), format.data(), languages.data(), &selected),
                S_OK);
            EXPECT_EQ(config->GetFrameTime(&frameTime), S_OK);
            // The frame time comes from the clip, so no change of settings or subtitles may alter
            // it.
            EXPECT_EQ(frameTime, 400000);
            rounds.fetch_add(1);
        }
    });
    long code = 0;
    {
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        ASSERT_EQ(g.graph.As(IID_IMediaControl, control), S_OK);
        ASSERT_EQ(g.graph.As(IID_IMediaEvent, events), S_OK);
        // Several runs, so that the pages also meet starts and stops.
        for (int run = 0; run < 2; ++run) {
            ComPtr<IMediaSeeking> seeking;
            // After the first run the source stands at its end; without going back to 0 the second
            // run would deliver no frames.
            if (run > 0 && g.graph.As(IID_IMediaSeeking, seeking) == S_OK) {
                LONGLONG zero = 0;
                seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr,
                                      AM_SEEKING_NoPositioning);
            }
            EXPECT_TRUE(SUCCEEDED(control->Run()));
            // The limit of a minute turns a deadlock between the page thread and streaming into a
            // failed check instead of a hang.
            EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
            EXPECT_EQ(code, EC_COMPLETE);
            control->Stop();
        }
    }
    done = true;
    // The thread uses the filter through config, so it has to end before the results are read and
    // the graph goes away.
    pages.join();
    EXPECT_GE(rounds.load(), 8);
    // Two runs of 16 frames make 32: none may be lost or repeated while the settings change.
    EXPECT_EQ(g.capture->Frames().size(), size_t{2 * frameCount});
}

TEST_F(FilterGraphTest, FrameRateConversionInsertsTheAudioFilter) {
    PutSetting("FPSConv", 1);
    VideoGraph g(Clip(64, 4, "24000:1001", 2));
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    ASSERT_EQ(g.ConnectLumetrixToRenderer(), S_OK);
    // 10,000,000 x 1001 / 24000 = 417083.3, kept as a whole number.
    EXPECT_EQ(g.filter->AvgTimePerFrame(), 417083);

    ComPtr<IBaseFilter> tone, sound;
    ASSERT_NO_FATAL_FAILURE(AddSound(g, tone, sound));

    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    EXPECT_EQ(g.filter->Clock()->Rate(), 417083);
    ComPtr<IBaseFilter> audio;
    // AddSound joined the tone directly to the renderer, so finding this filter shows that it was
    // inserted without the test's help.
    ASSERT_EQ(g.graph->FindFilterByName(AudioFilterName, audio.put()), S_OK);
    CMediaType type;
    ASSERT_EQ(VideoGraph::PinOf(sound.get(), 0)->ConnectionMediaType(&type), S_OK);
    WAVEFORMATEX wave;
    // The format is a plain byte block, so it is copied into a WAVEFORMATEX instead of being read
    // through a cast pointer.
    std::memcpy(&wave, type.pbFormat, sizeof wave);
    // The film plays at 25 fps, so the sound is sped up by the same ratio: 48000 x 417083 / 400000
    // = 50049.96, cut to 50049. A stereo 16-bit sample takes 4 bytes.
    EXPECT_EQ(wave.nSamplesPerSec, 50049u);
    EXPECT_EQ(wave.nAvgBytesPerSec, 50049u * 4);
    // The graph runs on the filter's clock.
    ComPtr<IMediaFilter> graphFilter;
    ASSERT_EQ(g.graph.As(IID_IMediaFilter, graphFilter), S_OK);
    ComPtr<IReferenceClock> graphClock, filterClock;
    ASSERT_EQ(graphFilter->GetSyncSource(graphClock.put()), S_OK);
    ASSERT_EQ(g.lumetrix.As(IID_IReferenceClock, filterClock), S_OK);
    // Both pointers are of the same interface, so equal addresses mean the same clock object.
    EXPECT_EQ(graphClock.get(), filterClock.get());

    // Telling the clock again inserts nothing more.
    EXPECT_FALSE(g.filter->InsertAudioFilter());
}

// A playlist: a 23.976 fps clip, then a 25 fps clip through the same filter in one graph. The
// clock's time counts from the host's boot; when the rate changes it must go on from where it
// stands, neither jumping nor standing still for a share of the uptime.
TEST_F(FilterGraphTest, ClockStaysContinuousWhenTheRateChanges) {
    PutSetting("FPSConv", 1);
    VideoGraph g(Clip(64, 4, "24000:1001", 1, "film"));
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    // The clock belongs to the filter and stays the same object while sources come and go, so this
    // pointer is good for the whole test.
    RateClock* clock = g.filter->Clock();
    ASSERT_EQ(clock->Rate(), 417083);

    // The next clip of the playlist takes the place of the current source.
    std::vector<VideoGraph> playlist;
    IBaseFilter* current = g.source.get();
    auto playNext = [&](const char* rate, const std::string& name) {
        // Disconnect releases only the pin it is given, so both ends of the connection are named.
        ASSERT_EQ(g.graph->Disconnect(VideoGraph::PinOf(current, 0)), S_OK);
        ASSERT_EQ(g.graph->Disconnect(VideoGraph::PinOf(g.lumetrix.get(), 0)), S_OK);
        ASSERT_EQ(g.graph->RemoveFilter(current), S_OK);
        // This VideoGraph is made for its source, which then joins g's graph; keeping it in the
        // playlist keeps the source alive, as current is a plain pointer.
        playlist.emplace_back(Clip(64, 4, rate, 1, name));
        current = playlist.back().source.get();
        ASSERT_TRUE(SUCCEEDED(g.graph->AddFilter(current, AnsiToWide(name).c_str())));
        ASSERT_EQ(g.graph->ConnectDirect(VideoGraph::PinOf(current, 0),
                                         VideoGraph::PinOf(g.lumetrix.get(), 0), nullptr),
                  S_OK);
    };
    const struct {
        const char* rate;
        const char* name;
        int32_t clockRate;
    } clips[] = {{"25:1", "tv", 0}, {"24000:1001", "film2", 417083}};
    // With room for all clips from the start, growing the list never moves a VideoGraph whose
    // source is in use.
    playlist.reserve(std::size(clips));
    for (const auto& next : clips) {
        // The two readings enclose the change of clip, so their difference is the real time it
        // took plus whatever the clock got wrong.
        const REFERENCE_TIME before = clock->GetPrivateTime();
        playNext(next.rate, next.name);
        // A rate of 0 means that there is no conversion, as with the 25 fps clip.
        ASSERT_EQ(clock->Rate(), next.clockRate) << next.name;
        const REFERENCE_TIME after = clock->GetPrivateTime();
        EXPECT_GE(after, before) << next.name;
        // The limit is one second. Applying a new rate to the whole uptime would shift the time by
        // about 4 percent, some two and a half minutes after an hour, far beyond it.
        EXPECT_LT(after - before, 10'000'000) << "the clock jumped when " << next.name << " began";
    }
}

// A playlist with sound: each clip takes the place of the one before in a graph whose audio
// filter was put in for the first. The sample rate the audio renderer is told must follow each
// clip's frame rate as the clock does, or the sound runs ahead of (or behind) the picture.
TEST_F(FilterGraphTest, TheSoundRateFollowsEachClipOfAPlaylist) {
    PutSetting("FPSConv", 1);
    VideoGraph g(Clip(64, 4, "24000:1001", 2, "film"));
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    ASSERT_EQ(g.ConnectLumetrixToRenderer(), S_OK);
    ComPtr<IBaseFilter> tone, sound;
    ASSERT_NO_FATAL_FAILURE(AddSound(g, tone, sound));
    auto soundRate = [&]() -> uint32_t {
        CMediaType type;
        // An unconnected pin or a format too short to copy gives 0, which matches no expected
        // rate.
        if (VideoGraph::PinOf(sound.get(), 0)->ConnectionMediaType(&type) != S_OK ||
            type.cbFormat < sizeof(WAVEFORMATEX))
            return 0;
        WAVEFORMATEX wave;
        std::memcpy(&wave, type.pbFormat, sizeof wave);
        return wave.nSamplesPerSec;
    };
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    EXPECT_EQ(soundRate(), 50049u);

    // The order covers each kind of change: film to unconverted, back to film, film to a slightly
    // different film rate, and back to unconverted. For 24 fps the frame time is 416667, and 48000
    // x 416667 / 400000 gives 50000. A clock rate of 0 leaves the sound at 48000.
    const struct {
        const char* rate;
        const char* name;
        int32_t clockRate;
        uint32_t soundRate;
    } clips[] = {{"25:1", "tv", 0, 48000},
                 {"24:1", "film24", 416667, 50000},
                 {"24000:1001", "film2", 417083, 50049},
                 {"30000:1001", "ntsc", 0, 48000}};
    std::vector<VideoGraph> playlist;
    playlist.reserve(std::size(clips));
    IBaseFilter* current = g.source.get();
    for (const auto& next : clips) {
        ASSERT_EQ(g.graph->Disconnect(VideoGraph::PinOf(current, 0)), S_OK);
        ASSERT_EQ(g.graph->Disconnect(VideoGraph::PinOf(g.lumetrix.get(), 0)), S_OK);
        ASSERT_EQ(g.graph->RemoveFilter(current), S_OK);
        playlist.emplace_back(Clip(64, 4, next.rate, 2, next.name));
        current = playlist.back().source.get();
        ASSERT_TRUE(SUCCEEDED(g.graph->AddFilter(current, AnsiToWide(next.name).c_str())));
        ASSERT_EQ(g.graph->ConnectDirect(VideoGraph::PinOf(current, 0),
                                         VideoGraph::PinOf(g.lumetrix.get(), 0), nullptr),
                  S_OK);
        // The graph runs before the rates are compared, because the renderer takes a new sample
        // rate when the graph runs.
        EXPECT_EQ(g.RunToEnd(), EC_COMPLETE) << next.name;
        EXPECT_EQ(g.filter->Clock()->Rate(), next.clockRate) << next.name;
        EXPECT_EQ(soundRate(), next.soundRate) << next.name;
        // Still the one audio filter, between the tone and the renderer.
        ComPtr<IPin> upstream;
        // The check starts from the renderer's input and looks upstream, so it fails if the tone
        // is connected straight to the renderer or something else has come between.
        ASSERT_EQ(VideoGraph::PinOf(sound.get(), 0)->ConnectedTo(upstream.put()), S_OK);
        PIN_INFO info{};
        ASSERT_EQ(upstream->QueryPinInfo(&info), S_OK);
        FILTER_INFO filterInfo{};
        ASSERT_EQ(info.pFilter->QueryFilterInfo(&filterInfo), S_OK);
        EXPECT_STREQ(filterInfo.achName, AudioFilterName) << next.name;
        // QueryFilterInfo and QueryPinInfo hand out counted references, to the graph and the
        // filter; both are released here or they would leak.
        if (filterInfo.pGraph) filterInfo.pGraph->Release();
        info.pFilter->Release();
    }

    // The next film comes while the sound source is being replaced too: the renderer keeps its
    // rate until the new sound is connected, and takes the film's when the graph runs.
    ComPtr<IPin> audioIn;
    // The audio filter's input is noted while still connected, since afterwards the tone can no
    // longer lead to it.
    ASSERT_EQ(VideoGraph::PinOf(tone.get(), 0)->ConnectedTo(audioIn.put()), S_OK);
    ASSERT_EQ(g.graph->Disconnect(VideoGraph::PinOf(tone.get(), 0)), S_OK);
    // Only the input side is freed. The audio filter stays in the graph, joined to the renderer.
    ASSERT_EQ(g.graph->Disconnect(audioIn.get()), S_OK);
    ASSERT_EQ(g.graph->RemoveFilter(tone.get()), S_OK);
    ASSERT_EQ(g.graph->Disconnect(VideoGraph::PinOf(current, 0)), S_OK);
    ASSERT_EQ(g.graph->Disconnect(VideoGraph::PinOf(g.lumetrix.get(), 0)), S_OK);
    ASSERT_EQ(g.graph->RemoveFilter(current), S_OK);
    VideoGraph film(Clip(64, 4, "24000:1001", 2, "film3"));
    ASSERT_TRUE(SUCCEEDED(g.graph->AddFilter(film.source.get(), L"film3")));
    ASSERT_EQ(g.graph->ConnectDirect(VideoGraph::PinOf(film.source.get(), 0),
                                     VideoGraph::PinOf(g.lumetrix.get(), 0), nullptr),
              S_OK);
    // The rate is still that of the last clip, 30000:1001, which is not converted.
    EXPECT_EQ(soundRate(), 48000u);
    ASSERT_TRUE(SUCCEEDED(g.graph->AddFilter(tone.get(), L"Tone")));
    // The tone goes back to the same audio filter instead of the renderer, so the chain is whole
    // again before the run.
    ASSERT_EQ(g.graph->ConnectDirect(VideoGraph::PinOf(tone.get(), 0), audioIn.get(), nullptr),
              S_OK);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    EXPECT_EQ(soundRate(), 50049u);
}

TEST_F(FilterGraphTest, NoConversionAt25Fps) {
    PutSetting("FPSConv", 1);
    VideoGraph g(Clip(64, 4, "25:1", 1));
    g.AddLumetrix();
    ASSERT_EQ(g.ConnectSourceToLumetrix(), S_OK);
    // Conversion is switched on, so it is the clip's rate that decides: 25 fps is already the
    // target. The clock stays at 0 and no audio filter is wanted.
    EXPECT_FALSE(g.filter->ShouldConvert());
    EXPECT_EQ(g.filter->Clock()->Rate(), 0);
    EXPECT_FALSE(g.filter->InsertAudioFilter());
}

}  // namespace
}  // namespace lumetrix
