/*
 * Negotiates connections between pins and carries samples and stream control across them. Connect
 * leads through AgreeMediaType and TryMediaTypes to AttemptConnection, which calls the peer's
 * ReceiveConnection and then its own CompleteConnect; on an output pin that last step settles the
 * allocator both ends share. Once the filter leaves Stopped, Active commits the allocator, and
 * Deliver hands each sample to the peer's Receive, which first asks CheckStreaming. The streaming
 * calls take no lock and rely on atomic flags for flushing and run-time errors. BreakConnect must
 * cope with a half-made connection, since failed attempts end in it.
 */
#include "platform/com/com_api.h"
#include "platform/media/base/base_filter.h"
#include "platform/media/base/enumerators.h"

namespace platform {

namespace {
// Failures that only say "this type will not do": the connection goes on with the next type and
// reports VFW_E_NO_ACCEPTABLE_TYPES when nothing fits.
bool isTypeRefusal(HRESULT hr) {
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED;
}
}  // namespace

// CBasePin

CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT*,
                   LPCWSTR pinName, PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr),
      m_pName(pinName ? pinName : L""),
      m_dir(direction),
      m_pLock(lock),
      m_pFilter(filter) {}

CBasePin::~CBasePin() {
    // The peer was referenced when the connection was made; a pin destroyed while connected gives
    // that back.
    if (m_pConnected) m_pConnected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// A reference to a pin keeps the whole filter alive, and the pin has no lifetime of its own. The
// filter must therefore own and delete its pins, and m_pFilter must not be null.
ULONG CBasePin::NonDelegatingAddRef() {
    return m_pFilter->AddRef();
}
ULONG CBasePin::NonDelegatingRelease() {
    return m_pFilter->Release();
}

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    if (!receivePin) return E_POINTER;
    // Held through the whole negotiation, hooks and calls into the peer included.
    CAutoLock lock(m_pLock);
    if (m_pConnected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    CMediaType wanted;
    if (type) wanted = *type;
    return AgreeMediaType(receivePin, type ? &wanted : nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* type) {
    // A complete type gets one attempt and its error is returned as it is; the enumerations below
    // serve only a missing or partial type.
    if (type && !type->IsPartiallySpecified()) return AttemptConnection(receivePin, type);
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        // With m_bTryMyTypesFirst false, pass 0 gives true == false, so the peer's types come
        // first, and pass 1 gives false == false, so ours follow. With it true the order swaps.
        bool mine = (pass == 0) == m_bTryMyTypesFirst;
        IEnumMediaTypes* types = nullptr;
        HRESULT hr = mine ? EnumMediaTypes(&types) : receivePin->EnumMediaTypes(&types);
        // A side that cannot enumerate is skipped, because the other side may still offer a usable
        // type.
        if (FAILED(hr) || !types) continue;
        hr = TryMediaTypes(receivePin, type, types);
        types->Release();
        if (SUCCEEDED(hr)) return S_OK;
        // A specific error such as VFW_E_NOT_STOPPED replaces the general answer, and a mere type
        // refusal in the second pass does not erase it.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES && !isTypeRefusal(hr)) failure = hr;
    }
    return failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* type, IEnumMediaTypes* types) {
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    // The enumerator may have been used before, so it is rewound to offer every type.
    types->Reset();
    for (;;) {
        AM_MEDIA_TYPE* next = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &next, &fetched) != S_OK || fetched != 1 || !next) break;
        // The candidate is a copy of its own, so the enumerator's block can be freed at once and
        // no path below has to do it.
        CMediaType candidate(*next);
        DeleteMediaType(next);
        if (type && !candidate.MatchesPartial(type)) continue;
        HRESULT hr = AttemptConnection(receivePin, &candidate);
        if (SUCCEEDED(hr)) return hr;
        // The last failure that is more than a refusal wins. If each candidate was merely refused,
        // the caller sees VFW_E_NO_ACCEPTABLE_TYPES.
        if (!isTypeRefusal(hr)) failure = hr;
    }
    return failure;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type) {
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        // Needed even this early: an override of CheckConnect may already hold something, as the
        // output pin holds the peer's IMemInputPin.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(type);
    if (hr == S_OK) {
        // The peer is recorded before SetMediaType and the later steps, so that their overrides
        // can reach it through GetConnected.
        m_pConnected = receivePin;
        m_pConnected->AddRef();
        hr = SetMediaType(type);
        if (SUCCEEDED(hr)) {
            hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), type);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(receivePin);
                if (SUCCEEDED(hr)) return hr;
                // The peer already counts itself connected here and must be told. Had
                // ReceiveConnection failed instead, the peer would have undone its own end.
                receivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || isTypeRefusal(hr)) {
        // Only S_OK accepts a type. S_FALSE is a success code but still a refusal, while an error
        // such as E_OUTOFMEMORY keeps its value.
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Null when CheckMediaType refused, as the peer had not been stored yet.
    if (m_pConnected) {
        m_pConnected->Release();
        m_pConnected = nullptr;
    }
    BreakConnect();
    return hr;
}

