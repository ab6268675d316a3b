/*
 * Moves a filter between Stopped, Paused and Running by walking its connected pins, and keeps the
 * clock, graph, event sink and name it is given. The pins come from the derived class through
 * GetPinCount and GetPin, and the walks hold the filter lock so that the set stays steady. A start
 * from Stopped passes through Pause, so pins see Active before Run. Events and reconnection
 * requests travel the other way, from filter to graph, and need an earlier JoinFilterGraph.
 */
#include "platform/media/base/base_filter.h"

#include "platform/com/com_api.h"
#include "platform/media/base/enumerators.h"

namespace platform {

CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid,
                         HRESULT* phr)
    : CUnknown(name, outer, phr), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::~CBaseFilter() {
    // Only the clock is released: the graph and the sink are held without references.
    if (m_pClock) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), object);
    if (iid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), object);
    if (iid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

HRESULT CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                // One pin's failure does not spare the others from Inactive; the first failure is
                // what the caller gets, and the filter still ends up Stopped.
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

HRESULT CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Pins are activated only when leaving Stopped. Going from Running to Paused changes the state
    // alone.
    if (m_State == State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
    CAutoLock lock(m_pLock);
    m_tStart = start;
    if (m_State == State_Stopped) {
        // Pause takes the same lock again on this thread, so m_pLock has to be re-enterable. It is
        // a virtual call, so a derived Pause runs too.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // A second Run while running updates m_tStart but does not reach the pins.
    if (m_State != State_Running) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(start);
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = m_State;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock lock(m_pLock);
    // AddRef comes before Release so that setting the clock already held cannot destroy it in
    // between.
    if (clock) clock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = clock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    CAutoLock lock(m_pLock);
    *clock = m_pClock;
    // Having no clock is no error: the caller then gets null with S_OK, otherwise a reference it
    // must release.
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    *pins = nullptr;
    std::vector<IPin*> list;
    {
        CAutoLock lock(m_pLock);
        for (int i = 0, n = GetPinCount(); i < n; ++i)
            if (CBasePin* pin = GetPin(i)) list.push_back(pin);
    }
    // The enumerator works on a snapshot, so the filter lock is already free here.
    auto* e = new (std::nothrow) CEnumPins(std::move(list));
    if (!e) return E_OUTOFMEMORY;
    return e->NonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(pins));
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    CAutoLock lock(m_pLock);
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
        CBasePin* p = GetPin(i);
        if (!p) continue;
        LPWSTR pinId = nullptr;
        if (FAILED(p->QueryId(&pinId))) continue;
        // The whole identifier must match, case included. The string is freed before the result is
        // used, so neither outcome leaks it.
        bool same = std::wstring_view(pinId) == id;
        CoTaskMemFree(pinId);
        if (same) return GetInterface(static_cast<IPin*>(p), reinterpret_cast<void**>(pin));
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    CAutoLock lock(m_pLock);
    CopyWideName(info->achName, MAX_FILTER_NAME, m_pName);
    info->pGraph = m_pGraph;
    // The caller must release pGraph when it is not null.
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock lock(m_pLock);
    m_pGraph = graph;
    // Cleared first, so a graph without IMediaEventSink leaves no sink of an earlier graph behind.
    m_pSink = nullptr;
    if (graph) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(
                graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            // Kept without a reference, as the graph pointer: the graph outlives its filters'
            // membership and holds them, so a reference would make a cycle.
            m_pSink = sink;
            sink->Release();
        }
        m_pName = name ? name : L"";
    } else {
        m_pName.clear();
    }
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) {
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* sink = m_pSink;
    // Also reached inside a graph that offers no event sink.
    if (!sink) return E_NOTIMPL;
    // An EC_COMPLETE names its sender so that the graph can count renderers.
    if (code == EC_COMPLETE && param2 == 0) param2 = LONG_PTR(static_cast<IBaseFilter*>(this));
    return sink->Notify(code, param1, param2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type) {
    IFilterGraph* graph = m_pGraph;
    if (!graph) return VFW_E_NOT_IN_GRAPH;
    IFilterGraph2* graph2 = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2)))) {
        HRESULT hr = graph2->ReconnectEx(pin, type);
        graph2->Release();
        return hr;
    }
    // Plain Reconnect has no type parameter, so on this path the requested type is not passed on.
    return graph->Reconnect(pin);
}

bool CBaseFilter::IsActive() {
    return m_State != State_Stopped;
}

bool CBaseFilter::IsStopped() {
    return m_State == State_Stopped;
}

}  // namespace platform
