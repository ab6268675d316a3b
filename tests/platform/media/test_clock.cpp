#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/media/base/reference_clock.h"
#include "platform/media/graph/filter_graph.h"
#include "tests/platform/media/test_filters.h"
#include "tests/support/machine_root.h"

using namespace platform;

namespace {

// A clock whose private time is set by hand and runs at `rate` / 1000 of it, the way a
// rate-changing clock scales the base class's private time.
class ManualClock : public CBaseReferenceClock {
  public:
    ManualClock() : CBaseReferenceClock("Manual clock", nullptr, nullptr) {}
    // The advise thread calls the overridden GetPrivateTime, so it must end while this class and
    // its atomics still exist; the base destructor would be too late.
    ~ManualClock() override { StopAdviseThread(); }
    // Multiplies before dividing, so that a rate such as 1042 is not cut to a whole factor of 1.
    REFERENCE_TIME GetPrivateTime() override { return base.load() * rate.load() / 1000; }
    // Atomic because the test writes these while the advise thread may be reading them.
    std::atomic<REFERENCE_TIME> base{0};
    std::atomic<int64_t> rate{1000};
};

// Takes the clock's first reference. The raw pointer the test keeps is valid only as long as the
// returned one lives.
ComPtr<IReferenceClock> Hold(ManualClock* c) {
    ComPtr<IReferenceClock> r;
    c->NonDelegatingQueryInterface(IID_IReferenceClock, r.putVoid());
    return r;
}

TEST(Clock, FollowsAScaledPrivateTimeAndNeverGoesBack) {
    auto* clock = new ManualClock;
    ComPtr<IReferenceClock> ref = Hold(clock);
    REFERENCE_TIME t = 0;
    clock->base = 4000000;
    EXPECT_EQ(ref->GetTime(&t), S_OK);
    EXPECT_EQ(t, 4000000);
    // 25/24 of real time, as a clock playing 24 fps material at 25 runs.
    clock->rate = int64_t(1000) * 417083 / 400000;
    // The rate above truncates to 1042, so the private time becomes 8000000 × 1042 / 1000 =
    // 8336000.
    clock->base = 8000000;
    ref->GetTime(&t);
    EXPECT_EQ(t, int64_t(8000000) * (int64_t(1000) * 417083 / 400000) / 1000);
    REFERENCE_TIME fast = t;
    clock->rate = 500;  // slower now: the private time falls below what was already given
    // The private time is now 8000000 × 500 / 1000 = 4000000, below the 8336000 already given out.
    // The clock repeats that value, and S_FALSE says it has not advanced.
    EXPECT_EQ(ref->GetTime(&t), S_FALSE);
    EXPECT_EQ(t, fast);
    // The delta is added to the private time: 4000000 + 8336000 = 12336000. That lies past the
    // last value given out, so the clock moves again.
    clock->SetTimeDelta(fast);  // moved on by hand
    EXPECT_EQ(ref->GetTime(&t), S_OK);
    EXPECT_EQ(t, 4000000 + fast);
}

TEST(Clock, AdviseFiresWhenTheClockReachesTheTime) {
    auto* clock = new ManualClock;
    ComPtr<IReferenceClock> ref = Hold(clock);
    CAMEvent event;
    DWORD_PTR cookie = 0;
    // Due at base plus offset, 1000 + 500 = 1500, while the clock still stands at 0.
    ASSERT_EQ(ref->AdviseTime(1000, 500, &event, &cookie), S_OK);
    EXPECT_FALSE(event.Check());
    clock->base = 1500;
    EXPECT_TRUE(event.Wait(INFINITE));
    CAMEvent periodic;
    // Due first at 2000 and then every 100. The cookie can be reused because the one-shot advise
    // has already fired.
    ASSERT_EQ(ref->AdvisePeriodic(2000, 100, &periodic, &cookie), S_OK);
    clock->base = 2000;
    EXPECT_TRUE(periodic.Wait(INFINITE));
    // Moved on only after the first tick was waited for: an event holds a single signal, so two
    // ticks in a row could merge into one.
    clock->base = 2100;
    EXPECT_TRUE(periodic.Wait(INFINITE));
    EXPECT_EQ(ref->Unadvise(cookie), S_OK);
    // The advise is already gone, which is reported as S_FALSE and not as a failure.
    EXPECT_EQ(ref->Unadvise(cookie), S_FALSE);
    EXPECT_EQ(ref->AdviseTime(0, 0, nullptr, &cookie), E_INVALIDARG);
}

// Several threads advise and unadvise, one-shot and periodic, while another moves the clock on;
// the clock goes with advises still pending. An event unadvised may go at once: the advise
// thread must never set it afterwards, nor outlive the clock.
TEST(Clock, AdvisesFromSeveralThreadsWhileTheClockMovesAndGoes) {
    for (int round = 0; round < 4; ++round) {
        auto* clock = new ManualClock;
        ComPtr<IReferenceClock> ref = Hold(clock);
        std::atomic<bool> done{false};
        std::thread mover([&] {
            while (!done.load()) {
                clock->base += 50;
                std::this_thread::yield();
            }
        });
        std::vector<std::thread> users;
        for (int t = 0; t < 4; ++t)
            users.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    auto event = std::make_unique<CAMEvent>();
                    DWORD_PTR cookie = 0;
                    REFERENCE_TIME now = 0;
                    ref->GetTime(&now);
                    const HRESULT hr =
                        (i + t) % 2
                            ? ref->AdviseTime(now, i % 7 * 20, event.get(), &cookie)
                            : ref->AdvisePeriodic(now + i % 5, 10 + i % 3, event.get(), &cookie);
                    ASSERT_EQ(hr, S_OK);
                    if (i % 3 == 0) event->Wait(INFINITE);
                    ref->Unadvise(cookie);  // S_FALSE when a one-shot already fired
                }
            });
        for (auto& u : users) u.join();
        // Left pending when the clock goes: their events outlive the clock.
        CAMEvent late, periodic;
        DWORD_PTR cookie = 0;
        ASSERT_EQ(ref->AdviseTime(clock->base.load() + 1000000, 0, &late, &cookie), S_OK);
        ASSERT_EQ(ref->AdvisePeriodic(0, 1, &periodic, &cookie), S_OK);
        EXPECT_TRUE(periodic.Wait(INFINITE));
        done = true;
        mover.join();
        ref.reset();
        EXPECT_FALSE(late.Check());
    }
}

