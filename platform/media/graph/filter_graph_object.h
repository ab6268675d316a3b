// The filter graph object, shared by the file that keeps its membership, state, clock and events
// (filter_graph.cpp) and the one that builds it: connections, intelligent connect and render with
// their undo (graph_builder.cpp). Internal to the graph library; programs use filter_graph.h.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/com/sync.h"
#include "platform/com/unknown.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/base/interfaces.h"
#include "platform/media/graph/filter_mapper.h"

namespace platform {

class CFilterGraph : public CUnknown,
                     public IFilterGraph2,
                     public IMediaControl,
                     public IMediaEvent,
                     public IMediaEventSink,
                     public IMediaFilter,
                     public IMediaSeeking,
                     public IErrorText {
  public:
    explicit CFilterGraph(IUnknown* outer) : CUnknown("Filter graph", outer) {}
    ~CFilterGraph() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IMediaSeeking (graph_seeking.cpp): the upstream seeking of the first renderer that has it.
    // SetPositions with a new current position pauses a running graph, moves the source (which
    // flushes), starts the stream time again at 0 and runs again.
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                         DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // IErrorText: why the last AddSourceFilter or RenderFile could not load its file.
    HRESULT GetErrorText(LPWSTR* text) override;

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
    HRESULT Run(REFERENCE_TIME) override { return Run(); }
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;

  private:
    // The pins of a filter, in its order; a pin's direction, connection and filter
    // (filter_graph.cpp).
    static std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* filter);
    static PIN_DIRECTION directionOf(IPin* pin);
    static bool isConnected(IPin* pin);
    static ComPtr<IBaseFilter> filterOf(IPin* pin);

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
        ComPtr<IBaseFilter> added;
        ComPtr<IPin> out, in;
    };

    // Membership, state and events (filter_graph.cpp).
    bool contains(IBaseFilter* filter);
    std::wstring uniqueName(LPCWSTR wanted, bool* renamed);
    std::vector<IBaseFilter*> downstreamFirst();
    HRESULT chooseClock();
    void distributeClock();
    void countRenderers();
    ComPtr<IMediaSeeking> seekingTarget();
    void signalCompletion(long code);

    // Building, each step recorded in m_undo (graph_builder.cpp).
    HRESULT connectRecorded(IPin* out, IPin* in);
    HRESULT addRecorded(IBaseFilter* filter, LPCWSTR name);
    void undoTo(size_t mark);
    HRESULT connectVia(IPin* out, IPin* in, int depth, std::vector<CLSID>& chain);
    HRESULT renderVia(IPin* out, int depth, std::vector<IBaseFilter*>& chain);
    HRESULT renderOutputs(IBaseFilter* filter, int depth, std::vector<IBaseFilter*>& chain);
    std::vector<RegisteredFilter> registeredCandidates(IPin* out);

    CCritSec m_lock;
    std::vector<Entry> m_filters;
    std::vector<Action> m_undo;
    FILTER_STATE m_state = State_Stopped;
    IReferenceClock* m_clock = nullptr;
    bool m_clockSetByApp = false;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_pausedStreamTime = 0;
    std::wstring m_loadError;  // under m_lock  // the stream time when the graph last paused

    std::mutex m_eventMutex;
    std::condition_variable m_eventCond;
    std::deque<Event> m_events;
    std::vector<IBaseFilter*> m_renderers;  // no references: for identity only
    std::set<LONG_PTR> m_completed;
    long m_completion = 0;  // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT once done
    bool m_everRun = false;
    bool m_defaultComplete = true;
};

}  // namespace platform
