/*
 * Holds a set of filters, joins their pins, runs them together against one clock and reports their
 * events to the application. Building tries a direct connection or searches registered filters
 * recursively, logging each step in m_undo so that a failed branch can be taken back. Running goes
 * from Stopped through Paused, where the clock is chosen and the renderers are counted, to
 * Running. Filters report through Notify, which merges the renderers' completions into one and
 * wakes waiting callers. The graph's structure is guarded by m_lock and the event queue by
 * m_eventMutex.
 */
#include "platform/media/filter_graph.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/media/builtin_filters.h"
#include "platform/media/enumerators.h"
#include "platform/media/reference_clock.h"

namespace platform {

namespace {

// Limits both searches. connectVia adds one filter at each depth from 0 to 7, so at most eight
// filters can end up between two pins.
constexpr int kMaxChain = 8;

// Takes a snapshot with a reference on each pin, so callers may connect and disconnect while they
// loop. adopt takes over the reference that Next added. A filter that cannot enumerate its pins
// counts as having none.
std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* filter) {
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

PIN_DIRECTION directionOf(IPin* pin) {
    // A pin that fails to answer counts as an input.
    PIN_DIRECTION d = PINDIR_INPUT;
    pin->QueryDirection(&d);
    return d;
}

bool isConnected(IPin* pin) {
    ComPtr<IPin> other;
    return SUCCEEDED(pin->ConnectedTo(other.put())) && other;
}

// QueryPinInfo hands out the owning filter with a reference; adopt takes it over so that it is
// released with the result. The result is empty if the pin fails or names no filter.
ComPtr<IBaseFilter> filterOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    return ComPtr<IBaseFilter>::adopt(info.pFilter);
}

// COM promises the same pointer for IID_IUnknown on every query of one object, while its other
// interfaces may have different addresses. Comparing these results is how RemoveFilter recognises
// a clock that belongs to a filter.
ComPtr<IUnknown> identity(IUnknown* object) {
    ComPtr<IUnknown> id;
    if (object) object->QueryInterface(IID_IUnknown, id.putVoid());
    return id;
}

CLSID classOf(IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    filter->GetClassID(&clsid);
    return clsid;
}

}  // namespace

