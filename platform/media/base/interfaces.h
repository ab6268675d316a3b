// The interfaces of the media graph: filters, pins, samples, allocators, the clock, the graph and
// its control and event interfaces, file sources and sinks, seeking. Each is an abstract class;
// the base classes (base_filter.h, base_pin.h, transform_filter.h, ...) implement them.
//
// Reference rules are COM's: an interface returned through an out parameter carries a reference
// for the caller; a pointer passed in is borrowed for the call.
#pragma once

#include "platform/com/sync.h"
#include "platform/com/unknown.h"
#include "platform/media/base/formats.h"
#include "platform/media/base/media_type.h"

namespace platform {

using LONGLONG = int64_t;

class IBaseFilter;
class IFilterGraph;
class IPin;
class IReferenceClock;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

// QueryPinInfo: the filter (with a reference), the direction and the name (truncated to fit,
// always NUL-terminated).
struct PIN_INFO {
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};
// QueryFilterInfo: the name in the graph and the graph (with a reference, null when none).
struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;
};

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;  // number of buffers
    LONG cbBuffer;  // usable bytes of each (after the prefix)
    LONG cbAlign;   // alignment of the usable part, a power of two (1 = none)
    LONG cbPrefix;  // bytes before the usable part
};

// GetBuffer flags.
constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
constexpr DWORD AM_GBF_NOWAIT = 4;  // VFW_E_TIMEOUT instead of waiting for a free buffer

// Event codes (IMediaEventSink::Notify, IMediaEvent::GetEvent).
constexpr long EC_COMPLETE = 0x01;  // a renderer saw the end of its stream; the graph
                                    // passes one on when every renderer has
constexpr long EC_USERABORT = 0x02;
constexpr long EC_ERRORABORT = 0x03;  // param1: the HRESULT
constexpr long EC_TIME = 0x04;
constexpr long EC_REPAINT = 0x05;
constexpr long EC_STREAM_ERROR_STOPPED = 0x06;
constexpr long EC_CLOCK_CHANGED = 0x0D;
constexpr long EC_PAUSED = 0x0E;
constexpr long EC_ERRORABORTEX = 0x45;  // param1: the HRESULT; param2: a wide text in task memory
constexpr long EC_USER = 0x8000;        // codes from here on are private to a filter and its player
                                        // (FreeEventParams frees it)

// Merits of registered filters: the graph builder tries higher merits first and never one of
// MERIT_DO_NOT_USE or below.
constexpr DWORD MERIT_PREFERRED = 0x800000;
constexpr DWORD MERIT_NORMAL = 0x600000;
constexpr DWORD MERIT_UNLIKELY = 0x400000;
constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