// A filter that offers its own (aggregated) clock, as a rate-converting video filter does.
class ClockFilter : public mediatest::TestSink {
  public:
    // The reference is non-delegating because an ordinary AddRef would count on the filter, which
    // would then keep itself alive.
    ClockFilter() : clock(new ManualClockAggregated(GetOwner())) { clock->NonDelegatingAddRef(); }
    ~ClockFilter() override { clock->NonDelegatingRelease(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // Goes straight to the clock, as its delegating QueryInterface would lead back to this
        // method.
        if (iid == IID_IReferenceClock) return clock->NonDelegatingQueryInterface(iid, object);
        return TestSink::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT SetSyncSource(IReferenceClock* c) override {
        ++syncCalls;
        // Kept only to compare addresses; no reference is taken through it.
        told = c;
        return CBaseFilter::SetSyncSource(c);
    }
    // Leaves GetPrivateTime alone, so unlike ManualClock it runs on the base class's own time.
    class ManualClockAggregated : public CBaseReferenceClock {
      public:
        explicit ManualClockAggregated(IUnknown* owner)
            : CBaseReferenceClock("Agg", owner, nullptr) {}
    };
    ManualClockAggregated* clock;
    IReferenceClock* told = nullptr;
    int syncCalls = 0;
};

class GraphClock : public testsupport::MachineTest {};

TEST_F(GraphClock, TheFirstFilterOfferingAClockIsChosenAndEveryFilterIsTold) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(graph.put()), S_OK);
    auto* plain = new mediatest::TestSink;
    auto* offering = new ClockFilter;
    ComPtr<IBaseFilter> fp = mediatest::Hold(plain), fo = mediatest::Hold(offering);
    graph->AddFilter(fp.get(), L"Plain");
    graph->AddFilter(fo.get(), L"Offering");
    ComPtr<IMediaControl> control;
    graph.As(IID_IMediaControl, control);
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_EQ(control->Stop(), S_OK);
    // Asks the filter for its clock again, to have the same interface pointer the graph should
    // have passed on.
    ComPtr<IReferenceClock> own;
    fo->QueryInterface(IID_IReferenceClock, own.putVoid());
    EXPECT_EQ(offering->told, own.get());
    ComPtr<IReferenceClock> plainClock;
    fp->GetSyncSource(plainClock.put());
    // The plain filter got the other filter's clock, so the choice reaches filters that did not
    // offer one.
    EXPECT_EQ(plainClock.get(), own.get());
    // Removing the filter takes its clock out of the graph too.
    EXPECT_EQ(graph->RemoveFilter(fo.get()), S_OK);
    fp->GetSyncSource(plainClock.put());
    EXPECT_EQ(plainClock.get(), nullptr);
}

}  // namespace