// m_lock must allow re-entry by its owner, since RenderFile calls Render and Run calls Pause while
// holding it. Notify uses only m_eventMutex: filters call it from their own threads, possibly
// while Stop holds m_lock and waits for them.
class CFilterGraph : public CUnknown,
                     public IFilterGraph2,
                     public IMediaControl,
                     public IMediaEvent,
                     public IMediaEventSink,
                     public IMediaFilter {
  public:
    explicit CFilterGraph(IUnknown* outer) : CUnknown("Filter graph", outer) {}
    ~CFilterGraph() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Reconnect(IPin* pin) override { return ReconnectEx(pin, nullptr); }
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT Render(IPin* out) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;
    HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }
    // IFilterGraph2
    HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override;
    HRESULT RenderEx(IPin* out, DWORD flags, DWORD* context) override;
    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG milliseconds, OAFilterState* state) override;
    HRESULT RenderFile(LPCWSTR file) override { return RenderFile(file, nullptr); }
    HRESULT StopWhenReady() override { return Stop(); }
    // IMediaEvent
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) override;
    HRESULT WaitForCompletion(long milliseconds, long* code) override;
    HRESULT CancelDefaultHandling(long code) override;
    HRESULT RestoreDefaultHandling(long code) override;
    HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) override;
    // IMediaEventSink
    HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) override;
    // IMediaFilter
    HRESULT GetClassID(CLSID* clsid) override;
    // The start time passed in is not used; Run reads its own from the clock.
    HRESULT Run(REFERENCE_TIME) override { return Run(); }
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;

  private:
    struct Entry {
        IBaseFilter* filter;  // with a reference
        std::wstring name;
    };
    struct Event {
        long code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    // What a build step did, so that a failed candidate can be taken out again.
    struct Action {
        // Either added is set, or both out and in are. undoTo looks at added to decide between
        // removing a filter and breaking a connection.
        ComPtr<IBaseFilter> added;
        ComPtr<IPin> out, in;
    };

    bool contains(IBaseFilter* filter);
    std::wstring uniqueName(LPCWSTR wanted, bool* renamed);
    std::vector<IBaseFilter*> downstreamFirst();
    HRESULT chooseClock();
    void distributeClock();
    void countRenderers();
    void signalCompletion(long code);

    HRESULT connectRecorded(IPin* out, IPin* in);
    HRESULT addRecorded(IBaseFilter* filter, LPCWSTR name);
    void undoTo(size_t mark);
    HRESULT connectVia(IPin* out, IPin* in, int depth, std::vector<CLSID>& chain);
    HRESULT renderVia(IPin* out, int depth, std::vector<IBaseFilter*>& chain);
    HRESULT renderOutputs(IBaseFilter* filter, int depth, std::vector<IBaseFilter*>& chain);
    std::vector<RegisteredFilter> registeredCandidates(IPin* out);

    CCritSec m_lock;
    std::vector<Entry> m_filters;
    // The steps of the build in progress, oldest first. Connect and RenderEx cut it back to the
    // length they found, whether they succeed or fail.
    std::vector<Action> m_undo;
    FILTER_STATE m_state = State_Stopped;
    IReferenceClock* m_clock = nullptr;
    // Set even when the application chose no clock, so that chooseClock can tell a deliberate null
    // from a clock not yet picked.
    bool m_clockSetByApp = false;
    REFERENCE_TIME m_tStart = 0;

    std::mutex m_eventMutex;
    std::condition_variable m_eventCond;
    std::deque<Event> m_events;
    std::vector<IBaseFilter*> m_renderers;  // no references: for identity only
    // A set, so a renderer that reports completion twice is counted once.
    std::set<LONG_PTR> m_completed;
    long m_completion = 0;  // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT once done
    // Never cleared; it lets WaitForCompletion refuse a graph that has not been run.
    bool m_everRun = false;
    bool m_defaultComplete = true;
};