inline constexpr IID IID_IPin = MakeGuid("{56A86891-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IEnumPins = MakeGuid("{56A86892-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IEnumFilters = MakeGuid("{56A86893-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IEnumMediaTypes = MakeGuid("{89C31040-846B-11CE-97D3-00AA0055595A}");
inline constexpr IID IID_IBaseFilter = MakeGuid("{56A86895-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IReferenceClock = MakeGuid("{56A86897-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaFilter = MakeGuid("{56A86899-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaSample = MakeGuid("{56A8689A-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMemAllocator = MakeGuid("{56A8689C-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMemInputPin = MakeGuid("{56A8689D-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IFilterGraph = MakeGuid("{56A8689F-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaEventSink = MakeGuid("{56A868A2-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IFileSourceFilter = MakeGuid("{56A868A6-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IGraphBuilder = MakeGuid("{56A868A9-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaControl = MakeGuid("{56A868B1-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaEvent = MakeGuid("{56A868B6-0AD4-11CE-B03A-0020AF0BA770}");
inline constexpr IID IID_IMediaSeeking = MakeGuid("{36B73880-C2C8-11CF-8B46-00805F6CEF60}");
inline constexpr IID IID_IFilterGraph2 = MakeGuid("{36B73882-C2C8-11CF-8B46-00805F6CEF60}");
inline constexpr IID IID_IFileSinkFilter = MakeGuid("{A2104830-7C70-11CF-8BCE-00AA00A3F1A6}");

inline constexpr CLSID CLSID_FilterGraph = MakeGuid("{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
inline constexpr CLSID CLSID_SystemClock = MakeGuid("{E436EBB1-524F-11CE-9F53-0020AF0BA770}");
inline constexpr CLSID CLSID_MemoryAllocator = MakeGuid("{1E651CC0-B199-11D0-8212-00C04FC32C45}");

class IEnumPins : public IUnknown {
  public:
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;  // S_FALSE: fewer
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** copy) = 0;
};

class IEnumMediaTypes : public IUnknown {
  public:
    // Each type comes from CreateMediaType; free it with DeleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** copy) = 0;
};

class IEnumFilters : public IUnknown {
  public:
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** copy) = 0;
};

class IPin : public IUnknown {
  public:
    // On an output pin: connect to `receivePin`, with `type` when it is given (a partial type
    // restricts the candidates), else with the first type both accept.
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
    // On an input pin: called by the output pin that connects with that type.
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    // Breaks this end of the connection only. S_FALSE when not connected.
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;                   // VFW_E_NOT_CONNECTED
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;  // a copy for the caller
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryId(LPWSTR* id) = 0;                     // task memory
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;  // S_OK or S_FALSE
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
    virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

class IReferenceClock : public IUnknown {
  public:
    virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
    // Sets `event` once the clock reaches baseTime + streamTime.
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                               DWORD_PTR* cookie) = 0;
    // Sets `semaphore` at startTime and every `period` after it until Unadvise.
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period,
                                   HSEMAPHORE semaphore, DWORD_PTR* cookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;
};

class IMediaFilter : public IPersist {
  public:
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;  // start: clock time of stream time 0
    virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

class IBaseFilter : public IMediaFilter {
  public:
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;  // by QueryId; VFW_E_NOT_FOUND
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // The graph tells the filter that it joined (graph, name) or left (null, null) it. The filter
    // keeps the graph pointer without a reference.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;
};

class IMediaSample : public IUnknown {
  public:
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    // S_OK with both times; VFW_S_NO_STOP_TIME with the start only (stop = start + 1);
    // VFW_E_SAMPLE_TIME_NOT_SET without times.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    // A null start clears both times; a null stop keeps only the start.
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
    virtual HRESULT IsSyncPoint() = 0;  // S_OK or S_FALSE, as the next ones
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;  // VFW_E_BUFFER_OVERFLOW past GetSize
    // S_FALSE (and null) when the sample brings no new type; else a copy the caller frees with
    // DeleteMediaType.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* type) = 0;  // null removes it
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;  // VFW_E_MEDIA_TIME_NOT_SET
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* stop) = 0;  // null clears
};
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = hresultOf(0x80040251);

class IMemAllocator : public IUnknown {
  public:
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    // Waits for a free buffer (unless AM_GBF_NOWAIT). VFW_E_NOT_COMMITTED once decommitted.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

class IMemInputPin : public IUnknown {
  public:
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) = 0;  // E_NOTIMPL
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;  // S_OK when Receive may block, S_FALSE otherwise
};

class IFilterGraph : public IUnknown {
  public:
    // Adds with a reference. A null name gets one made up; a name already used gets a number
    // appended (VFW_S_DUPLICATE_NAME).
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;  // disconnects its pins first
    virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;  // VFW_E_NOT_FOUND
    // The output pin connects to the input pin, with `type` when given.
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
    // Breaks the pin's connection and connects the same two pins again, negotiating anew.
    virtual HRESULT Reconnect(IPin* pin) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;  // this end only, as IPin::Disconnect
    virtual HRESULT SetDefaultSyncSource() = 0;
};

class IGraphBuilder : public IFilterGraph {
  public:
    // Intelligent connect: directly, else through registered filters in merit order.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    // Builds the rest of the graph from an output pin down to renderers.
    virtual HRESULT Render(IPin* out) = 0;
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;
};

class IFilterGraph2 : public IGraphBuilder {
  public:
    // Reconnect with a given type (null: negotiate).
    virtual HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT RenderEx(IPin* out, DWORD flags, DWORD* context) = 0;
};
constexpr DWORD AM_RENDEREX_RENDERTOEXISTINGRENDERERS = 1;

using OAFilterState = LONG;

class IMediaControl : public IUnknown {
  public:
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG milliseconds, OAFilterState* state) = 0;
    virtual HRESULT RenderFile(LPCWSTR file) = 0;
    virtual HRESULT StopWhenReady() = 0;
};

class IMediaEvent : public IUnknown {
  public:
    // The next queued event; E_ABORT when none came within the time (INFINITE = -1 waits).
    virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) = 0;
    // Waits until every renderer has completed, or an abort. *code: EC_COMPLETE, EC_ERRORABORT,
    // EC_USERABORT; E_ABORT on timeout; VFW_E_WRONG_STATE while stopped and never run.
    virtual HRESULT WaitForCompletion(long milliseconds, long* code) = 0;
    virtual HRESULT CancelDefaultHandling(long code) = 0;
    virtual HRESULT RestoreDefaultHandling(long code) = 0;
    virtual HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

class IMediaEventSink : public IUnknown {
  public:
    virtual HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

class IFileSourceFilter : public IUnknown {
  public:
    virtual HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
    // The file name in task memory (the caller frees it); the type when asked (may be null).
    virtual HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) = 0;
};

class IFileSinkFilter : public IUnknown {
  public:
    virtual HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) = 0;
};

// Seeking capabilities and positioning flags.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;

inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
inline constexpr GUID TIME_FORMAT_FRAME = MakeGuid("{7B785570-8C82-11CF-BC0C-00AA00AC74F6}");
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = MakeGuid("{7B785574-8C82-11CF-BC0C-00AA00AC74F6}");

class IMediaSeeking : public IUnknown {
  public:
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                      const GUID* sourceFormat) = 0;
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                 DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

}  // namespace platform