// The receiving half of AttemptConnection, with the same order of steps. On failure it restores
// this end itself, so the connector need not call Disconnect.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_pConnected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    // The hooks get a private copy, so they do not depend on the caller's structure.
    CMediaType offered(*type);
    hr = CheckMediaType(&offered);
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) || isTypeRefusal(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_pConnected = connector;
    m_pConnected->AddRef();
    hr = SetMediaType(&offered);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    if (m_pConnected) {
        m_pConnected->Release();
        m_pConnected = nullptr;
    }
    BreakConnect();
    return hr;
}

HRESULT CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    return DisconnectInternal();
}

// Undoes this end only; the peer needs a Disconnect of its own. The caller must hold the lock.
HRESULT CBasePin::DisconnectInternal() {
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    // S_FALSE tells that there was nothing to undo, which is not a failure.
    if (!m_pConnected) return S_FALSE;
    // Runs while m_pConnected is still set, so overrides can use the peer. If it fails, the pin
    // stays connected.
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_pConnected->Release();
    m_pConnected = nullptr;
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pin = m_pConnected;
    if (!m_pConnected) return VFW_E_NOT_CONNECTED;
    m_pConnected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CAutoLock lock(m_pLock);
    // The connection is tested rather than the type, because m_mt keeps its last value after a
    // disconnect.
    if (!m_pConnected) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    // The copy belongs to the caller, who must free its format block.
    return CopyMediaType(type, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = m_pFilter;
    // The caller must release pFilter.
    if (m_pFilter) m_pFilter->AddRef();
    info->dir = m_dir;
    CopyWideName(info->achName, MAX_PIN_NAME, m_pName);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = CoTaskMemWideString(m_pName);
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CMediaType candidate(*type);
    HRESULT hr = CheckMediaType(&candidate);
    // Errors of CheckMediaType become S_FALSE too, so callers must compare with S_OK; SUCCEEDED
    // would be true for a refused type.
    return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    *types = nullptr;
    std::vector<CMediaType> list;
    {
        CAutoLock lock(m_pLock);
        // A pin offers at most a few types; the cap guards against a GetMediaType that never
        // says VFW_S_NO_MORE_ITEMS.
        for (int i = 0; i < 256; ++i) {
            CMediaType mt;
            // The default GetMediaType fails at position 0, which gives an empty enumerator and
            // not an error. AgreeMediaType then finds nothing on this side and moves on.
            if (GetMediaType(i, &mt) != S_OK) break;
            list.push_back(mt);
        }
    }
    auto* e = new (std::nothrow) CEnumMediaTypes(std::move(list));
    if (!e) return E_OUTOFMEMORY;
    return e->NonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(types));
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) {
    return E_NOTIMPL;
}
HRESULT CBasePin::EndOfStream() {
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*) {
    return E_UNEXPECTED;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
    HRESULT hr = m_mt.Set(*type);
    // Counted on each call, even when Set fails.
    ++m_TypeVersion;
    return hr;
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION other;
    HRESULT hr = pin->QueryDirection(&other);
    if (FAILED(hr)) return hr;
    // Two output pins, or two input pins, refuse each other here before a type is looked at.
    return other == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*) {
    return S_OK;
}
HRESULT CBasePin::BreakConnect() {
    return S_OK;
}
HRESULT CBasePin::Active() {
    return S_OK;
}
HRESULT CBasePin::Inactive() {
    m_bRunTimeError = false;
    return S_OK;
}
HRESULT CBasePin::Run(REFERENCE_TIME) {
    return S_OK;
}

// CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock,
                               HRESULT* phr, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_OUTPUT) {}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    // Each candidate type runs CheckConnect again, and the query below overwrites the pointer, so
    // a reference still held must go first.
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    // E_NOINTERFACE is not a type refusal, so it survives the search and tells the caller that the
    // peer takes no samples.
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator) {
        // The input pin may hold the same allocator, so dropping our reference alone need not end
        // its use; Decommit does that first.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    // The result goes straight into the member. When both allocators are refused it is left null,
    // so BreakConnect has nothing to release.
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
    if (!pin) return E_POINTER;
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES request{};
    pin->GetAllocatorRequirements(&request);  // E_NOTIMPL leaves it zero
    // Properties left at zero would ask for an alignment of 0, so 1 stands for no requirement.
    if (request.cbAlign == 0) request.cbAlign = 1;

    // Sizes the allocator `found` gave and hands it to the input pin; a refused one is dropped.
    auto agree = [&](HRESULT found) {
        HRESULT hr = found;
        // A success code without an allocator counts as a failure, so the fallback below still
        // gets its turn.
        if (SUCCEEDED(hr) && !*allocator) hr = E_FAIL;
        if (SUCCEEDED(hr)) {
            // DecideBufferSize may change what it is given. Working on a copy lets the second
            // allocator start from the input pin's original wishes.
            ALLOCATOR_PROPERTIES asked = request;
            hr = DecideBufferSize(*allocator, &asked);
            if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr)) return S_OK;
        }
        if (*allocator) {
            (*allocator)->Release();
            *allocator = nullptr;
        }
        return hr;
    };
    // The input pin's own allocator first, then ours.
    if (agree(pin->GetAllocator(allocator)) == S_OK) return S_OK;
    // If the input pin answers GetAllocator with E_NOTIMPL, agree drops nothing and this line
    // tries our own. When both fail, the caller sees only this second error.
    return agree(InitAllocator(allocator));
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
    HRESULT hr = S_OK;
    auto* a = new (std::nothrow) CMemAllocator("Output allocator", nullptr, &hr);
    if (!a) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // No interface has been handed out yet, so the object is deleted directly instead of being
        // released.
        delete a;
        return hr;
    }
    return a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}

HRESULT CBaseOutputPin::Active() {
    // This failure also makes the filter's Pause fail, since each connected pin has to become
    // active.
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    m_bRunTimeError = false;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // By the IMemAllocator contract this also ends a wait in GetBuffer, so a streaming thread
    // blocked there can return.
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                          REFERENCE_TIME* stop, DWORD flags) {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    // The peer's answer is passed on unchanged. S_FALSE, which CheckStreaming gives while
    // flushing, means stop sending, so callers must test for S_OK.
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (!m_pConnected) return VFW_E_NOT_CONNECTED;
    // Stream control goes to the peer's IPin, while samples go to its IMemInputPin; both are
    // references to the same connected pin.
    return m_pConnected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (!m_pConnected) return VFW_E_NOT_CONNECTED;
    return m_pConnected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (!m_pConnected) return VFW_E_NOT_CONNECTED;
    return m_pConnected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!m_pConnected) return VFW_E_NOT_CONNECTED;
    return m_pConnected->NewSegment(start, stop, rate);
}

