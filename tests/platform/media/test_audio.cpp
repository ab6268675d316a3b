/*
 * Plays a generated tone through a filter graph into the default audio renderer and checks the WAV
 * file left on the test machine's C: drive. The source gets its format before the pins connect;
 * then the graph runs to completion and is stopped before the file is read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/com_api.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/graph/filter_graph.h"
#include "tests/platform/media/test_filters.h"
#include "tests/support/machine_root.h"

using namespace platform;
using namespace mediatest;

namespace {

class Audio : public testsupport::MachineTest {};

// Copies four bytes in host order, which matches WAV on a little-endian host. The caller must make
// sure that at + 4 lies within the string.
uint32_t U32(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

TEST_F(Audio, ToneIntoTheDefaultAudioRendererWritesAWavFile) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(graph.put()), S_OK);
    ComPtr<IBaseFilter> tone, renderer;
    CoCreateInstance(CLSID_ToneSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     tone.putVoid());
    CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     renderer.putVoid());
    ComPtr<IToneSourceConfig> config;
    tone.As(IID_IToneSourceConfig, config);
    EXPECT_EQ(config->SetFormat(44100, 3, 440, 100), E_INVALIDARG);
    ASSERT_EQ(config->SetFormat(44100, 2, 440, 100), S_OK);
    ComPtr<IFileSinkFilter> sink;
    renderer.As(IID_IFileSinkFilter, sink);
    sink->SetFileName(L"C:\\tone.wav", nullptr);
    graph->AddFilter(tone.get(), L"Tone");
    graph->AddFilter(renderer.get(), kDefaultAudioRendererName);
    ComPtr<IBaseFilter> found;
    // Looks the filter up by literal text, which pins down the value of the name constant used
    // above.
    ASSERT_EQ(graph->FindFilterByName(L"Default DirectSound Device", found.put()), S_OK);
    ASSERT_EQ(graph->Render(PinOf(tone.get(), PINDIR_OUTPUT).get()), S_OK);
    // The connected pins have agreed on a format, so it can no longer change.
    EXPECT_EQ(config->SetFormat(48000, 2, 440, 100), VFW_E_ALREADY_CONNECTED);
    ComPtr<IMediaControl> control;
    graph.As(IID_IMediaControl, control);
    ComPtr<IMediaEvent> events;
    graph.As(IID_IMediaEvent, events);
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    events->WaitForCompletion(-1, &code);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
    std::string wav = testsupport::ReadHostFile(machine.driveC() + "/tone.wav");
    // A 44-byte header, then 100 ms at 44100 Hz: 4410 frames of two 16-bit channels, 4 bytes each,
    // or 17684 bytes in all. Asserted so that the reads below stay in range.
    ASSERT_EQ(wav.size(), 44u + 4410 * 4);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, giving 17676.
    EXPECT_EQ(U32(wav, 4), wav.size() - 8);
    EXPECT_EQ(U32(wav, 24), 44100u);
    EXPECT_EQ(U32(wav, 40), 4410u * 4);
    // The audio renderer offers no clock, so the graph made its own.
    ComPtr<IReferenceClock> clock;
    EXPECT_EQ(renderer->QueryInterface(IID_IReferenceClock, clock.putVoid()), E_NOINTERFACE);
}

}  // namespace
