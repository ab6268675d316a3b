// The base filter and the base pins: what every filter of the graph is built on.
//
// Locking: a filter has one filter lock (a CCritSec the derived class owns and passes to the base
// constructor, and to its pins); state changes, connection and pin enumeration hold it. Streaming
// calls (Receive, EndOfStream, ...) come on the upstream filter's streaming thread and do not
// take it; filters that need to serialise streaming against Stop use a receive lock of their own
// (the transform filter does).
//
// Connection, as CBasePin::Connect runs it on the output pin:
//   1. both pins must be unconnected and the filter stopped;
//   2. with a complete type given, only that type is tried; otherwise the receiving pin's types
//      are tried first and then this pin's own (m_bTryMyTypesFirst reverses that), each in its
//      enumeration order and, when a partial type is given, only those matching it;
//   3. for each type: CheckConnect (this pin), CheckMediaType (this pin), then SetMediaType,
//      then the receiving pin's ReceiveConnection (its CheckConnect, CheckMediaType,
//      SetMediaType and CompleteConnect), then this pin's CompleteConnect; a failure anywhere
//      undoes both ends (Disconnect, BreakConnect) and the next type is tried;
//   4. when none works: the failure of the last step that refused, or VFW_E_NO_ACCEPTABLE_TYPES.
// An output pin's CompleteConnect agrees on an allocator (DecideAllocator).
#pragma once

#include <string>
#include <vector>

#include "platform/com/sync.h"
#include "platform/com/unknown.h"
#include "platform/media/base/allocator.h"
#include "platform/media/base/interfaces.h"
#include "platform/media/base/media_type.h"

namespace platform {

class CBasePin;

// Hooks:
//   GetPinCount, GetPin  required. GetPin(n) returns the pin without adding a reference (the
//       filter owns its pins; they count references on the filter), null past the end.
//   Stop, Pause, Run     optional overrides; call the base. The base calls Inactive on every
//       connected pin when stopping, Active when leaving Stopped, and Run(start) on each pin
//       when running, and keeps m_State and m_tStart.
//   SetSyncSource        optional override; the base keeps the clock with a reference.
//   JoinFilterGraph      optional override; the base keeps the graph (no reference) and the
//       name, and finds the graph's IMediaEventSink for NotifyEvent.
//   NonDelegatingQueryInterface  answers IBaseFilter, IMediaFilter, IPersist and IUnknown.
class CBaseFilter : public CUnknown, public IBaseFilter {
  public:
    CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
    CBaseFilter(const char* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // IPersist
    HRESULT GetClassID(CLSID* clsid) override;
    // IMediaFilter
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR* info) override;  // E_NOTIMPL

    // Sends an event to the graph (EC_COMPLETE, EC_ERRORABORT, ...). E_NOTIMPL when the filter
    // is in no graph.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);
    // Asks the graph to reconnect `pin` with `type` (null: negotiate). VFW_E_NOT_IN_GRAPH.
    HRESULT ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type);

    bool IsActive();  // paused or running
    bool IsStopped();
    IFilterGraph* GetFilterGraph() { return m_pGraph; }
    const std::wstring& Name() const { return m_pName; }
    // Incremented whenever pins are added or removed, so that enumerators notice.
    virtual LONG GetPinVersion() { return m_PinVersion; }
    void IncrementPinVersion() { ++m_PinVersion; }

  protected:
    // Read without the filter lock by streaming threads (CheckStreaming), written under it.
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    IReferenceClock* m_pClock = nullptr;  // with a reference
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    CCritSec* m_pLock;
    std::wstring m_pName;                // the name in the graph
    IFilterGraph* m_pGraph = nullptr;    // no reference: the graph holds the filter
    IMediaEventSink* m_pSink = nullptr;  // no reference, as the graph
    LONG m_PinVersion = 1;
};

// Hooks (all on the application thread, with the filter lock held):
//   CheckMediaType(type)     required: S_OK to accept the type, anything else refuses it.
//   GetMediaType(n, type)    optional: the pin's n-th preferred type; S_OK, VFW_S_NO_MORE_ITEMS
//                            past the end. Default E_UNEXPECTED (the pin offers no types).
//   SetMediaType(type)       optional: the base stores the connection type in m_mt.
//   CheckConnect(pin)        optional: the base refuses a pin of the same direction
//                            (VFW_E_INVALID_DIRECTION).
//   CompleteConnect(pin)     optional: the last word on a connection. Default S_OK.
//   BreakConnect()           optional: undo what CheckConnect/CompleteConnect prepared. S_OK.
//   Active(), Inactive()     optional: leaving and entering Stopped. Default S_OK.
//   Run(start)               optional. Default S_OK.
//   EndOfStream, BeginFlush, EndFlush  input pins implement them; the base of an output pin
//                            answers E_UNEXPECTED.
//   NewSegment               the base stores the segment (m_tStart, m_tStop, m_dRate).
//   QueryId                  the base gives the pin name.
// A pin counts its references on its filter (its IUnknown is the filter's owner).
class CBasePin : public CUnknown, public IPin {
  public:
    CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
             LPCWSTR pinName, PIN_DIRECTION direction);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;   // the filter's count
    ULONG NonDelegatingRelease() override;  // the filter's count

    // IPin
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryId(LPWSTR* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;  // E_NOTIMPL
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override = 0;
    HRESULT EndFlush() override = 0;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT CompleteConnect(IPin* receivePin);
    virtual HRESULT BreakConnect();
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME start);
    virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
    void IncrementTypeVersion() { ++m_TypeVersion; }

    // Connection steps (virtual as in the familiar design; rarely overridden).
    virtual HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* type);
    virtual HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* type, IEnumMediaTypes* e);
    virtual HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);
    HRESULT DisconnectInternal();

    bool IsConnected() const { return m_pConnected != nullptr; }
    IPin* GetConnected() const { return m_pConnected; }  // no reference added
    bool IsStopped() const { return m_pFilter->IsStopped(); }
    const std::wstring& Name() const { return m_pName; }
    PIN_DIRECTION Direction() const { return m_dir; }
    CBaseFilter* Filter() const { return m_pFilter; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

  protected:
    std::wstring m_pName;
    IPin* m_pConnected = nullptr;  // with a reference
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    std::atomic<bool> m_bRunTimeError{false};  // set on the streaming thread
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    CBaseFilter* m_pFilter;
    LONG m_TypeVersion = 1;
    CMediaType m_mt;  // the connection type
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFF;
    double m_dRate = 1.0;
};