HRESULT CBaseOutputPin::EndOfStream() {
    return E_UNEXPECTED;
}
HRESULT CBaseOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}
HRESULT CBaseOutputPin::EndFlush() {
    return E_UNEXPECTED;
}

// CBaseInputPin

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock,
                             HRESULT* phr, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    CAutoLock lock(m_pLock);
    // Made once and then shared: later calls return the same allocator until NotifyAllocator
    // replaces it or BreakConnect drops it.
    if (!m_pAllocator) {
        HRESULT hr = S_OK;
        auto* a = new (std::nothrow) CMemAllocator("Input allocator", nullptr, &hr);
        if (!a) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete a;
            return hr;
        }
        hr = a->NonDelegatingQueryInterface(IID_IMemAllocator,
                                            reinterpret_cast<void**>(&m_pAllocator));
        if (FAILED(hr)) return hr;
    }
    *allocator = m_pAllocator;
    // The query above gave the member its reference; this one is the caller's.
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (!allocator) return E_POINTER;
    CAutoLock lock(m_pLock);
    // The output pin often hands back the very allocator it got from GetAllocator. Taking the new
    // reference first keeps it alive through the Release.
    allocator->AddRef();
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = allocator;
    m_bReadOnly = readOnly != FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
    // DecideAllocator ignores this answer and goes on with zeroed properties.
    return E_NOTIMPL;
}

// The order decides the answer when several states hold: a stopped pin that is also flushing
// reports VFW_E_WRONG_STATE. Flushing gives S_FALSE, a success code, so callers must compare with
// S_OK.
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    AM_MEDIA_TYPE* attached = nullptr;
    // A sample carries a type only when the format changes. An accepted type is not stored in m_mt
    // here, so a derived class that needs it must read it from the sample.
    if (sample->GetMediaType(&attached) == S_OK && attached) {
        CMediaType type(*attached);
        DeleteMediaType(attached);
        if (CheckMediaType(&type) != S_OK) {
            // The error goes first, so the graph reports it rather than a normal end; the end of
            // stream then tells downstream that nothing more comes.
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            // Called before the error flag is set, so that an override which asks CheckStreaming
            // can still pass the end of stream on.
            EndOfStream();
            // From now on samples are refused with VFW_E_RUNTIME_ERROR until EndFlush or Inactive
            // clears the flag.
            m_bRunTimeError = true;
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    // Filled aside and stored at the end, so a refused sample leaves the properties of the last
    // good one. Without a time, hasTime is false and the times mean nothing.
    SampleProperties p;
    p.hasTime = SUCCEEDED(sample->GetTime(&p.tStart, &p.tStop));
    p.syncPoint = sample->IsSyncPoint() == S_OK;
    p.preroll = sample->IsPreroll() == S_OK;
    p.discontinuity = sample->IsDiscontinuity() == S_OK;
    m_SampleProps = p;
    return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        // If the second of three samples gets S_FALSE, processed is 1 and S_FALSE is returned. The
        // refused sample is not counted, and a count of 0 gives S_OK.
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() {
    // S_OK means that Receive may block, the cautious answer for a base that cannot know what
    // derived classes do.
    return S_OK;
}

HRESULT CBaseInputPin::BeginFlush() {
    // Set without the lock, so a streaming thread sees it at its next CheckStreaming.
    m_bFlushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    m_bFlushing = false;
    // A flush discards the old stream, so its run-time error goes as well and new samples are
    // accepted.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        // The next connection starts without an allocator, and GetAllocator makes a fresh one on
        // request.
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    // Stopping in the middle of a flush must not leave the pin refusing samples after the next
    // start.
    m_bFlushing = false;
    // The filter's Stop reports this error but still stops the other pins.
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

}  // namespace platform