CFilterGraph::~CFilterGraph() {
    // RemoveFilter refuses unless the graph is stopped, and the loop below ends only because each
    // removal shortens m_filters. Stop leaves the state Stopped even when a filter fails to stop,
    // which keeps that loop finite.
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
    // IFilterGraph2 extends the other two interfaces, so one pointer serves all three ids.
    if (iid == IID_IFilterGraph || iid == IID_IGraphBuilder || iid == IID_IFilterGraph2)
        return GetInterface(static_cast<IFilterGraph2*>(this), object);
    if (iid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), object);
    if (iid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), object);
    if (iid == IID_IMediaEventSink)
        return GetInterface(static_cast<IMediaEventSink*>(this), object);
    if (iid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), object);
    if (iid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

bool CFilterGraph::contains(IBaseFilter* filter) {
    for (Entry& e : m_filters)
        if (e.filter == filter) return true;
    return false;
}

// Tries the wanted name, then numbered ones: if "Scaler" is taken the next attempts are "Scaler
// 0001" and "Scaler 0002". A null or empty name starts from "Filter". With MAX_FILTER_NAME at 128
// the base is cut to 122 characters, so base, suffix and NUL fill exactly 128. An empty result
// means that all 9999 numbers are in use.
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
    // Joining comes before the reference and the list entry, so a filter that refuses leaves the
    // graph as it was.
    HRESULT hr = filter->JoinFilterGraph(static_cast<IFilterGraph2*>(this), unique.c_str());
    if (FAILED(hr)) return hr;
    filter->AddRef();
    m_filters.push_back(Entry{filter, unique});
    // A filter added after the clock was chosen gets it here; distributeClock relies on this for
    // filters that are added during its own pass.
    if (m_clock) filter->SetSyncSource(m_clock);
    // Both answers are successes; the first one tells the caller that the filter goes by another
    // name than the one given.
    return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (!filter) return E_POINTER;
    CAutoLock lock(&m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [filter](const Entry& e) { return e.filter == filter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    // Each end of a connection holds its own record of it, so both pins are disconnected. Telling
    // only the removed filter's pin would leave its neighbour pointing at a filter outside the
    // graph.
    for (ComPtr<IPin>& pin : pinsOf(filter)) {
        ComPtr<IPin> other;
        if (SUCCEEDED(pin->ConnectedTo(other.put())) && other) {
            pin->Disconnect();
            other->Disconnect();
        }
    }
    filter->SetSyncSource(nullptr);
    // If the graph's clock is this very filter, the clock reference would keep the filter alive
    // after its removal, and the others would go on using a clock that has left.
    if (m_clock) {
        ComPtr<IReferenceClock> own;
        if (SUCCEEDED(filter->QueryInterface(IID_IReferenceClock, own.putVoid())) &&
            identity(own.get()).get() == identity(m_clock).get()) {
            // The clock goes with its filter; the graph picks another when it next runs.
            IReferenceClock* clock = m_clock;
            m_clock = nullptr;
            m_clockSetByApp = false;
            for (Entry& e : m_filters)
                if (e.filter != filter) e.filter->SetSyncSource(nullptr);
            clock->Release();
        }
    }
    filter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    // Last, because this may be the final reference and destroy the filter.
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

HRESULT CFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    if (!out || !in) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    // These checks give distinct codes, which Connect uses to tell errors that no intermediate
    // filter could cure from a plain mismatch between the two pins.
    if (directionOf(out) != PINDIR_OUTPUT || directionOf(in) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    ComPtr<IBaseFilter> outFilter = filterOf(out), inFilter = filterOf(in);
    if (!outFilter || !inFilter || !contains(outFilter.get()) || !contains(inFilter.get()))
        return VFW_E_NOT_IN_GRAPH;
    if (outFilter.get() == inFilter.get()) return VFW_E_CIRCULAR_GRAPH;
    return out->Connect(in, type);
}

HRESULT CFilterGraph::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) {
    if (!pin) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    ComPtr<IPin> other;
    if (FAILED(pin->ConnectedTo(other.put())) || !other) return VFW_E_NOT_CONNECTED;
    // The caller may name either end. The connection is always remade from the output side, so the
    // two pins are sorted by direction first.
    IPin* out = directionOf(pin) == PINDIR_OUTPUT ? pin : other.get();
    IPin* in = out == pin ? other.get() : pin;
    // The type may live in one of the pins (its connection type): copy it before disconnecting.
    CMediaType copy;
    if (type) copy = *type;
    // The pins may hold the only references to each other, and disconnecting drops those, so both
    // are kept alive until the new attempt is over.
    ComPtr<IPin> keepOut(out), keepIn(in);
    out->Disconnect();
    in->Disconnect();
    // A failure here leaves both pins disconnected; the former connection is not restored.
    return out->Connect(in, type ? &copy : nullptr);
}

HRESULT CFilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    CAutoLock lock(&m_lock);
    return pin->Disconnect();
}

// Intelligent connection

HRESULT CFilterGraph::connectRecorded(IPin* out, IPin* in) {
    HRESULT hr = ConnectDirect(out, in, nullptr);
    // Logged only on success, so undoTo breaks only connections that were really made.
    if (SUCCEEDED(hr)) m_undo.push_back(Action{{}, ComPtr<IPin>(out), ComPtr<IPin>(in)});
    return hr;
}

HRESULT CFilterGraph::addRecorded(IBaseFilter* filter, LPCWSTR name) {
    HRESULT hr = AddFilter(filter, name);
    if (SUCCEEDED(hr)) m_undo.push_back(Action{ComPtr<IBaseFilter>(filter), {}, {}});
    return hr;
}

// Works from the newest step back, so connections are broken before the filters they belong to are
// removed. With five steps logged and a mark of 2, the steps at index 4, 3 and 2 are undone and
// the first two stay.
void CFilterGraph::undoTo(size_t mark) {
    while (m_undo.size() > mark) {
        Action a = m_undo.back();
        m_undo.pop_back();
        if (a.added) {
            RemoveFilter(a.added.get());
        } else {
            a.out->Disconnect();
            a.in->Disconnect();
        }
    }
}

std::vector<RegisteredFilter> CFilterGraph::registeredCandidates(IPin* out) {
    std::vector<GUID> types;
    ComPtr<IEnumMediaTypes> e;
    if (SUCCEEDED(out->EnumMediaTypes(e.put())) && e) {
        for (;;) {
            AM_MEDIA_TYPE* t = nullptr;
            ULONG fetched = 0;
            if (e->Next(1, &t, &fetched) != S_OK || fetched != 1) break;
            // Types go in as pairs of major type and subtype, which is why the count passed to the
            // mapper is half the length of the list.
            types.push_back(t->majortype);
            types.push_back(t->subtype);
            DeleteMediaType(t);
        }
    }
    // GUID_NULL acts as a wildcard in the mapper's matching, so a pin that lists no types is tried
    // against filters of any type instead of none.
    if (types.empty()) types = {GUID_NULL, GUID_NULL};
    std::vector<RegisteredFilter> found;
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, mapper.putVoid())))
        return found;
    // The lowest merit accepted lies one above MERIT_DO_NOT_USE, which keeps filters registered at
    // or below that value out of automatic building.
    mapper->EnumMatchingFilters(&found, MERIT_DO_NOT_USE + 1, TRUE, DWORD(types.size() / 2),
                                types.data(), FALSE, FALSE, 0, nullptr);
    return found;
}

