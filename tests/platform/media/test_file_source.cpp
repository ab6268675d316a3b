// The media file source, the video window and the sound-device renderer in real graphs, on clips
// written by the test. SDL runs on its dummy video and disk audio drivers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/base/reference_clock.h"
#include "platform/media/base/renderer.h"
#include "platform/media/graph/filter_graph.h"
#include "tests/platform/media/media_clip.h"
#include "tests/platform/media/test_filters.h"
#include "tests/platform/media/y4m_clip.h"
#include "tests/support/machine_root.h"

using namespace platform;
using namespace mediatest;

namespace {

// Records each video frame's top-half luma, bottom row luma and times, or the sound's length.
class Recorder : public CBaseRenderer {
  public:
    // One class serves as both sinks: m_audio decides which types CheckMediaType lets through and
    // which results DoRenderSample fills. The picture fields stay empty on a sound recorder, and
    // the sound fields on a picture recorder.
    explicit Recorder(bool audio)
        : CBaseRenderer(CLSID_TestSink, "Recorder", nullptr, nullptr), m_audio(audio) {}
    struct Frame {
        int top;
        int bottom;
        REFERENCE_TIME start;
        REFERENCE_TIME stop;
    };
    // The picture side insists on YUY2 because DoRenderSample reads raw bytes at two per pixel.
    // With onlyVideoInfo2 set, a type with any other format block is refused, so a connection
    // proves that the source offers a VIDEOINFOHEADER2.
    HRESULT CheckMediaType(const CMediaType* type) override {
        if (m_audio) return *type->Type() == MEDIATYPE_Audio ? S_OK : E_INVALIDARG;
        if (*type->Subtype() != MEDIASUBTYPE_YUY2) return E_INVALIDARG;
        if (onlyVideoInfo2 && *type->FormatType() != FORMAT_VideoInfo2) return E_INVALIDARG;
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        REFERENCE_TIME start = -1, stop = -1;
        sample->GetTime(&start, &stop);
        // The wait comes before the lock is taken, so the lock is not held while this thread
        // sleeps.
        if (paced) WaitUntil(start);
        std::lock_guard<std::mutex> guard(lock);
        if (m_audio) {
            // Counts the bytes in use, not the buffer's capacity. firstStart is set while it is
            // still negative and lastStop is overwritten by each sample, so their difference spans
            // the whole sound.
            bytes += sample->GetActualDataLength();
            if (firstStart < 0) firstStart = start;
            lastStop = stop;
            return S_OK;
        }
        const BITMAPINFOHEADER* b = VideoBitmapHeader(m_pInputPin->CurrentMediaType());
        // The sign of biHeight only tells the row order, so the row count is its absolute value.
        LONG h = b->biHeight < 0 ? -b->biHeight : b->biHeight;
        // YUY2 stores two pixels in four bytes, Y0 U Y1 V, so a row takes two bytes per pixel: a
        // width of 34 gives 68 bytes.
        size_t stride = size_t(b->biWidth) * 2;
        // The picture's top row is the buffer's first row only when top-down.
        const BYTE* topRow = b->biHeight < 0 ? data : data + stride * size_t(h - 1);
        const BYTE* bottomRow = b->biHeight < 0 ? data + stride * size_t(h - 1) : data;
        // Byte 0 of a YUY2 row is the luma of its leftmost pixel, so one byte from each of two
        // rows is enough to tell the frame's number and whether the picture is upside down.
        frames.push_back(Frame{topRow[0], bottomRow[0], start, stop});
        width = b->biWidth;
        // The padding column of an odd width repeats the last pixel.
        lastPair = {topRow[stride - 4], topRow[stride - 2]};
        return S_OK;
    }
    // Waits for each sample's time on the graph's clock, for a test that acts while playing.
    void WaitUntil(REFERENCE_TIME start) {
        IReferenceClock* clock = nullptr;
        REFERENCE_TIME base = 0;
        {
            // Not the filter lock: Stop holds it while waiting for this sample.
            std::lock_guard<std::mutex> guard(timing);
            clock = m_clock;
            // This reference keeps the clock alive during the polling below, which runs after the
            // timing lock is released. Each path past the null check must reach the Release at the
            // end.
            if (clock) clock->AddRef();
            base = m_base;
        }
        // Without a clock there is nothing to wait on, and the sample is recorded at once.
        if (!clock) return;
        // The wait is bounded at 400 sleeps of 2 ms, at least 0.8 s in all. After that the frame
        // is recorded anyway, so a clock that stands still cannot hang the test.
        for (int i = 0; i < 400; ++i) {
            REFERENCE_TIME now = 0;
            clock->GetTime(&now);
            // Sample times count from the moment the graph started running, so the due time on the
            // clock is base + start: a base of 50000000 and a start of 400000 give 50400000. The
            // stop check lets Stop end the wait early.
            if (now >= base + start || IsStopped()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        clock->Release();
    }
    HRESULT SetSyncSource(IReferenceClock* clock) override {
        HRESULT hr = CBaseRenderer::SetSyncSource(clock);
        std::lock_guard<std::mutex> guard(timing);
        m_clock = clock;  // the graph keeps it while it runs
        return hr;
    }
    HRESULT Run(REFERENCE_TIME start) override {
        {
            std::lock_guard<std::mutex> guard(timing);
            // The base time is stored before the base class runs, because a sample may be rendered
            // as soon as it does, and WaitUntil would then add that sample's time to a stale base.
            m_base = start;
        }
        return CBaseRenderer::Run(start);
    }
    // Guards m_clock and m_base only; the recorded results have their own mutex, named lock. Tests
    // read those results directly, without locking, once the graph has stopped.
    std::mutex timing;
    IReferenceClock* m_clock = nullptr;
    REFERENCE_TIME m_base = 0;
    bool paced = false;
    bool onlyVideoInfo2 = false;
    std::mutex lock;
    // Nothing in this class empties the results, so a second run appends to the first. A test that
    // plays twice has to clear them in between.
    std::vector<Frame> frames;
    LONG width = 0;
    // Lumas of the last two pixels in the newest frame's top row. For a clip 33 wide the row holds
    // 34 pixels in 68 bytes, so these are bytes 64 and 66.
    std::pair<int, int> lastPair;
    long bytes = 0;
    REFERENCE_TIME firstStart = -1, lastStop = -1;

  private:
    bool m_audio;
};

// Fixture that holds one graph, its source filter and the source's pins. A test writes a clip with
// Clip, loads it with Open, adds sinks with Add, renders the pins and calls Play. The sinks must
// be connected before Play, and their results are read after it.
class FileSource : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        // The base class goes first because the sound path below is built from machine.
        testsupport::MachineTest::SetUp();
        // No display: SDL's D-Bus session lookup would otherwise start a bus through the X
        // server, which outlives the test.
        unsetenv("DISPLAY");
        // SDL reads these variables when its subsystems start, so they must be set before a test
        // creates a window or a sound renderer.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        // The disk driver writes the played sound to a file; this puts the file in the test
        // machine's own folder.
        setenv("SDL_DISKAUDIOFILE", (machine.hostPath() + "/sound.raw").c_str(), 1);
    }
    // Writes a clip under drive C; returns its Windows name.
    std::wstring Clip(const std::string& name, const ClipShape& shape) {
        // The same file has two names: "seek.mkv" is written to the host folder behind drive C and
        // returned as C:\seek.mkv. A failed write is reported without ending the test, so the
        // caller's Open still runs.
        std::string error;
        EXPECT_TRUE(WriteClip(machine.driveC() + "/" + name, shape, error)) << error;
        return L"C:\\" + AnsiToWide(name);
    }
    // A graph with the file's source; the pins by name.
    HRESULT Open(const std::wstring& file) {
        HRESULT hr = CreateFilterGraph(graph.put());
        if (FAILED(hr)) return hr;
        hr = graph->AddSourceFilter(file.c_str(), L"Source", source.put());
        if (FAILED(hr)) return hr;
        // A missing pin is not an error here, since a clip may lack sound and other sources name
        // their pins differently. Tests check video and audio for null where it matters.
        source->FindPin(L"Video", video.put());
        source->FindPin(L"Audio", audio.put());
        return S_OK;
    }
    ComPtr<IBaseFilter> Add(CBaseFilter* filter, const wchar_t* name) {
        ComPtr<IBaseFilter> held;
        // The query gives a filter fresh from new its first counted reference. Callers may drop
        // the returned pointer and go on using their raw one, because the graph keeps the filter
        // for as long as the graph lives.
        filter->NonDelegatingQueryInterface(IID_IBaseFilter, held.putVoid());
        graph->AddFilter(held.get(), name);
        return held;
    }
    ComPtr<IBaseFilter> Add(const CLSID& clsid, const wchar_t* name) {
        ComPtr<IBaseFilter> f;
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.putVoid());
        // When the object cannot be created nothing is added and the result is null, which callers
        // assert on.
        if (f) graph->AddFilter(f.get(), name);
        return f;
    }
    // Runs the graph to its end; the completion code.
    long Play() {
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        graph.As(IID_IMediaControl, control);
        graph.As(IID_IMediaEvent, events);
        // -1 is no completion code, so a graph that fails to start cannot be mistaken for
        // EC_COMPLETE.
        if (FAILED(control->Run())) return -1;
        long code = 0;
        // The limit of 20 s keeps a graph that never finishes from hanging the run.
        events->WaitForCompletion(20000, &code);
        // Stopping before returning means that no sample is still being rendered when the test
        // reads a recorder.
        control->Stop();
        return code;
    }
    std::string ErrorText() {
        ComPtr<IErrorText> info;
        // A source without the error interface yields an empty string, as does one whose text is
        // null.
        if (FAILED(source.As(IID_IErrorText, info))) return {};
        LPWSTR text = nullptr;
        info->GetErrorText(&text);
        std::string s = text ? WideToAnsi(text) : "";
        // The caller owns the text and frees it here; CoTaskMemFree accepts null.
        CoTaskMemFree(text);
        return s;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source;
    ComPtr<IPin> video, audio;
};

// The name serves both as the clip's file name and as the suffix of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct ClipCase {
    const char* name;
    const char* container;
    int width, height, rateNum, rateDen;
    bool pcm;
};

