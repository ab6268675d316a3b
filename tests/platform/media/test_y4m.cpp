/*
 * Tests YUV4MPEG2 support from the header parser up to whole filter graphs. The lower tests feed
 * clips from memory to the parser, the frame reader and the YUY2 packer. The graph tests write a
 * clip to the test machine's C: drive, load it into the source filter, connect that to a writer, a
 * renderer or a copy filter, run to completion and then inspect files, events or frame counts.
 * Expected pixel values follow from the pattern MakeY4m writes, so changing that pattern breaks
 * the numbers here.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/com/com_api.h"
#include "platform/file_system.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/filters/png_file.h"
#include "platform/media/filters/y4m_reader.h"
#include "platform/media/graph/filter_graph.h"
#include "tests/platform/media/test_filters.h"
#include "tests/platform/media/y4m_clip.h"
#include "tests/support/machine_root.h"

using namespace platform;
using namespace mediatest;

namespace {

// For accepted lines errorPart is empty and is not looked at.
struct HeaderCase {
    const char* name;
    const char* line;
    bool ok;
    const char* errorPart;  // a piece of the message when refused
};

// The last case expects "large" rather than "width" or "height": it is the product that is
// refused, 16384 x 16384 x 3 bytes = 805306368 for one 4:4:4 frame.
const HeaderCase kHeaders[] = {
    {"plain", "YUV4MPEG2 W8 H4 F25:1", true, ""},
    {"all fields", "YUV4MPEG2 W720 H576 F30000:1001 It A16:15 C422 XYSCSS=422", true, ""},
    {"colour space 444", "YUV4MPEG2 W2 H2 F1:1 C444", true, ""},
    {"no signature", "YUV4MPEG W8 H4 F25:1", false, "signature"},
    {"no size", "YUV4MPEG2 F25:1", false, "size"},
    {"no rate", "YUV4MPEG2 W8 H4", false, "frame rate"},
    {"zero rate", "YUV4MPEG2 W8 H4 F0:1", false, "frame rate"},
    {"zero denominator", "YUV4MPEG2 W8 H4 F25:0", false, "frame rate"},
    {"zero width", "YUV4MPEG2 W0 H4 F25:1", false, "width"},
    {"huge width", "YUV4MPEG2 W99999 H4 F25:1", false, "width"},
    {"negative height", "YUV4MPEG2 W8 H-4 F25:1", false, "height"},
    {"odd width", "YUV4MPEG2 W7 H4 F25:1", true, ""},
    {"high bit depth", "YUV4MPEG2 W8 H4 F25:1 C420p10", false, "colour space"},
    {"unknown parameter", "YUV4MPEG2 W8 H4 F25:1 Q3", false, "unknown"},
    {"frames too large", "YUV4MPEG2 W16384 H16384 F25:1 C444", false, "large"},
};

class Y4mHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Y4mHeaderTest, ParsesOrRefusesWithAReason) {
    const HeaderCase& c = GetParam();
    Y4mHeader h;
    std::string error;
    EXPECT_EQ(ParseY4mHeader(c.line, h, error), c.ok);
    if (!c.ok) {
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}
// GoogleTest allows only letters, digits and underscores in parameter names, and they must be
// unique. "no size" becomes "no_size". The cast to uint8_t keeps isalnum away from negative char
// values, for which it is undefined.
INSTANTIATE_TEST_SUITE_P(Headers, Y4mHeaderTest, ::testing::ValuesIn(kHeaders),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(uint8_t(ch))) ch = '_';
                             return n;
                         });

TEST(Y4mHeader, FrameDurationRoundsToNearest) {
    Y4mHeader h;
    std::string error;
    ASSERT_TRUE(ParseY4mHeader("YUV4MPEG2 W2 H2 F24000:1001", h, error));
    // In units of 100 ns: 10000000 x 1001 / 24000 = 417083.33, which rounds to 417083.
    EXPECT_EQ(Y4mFrameDuration(h), 417083);
    ASSERT_TRUE(ParseY4mHeader("YUV4MPEG2 W2 H2 F25:1", h, error));
    EXPECT_EQ(Y4mFrameDuration(h), 400000);
}

// The reader's callback keeps references to bytes and pos, so both must outlive the reader; that
// is why pos lives in the caller. Near the end it returns fewer bytes than asked, and 0 once all
// are consumed, which is how the reader can tell the end from a cut frame.
Y4mReader ReaderOver(const std::string& bytes, size_t& pos) {
    return Y4mReader([&bytes, &pos](void* b, size_t n) {
        size_t take = std::min(n, bytes.size() - pos);
        std::memcpy(b, bytes.data() + pos, take);
        pos += take;
        return take;
    });
}

TEST(Y4mReader, ReadsFramesThenEndsOrReportsTruncation) {
    std::string clip = MakeY4m(4, 2, 2);
    size_t pos = 0;
    Y4mReader reader = ReaderOver(clip, pos);
    std::string error;
    ASSERT_TRUE(reader.ReadHeader(error)) << error;
    std::vector<uint8_t> frame;
    EXPECT_EQ(reader.ReadFrame(frame, error), Y4mReader::Result::Frame);
    // Eight luma samples, then U and V planes of 2 x 1 each: 12 bytes.
    EXPECT_EQ(frame.size(), 4u * 2 + 2 * 2 * 1);
    EXPECT_EQ(reader.ReadFrame(frame, error), Y4mReader::Result::Frame);
    EXPECT_EQ(frame[0], 24);  // frame 1 luma starts at 16 + 8
    EXPECT_EQ(reader.ReadFrame(frame, error), Y4mReader::Result::End);

    // Leaves 9 of the 12 bytes of the second frame. The first still reads whole, and the message
    // counts frames from 1.
    std::string cut = clip.substr(0, clip.size() - 3);
    size_t pos2 = 0;
    Y4mReader truncated = ReaderOver(cut, pos2);
    ASSERT_TRUE(truncated.ReadHeader(error));
    EXPECT_EQ(truncated.ReadFrame(frame, error), Y4mReader::Result::Frame);
    EXPECT_EQ(truncated.ReadFrame(frame, error), Y4mReader::Result::Error);
    EXPECT_NE(error.find("frame 2 is truncated"), std::string::npos) << error;

    // The header is valid, so the wrong marker is not noticed until the first ReadFrame.
    std::string noMarker = "YUV4MPEG2 W2 H2 F1:1\nFRAMX\n";
    size_t pos3 = 0;
    Y4mReader bad = ReaderOver(noMarker, pos3);
    ASSERT_TRUE(bad.ReadHeader(error));
    EXPECT_EQ(bad.ReadFrame(frame, error), Y4mReader::Result::Error);
    EXPECT_NE(error.find("FRAME"), std::string::npos);
}

TEST(Y4mReader, PacksEachChromaLayoutToYuy2) {
    for (const char* chroma : {"420", "422", "444"}) {
        std::string clip = MakeY4m(4, 2, 1, chroma);
        size_t pos = 0;
        Y4mReader reader = ReaderOver(clip, pos);
        std::string error;
        ASSERT_TRUE(reader.ReadHeader(error));
        std::vector<uint8_t> frame;
        ASSERT_EQ(reader.ReadFrame(frame, error), Y4mReader::Result::Frame);
        // YUY2 takes two bytes a pixel, so a row of four pixels is 8 bytes and the two rows are
        // 16.
        std::vector<uint8_t> yuy2(4 * 2 * 2);
        PackY4mToYuy2(reader.Header(), frame.data(), yuy2.data(), true);
        // Row 1, second pair: Y(2,1) U V Y(3,1).
        const uint8_t* p = yuy2.data() + 8 + 4;
        EXPECT_EQ(p[0], 16 + 2 + 16) << chroma;
        EXPECT_EQ(p[2], 16 + 3 + 16) << chroma;
        // For 4:4:4 the pair covers U columns 2 and 3, averaged with rounding up: (102 + 103 + 1)
        // / 2 = 103. The other layouts have one U sample for the pair, column 1, which is 101.
        uint8_t u = std::string(chroma) == "444" ? uint8_t((102 + 103 + 1) / 2) : 101;
        // 4:2:0 has a single chroma row for both picture rows, so V stays at 150; the other
        // layouts have a second row with 151.
        uint8_t v = std::string(chroma) == "420" ? 150 : 151;
        EXPECT_EQ(p[1], u) << chroma;
        EXPECT_EQ(p[3], v) << chroma;
        // Bottom-up puts row 1 first.
        std::vector<uint8_t> flipped(yuy2.size());
        // The last argument selects the row order: true writes the top row first, false the bottom
        // row.
        PackY4mToYuy2(reader.Header(), frame.data(), flipped.data(), false);
        EXPECT_EQ(std::memcmp(flipped.data(), yuy2.data() + 8, 8), 0);
    }
}

// Gives each test a fresh graph on a test machine, with the control and event interfaces taken
// from that same graph.
class Y4mGraph : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateFilterGraph(graph.put()), S_OK);
        graph.As(IID_IMediaControl, control);
        graph.As(IID_IMediaEvent, events);
    }
    // Goes through CoCreateInstance, so the class must be found by its CLSID like any COM server,
    // and adds the filter to the graph, which ConnectDirect needs.
    ComPtr<IBaseFilter> Create(const CLSID& clsid, const wchar_t* name) {
        ComPtr<IBaseFilter> f;
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.putVoid()),
            S_OK);
        EXPECT_TRUE(SUCCEEDED(graph->AddFilter(f.get(), name)));
        return f;
    }
    // The file is written through the host path of drive C: and loaded by its Windows path. The
    // source is assigned before Load runs, so a test can still question the filter when the load
    // fails.
    HRESULT LoadSource(const std::string& bytes, ComPtr<IBaseFilter>& source) {
        testsupport::WriteHostFile(machine.driveC() + "/clip.y4m", bytes);
        source = Create(CLSID_Y4mSource, L"Source");
        ComPtr<IFileSourceFilter> load;
        source.As(IID_IFileSourceFilter, load);
        return load->Load(L"C:\\clip.y4m", nullptr);
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
};

TEST_F(Y4mGraph, PlaysIntoPngFramesWithSampleTimes) {
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(LoadSource(MakeY4m(8, 4, 3), source), S_OK);
    LPOLESTR name = nullptr;
    ComPtr<IFileSourceFilter> load;
    source.As(IID_IFileSourceFilter, load);
    ASSERT_EQ(load->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), L"C:\\clip.y4m");
    // GetCurFile returns a string that the caller has to free.
    CoTaskMemFree(name);

    ComPtr<IBaseFilter> writer = Create(CLSID_PngWriter, L"Writer");
    // The writer is given this directory as its file name and puts numbered pictures into it.
    ASSERT_EQ(CreateDirectory("C:\\frames"), FileResult::Ok);
    ComPtr<IFileSinkFilter> sink;
    writer.As(IID_IFileSinkFilter, sink);
    sink->SetFileName(L"C:\\frames", nullptr);
    ASSERT_EQ(graph->ConnectDirect(PinOf(source.get(), PINDIR_OUTPUT).get(),
                                   PinOf(writer.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    // A timeout of -1 waits without limit for the stream to end.
    ASSERT_EQ(events->WaitForCompletion(-1, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
    ComPtr<IRendererStats> stats;
    writer.As(IID_IRendererStats, stats);
    LONG frames = 0;
    stats->GetFramesRendered(&frames);
    EXPECT_EQ(frames, 3);
    for (int f = 0; f < 3; ++f) {
        PngPicture picture;
        std::string error;
        char path[64];
        std::snprintf(path, sizeof path, "C:\\frames\\frame%06d.png", f);
        ASSERT_TRUE(ReadPngFile(path, picture, error)) << error;
        EXPECT_EQ(picture.width, 8u);
        EXPECT_EQ(picture.height, 4u);
        ASSERT_EQ(picture.texts.size(), 2u);
        // The first text is the start time and the second the stop time, in 100 ns units at 25
        // frames a second. For f = 2 they are "800000" and "1200000".
        EXPECT_EQ(picture.texts[0].second, std::to_string(f * 400000));
        EXPECT_EQ(picture.texts[1].second, std::to_string((f + 1) * 400000));
        // Luma grows along the row and down the picture: the top-left pixel is the darkest and
        // the picture is the right way up whichever row order was negotiated.
        EXPECT_LT(picture.rgb[1], picture.rgb[size_t(3 * 8 + 7) * 3 + 1]);
    }
}

// Attaches a type to the first buffer it hands out, as a filter does that asks its upstream for
// top-down frames after connecting.
class PendingTypeAllocator : public CMemAllocator {
  public:
    PendingTypeAllocator() : CMemAllocator("Pending type", nullptr, nullptr) {}
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                      DWORD flags) override {
        HRESULT hr = CMemAllocator::GetBuffer(sample, start, stop, flags);
        // The exchange clears the flag in the same step that reads it, so one buffer gets the type
        // and later ones do not. A failed GetBuffer leaves the flag set for the next try. It is
        // atomic because buffers may be requested on another thread than the one that sets it.
        if (SUCCEEDED(hr) && pending.exchange(false)) (*sample)->SetMediaType(&type);
        return hr;
    }
    CMediaType type;
    std::atomic<bool> pending{false};
};

// The allocator is given to the writer's input pin before connecting, so the source takes its
// buffers from it. After a bottom-up connection, the first buffer carries a top-down type, and the
// source has to change its row order while running.
TEST_F(Y4mGraph, SourceSwitchesToTheRowOrderAskedThroughItsBuffers) {
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(LoadSource(MakeY4m(8, 4, 2), source), S_OK);
    ComPtr<IBaseFilter> writer = Create(CLSID_PngWriter, L"Writer");
    ASSERT_EQ(CreateDirectory("C:\\frames"), FileResult::Ok);
    ComPtr<IFileSinkFilter> sink;
    writer.As(IID_IFileSinkFilter, sink);
    sink->SetFileName(L"C:\\frames", nullptr);
    auto* allocator = new PendingTypeAllocator;
    ComPtr<IMemAllocator> held;
    allocator->NonDelegatingQueryInterface(IID_IMemAllocator, held.putVoid());
    ComPtr<IPin> in = PinOf(writer.get(), PINDIR_INPUT);
    ComPtr<IMemInputPin> mem;
    in.As(IID_IMemInputPin, mem);
    mem->NotifyAllocator(held.get(), FALSE);  // what the writer's GetAllocator will hand out
    ASSERT_EQ(graph->ConnectDirect(PinOf(source.get(), PINDIR_OUTPUT).get(), in.get(), nullptr),
              S_OK);
    AM_MEDIA_TYPE connected{};
    in->ConnectionMediaType(&connected);
    ASSERT_GT(VideoBitmapHeader(connected)->biHeight, 0);  // bottom-up was agreed first
    allocator->type = connected;
    // A negative biHeight means top-down rows in a bitmap header; the picture is still 4 rows
    // high.
    VideoBitmapHeader(allocator->type)->biHeight = -4;
    // Set last, once type is complete, because GetBuffer reads type as soon as it sees the flag.
    allocator->pending = true;
    // Allowed here because the assignment to the CMediaType above made its own copy of the format
    // block.
    FreeMediaType(connected);
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    events->WaitForCompletion(-1, &code);
    control->Stop();
    EXPECT_EQ(code, EC_COMPLETE);
    ComPtr<IRendererStats> stats;
    writer.As(IID_IRendererStats, stats);
    AM_MEDIA_TYPE now{};
    stats->GetCurrentType(&now);
    EXPECT_EQ(VideoBitmapHeader(now)->biHeight, -4);
    FreeMediaType(now);
    // The second frame matters too: its buffer carries no type, so the source must keep the new
    // row order by itself.
    for (const char* path : {"C:\\frames\\frame000000.png", "C:\\frames\\frame000001.png"}) {
        PngPicture picture;
        std::string error;
        ASSERT_TRUE(ReadPngFile(path, picture, error)) << error;
        // Still the right way up: the darkest pixel is at the top left.
        EXPECT_LT(picture.rgb[1], picture.rgb[size_t(3 * 8 + 7) * 3 + 1]);
    }
}

TEST_F(Y4mGraph, TruncatedFileEndsTheStreamWithAMessage) {
    std::string clip = MakeY4m(8, 4, 3);
    ComPtr<IBaseFilter> source;
    // An 8 x 4 frame in 4:2:0 has 32 + 8 + 8 = 48 bytes, so cutting 10 leaves 38 of the third
    // frame and two whole frames before it.
    ASSERT_EQ(LoadSource(clip.substr(0, clip.size() - 10), source), S_OK);
    ComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer, L"Null");
    ASSERT_EQ(graph->ConnectDirect(PinOf(source.get(), PINDIR_OUTPUT).get(),
                                   PinOf(renderer.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    ASSERT_EQ(events->WaitForCompletion(-1, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    control->Stop();
    LONG_PTR p1 = 0, p2 = 0;
    bool sawText = false;
    // The completion code carries no text, so the message is looked for among the events still
    // queued. The zero timeout ends the loop when the queue is empty.
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (code == EC_ERRORABORTEX) {
            std::wstring text(reinterpret_cast<const wchar_t*>(p2));
            EXPECT_NE(text.find(L"C:\\clip.y4m: frame 3 is truncated"), std::wstring::npos);
            EXPECT_EQ(HRESULT(p1), VFW_E_INVALID_FILE_FORMAT);
            sawText = true;
        }
        // Has to come after the text was copied into the wstring, since it releases the string p2
        // points to.
        events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(sawText);
    ComPtr<IRendererStats> stats;
    renderer.As(IID_IRendererStats, stats);
    LONG frames = 0;
    stats->GetFramesRendered(&frames);
    // The frames ahead of the cut were delivered before the stream was aborted.
    EXPECT_EQ(frames, 2);
}

TEST_F(Y4mGraph, MalformedHeaderFailsLoadWithAMessage) {
    ComPtr<IBaseFilter> source;
    // The header lacks the F field, so Load itself fails and no graph has to run.
    EXPECT_EQ(LoadSource("YUV4MPEG2 W8 H4\nFRAME\n", source), VFW_E_INVALID_FILE_FORMAT);
    ComPtr<IErrorText> info;
    source.As(IID_IErrorText, info);
    LPWSTR text = nullptr;
    info->GetErrorText(&text);
    EXPECT_EQ(std::wstring(text), L"C:\\clip.y4m: the stream header has no frame rate");
    CoTaskMemFree(text);
    ComPtr<IFileSourceFilter> load;
    source.As(IID_IFileSourceFilter, load);
    // The same filter can be asked to load again after a failure, and a missing file gives its own
    // error code rather than a format error.
    EXPECT_EQ(load->Load(L"C:\\missing.y4m", nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(Y4mGraph, SeekingPassesThroughATransformToTheSource) {
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(LoadSource(MakeY4m(8, 4, 5), source), S_OK);
    auto* copy = new TestCopy;
    ComPtr<IBaseFilter> fc = Hold(copy);
    graph->AddFilter(fc.get(), L"Copy");
    ComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer, L"Null");
    ASSERT_EQ(graph->ConnectDirect(PinOf(source.get(), PINDIR_OUTPUT).get(),
                                   PinOf(fc.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IPin> copyOut = PinOf(fc.get(), PINDIR_OUTPUT);
    // Seeking is asked of the copy's output pin, already before that pin is connected; the copy's
    // input connection to the source is what has to exist by now.
    ASSERT_EQ(copyOut.As(IID_IMediaSeeking, seeking), S_OK);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 5 * 400000);
    ASSERT_EQ(
        graph->ConnectDirect(copyOut.get(), PinOf(renderer.get(), PINDIR_INPUT).get(), nullptr),
        S_OK);
    // Frames 1 and 2 only: start at frame 1, stop inside frame 2.
    LONGLONG start = 400000, stop = 2 * 400000 + 1;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                    AM_SEEKING_AbsolutePositioning),
              S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    events->WaitForCompletion(-1, &code);
    EXPECT_EQ(code, EC_COMPLETE);
    // Reaching the end does not stop the graph. It is still running here, and positions can be set
    // only in the stopped state.
    EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                    AM_SEEKING_NoPositioning),
              VFW_E_NOT_STOPPED);
    control->Stop();
    ComPtr<IRendererStats> stats;
    renderer.As(IID_IRendererStats, stats);
    LONG frames = 0;
    stats->GetFramesRendered(&frames);
    EXPECT_EQ(frames, 2);
}

// 4:2:2 is used because YUY2 has the same chroma layout, one U and one V for each pair of pixels
// on each row. Nothing is averaged or repeated on the way, so the planes can be expected back byte
// for byte.
TEST_F(Y4mGraph, Y4mWriterRoundTripsA422Clip) {
    std::string clip = MakeY4m(6, 2, 2, "422", "30000:1001");
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(LoadSource(clip, source), S_OK);
    ComPtr<IBaseFilter> writer = Create(CLSID_Y4mWriter, L"Writer");
    ComPtr<IFileSinkFilter> sink;
    writer.As(IID_IFileSinkFilter, sink);
    sink->SetFileName(L"C:\\out.y4m", nullptr);
    ASSERT_EQ(graph->ConnectDirect(PinOf(source.get(), PINDIR_OUTPUT).get(),
                                   PinOf(writer.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    events->WaitForCompletion(-1, &code);
    control->Stop();
    EXPECT_EQ(code, EC_COMPLETE);
    std::string out = testsupport::ReadHostFile(machine.driveC() + "/out.y4m");
    // The frame rate comes back through AvgTimePerFrame (333667 units), reduced.
    std::string header = "YUV4MPEG2 W6 H2 F10000000:333667 Ip A1:1 C422\n";
    // 10000000 x 1001 / 30000 = 333666.67 rounds to 333667. That number shares no factor with
    // 10000000, so the fraction cannot be reduced further and differs in form from the 30000:1001
    // of the input.
    ASSERT_EQ(out.substr(0, header.size()), header);
    // The headers differ, so each is skipped up to its newline; the rest, frame markers included,
    // must be identical.
    EXPECT_EQ(out.substr(header.size()), clip.substr(clip.find('\n') + 1));
}

}  // namespace