HRESULT CFilterGraph::connectVia(IPin* out, IPin* in, int depth, std::vector<CLSID>& chain) {
    if (depth >= kMaxChain) return VFW_E_CANNOT_CONNECT;
    for (const RegisteredFilter& candidate : registeredCandidates(out)) {
        // Classes already on this path, the source's included, are skipped. Otherwise a filter
        // that accepts its own output type could be stacked on itself down to the depth limit.
        if (std::find(chain.begin(), chain.end(), candidate.clsid) != chain.end()) continue;
        ComPtr<IBaseFilter> filter;
        if (FAILED(CoCreateInstance(candidate.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    filter.putVoid())))
            continue;
        // Taken before the filter is added, so undoing to it removes the filter as well as its
        // connections. If A is added and connected at mark 0, a nested try of B starts at mark 2;
        // when B fails only B's steps go, and A can still try another filter.
        size_t mark = m_undo.size();
        if (FAILED(addRecorded(filter.get(), candidate.name.c_str()))) continue;
        chain.push_back(candidate.clsid);
        bool done = false;
        for (ComPtr<IPin>& pin : pinsOf(filter.get())) {
            if (directionOf(pin.get()) != PINDIR_INPUT || isConnected(pin.get())) continue;
            if (FAILED(connectRecorded(out, pin.get()))) continue;
            for (ComPtr<IPin>& next : pinsOf(filter.get())) {
                if (directionOf(next.get()) != PINDIR_OUTPUT || isConnected(next.get())) continue;
                // A direct connection is tried before going deeper, so along one path no further
                // filter is added where this one already reaches the input.
                if (SUCCEEDED(connectRecorded(next.get(), in)) ||
                    SUCCEEDED(connectVia(next.get(), in, depth + 1, chain))) {
                    done = true;
                    break;
                }
            }
            break;  // the output is used up by this input either way
        }
        chain.pop_back();
        if (done) return S_OK;
        undoTo(mark);
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT CFilterGraph::Connect(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    CAutoLock lock(&m_lock);
    HRESULT hr = ConnectDirect(out, in, nullptr);
    if (SUCCEEDED(hr)) return hr;
    // The first three codes mean that the request itself is wrong, and the last that a pin is in
    // use; inserting a filter would change none of them.
    if (hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_NOT_STOPPED || hr == VFW_E_INVALID_DIRECTION ||
        hr == VFW_E_ALREADY_CONNECTED)
        return hr;
    std::vector<CLSID> chain;
    if (ComPtr<IBaseFilter> f = filterOf(out)) chain.push_back(classOf(f.get()));
    size_t mark = m_undo.size();
    hr = connectVia(out, in, 0, chain);
    if (FAILED(hr)) undoTo(mark);
    // The log holds references to filters and pins. Dropping the entries keeps the built
    // connections but stops the log from keeping those objects alive after they leave the graph.
    m_undo.resize(mark);
    return hr;
}

HRESULT CFilterGraph::renderOutputs(IBaseFilter* filter, int depth,
                                    std::vector<IBaseFilter*>& chain) {
    for (ComPtr<IPin>& pin : pinsOf(filter)) {
        if (directionOf(pin.get()) != PINDIR_OUTPUT || isConnected(pin.get())) continue;
        HRESULT hr = renderVia(pin.get(), depth + 1, chain);
        if (FAILED(hr)) return hr;
    }
    // Reached at once by a filter with no free output, such as a renderer, which is how a chain
    // ends successfully. One free output that cannot be rendered fails the whole filter.
    return S_OK;
}

HRESULT CFilterGraph::renderVia(IPin* out, int depth, std::vector<IBaseFilter*>& chain) {
    if (depth >= kMaxChain) return VFW_E_CANNOT_RENDER;
    struct Candidate {
        DWORD merit;
        bool inGraph;
        ComPtr<IBaseFilter> filter;  // in the graph
        RegisteredFilter registered;
    };
    std::vector<Candidate> candidates;
    std::vector<RegisteredFilter> registered = registeredCandidates(out);
    for (Entry& e : m_filters) {
        // Filters on the current path are excluded by pointer, so the chain cannot loop back into
        // itself, while a second instance of the same class is still allowed. Registered filters
        // are excluded by class further down.
        if (std::find(chain.begin(), chain.end(), e.filter) != chain.end()) continue;
        bool freeInput = false;
        for (ComPtr<IPin>& pin : pinsOf(e.filter))
            if (directionOf(pin.get()) == PINDIR_INPUT && !isConnected(pin.get())) freeInput = true;
        if (!freeInput) continue;
        // At the first hop a filter the application placed counts as preferred; further down
        // (after a filter this Render inserted) it comes before anything registered, so the chain
        // ends as soon as it reaches what is already there.
        DWORD merit = depth == 0 ? MERIT_PREFERRED : 0xFFFFFFFF;
        RegisteredFilter r;
        // At the first hop a registered merit above MERIT_PREFERRED raises the filter's rank; a
        // lower one does not reduce it. A registered newcomer with a merit above that rank is
        // therefore tried before the filter already placed.
        if (depth == 0 && ReadFilterRegistration(classOf(e.filter), r) && r.merit > merit)
            merit = r.merit;
        candidates.push_back(Candidate{merit, true, ComPtr<IBaseFilter>(e.filter), {}});
    }
    for (RegisteredFilter& r : registered) {
        bool inChain = false;
        for (IBaseFilter* f : chain)
            if (classOf(f) == r.clsid) inChain = true;
        if (!inChain) candidates.push_back(Candidate{r.merit, false, {}, r});
    }
    // Highest merit first; filters already in the graph before registered ones of equal merit.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         // The sort is stable, so candidates equal in both respects keep the order
                         // of the graph's list or of the mapper's answer.
                         if (a.merit != b.merit) return a.merit > b.merit;
                         return a.inGraph && !b.inGraph;
                     });

    for (Candidate& c : candidates) {
        size_t mark = m_undo.size();
        ComPtr<IBaseFilter> filter = c.filter;
        // A filter that was already in the graph is not logged as added, so undoing this candidate
        // breaks its new connection but leaves the application's filter in place.
        if (!c.inGraph) {
            if (FAILED(CoCreateInstance(c.registered.clsid, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IBaseFilter, filter.putVoid())))
                continue;
            if (FAILED(addRecorded(filter.get(), c.registered.name.c_str()))) continue;
        }
        chain.push_back(filter.get());
        bool done = false;
        for (ComPtr<IPin>& pin : pinsOf(filter.get())) {
            if (directionOf(pin.get()) != PINDIR_INPUT || isConnected(pin.get())) continue;
            if (FAILED(connectRecorded(out, pin.get()))) continue;
            // The first input that accepts the connection decides: if what follows it cannot be
            // rendered, the candidate is given up without trying its other inputs.
            done = SUCCEEDED(renderOutputs(filter.get(), depth, chain));
            break;
        }
        chain.pop_back();
        if (done) return S_OK;
        undoTo(mark);
    }
    return VFW_E_CANNOT_RENDER;
}