// Together the cases cover both containers, both kinds of sound, an odd width, which needs a
// padding column, and a frame rate whose frame time is not a whole number of 100 ns units.
const ClipCase kClips[] = {
    {"matroska_aac", "matroska", 64, 48, 25, 1, false},
    {"mp4_aac", "mp4", 64, 48, 25, 1, false},
    {"matroska_pcm_odd_width", "matroska", 33, 24, 25, 1, true},
    {"mp4_film_rate", "mp4", 48, 32, 24000, 1001, false},
};

class FileSourceClips : public FileSource, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(FileSourceClips, EveryFrameOnceInOrderAtItsTimeWithSoundAsLong) {
    const ClipCase& c = GetParam();
    ClipShape shape;
    shape.container = c.container;
    shape.width = c.width;
    shape.height = c.height;
    shape.rateNum = c.rateNum;
    shape.rateDen = c.rateDen;
    shape.pcm = c.pcm;
    shape.frames = 12;
    ASSERT_EQ(Open(Clip(std::string(c.name) + (shape.container == "mp4" ? ".mp4" : ".mkv"), shape)),
              S_OK);
    ASSERT_TRUE(video && audio);
    auto* pictures = new Recorder(false);
    auto* sound = new Recorder(true);
    Add(pictures, L"Pictures");
    Add(sound, L"Sound");
    ASSERT_EQ(graph->Render(video.get()), S_OK);
    ASSERT_EQ(graph->Render(audio.get()), S_OK);
    // Both pins' types: YUY2 at the padded width; PCM at the stream's rate.
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(video->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo2);  // offered first
    // Rounds up to even, because YUY2 shares its chroma between two pixels: 33 becomes 34, while
    // 64 stays 64.
    EXPECT_EQ(VideoBitmapHeader(mt)->biWidth, (c.width + 1) & ~1);
    REFERENCE_TIME frameTime = 0;
    // The format block is plain bytes with no promised alignment, so the field is copied out. This
    // happens before FreeMediaType, which releases the block.
    std::memcpy(&frameTime, mt.pbFormat + offsetof(VIDEOINFOHEADER2, AvgTimePerFrame), 8);
    FreeMediaType(mt);
    // Integer division drops the fraction: 25/1 gives 400000, and 24000/1001 gives 417083 from
    // 417083.33.
    EXPECT_EQ(frameTime, c.rateDen * 10000000LL / c.rateNum);
    ASSERT_EQ(audio->ConnectionMediaType(&mt), S_OK);
    WAVEFORMATEX wf;
    std::memcpy(&wf, mt.pbFormat, sizeof wf);
    FreeMediaType(mt);
    // The pin delivers 16-bit stereo PCM whether the clip holds AAC or PCM. That makes four bytes
    // per sample frame, which the byte count at the end of this test relies on.
    EXPECT_EQ(wf.nSamplesPerSec, 48000u);
    EXPECT_EQ(wf.nChannels, 2);
    EXPECT_EQ(wf.wBitsPerSample, 16);