// An output pin that delivers samples to an IMemInputPin.
// Hooks:
//   DecideBufferSize(allocator, request)  required: call allocator->SetProperties with the
//       sizes this pin needs (starting from `request`, which holds what the input pin asked
//       for) and check the answer.
//   DecideAllocator(pin, &allocator)  optional: the base asks the input pin for its allocator
//       (GetAllocatorRequirements first, alignment 1 when unstated), sizes it with
//       DecideBufferSize and tells the input pin with NotifyAllocator; when the input pin has no
//       allocator or that fails, it does the same with one of its own (InitAllocator).
//   InitAllocator(&allocator)  optional: a new CMemAllocator.
//   CheckConnect  the base also requires IMemInputPin on the receiving pin.
//   CompleteConnect  the base runs DecideAllocator.
//   BreakConnect  the base decommits and releases the allocator and the input pin.
//   Active/Inactive  the base commits / decommits the allocator.
class CBaseOutputPin : public CBasePin {
  public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                   LPCWSTR pinName);

    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT InitAllocator(IMemAllocator** allocator);

    // A free buffer of the agreed allocator (waits for one). VFW_E_NO_ALLOCATOR unconnected.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* stop, DWORD flags);
    // Streaming to the connected input pin. VFW_E_NOT_CONNECTED when unconnected.
    virtual HRESULT Deliver(IMediaSample* sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // An output pin receives none of these: E_UNEXPECTED.
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    IMemAllocator* Allocator() const { return m_pAllocator; }  // no reference added
    // The connected pin's IMemInputPin (no reference added), null when unconnected.
    IMemInputPin* ConnectedInputPin() const { return m_pInputPin; }

  protected:
    IMemAllocator* m_pAllocator = nullptr;  // with a reference
    IMemInputPin* m_pInputPin = nullptr;    // with a reference
};

// An input pin that receives samples.
// Hooks:
//   Receive(sample)  the streaming hook. The base checks the state (CheckStreaming) and, when
//       the sample brings a media type, that CheckMediaType accepts it (else it ends the stream
//       with EC_ERRORABORT and answers VFW_E_INVALIDMEDIATYPE); it keeps the sample's
//       properties in m_SampleProps. Derived classes call it first.
//   GetAllocator  optional: the base makes a CMemAllocator on first request and keeps it.
//   NotifyAllocator  optional: the base keeps the allocator the output pin chose.
//   EndOfStream  optional: the base only checks the state. Renderers and transforms pass it on.
//   BeginFlush/EndFlush  the base sets and clears m_bFlushing; derived classes pass them on.
//   Inactive  the base decommits the allocator and clears a run-time error.
class CBaseInputPin : public CBasePin, public IMemInputPin {
  public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                  LPCWSTR pinName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IMemInputPin
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    HRESULT ReceiveCanBlock() override;

    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // S_OK while samples may be received; VFW_E_WRONG_STATE while stopped, S_FALSE while
    // flushing, VFW_E_RUNTIME_ERROR after a run-time error.
    virtual HRESULT CheckStreaming();
    bool IsFlushing() const { return m_bFlushing; }
    bool IsReadOnly() const { return m_bReadOnly; }

    // What the last Receive found on the sample.
    struct SampleProperties {
        bool hasTime = false;
        REFERENCE_TIME tStart = 0;
        REFERENCE_TIME tStop = 0;
        bool syncPoint = false;
        bool preroll = false;
        bool discontinuity = false;
    };

    const SampleProperties& SampleProps() const { return m_SampleProps; }
    // The allocator agreed with the output pin (NotifyAllocator), or the one GetAllocator made;
    // no reference added; null before either.
    IMemAllocator* Allocator() const { return m_pAllocator; }

  protected:
    IMemAllocator* m_pAllocator = nullptr;  // with a reference
    bool m_bReadOnly = false;
    std::atomic<bool> m_bFlushing{false};
    SampleProperties m_SampleProps;
};

}  // namespace platform