HRESULT CFilterGraph::Render(IPin* out) {
    return RenderEx(out, 0, nullptr);
}

HRESULT CFilterGraph::RenderEx(IPin* out, DWORD, DWORD*) {
    if (!out) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (directionOf(out) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (isConnected(out)) return VFW_E_ALREADY_CONNECTED;
    ComPtr<IBaseFilter> own = filterOf(out);
    if (!own || !contains(own.get())) return VFW_E_NOT_IN_GRAPH;
    // The path starts with the pin's own filter, so that filter cannot be picked to receive its
    // own output.
    std::vector<IBaseFilter*> chain{own.get()};
    size_t mark = m_undo.size();
    HRESULT hr = renderVia(out, 0, chain);
    if (FAILED(hr)) undoTo(mark);
    m_undo.resize(mark);
    return hr;
}

HRESULT CFilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** result) {
    if (!file || !result) return E_POINTER;
    *result = nullptr;
    std::wstring path(file);
    // Only the last four characters count, in lower case: "Clip.Y4M" gives ".y4m" and is accepted,
    // while a shorter path gives an empty extension and is refused.
    std::wstring ext = path.size() >= 4 ? path.substr(path.size() - 4) : L"";
    for (wchar_t& c : ext) c = wchar_t(towlower(wint_t(c)));
    if (ext != L".y4m") return VFW_E_INVALID_FILE_FORMAT;
    ComPtr<IBaseFilter> source;
    HRESULT hr = CoCreateInstance(CLSID_Y4mSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  source.putVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IFileSourceFilter> load;
    hr = source.As(IID_IFileSourceFilter, load);
    if (FAILED(hr)) return hr;
    // The file is loaded before the filter joins the graph, so a file that cannot be opened leaves
    // the graph unchanged.
    hr = load->Load(file, nullptr);
    if (FAILED(hr)) return hr;
    hr = AddFilter(source.get(), name ? name : file);
    if (FAILED(hr)) return hr;
    *result = source.detach();
    // Plain S_OK even when AddFilter had to change the name; the caller receives the reference
    // that detach gave up.
    return S_OK;
}

HRESULT CFilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
    CAutoLock lock(&m_lock);
    ComPtr<IBaseFilter> source;
    HRESULT hr = AddSourceFilter(file, file, source.put());
    if (FAILED(hr)) return hr;
    // With two outputs, both rendered gives S_OK, one gives VFW_S_PARTIAL_RENDER, and none removes
    // the source again and fails. A failed Render has already taken back its own additions, so the
    // source is all that is left to remove.
    bool any = false, all = true;
    for (ComPtr<IPin>& pin : pinsOf(source.get())) {
        if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
        if (SUCCEEDED(Render(pin.get())))
            any = true;
        else
            all = false;
    }
    if (!any) {
        RemoveFilter(source.get());
        return VFW_E_CANNOT_RENDER;
    }
    return all ? S_OK : VFW_S_PARTIAL_RENDER;
}

