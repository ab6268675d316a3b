// Seeking on the graph: forwarded to the stream upstream of a renderer; a new position while
// running pauses, moves and runs again with the stream time back at 0.
#include "platform/com/com_api.h"
#include "platform/media/graph/filter_graph_object.h"

namespace platform {

// A filter without an output pin counts as a renderer, and the pin feeding it is asked for
// IMediaSeeking. Filters are tried in m_filters order and the first upstream pin with the
// interface wins, so further renderers are not consulted. The result is empty if none is found.
ComPtr<IMediaSeeking> CFilterGraph::seekingTarget() {
    CAutoLock lock(&m_lock);
    for (Entry& e : m_filters) {
        bool output = false;
        for (ComPtr<IPin>& pin : pinsOf(e.filter))
            if (directionOf(pin.get()) == PINDIR_OUTPUT) output = true;
        if (output) continue;
        for (ComPtr<IPin>& pin : pinsOf(e.filter)) {
            ComPtr<IPin> upstream;
            ComPtr<IMediaSeeking> seeking;
            if (SUCCEEDED(pin->ConnectedTo(upstream.put())) && upstream &&
                SUCCEEDED(upstream.As(IID_IMediaSeeking, seeking)))
                return seeking;
        }
    }
    return {};
}

// The local peer holds a reference for the length of the call, while m_lock, taken inside
// seekingTarget, is already released when the call goes upstream.
#define FORWARD(call)                                 \
    do {                                              \
        ComPtr<IMediaSeeking> peer = seekingTarget(); \
        return peer ? peer->call : E_NOTIMPL;         \
    } while (0)

HRESULT CFilterGraph::GetCapabilities(DWORD* c) {
    FORWARD(GetCapabilities(c));
}
HRESULT CFilterGraph::CheckCapabilities(DWORD* c) {
    FORWARD(CheckCapabilities(c));
}
HRESULT CFilterGraph::IsFormatSupported(const GUID* f) {
    FORWARD(IsFormatSupported(f));
}
HRESULT CFilterGraph::QueryPreferredFormat(GUID* f) {
    FORWARD(QueryPreferredFormat(f));
}
HRESULT CFilterGraph::GetTimeFormat(GUID* f) {
    FORWARD(GetTimeFormat(f));
}
HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* f) {
    FORWARD(IsUsingTimeFormat(f));
}
HRESULT CFilterGraph::SetTimeFormat(const GUID* f) {
    FORWARD(SetTimeFormat(f));
}
HRESULT CFilterGraph::GetDuration(LONGLONG* d) {
    FORWARD(GetDuration(d));
}
HRESULT CFilterGraph::GetStopPosition(LONGLONG* s) {
    FORWARD(GetStopPosition(s));
}
HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* c) {
    FORWARD(GetCurrentPosition(c));
}
HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat) {
    FORWARD(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
HRESULT CFilterGraph::GetPositions(LONGLONG* c, LONGLONG* s) {
    FORWARD(GetPositions(c, s));
}
HRESULT CFilterGraph::GetAvailable(LONGLONG* e, LONGLONG* l) {
    FORWARD(GetAvailable(e, l));
}
HRESULT CFilterGraph::SetRate(double r) {
    FORWARD(SetRate(r));
}
HRESULT CFilterGraph::GetRate(double* r) {
    FORWARD(GetRate(r));
}
HRESULT CFilterGraph::GetPreroll(LONGLONG* p) {
    FORWARD(GetPreroll(p));
}

#undef FORWARD

// Keeps m_lock from the pause to the restart. seekingTarget takes the same lock again, so it must
// let its owner re-enter.
HRESULT CFilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                   DWORD stopFlags) {
    CAutoLock lock(&m_lock);
    ComPtr<IMediaSeeking> target = seekingTarget();
    if (!target) return E_NOTIMPL;
    // The mask drops modifier flags and leaves the kind of positioning. A call that sets just the
    // stop position passes AM_SEEKING_NoPositioning for the current one, so a running graph plays
    // on without a pause.
    bool moves = (currentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
    // Read before Pause, which would otherwise hide that the graph was running.
    FILTER_STATE was = m_state;
    if (moves && was == State_Running) Pause();
    HRESULT hr = target->SetPositions(current, currentFlags, stop, stopFlags);
    if (moves && SUCCEEDED(hr) && was != State_Stopped) {
        // A new segment: its times count from 0 again, and its renderers end it afresh.
        m_pausedStreamTime = 0;
        countRenderers();
    }
    // Runs again even if the move failed, so a refused seek does not leave a running graph paused.
    // The caller still gets the seek's own result.
    if (moves && was == State_Running) Run();
    return hr;
}

}  // namespace platform