    EXPECT_EQ(Play(), EC_COMPLETE);
    ASSERT_EQ(pictures->frames.size(), size_t(shape.frames));
    for (int f = 0; f < shape.frames; ++f) {
        const Recorder::Frame& got = pictures->frames[size_t(f)];
        EXPECT_NEAR(got.top, LumaOf(f), 4) << "frame " << f;
        // The bottom row keeps luma 16 while the top follows the frame number, so rows in the
        // wrong order would fail here. The tolerance of 4 allows for small changes from encoding.
        EXPECT_NEAR(got.bottom, 16, 4) << "frame " << f;
        // The due time is worked out from the frame number, not by adding up rounded frame times.
        // At 24000/1001, frame 11 is due at 4587916, while 11 times 417083 is 4587913, which the
        // tolerance of 1 would reject.
        REFERENCE_TIME due = int64_t(f) * c.rateDen * 10000000LL / c.rateNum;
        EXPECT_NEAR(double(got.start), double(due), 1.0) << "frame " << f;
    }
    if (c.width % 2) {
        EXPECT_EQ(pictures->lastPair.first, pictures->lastPair.second);
    }
    // The sound lasts as long as the picture, within two AAC frames (the encoder's priming and
    // its padding of the last frame, which Matroska keeps).
    REFERENCE_TIME length = int64_t(shape.frames) * c.rateDen * 10000000LL / c.rateNum;
    // Two frames of 1024 samples at 48000 Hz last about 42.7 ms, or 426667 units.
    double slack = 2 * 1024 * 1e7 / 48000;
    EXPECT_NEAR(double(sound->lastStop - sound->firstStart), double(length), slack);
    // Measures the sound a second time from the data itself, independently of the time stamps:
    // 0.48 s is 23040 sample frames, or 92160 bytes.
    EXPECT_NEAR(double(sound->bytes) / 4 / 48000 * 1e7, double(length), slack);
}