// Running

std::vector<IBaseFilter*> CFilterGraph::downstreamFirst() {
    // Source, decoder and renderer come out as renderer, decoder, source. Receivers are thus ready
    // before samples are pushed at them, and on stopping they let go first, so that an upstream
    // thread waiting on them can finish. The pointers carry no references, so the caller must hold
    // m_lock while using the list.
    std::vector<IBaseFilter*> order;
    std::set<IBaseFilter*> visited;
    // Post-order over the downstream edges: a filter is listed after everything below it.
    auto visit = [&](auto&& self, IBaseFilter* f) -> void {
        // Visiting once also handles a filter reached by two branches, and ends the recursion if
        // the connections form a loop.
        if (!visited.insert(f).second) return;
        for (ComPtr<IPin>& pin : pinsOf(f)) {
            if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
            ComPtr<IPin> other;
            if (FAILED(pin->ConnectedTo(other.put())) || !other) continue;
            ComPtr<IBaseFilter> down = filterOf(other.get());
            if (down && contains(down.get())) self(self, down.get());
        }
        order.push_back(f);
    };
    for (Entry& e : m_filters) visit(visit, e.filter);
    return order;
}

HRESULT CFilterGraph::chooseClock() {
    // A clock from an earlier start is kept, and a null set by the application stays null.
    if (m_clock || m_clockSetByApp) return S_OK;
    for (Entry& e : m_filters) {
        IReferenceClock* clock = nullptr;
        if (SUCCEEDED(
                e.filter->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock))) &&
            clock) {
            // The first filter in the order of adding that offers a clock wins; the reference from
            // the query becomes the graph's own.
            m_clock = clock;
            return S_OK;
        }
    }
    HRESULT hr = S_OK;
    CUnknown* system = CSystemClock::CreateInstance(nullptr, &hr);
    if (!system) return hr;
    // The query puts the reference that the graph holds into m_clock; the system clock is used
    // only when no filter offers one.
    return system->NonDelegatingQueryInterface(IID_IReferenceClock,
                                               reinterpret_cast<void**>(&m_clock));
}

