// Building the filter graph: direct connections and reconnection, then intelligent connect and
// render through the registered filters, each step recorded so that a failed candidate is taken
// out again.
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/graph/filter_graph_object.h"

namespace platform {

namespace {

// Connect and Render give up on a chain longer than this (filter_graph.h).
constexpr int kMaxChain = 8;

// GUID_NULL comes back when GetClassID leaves the value unwritten, since its result is not looked
// at.
CLSID classOf(IBaseFilter* filter) {
    CLSID clsid = GUID_NULL;
    filter->GetClassID(&clsid);
    return clsid;
}

}  // namespace

// Tries exactly these two pins, adding no filter in between. Connect, Render and their helpers get
// here with m_lock already held, so the lock has to be re-entrant. The checks run before either
// pin is touched, so a refusal by them changes nothing.
HRESULT CFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
    if (!out || !in) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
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
    // The caller may pass either end of the connection; the pair is put in output, input order
    // because Connect is called on the output pin.
    IPin* out = directionOf(pin) == PINDIR_OUTPUT ? pin : other.get();
    IPin* in = out == pin ? other.get() : pin;
    // The type may live in one of the pins (its connection type): copy it before disconnecting.
    CMediaType copy;
    if (type) copy = *type;
    // Keeps both pins referenced while the connection, which can hold references of its own, is
    // taken apart. If the Connect below fails, the pins stay disconnected.
    ComPtr<IPin> keepOut(out), keepIn(in);
    out->Disconnect();
    in->Disconnect();
    return out->Connect(in, type ? &copy : nullptr);
}

// Tells this one pin alone. The other end needs its own call, which is why undoTo and ReconnectEx
// disconnect both.
HRESULT CFilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    CAutoLock lock(&m_lock);
    return pin->Disconnect();
}

// Intelligent connection

HRESULT CFilterGraph::connectRecorded(IPin* out, IPin* in) {
    HRESULT hr = ConnectDirect(out, in, nullptr);
    // A success alone is logged, so m_undo holds exactly what has to be taken back. An Action
    // carries either an added filter or a pair of pins, and undoTo tells them apart by whether
    // `added` is set.
    if (SUCCEEDED(hr)) m_undo.push_back(Action{{}, ComPtr<IPin>(out), ComPtr<IPin>(in)});
    return hr;
}

HRESULT CFilterGraph::addRecorded(IBaseFilter* filter, LPCWSTR name) {
    HRESULT hr = AddFilter(filter, name);
    if (SUCCEEDED(hr)) m_undo.push_back(Action{ComPtr<IBaseFilter>(filter), {}, {}});
    return hr;
}

// Takes back the logged steps, newest first, until `mark` entries remain. The order matters: a
// filter is added before its pins are connected, so its connections are broken before it is
// removed. With mark 2 and 5 entries, entries 4, 3 and 2 are undone and the first two stay.
void CFilterGraph::undoTo(size_t mark) {
    while (m_undo.size() > mark) {
        // Copied before the pop so that its references keep the filter or pins alive through the
        // calls below.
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

// Asks the mapper for filters with an input pin that takes one of the types `out` offers. The list
// is empty when the mapper cannot be created, which callers treat as having no candidates.
std::vector<RegisteredFilter> CFilterGraph::registeredCandidates(IPin* out) {
    std::vector<GUID> types;
    ComPtr<IEnumMediaTypes> e;
    if (SUCCEEDED(out->EnumMediaTypes(e.put())) && e) {
        for (;;) {
            AM_MEDIA_TYPE* t = nullptr;
            ULONG fetched = 0;
            if (e->Next(1, &t, &fetched) != S_OK || fetched != 1) break;
            types.push_back(t->majortype);
            types.push_back(t->subtype);
            DeleteMediaType(t);
        }
    }
    // A pin that lists no types is searched for with the "any" pair, so it still gets candidates.
    if (types.empty()) types = {GUID_NULL, GUID_NULL};
    std::vector<RegisteredFilter> found;
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, mapper.putVoid())))
        return found;
    // `types` is flat, major then subtype, so three media types make six GUIDs and a count of 3.
    // The lowest merit asked for is one above MERIT_DO_NOT_USE, which keeps filters of that merit
    // out of automatic building.
    mapper->EnumMatchingFilters(&found, MERIT_DO_NOT_USE + 1, TRUE, DWORD(types.size() / 2),
                                types.data(), FALSE, FALSE, 0, nullptr);
    return found;
}

