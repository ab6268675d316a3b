/*
 * Keeps a graph's filters, moves them between stopped, paused and running, picks their clock and
 * queues their events. Run from Stopped goes through Pause, which chooses and hands out the clock
 * and counts the renderers before a filter changes state; the filters are then called in the order
 * from downstreamFirst. m_lock guards membership, state and clock and must allow re-entry, since
 * Run calls Pause and Stop while holding it. Events come in through Notify under m_eventMutex
 * alone and leave through GetEvent and WaitForCompletion. Where both locks are held, m_lock is
 * taken first.
 */
#include "platform/media/graph/filter_graph.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/media/base/enumerators.h"
#include "platform/media/base/reference_clock.h"
#include "platform/media/graph/filter_graph_object.h"

namespace platform {

namespace {

// COM promises a stable pointer per object only for IUnknown, so two interface pointers are
// compared through this. A null object gives null.
ComPtr<IUnknown> identity(IUnknown* object) {
    ComPtr<IUnknown> id;
    if (object) object->QueryInterface(IID_IUnknown, id.putVoid());
    return id;
}

}  // namespace

// A filter that cannot enumerate its pins gives an empty list, which callers treat like a filter
// without pins.
std::vector<ComPtr<IPin>> CFilterGraph::pinsOf(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    if (FAILED(filter->EnumPins(e.put())) || !e) return pins;
    for (;;) {
        IPin* pin = nullptr;
        ULONG fetched = 0;
        if (e->Next(1, &pin, &fetched) != S_OK || fetched != 1) break;
        pins.push_back(ComPtr<IPin>::adopt(pin));
    }
    return pins;
}

PIN_DIRECTION CFilterGraph::directionOf(IPin* pin) {
    PIN_DIRECTION d = PINDIR_INPUT;
    pin->QueryDirection(&d);
    return d;
}

bool CFilterGraph::isConnected(IPin* pin) {
    ComPtr<IPin> other;
    return SUCCEEDED(pin->ConnectedTo(other.put())) && other;
}

// QueryPinInfo returns pFilter with a reference, which the result takes over; otherwise the filter
// would leak.
ComPtr<IBaseFilter> CFilterGraph::filterOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    return ComPtr<IBaseFilter>::adopt(info.pFilter);
}