void CFilterGraph::distributeClock() {
    // A filter may add filters while it is told the clock (an audio filter put in front of the
    // audio renderer); AddFilter gives those the clock itself, so one pass over a copy is enough.
    std::vector<ComPtr<IBaseFilter>> snapshot;
    for (Entry& e : m_filters) snapshot.emplace_back(e.filter);
    // The snapshot keeps each filter alive, but being told the clock may also lead to a filter
    // being removed, and such a filter must not be handed the clock again.
    for (auto& f : snapshot)
        if (contains(f.get())) f->SetSyncSource(m_clock);
}

// A renderer here is a filter with a connected input and no output pin at all, connected or not.
// This runs before the filters are paused, so the list is ready and the last run's completion is
// cleared when the first EC_COMPLETE arrives.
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
    // Skipped when pausing a running graph, so renderers that have already completed stay counted
    // and the clock does not change midway.
    if (m_state == State_Stopped) {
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
        // Starting from Stopped goes through Pause, which chooses the clock and lets the filters
        // prepare before any of them runs.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    m_tStart = 0;
    // Read once and passed to each filter, so all of them measure stream time from the same
    // instant. It stays 0 when the graph has no clock.
    if (m_clock) m_clock->GetTime(&m_tStart);
    {
        std::lock_guard<std::mutex> guard(m_eventMutex);
        m_everRun = true;
        // With no renderer nobody would send EC_COMPLETE, and a caller waiting for the end would
        // wait for good, so the graph reports completion itself.
        if (m_renderers.empty()) {
            m_events.push_back(Event{EC_COMPLETE, S_OK, 0});
            signalCompletion(EC_COMPLETE);
        }
    }
    for (IBaseFilter* f : downstreamFirst()) {
        HRESULT hr = f->Run(m_tStart);
        if (FAILED(hr)) {
            // The state is still Paused here, so Stop goes through the filters, including those
            // that had already started to run.
            Stop();
            return hr;
        }
    }
    m_state = State_Running;
    return S_OK;
}