INSTANTIATE_TEST_SUITE_P(Clips, FileSourceClips, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSource, SeekingStartsAtTheFrameHoldingThePosition) {
    ClipShape shape;
    shape.frames = 20;
    ASSERT_EQ(Open(Clip("seek.mkv", shape)), S_OK);
    auto* pictures = new Recorder(false);
    Add(pictures, L"Pictures");
    ASSERT_EQ(graph->Render(video.get()), S_OK);
    ComPtr<IMediaSeeking> seeking;
    // Seeks through the source's pin; the test that seeks during playback goes through the graph
    // instead.
    ASSERT_EQ(video.As(IID_IMediaSeeking, seeking), S_OK);
    LONGLONG duration = 0;
    seeking->GetDuration(&duration);
    // Twenty frames of 400000 make 8000000, and the result may be off by one frame.
    EXPECT_NEAR(double(duration), 20 * 400000.0, 400000.0);
    // Frame 13 begins at 5.2 s: 5.3 s lands in it, and frame times count from the position.
    for (LONGLONG at : {13 * 400000LL, 13 * 400000LL + 100000}) {
        // The two positions are 5200000, exactly where frame 13 starts, and 5300000, a quarter of
        // the way into it. The graph is stopped at each seek.
        ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning),
                  S_OK);
        pictures->frames.clear();
        EXPECT_EQ(Play(), EC_COMPLETE);
        // Frames 13 to 19 remain, which is seven for either position.
        ASSERT_EQ(pictures->frames.size(), 7u) << at;
        EXPECT_NEAR(pictures->frames[0].top, LumaOf(13), 4);
        // Gives 0 for the first position and -100000 for the second, because the frame holding
        // that position began 10 ms before it.
        EXPECT_EQ(pictures->frames[0].start, 13 * 400000LL - at);
        EXPECT_NEAR(pictures->frames[6].top, LumaOf(19), 4);
    }
}