namespace {

// Puts a copy filter between the source and the sink when it is told the clock, the way a video
// filter inserts its audio filter in front of the audio renderer.
class InsertingFilter : public ClockFilter {
  public:
    // Rewires the graph at most once, and only when given a clock while in a graph. The result of
    // the base call is returned on each path, so a missing neighbour or an unconnected sink just
    // leaves the graph as it was.
    HRESULT SetSyncSource(IReferenceClock* c) override {
        HRESULT hr = ClockFilter::SetSyncSource(c);
        if (!c || !m_pGraph) return hr;
        ComPtr<IBaseFilter> existing;
        // Later clock changes stop here; without this each would put in another copy filter.
        if (SUCCEEDED(m_pGraph->FindFilterByName(L"Inserted", existing.put()))) return hr;
        ComPtr<IBaseFilter> sink, source;
        if (FAILED(m_pGraph->FindFilterByName(L"Sink", sink.put())) ||
            FAILED(m_pGraph->FindFilterByName(L"Source", source.put())))
            return hr;
        ComPtr<IPin> in = mediatest::PinOf(sink.get(), PINDIR_INPUT), out;
        // Fetches the pin feeding the sink before the link is cut, since afterwards the sink could
        // no longer name it.
        if (FAILED(in->ConnectedTo(out.put()))) return hr;
        // The raw pointer is for the test to inspect. The local reference ends with this call, and
        // the graph's own keeps the filter alive.
        inserted = new mediatest::TestCopy;
        ComPtr<IBaseFilter> copy = mediatest::Hold(inserted);
        ComPtr<IGraphBuilder> builder;
        m_pGraph->QueryInterface(IID_IGraphBuilder, builder.putVoid());
        builder->AddFilter(copy.get(), L"Inserted");
        // Disconnect breaks only the pin it is given, so both ends need a call before they can be
        // joined to the copy filter.
        builder->Disconnect(out.get());
        builder->Disconnect(in.get());
        // The upstream link is made first, so the copy filter already has an input when its output
        // is connected. The null type leaves the format to the pins.
        builder->ConnectDirect(out.get(), mediatest::PinOf(copy.get(), PINDIR_INPUT).get(),
                               nullptr);
        builder->ConnectDirect(mediatest::PinOf(copy.get(), PINDIR_OUTPUT).get(), in.get(),
                               nullptr);
        return hr;
    }
    mediatest::TestCopy* inserted = nullptr;
};

TEST_F(GraphClock, AFilterMayRebuildPartOfTheGraphWhenToldTheClock) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraph(graph.put()), S_OK);
    auto* source = new mediatest::TestSource;
    source->types = {mediatest::VideoType(MEDIASUBTYPE_YUY2, 4, 4, 16)};
    source->frames = 3;
    auto* sink = new mediatest::TestSink;
    auto* inserting = new InsertingFilter;
    ComPtr<IBaseFilter> fs = mediatest::Hold(source), fk = mediatest::Hold(sink),
                        fi = mediatest::Hold(inserting);
    graph->AddFilter(fi.get(), L"Inserting");
    graph->AddFilter(fs.get(), L"Source");
    graph->AddFilter(fk.get(), L"Sink");
    // Source and sink start out joined directly, so a filter found between them later can only
    // come from the SetSyncSource call.
    ASSERT_EQ(graph->ConnectDirect(mediatest::PinOf(fs.get(), PINDIR_OUTPUT).get(),
                                   mediatest::PinOf(fk.get(), PINDIR_INPUT).get(), nullptr),
              S_OK);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(IID_IMediaControl, control);
    graph.As(IID_IMediaEvent, events);
    ASSERT_EQ(control->Run(), S_OK);
    long code = 0;
    events->WaitForCompletion(-1, &code);
    control->Stop();
    EXPECT_EQ(code, EC_COMPLETE);
    // Asserted because the next check dereferences it; it stays null if any early return was
    // taken.
    ASSERT_NE(inserting->inserted, nullptr);
    EXPECT_EQ(inserting->inserted->inputCompletes, 1);
    // All the source's frames arrive, so the rebuilt path carried the whole stream.
    EXPECT_EQ(sink->Received().size(), 3u);
    // The inserted filter was given the graph's clock (the inserting filter's own) as well.
    ComPtr<IBaseFilter> inserted;
    graph->FindFilterByName(L"Inserted", inserted.put());
    ComPtr<IReferenceClock> clock, own;
    inserted->GetSyncSource(clock.put());
    fi->QueryInterface(IID_IReferenceClock, own.putVoid());
    EXPECT_EQ(clock.get(), own.get());
}

}  // namespace