HRESULT CFilterGraph::Stop() {
    CAutoLock lock(&m_lock);
    if (m_state == State_Stopped) return S_OK;
    HRESULT result = S_OK;
    for (IBaseFilter* f : downstreamFirst()) {
        HRESULT hr = f->Stop();
        // One filter's failure does not keep the rest from being stopped; the first error is
        // remembered and returned, and the graph counts as Stopped either way.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Stopped;
    return result;
}

HRESULT CFilterGraph::GetState(LONG, OAFilterState* state) {
    // Answers at once with the graph's own state; the timeout is not used.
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
    // The new clock gets its reference before the old one is released, so passing the clock
    // already in use cannot destroy it in between.
    if (clock) clock->AddRef();
    if (m_clock) m_clock->Release();
    m_clock = clock;
    // Also set for a null clock, which makes the graph run without one until SetDefaultSyncSource
    // clears the flag.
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
    m_clockSetByApp = false;
    HRESULT hr = chooseClock();
    if (FAILED(hr)) return hr;
    distributeClock();
    return S_OK;
}

// Events

HRESULT CFilterGraph::Notify(long code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard<std::mutex> guard(m_eventMutex);
    if (code == EC_COMPLETE && m_defaultComplete) {
        // One EC_COMPLETE for the application once every renderer has sent its own.
        auto sender = reinterpret_cast<IBaseFilter*>(param2);
        // Completion from a filter that was not counted as a renderer at the start is ignored, as
        // it would upset the comparison of sizes below.
        if (std::find(m_renderers.begin(), m_renderers.end(), sender) == m_renderers.end())
            return S_OK;
        m_completed.insert(param2);
        // With two renderers the first EC_COMPLETE is only noted, and the second queues the single
        // event that the application sees. The test of m_completion keeps it from being queued
        // again, or after an abort.
        if (m_completed.size() == m_renderers.size() && m_completion == 0) {
            m_events.push_back(Event{EC_COMPLETE, S_OK, 0});
            signalCompletion(EC_COMPLETE);
            m_eventCond.notify_all();
        }
        return S_OK;
    }
    // With default handling cancelled, EC_COMPLETE passes through here as it was sent and does not
    // end WaitForCompletion; the aborts below do.
    m_events.push_back(Event{code, param1, param2});
    if (code == EC_ERRORABORT || code == EC_ERRORABORTEX) signalCompletion(EC_ERRORABORT);
    if (code == EC_USERABORT) signalCompletion(EC_USERABORT);
    m_eventCond.notify_all();
    return S_OK;
}

static bool waitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                    long milliseconds, const std::function<bool()>& ready) {
    // A negative time waits without limit, and 0 only checks the condition. The result is false
    // only if the time ran out with the condition still unmet.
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
    // Taking an event from the queue makes the caller responsible for its parameters, which it
    // gives back through FreeEventParams; events never fetched are freed by the destructor.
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
    // Before the first run nothing could signal completion, so the call fails at once instead of
    // waiting. After that the outcome stays set, and repeated calls return it immediately until
    // the graph next leaves Stopped.
    if (!m_everRun) return VFW_E_WRONG_STATE;
    if (!waitFor(m_eventCond, lock, milliseconds, [this] { return m_completion != 0; }))
        return E_ABORT;
    *code = m_completion;
    return S_OK;
}

HRESULT CFilterGraph::CancelDefaultHandling(long code) {
    // Completion is the only event that the graph treats specially, so no other code is accepted
    // here or in RestoreDefaultHandling.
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

HRESULT CFilterGraph::FreeEventParams(long code, LONG_PTR, LONG_PTR param2) {
    // Only this event carries memory of its own, in param2. It is freed with CoTaskMemFree, so
    // whoever sends the event must allocate it with the matching COM allocator.
    if (code == EC_ERRORABORTEX && param2) CoTaskMemFree(reinterpret_cast<void*>(param2));
    return S_OK;
}

CUnknown* CreateFilterGraphInstance(IUnknown* outer, HRESULT* phr) {
    auto* g = new (std::nothrow) CFilterGraph(outer);
    // *phr is written only on failure; on success it keeps the value that the caller put there.
    if (!g) *phr = E_OUTOFMEMORY;
    return g;
}

HRESULT CreateFilterGraph(IGraphBuilder** graph) {
    // Goes through class registration rather than calling the create function, so
    // CLSID_FilterGraph must already be registered by RegisterMediaBuiltins. The caller owns the
    // reference returned.
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(graph));
}

}  // namespace platform