TEST_F(FileSource, ATruncatedFilePlaysWhatItHoldsAndEnds) {
    ClipShape shape;
    shape.frames = 30;
    shape.width = 160;
    shape.height = 120;
    Clip("whole.mkv", shape);
    std::string bytes = testsupport::ReadHostFile(machine.driveC() + "/whole.mkv");
    // Keeps the first half of the bytes, so the container's header survives and the data breaks
    // off at an arbitrary point.
    testsupport::WriteHostFile(machine.driveC() + "/cut.mkv", bytes.substr(0, bytes.size() / 2));
    ASSERT_EQ(Open(L"C:\\cut.mkv"), S_OK);
    auto* pictures = new Recorder(false);
    auto* sound = new Recorder(true);
    Add(pictures, L"Pictures");
    Add(sound, L"Sound");
    ASSERT_EQ(graph->Render(video.get()), S_OK);
    // The sound pin is optional here: the test does not require the cut file to offer one.
    if (audio) {
        ASSERT_EQ(graph->Render(audio.get()), S_OK);
    }
    // Running out of data must end the graph like a normal end of file, not as an abort.
    EXPECT_EQ(Play(), EC_COMPLETE);
    EXPECT_GT(pictures->frames.size(), 2u);
    // Fewer than 30 frames shows that the cut really removed pictures. The loop below then checks
    // that the surviving frames run from 0 without a gap.
    EXPECT_LT(pictures->frames.size(), 30u);
    for (size_t f = 0; f < pictures->frames.size(); ++f)
        EXPECT_NEAR(pictures->frames[f].top, LumaOf(int(f)), 4) << f;
}

TEST_F(FileSource, FilesItCannotPlayFailWithAMessage) {
    ClipShape soundOnly;
    soundOnly.video = false;
    Clip("sound.mkv", soundOnly);
    testsupport::WriteHostFile(machine.driveC() + "/junk.mkv", std::string(4096, 'x'));
    struct {
        const wchar_t* file;
        const char* says;
    } cases[] = {
        {L"C:\\sound.mkv", "C:\\sound.mkv: the file has no video stream"},
        {L"C:\\junk.mkv", "C:\\junk.mkv: not a media file that can be read"},
        {L"C:\\missing.mkv", "C:\\missing.mkv: cannot open the file"},
    };
    for (const auto& c : cases) {
        ComPtr<IBaseFilter> f;
        ASSERT_EQ(CoCreateInstance(CLSID_MediaFileSource, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, f.putVoid()),
                  S_OK);
        // ErrorText asks the fixture's source, so the filter under test is put there. It belongs
        // to no graph, which shows that loading and its message work without one.
        source = f;
        ComPtr<IFileSourceFilter> load;
        ASSERT_EQ(f.As(IID_IFileSourceFilter, load), S_OK);
        EXPECT_TRUE(FAILED(load->Load(c.file, nullptr)));
        // rfind with position 0 matches only at the start of the text, so the message must begin
        // with the expected words but may go on after them.
        EXPECT_EQ(ErrorText().rfind(c.says, 0), 0u) << ErrorText();
        // RenderFile fails the same way, and the graph passes the message on.
        ComPtr<IGraphBuilder> g;
        ASSERT_EQ(CreateFilterGraph(g.put()), S_OK);
        EXPECT_TRUE(FAILED(g->RenderFile(c.file, nullptr)));
        ComPtr<IErrorText> why;
        ASSERT_EQ(g.As(IID_IErrorText, why), S_OK);
        LPWSTR text = nullptr;
        ASSERT_EQ(why->GetErrorText(&text), S_OK);
        EXPECT_EQ(WideToAnsi(text).rfind(c.says, 0), 0u) << WideToAnsi(text);
        CoTaskMemFree(text);
    }
}