// Stop comes first because RemoveFilter refuses unless the graph is stopped, and the loop below
// would then never empty the list. The clock is dropped before the loop, so RemoveFilter skips its
// own clock handling.
CFilterGraph::~CFilterGraph() {
    Stop();
    CAutoLock lock(&m_lock);
    for (Entry& e : m_filters) e.filter->SetSyncSource(nullptr);
    if (m_clock) m_clock->Release();
    m_clock = nullptr;
    // Disconnecting breaks the reference cycles between connected pins.
    while (!m_filters.empty()) RemoveFilter(m_filters.back().filter);
    std::lock_guard<std::mutex> guard(m_eventMutex);
    for (Event& e : m_events) FreeEventParams(e.code, e.param1, e.param2);
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IFilterGraph || iid == IID_IGraphBuilder || iid == IID_IFilterGraph2)
        return GetInterface(static_cast<IFilterGraph2*>(this), object);
    if (iid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), object);
    if (iid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), object);
    if (iid == IID_IMediaEventSink)
        return GetInterface(static_cast<IMediaEventSink*>(this), object);
    if (iid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), object);
    if (iid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
    if (iid == IID_IErrorText) return GetInterface(static_cast<IErrorText*>(this), object);
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

bool CFilterGraph::contains(IBaseFilter* filter) {
    for (Entry& e : m_filters)
        if (e.filter == filter) return true;
    return false;
}

// Returns the wanted name, or that name with the first free number: with "Video" and "Video 0001"
// taken, the next gets "Video 0002". A null or empty name starts from "Filter". An empty result
// means that all 9999 numbers are taken.
std::wstring CFilterGraph::uniqueName(LPCWSTR wanted, bool* renamed) {
    std::wstring base = wanted && *wanted ? wanted : L"Filter";
    // Names are kept within what FILTER_INFO can hold, with room for a " 0001" suffix.
    if (base.size() > MAX_FILTER_NAME - 6) base.resize(MAX_FILTER_NAME - 6);
    auto taken = [this](const std::wstring& n) {
        for (Entry& e : m_filters)
            if (e.name == n) return true;
        return false;
    };
    *renamed = false;
    if (!taken(base)) return base;
    *renamed = true;
    for (int i = 1; i < 10000; ++i) {
        wchar_t suffix[8];
        swprintf(suffix, 8, L" %04d", i);
        std::wstring candidate = base + suffix;
        if (!taken(candidate)) return candidate;
    }
    return {};
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (contains(filter)) return E_INVALIDARG;
    bool renamed = false;
    std::wstring unique = uniqueName(name, &renamed);
    if (unique.empty()) return VFW_E_DUPLICATE_NAME;
    // The filter joins before it enters the list, so a refusal leaves the graph as it was and
    // takes no reference.
    HRESULT hr = filter->JoinFilterGraph(static_cast<IFilterGraph2*>(this), unique.c_str());
    if (FAILED(hr)) return hr;
    filter->AddRef();
    m_filters.push_back(Entry{filter, unique});
    if (m_clock) filter->SetSyncSource(m_clock);
    return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (!filter) return E_POINTER;
    CAutoLock lock(&m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [filter](const Entry& e) { return e.filter == filter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    for (ComPtr<IPin>& pin : pinsOf(filter)) {
        ComPtr<IPin> other;
        if (SUCCEEDED(pin->ConnectedTo(other.put())) && other) {
            // Disconnect acts on one pin only, so the peer must be told as well or it would go on
            // holding this pin.
            pin->Disconnect();
            other->Disconnect();
        }
    }
    filter->SetSyncSource(nullptr);
    if (m_clock) {
        ComPtr<IReferenceClock> own;
        if (SUCCEEDED(filter->QueryInterface(IID_IReferenceClock, own.putVoid())) &&
            identity(own.get()).get() == identity(m_clock).get()) {
            // The clock goes with its filter; the graph picks another when it next runs.
            IReferenceClock* clock = m_clock;
            // The other filters are told to drop the clock before the graph releases it, so it
            // outlives those calls. Clearing m_clockSetByApp lets chooseClock search again even if
            // the application had chosen this clock.
            m_clock = nullptr;
            m_clockSetByApp = false;
            for (Entry& e : m_filters)
                if (e.filter != filter) e.filter->SetSyncSource(nullptr);
            clock->Release();
        }
    }
    filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    filter->Release();
    return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** filters) {
    if (!filters) return E_POINTER;
    *filters = nullptr;
    std::vector<IBaseFilter*> list;
    {
        CAutoLock lock(&m_lock);
        for (Entry& e : m_filters) list.push_back(e.filter);
    }
    auto* e = new (std::nothrow) CEnumFilters(std::move(list));
    if (!e) return E_OUTOFMEMORY;
    return e->NonDelegatingQueryInterface(IID_IEnumFilters, reinterpret_cast<void**>(filters));
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
    if (!name || !filter) return E_POINTER;
    *filter = nullptr;
    CAutoLock lock(&m_lock);
    for (Entry& e : m_filters) {
        if (e.name == name) {
            *filter = e.filter;
            e.filter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// Running

std::vector<IBaseFilter*> CFilterGraph::downstreamFirst() {
    std::vector<IBaseFilter*> order;
    std::set<IBaseFilter*> visited;
    // Post-order over the downstream edges: a filter is listed after everything below it.
    auto visit = [&](auto&& self, IBaseFilter* f) -> void {
        // Marking before descending lists a filter once and ends the recursion on a loop of
        // connections. For source, decoder and renderer in a row, the calls nest down to the
        // renderer and the order becomes renderer, decoder, source.
        if (!visited.insert(f).second) return;
        for (ComPtr<IPin>& pin : pinsOf(f)) {
            if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
            ComPtr<IPin> other;
            if (FAILED(pin->ConnectedTo(other.put())) || !other) continue;
            ComPtr<IBaseFilter> down = filterOf(other.get());
            // A connected filter that is not a member is not the graph's to start or stop.
            if (down && contains(down.get())) self(self, down.get());
        }
        order.push_back(f);
    };
    for (Entry& e : m_filters) visit(visit, e.filter);
    return order;
}

HRESULT CFilterGraph::chooseClock() {
    // m_clockSetByApp with a null m_clock means that the application asked for no clock, and that
    // choice stands.
    if (m_clock || m_clockSetByApp) return S_OK;
    // A renderer's clock first (the sound device's time keeps picture and sound together), then
    // any other filter's, then the system clock.
    for (int pass = 0; pass < 2; ++pass) {
        for (Entry& e : m_filters) {
            if (pass == 0) {
                bool output = false;
                for (ComPtr<IPin>& pin : pinsOf(e.filter))
                    if (directionOf(pin.get()) == PINDIR_OUTPUT) output = true;
                // Pass 0 skips a filter with an output pin, connected or not; pass 1 asks every
                // filter.
                if (output) continue;
            }
            IReferenceClock* clock = nullptr;
            if (SUCCEEDED(e.filter->QueryInterface(IID_IReferenceClock,
                                                   reinterpret_cast<void**>(&clock))) &&
                clock) {
                m_clock = clock;
                return S_OK;
            }
        }
    }
    HRESULT hr = S_OK;
    CUnknown* system = CSystemClock::CreateInstance(nullptr, &hr);
    if (!system) return hr;
    return system->NonDelegatingQueryInterface(IID_IReferenceClock,
                                               reinterpret_cast<void**>(&m_clock));
}

void CFilterGraph::distributeClock() {
    // A filter may add filters while it is told the clock (an audio filter put in front of the
    // audio renderer); AddFilter gives those the clock itself, so one pass over a copy is enough.
    std::vector<ComPtr<IBaseFilter>> snapshot;
    for (Entry& e : m_filters) snapshot.emplace_back(e.filter);
    // The copy holds references, and contains leaves out a filter that an earlier SetSyncSource
    // call took from the graph.
    for (auto& f : snapshot)
        if (contains(f.get())) f->SetSyncSource(m_clock);
}

// The filters are queried before m_eventMutex is taken, so none is called under the lock that
// Notify needs. Pause calls this only from Stopped, so completions already counted survive a pause
// and resume.
void CFilterGraph::countRenderers() {
    std::vector<IBaseFilter*> renderers;
    for (Entry& e : m_filters) {
        bool connectedInput = false, output = false;
        for (ComPtr<IPin>& pin : pinsOf(e.filter)) {
            if (directionOf(pin.get()) == PINDIR_OUTPUT)
                output = true;
            else if (isConnected(pin.get()))
                connectedInput = true;
        }
        if (connectedInput && !output) renderers.push_back(e.filter);
    }
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_renderers = std::move(renderers);
    m_completed.clear();
    m_completion = 0;
}

// The first code wins: a completion after an abort, or the reverse, changes nothing until
// countRenderers clears m_completion.
void CFilterGraph::signalCompletion(long code) {
    // Called with m_eventMutex held.
    if (m_completion == 0) {
        m_completion = code;
        m_eventCond.notify_all();
    }
}

HRESULT CFilterGraph::Pause() {
    CAutoLock lock(&m_lock);
    if (m_state == State_Paused) return S_OK;
    if (m_state == State_Running) {
        REFERENCE_TIME now = 0;
        if (m_clock) m_clock->GetTime(&now);
        m_pausedStreamTime = now - m_tStart;
    }
    if (m_state == State_Stopped) {
        m_pausedStreamTime = 0;
        HRESULT hr = chooseClock();
        if (FAILED(hr)) return hr;
        distributeClock();
        countRenderers();
    }
    for (IBaseFilter* f : downstreamFirst()) {
        HRESULT hr = f->Pause();
        if (FAILED(hr)) {
            Stop();
            return hr;
        }
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT CFilterGraph::Run() {
    CAutoLock lock(&m_lock);
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
        // Pause also sets m_pausedStreamTime to 0 here, so a start from Stopped begins at stream
        // time 0.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // Resuming from a pause keeps the stream time where it stopped: the start moves on by the
    // time spent paused.
    REFERENCE_TIME now = 0;
    if (m_clock) m_clock->GetTime(&now);
    // With a start at 100 and a pause at 350, the paused stream time is 250. Running again at 900
    // gives a start of 650, and 900 - 650 is 250 again.
    m_tStart = now - m_pausedStreamTime;
    {
        std::lock_guard<std::mutex> guard(m_eventMutex);
        m_everRun = true;
        // With no renderer nobody would send EC_COMPLETE and WaitForCompletion could wait forever,
        // so the graph completes at once.
        if (m_renderers.empty()) {
            m_events.push_back(Event{EC_COMPLETE, S_OK, 0});
            signalCompletion(EC_COMPLETE);
        }
    }
    for (IBaseFilter* f : downstreamFirst()) {
        HRESULT hr = f->Run(m_tStart);
        if (FAILED(hr)) {
            Stop();
            return hr;
        }
    }
    m_state = State_Running;
    return S_OK;
}

// A failing filter does not end the loop: the others are still stopped, the first failure is
// returned, and the state becomes Stopped in either case.
HRESULT CFilterGraph::Stop() {
    CAutoLock lock(&m_lock);
    if (m_state == State_Stopped) return S_OK;
    HRESULT result = S_OK;
    for (IBaseFilter* f : downstreamFirst()) {
        HRESULT hr = f->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Stopped;
    return result;
}

// The timeout goes unused: the state changes under m_lock, so a caller waits on the lock while a
// change is in progress.
HRESULT CFilterGraph::GetState(LONG, OAFilterState* state) {
    if (!state) return E_POINTER;
    CAutoLock lock(&m_lock);
    *state = m_state;
    return S_OK;
}

HRESULT CFilterGraph::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    CAutoLock lock(&m_lock);
    *state = m_state;
    return S_OK;
}

HRESULT CFilterGraph::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* clock) {
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    // AddRef comes before Release, since the new clock may be the current one and the graph may
    // hold its last reference.
    if (clock) clock->AddRef();
    if (m_clock) m_clock->Release();
    m_clock = clock;
    // Set for a null clock too: the graph then runs without a clock, and Pause and Run take the
    // time as 0.
    m_clockSetByApp = true;
    distributeClock();
    return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    CAutoLock lock(&m_lock);
    *clock = m_clock;
    if (m_clock) m_clock->AddRef();
    return S_OK;
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (m_clock) m_clock->Release();
    m_clock = nullptr;
    // Both fields must be cleared, or chooseClock would return at once without searching.
    m_clockSetByApp = false;
    HRESULT hr = chooseClock();
    if (FAILED(hr)) return hr;
    distributeClock();
    return S_OK;
}

// Events

HRESULT CFilterGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
    // Only m_eventMutex is taken. Stop holds m_lock while it calls the filters, and a filter
    // waiting there for its streaming thread would never finish if that thread waited here for
    // m_lock.
    std::lock_guard<std::mutex> guard(m_eventMutex);
    if (code == EC_COMPLETE && m_defaultComplete) {
        // One EC_COMPLETE for the application once every renderer has sent its own.
        auto sender = reinterpret_cast<IBaseFilter*>(param2);
        // Pointers are compared as they are, so a renderer must send the same IBaseFilter pointer
        // that AddFilter got. An EC_COMPLETE from another sender is dropped.
        if (std::find(m_renderers.begin(), m_renderers.end(), sender) == m_renderers.end())
            return S_OK;
        // A set counts a renderer once however often it reports: with renderers A and B, the
        // sequence A, A, B completes at B.
        m_completed.insert(param2);
        if (m_completed.size() == m_renderers.size() && m_completion == 0) {
            m_events.push_back(Event{EC_COMPLETE, S_OK, 0});
            signalCompletion(EC_COMPLETE);
            m_eventCond.notify_all();
        }
        return S_OK;
    }
    m_events.push_back(Event{code, param1, param2});
    // The wait ends with EC_ERRORABORT for both codes, while the queue keeps the code that was
    // sent.
    if (code == EC_ERRORABORT || code == EC_ERRORABORTEX) signalCompletion(EC_ERRORABORT);
    if (code == EC_USERABORT) signalCompletion(EC_USERABORT);
    m_eventCond.notify_all();
    return S_OK;
}

// The caller must hold the lock, and ready is tested under it. A negative time waits without
// limit; 0 tests without waiting.
static bool waitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                    long milliseconds, const std::function<bool()>& ready) {
    if (milliseconds < 0) {
        cond.wait(lock, ready);
        return true;
    }
    return cond.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

HRESULT CFilterGraph::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) {
    if (!code || !param1 || !param2) return E_POINTER;
    std::unique_lock<std::mutex> lock(m_eventMutex);
    if (!waitFor(m_eventCond, lock, milliseconds, [this] { return !m_events.empty(); })) {
        *code = 0;
        *param1 = *param2 = 0;
        return E_ABORT;
    }
    Event e = m_events.front();
    m_events.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

HRESULT CFilterGraph::WaitForCompletion(long milliseconds, long* code) {
    if (!code) return E_POINTER;
    *code = 0;
    std::unique_lock<std::mutex> lock(m_eventMutex);
    if (!m_everRun) return VFW_E_WRONG_STATE;
    if (!waitFor(m_eventCond, lock, milliseconds, [this] { return m_completion != 0; }))
        return E_ABORT;
    *code = m_completion;
    // m_completion is kept, so a further call returns the same code at once until the graph starts
    // again from Stopped.
    return S_OK;
}

// With default handling off, each renderer's EC_COMPLETE goes straight to the queue and leaves
// m_completion alone, so WaitForCompletion then ends only on an abort or its timeout.
HRESULT CFilterGraph::CancelDefaultHandling(long code) {
    if (code != EC_COMPLETE) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_defaultComplete = false;
    return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(long code) {
    if (code != EC_COMPLETE) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_defaultComplete = true;
    return S_OK;
}

// Only EC_ERRORABORTEX carries memory to free, a param2 from the COM task allocator. Whoever takes
// such an event from GetEvent must pass it here; the destructor does so for events left in the
// queue.
HRESULT CFilterGraph::FreeEventParams(long code, LONG_PTR, LONG_PTR param2) {
    if (code == EC_ERRORABORTEX && param2) CoTaskMemFree(reinterpret_cast<void*>(param2));
    return S_OK;
}

CUnknown* CreateFilterGraphInstance(IUnknown* outer, HRESULT* phr) {
    auto* g = new (std::nothrow) CFilterGraph(outer);
    if (!g) *phr = E_OUTOFMEMORY;
    return g;
}

HRESULT CreateFilterGraph(IGraphBuilder** graph) {
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(graph));
}

}  // namespace platform

// The graph library's CMake target forces this symbol into every program that links it (-u), so
// CoCreateInstance knows the graph before main without a call.
extern "C" {
// A const at namespace scope has internal linkage by default. This declaration makes it external,
// and extern "C" keeps the name unmangled so that the linker option can name it.
extern const bool toolkit_media_graph_class;
// The comma operator runs the registration while the constant is initialised, then yields true.
const bool toolkit_media_graph_class =
    (platform::CoRegisterBuiltinClass(platform::CLSID_FilterGraph,
                                      platform::CreateFilterGraphInstance),
     true);
}