// Depth-first search for a path from `out` to `in` through registered filters. `chain` holds the
// classes on the current path, so no class is inserted twice in it. Depths 0 to 7 each insert one
// filter, so a path has at most eight. On success the steps stay logged in m_undo for Connect to
// keep; a failed candidate is undone before the next is tried.
HRESULT CFilterGraph::connectVia(IPin* out, IPin* in, int depth, std::vector<CLSID>& chain) {
    if (depth >= kMaxChain) return VFW_E_CANNOT_CONNECT;
    for (const RegisteredFilter& candidate : registeredCandidates(out)) {
        if (std::find(chain.begin(), chain.end(), candidate.clsid) != chain.end()) continue;
        ComPtr<IBaseFilter> filter;
        if (FAILED(CoCreateInstance(candidate.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    filter.putVoid())))
            continue;
        size_t mark = m_undo.size();
        if (FAILED(addRecorded(filter.get(), candidate.name.c_str()))) continue;
        chain.push_back(candidate.clsid);
        bool done = false;
        for (ComPtr<IPin>& pin : pinsOf(filter.get())) {
            if (directionOf(pin.get()) != PINDIR_INPUT || isConnected(pin.get())) continue;
            if (FAILED(connectRecorded(out, pin.get()))) continue;
            for (ComPtr<IPin>& next : pinsOf(filter.get())) {
                if (directionOf(next.get()) != PINDIR_OUTPUT || isConnected(next.get())) continue;
                // The direct connection is tried first, so the path ends as soon as this output
                // fits. A failed connectVia has already undone its own steps, so the next output
                // starts from the same state.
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
    // Inserting filters cannot cure these errors, so the search is skipped for them.
    if (hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_NOT_STOPPED || hr == VFW_E_INVALID_DIRECTION ||
        hr == VFW_E_ALREADY_CONNECTED)
        return hr;
    std::vector<CLSID> chain;
    // Seeding the path with the upstream filter's class stops the search from inserting another
    // filter of that class.
    if (ComPtr<IBaseFilter> f = filterOf(out)) chain.push_back(classOf(f.get()));
    size_t mark = m_undo.size();
    hr = connectVia(out, in, 0, chain);
    if (FAILED(hr)) undoTo(mark);
    // After a success this drops the log entries without undoing them, which makes the new filters
    // and connections permanent. After a failure undoTo has already cut the log to this size.
    m_undo.resize(mark);
    return hr;
}

// Renders each free output of a filter just connected by renderVia, one level deeper. A filter
// with no free outputs, such as a renderer, returns S_OK at once, and that ends the recursion. One
// failing output fails the whole filter, and renderVia then undoes the branch.
HRESULT CFilterGraph::renderOutputs(IBaseFilter* filter, int depth,
                                    std::vector<IBaseFilter*>& chain) {
    for (ComPtr<IPin>& pin : pinsOf(filter)) {
        if (directionOf(pin.get()) != PINDIR_OUTPUT || isConnected(pin.get())) continue;
        HRESULT hr = renderVia(pin.get(), depth + 1, chain);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CFilterGraph::renderVia(IPin* out, int depth, std::vector<IBaseFilter*>& chain) {
    if (depth >= kMaxChain) return VFW_E_CANNOT_RENDER;
    // `filter` is set for a candidate already in the graph, `registered` for one still to be
    // created.
    struct Candidate {
        DWORD merit;
        bool inGraph;
        ComPtr<IBaseFilter> filter;  // in the graph
        RegisteredFilter registered;
    };
    std::vector<Candidate> candidates;
    std::vector<RegisteredFilter> registered = registeredCandidates(out);
    // Candidates are collected with their own references before any is tried, because trying them
    // adds to and removes from m_filters.
    for (Entry& e : m_filters) {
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
        // A placed filter registered above MERIT_PREFERRED keeps its higher merit. Otherwise a
        // registered filter at MERIT_PREFERRED + 1 is tried before it, while one at
        // MERIT_PREFERRED comes after it.
        if (depth == 0 && ReadFilterRegistration(classOf(e.filter), r) && r.merit > merit)
            merit = r.merit;
        candidates.push_back(Candidate{merit, true, ComPtr<IBaseFilter>(e.filter), {}});
    }
    for (RegisteredFilter& r : registered) {
        bool inChain = false;
        // Filters in the graph are excluded by instance, registered ones by class, since a new
        // instance of a class already in the chain could repeat the same step endlessly.
        for (IBaseFilter* f : chain)
            if (classOf(f) == r.clsid) inChain = true;
        if (!inChain) candidates.push_back(Candidate{r.merit, false, {}, r});
    }
    // Highest merit first; filters already in the graph before registered ones of equal merit.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         if (a.merit != b.merit) return a.merit > b.merit;
                         return a.inGraph && !b.inGraph;
                     });

    for (Candidate& c : candidates) {
        // For a filter that was already in the graph only connections get logged after this mark,
        // so undoing the attempt disconnects it but leaves it in place.
        size_t mark = m_undo.size();
        ComPtr<IBaseFilter> filter = c.filter;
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
            // Success means that everything downstream of this filter rendered too, not merely
            // that the connection was made.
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

// The flags and the last argument are ignored. The result is all or nothing: a failure takes out
// each filter and connection this call made.
HRESULT CFilterGraph::RenderEx(IPin* out, DWORD, DWORD*) {
    if (!out) return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (directionOf(out) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    if (isConnected(out)) return VFW_E_ALREADY_CONNECTED;
    ComPtr<IBaseFilter> own = filterOf(out);
    if (!own || !contains(own.get())) return VFW_E_NOT_IN_GRAPH;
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
    // The last four characters, lowercased below, decide the source: "Clip.Y4M" gives ".y4m". A
    // shorter path gives no extension and goes to the media file source.
    std::wstring ext = path.size() >= 4 ? path.substr(path.size() - 4) : L"";
    for (wchar_t& c : ext) c = wchar_t(towlower(wint_t(c)));
    // YUV4MPEG2 clips have a source of their own; every other file goes to the media file source.
    const CLSID& clsid = ext == L".y4m" ? CLSID_Y4mSource : CLSID_MediaFileSource;
    ComPtr<IBaseFilter> source;
    HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.putVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IFileSourceFilter> load;
    hr = source.As(IID_IFileSourceFilter, load);
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_lock);
    m_loadError.clear();
    // Loading comes before AddFilter, so a file that does not open never leaves a source in the
    // graph.
    hr = load->Load(file, nullptr);
    if (FAILED(hr)) {
        // The source's own reason, for the application (IErrorText on the graph).
        ComPtr<IErrorText> why;
        LPWSTR text = nullptr;
        if (SUCCEEDED(source.As(IID_IErrorText, why)) && SUCCEEDED(why->GetErrorText(&text)) &&
            text)
            m_loadError = text;
        CoTaskMemFree(text);
        if (m_loadError.empty()) m_loadError = std::wstring(file) + L": cannot open the file";
        return hr;
    }
    // Without a name the filter is listed under its file path. If adding fails, `source` drops its
    // reference on return and the caller's pointer stays null.
    hr = AddFilter(source.get(), name ? name : file);
    if (FAILED(hr)) return hr;
    *result = source.detach();
    return S_OK;
}

HRESULT CFilterGraph::GetErrorText(LPWSTR* text) {
    if (!text) return E_POINTER;
    // The text is copied under the lock, as AddSourceFilter may replace it; the caller frees the
    // copy with CoTaskMemFree.
    CAutoLock lock(&m_lock);
    *text = CoTaskMemWideString(m_loadError);
    return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
    CAutoLock lock(&m_lock);
    ComPtr<IBaseFilter> source;
    HRESULT hr = AddSourceFilter(file, file, source.put());
    if (FAILED(hr)) return hr;
    bool any = false, all = true;
    for (ComPtr<IPin>& pin : pinsOf(source.get())) {
        if (directionOf(pin.get()) != PINDIR_OUTPUT) continue;
        // Outputs are rendered independently, and a failed Render has cleaned up after itself, so
        // one stream's failure leaves the others connected.
        if (SUCCEEDED(Render(pin.get())))
            any = true;
        else
            all = false;
    }
    // Also reached when the source has no output pins; the source is then taken out again.
    if (!any) {
        RemoveFilter(source.get());
        return VFW_E_CANNOT_RENDER;
    }
    // If video renders and audio does not, the result is VFW_S_PARTIAL_RENDER, which is a success
    // code, so callers must compare for it explicitly.
    return all ? S_OK : VFW_S_PARTIAL_RENDER;
}

}  // namespace platform