TEST_F(FileSource, SourcesOfferThePictureAspectInAVideoInfoHeader2First) {
    // A 720x576 clip of 16:15 pixels is 4:3; the Y4M source reads the A tag, the file source
    // the stream's sample aspect.
    std::string y4m = MakeY4m(720, 576, 2);
    // The replacement needs the clip's header to hold the tag A1:1, because std::string::replace
    // throws when find comes back empty-handed.
    y4m.replace(y4m.find("A1:1"), 4, "A16:15");
    testsupport::WriteHostFile(machine.driveC() + "/pal.y4m", y4m);
    ClipShape shape;
    shape.width = 720;
    shape.height = 576;
    shape.frames = 2;
    shape.audio = false;
    shape.pixelAspectNum = 16;
    shape.pixelAspectDen = 15;
    Clip("pal.mkv", shape);
    for (const wchar_t* file : {L"C:\\pal.y4m", L"C:\\pal.mkv"}) {
        ASSERT_EQ(Open(file), S_OK);
        // The Y4M source calls its pin Output, so Open leaves video null for it.
        if (!video) source->FindPin(L"Output", video.put());
        auto* pictures = new Recorder(false);
        // Must be set before Render, since the type is checked while the pins connect.
        pictures->onlyVideoInfo2 = true;
        Add(pictures, L"Pictures");
        ASSERT_EQ(graph->Render(video.get()), S_OK);
        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(video->ConnectionMediaType(&mt), S_OK);
        ASSERT_EQ(mt.formattype, FORMAT_VideoInfo2);
        VIDEOINFOHEADER2 v;
        std::memcpy(&v, mt.pbFormat, sizeof v);
        FreeMediaType(mt);
        // 720 times 16 to 576 times 15 is 11520:8640. Both sources must reduce that to 4:3, and
        // must not report the pixel shape 16:15.
        EXPECT_EQ(v.dwPictAspectRatioX, 4u);
        EXPECT_EQ(v.dwPictAspectRatioY, 3u);
        EXPECT_EQ(Play(), EC_COMPLETE);
        EXPECT_EQ(pictures->frames.size(), 2u);
        // Clears the pins so that the null test in the next pass sees only what its own Open
        // found.
        video = {};
        audio = {};
    }
}

TEST_F(FileSource, TheWindowShowsEveryFrameAtItsTimeOnTheSoundClock) {
    ClipShape shape;
    shape.frames = 15;  // 0.6 s
    ASSERT_EQ(Open(Clip("window.mkv", shape)), S_OK);
    ComPtr<IBaseFilter> window = Add(CLSID_VideoWindow, L"Video Window");
    ComPtr<IBaseFilter> speaker = Add(CLSID_SdlAudioRender, kDefaultAudioRendererName);
    ASSERT_TRUE(window && speaker);
    ASSERT_EQ(graph->Render(video.get()), S_OK);
    ASSERT_EQ(graph->Render(audio.get()), S_OK);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Play(), EC_COMPLETE);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ComPtr<IVideoWindowControl> screen;
    ASSERT_EQ(window.As(IID_IVideoWindowControl, screen), S_OK);
    LONG shown = 0, dropped = 0;
    screen->GetFrameCounts(&shown, &dropped);
    // Each of the 15 frames must be counted exactly once, either as shown or as dropped. How many
    // are dropped depends on the machine's speed, so only the sum is fixed.
    EXPECT_EQ(shown + dropped, 15);
    EXPECT_GT(shown, 0);
    // The last frame is due at 0.56 s: playing took the clip's time, not less.
    EXPECT_GE(seconds, 0.5);
    // The graph ran on the sound renderer's clock.
    ComPtr<IMediaFilter> graphFilter;
    graph.As(IID_IMediaFilter, graphFilter);
    ComPtr<IReferenceClock> clock, own;
    // The test sets no clock itself, so this is the one the graph chose.
    graphFilter->GetSyncSource(clock.put());
    speaker.As(IID_IReferenceClock, own);
    EXPECT_EQ(clock.get(), own.get());
}

}  // namespace

