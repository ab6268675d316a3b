/*
 * Exercises the filter graph through its public interfaces: adding and naming filters, negotiating
 * media types between pins, streaming, and changing state while samples are moving. Tests build
 * small graphs from a test source, an optional copy filter that can drop frames, and a test sink,
 * then read the sink's record to see what arrived. Filters have to be added to the graph before
 * their pins are connected, and connected before Run. The fixture supplies one graph with its
 * control and event interfaces, while the in-flight test makes its own graph each round so that it
 * can release it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/media/graph/filter_graph.h"
#include "tests/platform/media/test_filters.h"
#include "tests/support/machine_root.h"

using namespace platform;
using namespace mediatest;

namespace {

class Graph : public testsupport::MachineTest {
  protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests use graph, control and
    // events without checking them for null.
    void SetUp() override {
        ASSERT_EQ(CreateFilterGraph(graph.put()), S_OK);
        graph.As(IID_IMediaControl, control);
        graph.As(IID_IMediaEvent, events);
    }
    // Runs to completion and stops; returns the completion code.
    long RunToEnd() {
        // EXPECT is used throughout because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(control->Run(), S_OK);
        long code = 0;
        // -1 waits without a time limit, so a graph that never signals completion hangs the test
        // here.
        EXPECT_EQ(events->WaitForCompletion(-1, &code), S_OK);
        // Completion does not stop a graph by itself. The explicit Stop is what lets a second
        // RunToEnd start the stream again from frame 0.
        EXPECT_EQ(control->Stop(), S_OK);
        return code;
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
};

// A 4x4 YUY2 source of `frames` frames -> a copy that drops `drop` -> a sink, added to `g` and
// connected by it (the source to the copy, then the copy's output rendered).
struct Chain {
    // The raw pointers give access to the test classes' own fields and own nothing. They stay
    // valid only as long as the ComPtrs below hold the filters, which also keeps them usable after
    // the graph itself is released.
    TestSource* source = nullptr;
    TestCopy* copy = nullptr;
    TestSink* sink = nullptr;
    ComPtr<IBaseFilter> fs, fc, fk;
};
// Returns void and fills `chain` because it uses ASSERT macros. A failed ASSERT only leaves this
// function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void BuildChain(IGraphBuilder* g, int frames, std::vector<int> drop, Chain& chain) {
    chain.source = new TestSource;
    chain.source->types = {VideoType(MEDIASUBTYPE_YUY2, 4, 4, 16)};
    chain.source->frames = frames;
    chain.copy = new TestCopy;
    chain.copy->drop = std::move(drop);
    chain.sink = new TestSink;
    chain.fs = Hold(chain.source), chain.fc = Hold(chain.copy), chain.fk = Hold(chain.sink);
    g->AddFilter(chain.fs.get(), L"Source");
    g->AddFilter(chain.fc.get(), L"Copy");
    g->AddFilter(chain.fk.get(), L"Sink");
    ASSERT_EQ(g->Connect(PinOf(chain.fs.get(), PINDIR_OUTPUT).get(),
                         PinOf(chain.fc.get(), PINDIR_INPUT).get()),
              S_OK);
    // Render is given no target pin: the graph has to find the sink itself, so the sink must
    // already have been added.
    ASSERT_EQ(g->Render(PinOf(chain.fc.get(), PINDIR_OUTPUT).get()), S_OK);
}

TEST_F(Graph, NamesAreUniqueAndFiltersAreFoundByName) {
    auto* a = new TestSink;
    auto* b = new TestSink;
    ComPtr<IBaseFilter> fa = Hold(a), fb = Hold(b);
    EXPECT_EQ(graph->AddFilter(fa.get(), L"Sink"), S_OK);
    // VFW_S_DUPLICATE_NAME is a success code: the filter is added, but under a changed name, here
    // "Sink 0001".
    EXPECT_EQ(graph->AddFilter(fb.get(), L"Sink"), VFW_S_DUPLICATE_NAME);
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(L"Sink 0001", found.put()), S_OK);
    EXPECT_EQ(found.get(), fb.get());
    FILTER_INFO info{};
    fb->QueryFilterInfo(&info);
    EXPECT_EQ(std::wstring(info.achName), L"Sink 0001");
    EXPECT_NE(info.pGraph, nullptr);
    // QueryFilterInfo returns the graph pointer with a reference added, which the caller has to
    // release.
    info.pGraph->Release();
    EXPECT_EQ(graph->FindFilterByName(L"Nothing", found.put()), VFW_E_NOT_FOUND);
    ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.put());
    IBaseFilter* list[3] = {};
    ULONG n = 0;
    // Three slots are asked for and two filters exist, so Next fills two and returns S_FALSE. Each
    // returned pointer carries a reference, released below.
    EXPECT_EQ(e->Next(3, list, &n), S_FALSE);
    EXPECT_EQ(n, 2u);
    for (ULONG i = 0; i < n; ++i) list[i]->Release();
    EXPECT_EQ(graph->RemoveFilter(fa.get()), S_OK);
    // The second filter is still there as "Sink 0001", so this also shows that lookup wants the
    // whole name, not a prefix.
    EXPECT_EQ(graph->FindFilterByName(L"Sink", found.put()), VFW_E_NOT_FOUND);
}

TEST_F(Graph, NegotiationSkipsARefusedTypeAndTakesALaterOne) {
    auto* source = new TestSource;
    source->types = {VideoType(MEDIASUBTYPE_RGB32, 4, 4, 32),
                     VideoType(MEDIASUBTYPE_YUY2, 4, 4, 16)};
    auto* sink = new TestSink;
    sink->accept = {MEDIASUBTYPE_YUY2};
    ComPtr<IBaseFilter> fs = Hold(source), fk = Hold(sink);
    graph->AddFilter(fs.get(), L"Source");
    graph->AddFilter(fk.get(), L"Sink");
    ComPtr<IPin> out = PinOf(fs.get(), PINDIR_OUTPUT), in = PinOf(fk.get(), PINDIR_INPUT);

    // A type the sink refuses, asked for directly, fails without connecting anything.
    CMediaType rgb = source->types[0];
    EXPECT_EQ(graph->ConnectDirect(out.get(), in.get(), &rgb), VFW_E_TYPE_NOT_ACCEPTED);
    ComPtr<IPin> peer;
    EXPECT_EQ(out->ConnectedTo(peer.put()), VFW_E_NOT_CONNECTED);

    // With no type given, the pins work through the source's list in order: RGB32 is refused and
    // YUY2, the second entry, is taken.
    ASSERT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), S_OK);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUY2);
    // ConnectionMediaType hands out a copy whose format block belongs to the caller, so it has to
    // be freed.
    FreeMediaType(mt);
    EXPECT_GE(sink->checks, 3);  // the refused RGB32 twice, then YUY2
    EXPECT_EQ(sink->completes, 1);
    EXPECT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), VFW_E_ALREADY_CONNECTED);
    // Allocator agreement: the source's DecideBufferSize asked for two buffers of 64 bytes.
    ComPtr<IMemInputPin> mem;
    in.As(IID_IMemInputPin, mem);
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(mem->GetAllocator(allocator.put()), S_OK);
    ALLOCATOR_PROPERTIES props{};
    allocator->GetProperties(&props);
    EXPECT_EQ(props.cBuffers, 2);
    // An allocator may give larger buffers than requested, so only the lower bound is checked.
    EXPECT_GE(props.cbBuffer, 64);
}

TEST_F(Graph, NoCommonTypeFails) {
    auto* source = new TestSource;
    source->types = {VideoType(MEDIASUBTYPE_RGB32, 4, 4, 32)};
    auto* sink = new TestSink;
    sink->accept = {MEDIASUBTYPE_YUY2};
    ComPtr<IBaseFilter> fs = Hold(source), fk = Hold(sink);
    graph->AddFilter(fs.get(), L"Source");
    graph->AddFilter(fk.get(), L"Sink");
    EXPECT_EQ(graph->ConnectDirect(PinOf(fs.get(), PINDIR_OUTPUT).get(),
                                   PinOf(fk.get(), PINDIR_INPUT).get(), nullptr),
              VFW_E_NO_ACCEPTABLE_TYPES);
    auto* outside = new TestSink;
    ComPtr<IBaseFilter> fo = Hold(outside);
    // The source's pin is still free after the failed attempt above, so this result comes from
    // `fo` never having been added to the graph, not from an existing connection.
    EXPECT_EQ(graph->ConnectDirect(PinOf(fs.get(), PINDIR_OUTPUT).get(),
                                   PinOf(fo.get(), PINDIR_INPUT).get(), nullptr),
              VFW_E_NOT_IN_GRAPH);
}

// source -> copy -> sink, with the copy dropping frames 1 and 3.
TEST_F(Graph, TransformDropsFramesAndTheStreamCompletesOnItsThread) {
    auto* source = new TestSource;
    source->types = {VideoType(MEDIASUBTYPE_YUY2, 4, 4, 16)};
    source->frames = 6;
    auto* copy = new TestCopy;
    copy->drop = {1, 3};
    auto* sink = new TestSink;
    ComPtr<IBaseFilter> fs = Hold(source), fc = Hold(copy), fk = Hold(sink);
    graph->AddFilter(fs.get(), L"Source");
    graph->AddFilter(fc.get(), L"Copy");
    graph->AddFilter(fk.get(), L"Sink");
    ASSERT_EQ(graph->ConnectDirect(PinOf(fs.get(), PINDIR_OUTPUT).get(),
                                   PinOf(fc.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(fc.get(), PINDIR_OUTPUT).get(),
                                   PinOf(fk.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
    EXPECT_EQ(copy->inputCompletes, 1);
    EXPECT_EQ(copy->outputCompletes, 1);
    EXPECT_EQ(RunToEnd(), EC_COMPLETE);
    std::vector<TestSink::Got> got = sink->Received();
    // ASSERT, not EXPECT: the loop below indexes the four-element tables by the number of samples
    // received.
    ASSERT_EQ(got.size(), 4u);
    const int frames[] = {0, 2, 4, 5};
    const bool gap[] = {false, true, true, false};  // after a dropped frame
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, frames[i]);
        // Each frame lasts 400000 units of 100 ns, or 40 ms. Frame 4 therefore starts at 1600000
        // although it is the third to arrive: dropping frames leaves the times of the others
        // alone.
        EXPECT_EQ(got[i].start, frames[i] * 400000LL);
        EXPECT_EQ(got[i].discontinuity, gap[i]) << i;
    }
    // A second run starts the stream again.
    EXPECT_EQ(RunToEnd(), EC_COMPLETE);
    // The sink's record is not cleared between runs: four samples from each of the two runs make
    // eight.
    EXPECT_EQ(sink->Received().size(), 8u);
}

TEST_F(Graph, TypeAttachedToASampleMidStreamReachesTheSink) {
    auto* source = new TestSource;
    source->types = {VideoType(MEDIASUBTYPE_YUY2, 4, 4, 16)};
    source->frames = 4;
    source->attachAt = 2;
    // Only the sign of the height changes, so a frame still takes the same number of bytes.
    source->attachType = VideoType(MEDIASUBTYPE_YUY2, 4, -4, 16);  // now top-down
    auto* sink = new TestSink;
    ComPtr<IBaseFilter> fs = Hold(source), fk = Hold(sink);
    graph->AddFilter(fs.get(), L"Source");
    graph->AddFilter(fk.get(), L"Sink");
    ComPtr<IPin> in = PinOf(fk.get(), PINDIR_INPUT);
    ASSERT_EQ(graph->ConnectDirect(PinOf(fs.get(), PINDIR_OUTPUT).get(), in.get(), nullptr), S_OK);
    EXPECT_EQ(RunToEnd(), EC_COMPLETE);
    std::vector<TestSink::Got> got = sink->Received();
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].typed, i == 2);
    AM_MEDIA_TYPE mt{};
    in->ConnectionMediaType(&mt);
    EXPECT_EQ(VideoBitmapHeader(mt)->biHeight, -4);  // the renderer followed the stream
    FreeMediaType(mt);
}

TEST_F(Graph, RefusedMidStreamTypeAbortsWithAnError) {
    auto* source = new TestSource;
    source->types = {VideoType(MEDIASUBTYPE_YUY2, 4, 4, 16)};
    source->frames = 4;
    source->attachAt = 1;
    source->attachType = VideoType(MEDIASUBTYPE_RGB32, 4, 4, 32);
    auto* sink = new TestSink;
    sink->accept = {MEDIASUBTYPE_YUY2};
    ComPtr<IBaseFilter> fs = Hold(source), fk = Hold(sink);
    graph->AddFilter(fs.get(), L"Source");
    graph->AddFilter(fk.get(), L"Sink");
    ASSERT_EQ(graph->ConnectDirect(PinOf(fs.get(), PINDIR_OUTPUT).get(),
                                   PinOf(fk.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
    // The wait inside RunToEnd still succeeds; the failure is reported through the completion
    // code.
    EXPECT_EQ(RunToEnd(), EC_ERRORABORT);
    // Frame 0 arrives before the refused type. Frame 1 carries that type and ends the stream.
    EXPECT_EQ(sink->Received().size(), 1u);
}

TEST_F(Graph, StopsCleanlyWhileStreaming) {
    Chain chain;
    // Far more frames than are delivered before Stop.
    ASSERT_NO_FATAL_FAILURE(BuildChain(graph.get(), 1000000, {}, chain));
    TestSink* sink = chain.sink;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(control->Run(), S_OK);
        ASSERT_EQ(control->Stop(), S_OK);
    }
    ASSERT_EQ(control->Pause(), S_OK);  // the first sample waits in the sink until Run
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_LT(sink->Received().size(), 1000000u);
    long code = 0;
    // Stopping early is not completion, so a wait with no timeout finds nothing and gives E_ABORT.
    // A graph that was never run gives VFW_E_WRONG_STATE instead.
    EXPECT_EQ(events->WaitForCompletion(0, &code), E_ABORT);
}

// State changes meet samples anywhere on their way: in the source's FillBuffer, in Transform, in
// the sink or waiting for a buffer. Each round ends its own way; the graph must never hang,
// deliver after Stop, or outlive a filter it still calls. The last way drops the graph while it
// runs, which stops it.
TEST_F(Graph, StateChangesWhileSamplesAreInFlight) {
    enum class End { Stop, PauseThenStop, PauseRunStop, StopTwice, ReleaseRunning };
    const End ends[] = {End::Stop, End::PauseThenStop, End::PauseRunStop, End::StopTwice,
                        End::ReleaseRunning};
    for (int round = 0; round < 40; ++round) {
        // Five ways to end and the `round % 3` test below combine into a cycle of 15 rounds. Round
        // 4, for example, releases the graph after waiting for samples, and round 9 releases it
        // straight after Run.
        const End end = ends[round % 5];
        // The fixture's graph would not do here, because its control and event pointers would keep
        // it alive after a release.
        ComPtr<IGraphBuilder> g;
        ASSERT_EQ(CreateFilterGraph(g.put()), S_OK);
        ComPtr<IMediaControl> c;
        ASSERT_EQ(g.As(IID_IMediaControl, c), S_OK);
        Chain chain;
        ASSERT_NO_FATAL_FAILURE(BuildChain(g.get(), 1000000, {3, 7}, chain));
        TestSink* sink = chain.sink;
        ASSERT_EQ(c->Run(), S_OK) << round;
        // Let a few samples through first, in most rounds.
        for (int spin = 0; spin < 1000 && round % 3 != 0 && sink->Received().size() < 3; ++spin)
            std::this_thread::yield();
        switch (end) {
            case End::Stop:
                EXPECT_EQ(c->Stop(), S_OK);
                break;
            case End::PauseThenStop:
                // Pause may return S_FALSE while the change of state is still under way, so any
                // success code is accepted.
                EXPECT_TRUE(SUCCEEDED(c->Pause()));
                EXPECT_EQ(c->Stop(), S_OK);
                break;
            case End::PauseRunStop:
                EXPECT_TRUE(SUCCEEDED(c->Pause()));
                EXPECT_EQ(c->Run(), S_OK);
                EXPECT_EQ(c->Stop(), S_OK);
                break;
            case End::StopTwice:
                EXPECT_EQ(c->Stop(), S_OK);
                EXPECT_EQ(c->Stop(), S_OK);
                break;
            case End::ReleaseRunning:
                // Both pointers hold a reference to the same graph, so it goes only when the
                // second is reset.
                c.reset();
                g.reset();
                break;
        }
        // The sink outlives the graph through `chain`, so its count can be read after every kind
        // of ending. A sample delivered late would raise the count during the sleep.
        const size_t stopped = sink->Received().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(sink->Received().size(), stopped) << "delivered after the graph stopped";
        for (const TestSink::Got& got : sink->Received()) {
            EXPECT_NE(got.first, 3);
            EXPECT_NE(got.first, 7);
        }
        // Starting from State_Running means a GetState that left the value untouched would fail
        // the check.
        FILTER_STATE state = State_Running;
        EXPECT_EQ(chain.fs->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped) << round;
    }
}

TEST_F(Graph, NothingToRenderCompletesAtOnceAndWaitBeforeRunIsWrongState) {
    long code = 0;
    EXPECT_EQ(events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
    EXPECT_EQ(control->Run(), S_OK);
    // With no renderer to wait for, the graph signals completion right after Run.
    EXPECT_EQ(events->WaitForCompletion(-1, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    LONG_PTR p1 = 0, p2 = 0;
    // Waiting does not take the completion event off the queue: GetEvent still finds it once, and
    // the next call finds the queue empty.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
}

TEST_F(Graph, ReconnectNegotiatesAgain) {
    auto* source = new TestSource;
    source->types = {VideoType(MEDIASUBTYPE_RGB32, 4, 4, 32),
                     VideoType(MEDIASUBTYPE_YUY2, 4, 4, 16)};
    auto* sink = new TestSink;
    ComPtr<IBaseFilter> fs = Hold(source), fk = Hold(sink);
    graph->AddFilter(fs.get(), L"Source");
    graph->AddFilter(fk.get(), L"Sink");
    ComPtr<IPin> out = PinOf(fs.get(), PINDIR_OUTPUT), in = PinOf(fk.get(), PINDIR_INPUT);
    ASSERT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), S_OK);
    // Narrowing the list after connecting rules out RGB32, so Reconnect has to negotiate afresh
    // and arrive at the source's second type.
    sink->accept = {MEDIASUBTYPE_YUY2};
    ASSERT_EQ(graph->Reconnect(in.get()), S_OK);
    AM_MEDIA_TYPE mt{};
    in->ConnectionMediaType(&mt);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUY2);
    FreeMediaType(mt);
    EXPECT_EQ(graph->Disconnect(in.get()), S_OK);
    EXPECT_EQ(graph->Disconnect(in.get()), S_FALSE);
    // Disconnect affects only the pin it is given. The input is already free, yet the output still
    // counts as connected and needs its own call.
    EXPECT_EQ(graph->Disconnect(out.get()), S_OK);
}

}  // namespace