namespace {

TEST_F(FileSource, DamagedPacketsAreSkippedAndCounted) {
    ClipShape shape;
    shape.frames = 40;
    shape.width = 320;
    shape.height = 240;
    shape.audio = false;
    shape.container = "mp4";
    Clip("whole.mp4", shape);
    // The bytes are changed in place and the file keeps its length, so the offsets in the index
    // stay right. The noise depends only on a byte's position, so the same input is always damaged
    // in the same way.
    std::string bytes = testsupport::ReadHostFile(machine.driveC() + "/whole.mp4");
    // Noise over a few bytes of picture data in the middle of the file (MP4 keeps its index at
    // the end, so the demuxer still finds every packet).
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 48; ++i)
        bytes[i] = char((i * 131) ^ 0x5A);
    testsupport::WriteHostFile(machine.driveC() + "/damaged.mp4", bytes);
    ASSERT_EQ(Open(L"C:\\damaged.mp4"), S_OK);
    auto* pictures = new Recorder(false);
    Add(pictures, L"Pictures");
    ASSERT_EQ(graph->Render(video.get()), S_OK);
    EXPECT_EQ(Play(), EC_COMPLETE);
    ComPtr<ISourceStats> stats;
    ASSERT_EQ(source.As(IID_ISourceStats, stats), S_OK);
    LONG damaged = 0;
    EXPECT_EQ(stats->GetDamagedPackets(&damaged), S_OK);
    EXPECT_GT(damaged, 0);
    // Frames after the damage still come, in order, up to the last.
    ASSERT_GT(pictures->frames.size(), 10u);
    // The clip's last frame has number 39; seeing it at the end shows that decoding recovered.
    EXPECT_NEAR(pictures->frames.back().top, LumaOf(39), 4);
    // Strictly rising times rule out repeats and reordering while still allowing gaps where
    // damaged frames were lost.
    for (size_t f = 1; f < pictures->frames.size(); ++f)
        EXPECT_GT(pictures->frames[f].start, pictures->frames[f - 1].start) << f;
}

}  // namespace

namespace {

// A clock a thousand times faster than real time: the window finds nearly every frame late.
class FastClock : public CBaseReferenceClock {
  public:
    FastClock() : CBaseReferenceClock("Fast clock", nullptr, nullptr) {}
    // The advise thread can call GetPrivateTime, so it has to end here, while this class's
    // override still exists.
    ~FastClock() override { StopAdviseThread(); }
    // One real millisecond counts as a full second, so the 40 ms between two frames pass in 40
    // microseconds.
    REFERENCE_TIME GetPrivateTime() override {
        return CBaseReferenceClock::GetPrivateTime() * 1000;
    }
};

TEST_F(FileSource, TheWindowDropsAndCountsFramesThatAreLate) {
    ClipShape shape;
    shape.frames = 15;
    shape.audio = false;
    ASSERT_EQ(Open(Clip("late.mkv", shape)), S_OK);
    ComPtr<IBaseFilter> window = Add(CLSID_VideoWindow, L"Video Window");
    ASSERT_EQ(graph->Render(video.get()), S_OK);
    auto* clock = new FastClock;
    ComPtr<IReferenceClock> held;
    // The query takes the first reference on the new clock, and held keeps it alive until the test
    // ends.
    clock->NonDelegatingQueryInterface(IID_IReferenceClock, held.putVoid());
    ComPtr<IMediaFilter> graphFilter;
    graph.As(IID_IMediaFilter, graphFilter);
    // The clock is set before the graph runs, so that frames are timed against it from the start.
    ASSERT_EQ(graphFilter->SetSyncSource(held.get()), S_OK);
    EXPECT_EQ(Play(), EC_COMPLETE);
    ComPtr<IVideoWindowControl> screen;
    ASSERT_EQ(window.As(IID_IVideoWindowControl, screen), S_OK);
    LONG shown = 0, dropped = 0;
    screen->GetFrameCounts(&shown, &dropped);
    EXPECT_EQ(shown + dropped, 15);
    // The last frame is due after only 0.56 ms of real time. Up to five frames may still be shown
    // in time.
    EXPECT_GE(dropped, 10);
}

}  // namespace

namespace {

CMediaType Pcm(DWORD rate) {
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 2;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = 16;
    // Two channels of 16 bits make 4 bytes per sample frame, so 48000 Hz comes to 192000 bytes per
    // second.
    wf.nBlockAlign = 4;
    wf.nAvgBytesPerSec = rate * 4;
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetSampleSize(4);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof wf);
    return mt;
}

TEST_F(FileSource, TheSoundRendererFollowsARateThatASampleBrings) {
    ASSERT_EQ(CreateFilterGraph(graph.put()), S_OK);
    auto* tone = new TestSource;
    // Only 48000 Hz is offered for the connection. The other rate can reach the renderer only
    // through the type attached to a sample.
    tone->types = {Pcm(48000)};
    tone->frames = 10;  // 40 ms each
    // 1920 sample frames of 4 bytes, which is 40 ms at 48000 Hz and matches the times TestStream
    // puts on its samples.
    tone->bufferSize = 7680;
    // Five buffers play at the old rate before the change and the other five from it on.
    tone->attachAt = 5;
    tone->attachType = Pcm(50049);
    ComPtr<IBaseFilter> held = Add(tone, L"Tone");
    ComPtr<IBaseFilter> speaker = Add(CLSID_SdlAudioRender, kDefaultAudioRendererName);
    ASSERT_EQ(graph->Render(PinOf(held.get(), PINDIR_OUTPUT).get()), S_OK);
    EXPECT_EQ(Play(), EC_COMPLETE);
    ComPtr<IRendererStats> stats;
    ASSERT_EQ(speaker.As(IID_IRendererStats, stats), S_OK);
    LONG frames = 0;
    stats->GetFramesRendered(&frames);
    // All ten buffers must be rendered, so the change of rate loses none.
    EXPECT_EQ(frames, 10);
    AM_MEDIA_TYPE now{};
    ASSERT_EQ(stats->GetCurrentType(&now), S_OK);
    WAVEFORMATEX wf;
    std::memcpy(&wf, now.pbFormat, sizeof wf);
    FreeMediaType(now);
    EXPECT_EQ(wf.nSamplesPerSec, 50049u);
}

}  // namespace

namespace {

TEST_F(FileSource, SeekingWhilePlayingFlushesAndGoesOnFromTheNewFrame) {
    ClipShape shape;
    shape.frames = 50;  // 2 s
    shape.audio = false;
    ASSERT_EQ(Open(Clip("long.mkv", shape)), S_OK);
    auto* pictures = new Recorder(false);
    // Pacing keeps the recorder from running through the clip before the seek below happens.
    pictures->paced = true;
    Add(pictures, L"Pictures");
    ASSERT_EQ(graph->Render(video.get()), S_OK);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IMediaSeeking> seeking;
    graph.As(IID_IMediaControl, control);
    graph.As(IID_IMediaEvent, events);
    ASSERT_EQ(graph.As(IID_IMediaSeeking, seeking), S_OK);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(double(duration), 2e7, 400000.0);
    ASSERT_EQ(control->Run(), S_OK);
    // Lets about six frames of 40 ms play, so that the seek lands in the middle of streaming.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    LONGLONG at = 30 * 400000LL;
    ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              S_OK);
    long code = 0;
    EXPECT_EQ(events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
    std::vector<Recorder::Frame> got = pictures->frames;
    // Some frames from the start, then frame 30 at time 0 and every frame after it in order.
    ASSERT_GT(got.size(), 21u);
    // Frames 30 to 49 are the last 20 recorded, so the first of them sits 20 from the end. The
    // size check above leaves at least two frames before this seam.
    size_t seam = got.size() - 20;
    EXPECT_LT(seam, 20u);
    // Before the seam the frames must count up from 0 without a gap, so a stale frame slipping
    // through after the flush would fail here.
    for (size_t i = 0; i < seam; ++i) EXPECT_NEAR(got[i].top, LumaOf(int(i)), 4) << i;
    for (size_t i = seam; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].top, LumaOf(30 + int(i - seam)), 4) << i;
        // Times restart at 0 from the new position: the third frame after the seam is number 32
        // and starts at 800000.
        EXPECT_EQ(got[i].start, int64_t(i - seam) * 400000) << i;
    }
}

}  // namespace
