/*
 * Turns samples arriving at one input pin into samples sent from one output pin, with both pins
 * forwarding their decisions to hooks on the filter that owns them. Connection goes input first:
 * the output pin refuses partners and offers no types until the input is connected, because its
 * types are derived from the input's. Data enters through the input pin's Receive under
 * m_csReceive, gets an output buffer, passes through Transform and is delivered downstream. State
 * changes and flushes hold m_csFilter; where both locks are needed, m_csFilter is taken first and
 * m_csReceive second.
 */
#include "platform/media/base/transform_filter.h"

#include <new>

#include "platform/com/com_api.h"

namespace platform {

// CTransformInputPin

CTransformInputPin::CTransformInputPin(const char* objectName, CTransformFilter* filter,
                                       HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, phr, name),
      m_pTransformFilter(filter) {}

// The string comes from the COM task allocator, so the caller frees it with CoTaskMemFree. It is
// the id that FindPin looks up, which differs from the display name given in GetPin ("In" against
// "XForm In").
HRESULT CTransformInputPin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = CoTaskMemWideString(L"In");
    return *id ? S_OK : E_OUTOFMEMORY;
}

// The filter's hook is asked before the base, so a filter can refuse a partner before the pin's
// own checks run. A failure from either one ends the attempt.
HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
    // The hook's result is dropped on purpose of order: the base must still run, or the pin would
    // keep its connection state after the filter had let go.
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type) {
    HRESULT hr = m_pTransformFilter->CheckInputType(type);
    // Compared with S_OK rather than tested with FAILED, so a hook that answers S_FALSE also
    // refuses the type, and the caller sees that answer.
    if (hr != S_OK) return hr;
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    // Once downstream has agreed on a type, a new input type is acceptable only if it can still be
    // turned into that one; without this test the two connections could end up with types that
    // Transform cannot bridge.
    if (out && out->IsConnected())
        return m_pTransformFilter->CheckTransform(type, &out->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, type);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
    // Held until the sample has been transformed and delivered, which is what Stop waits for. Stop
    // already owns m_csFilter while it waits, so code reached from here must not block on
    // m_csFilter, or the two threads deadlock.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE is not a failure, yet the sample must not be processed; it is passed back unchanged
    // so that the upstream filter learns to stop sending.
    if (hr != S_OK) return hr;
    return m_pTransformFilter->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream() {
    // Taking the same lock as Receive keeps the end of the stream behind a sample that is still
    // being transformed.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pTransformFilter->EndOfStream();
}

HRESULT CTransformInputPin::BeginFlush() {
    // The filter lock is used here, not m_csReceive: a Receive blocked downstream may hold that
    // one, and the flush is what sets it free. The base goes first, so this pin is flushing before
    // downstream is told.
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The reverse order of BeginFlush: downstream leaves the flush before this pin takes samples
    // again, so no new sample reaches a pin that is still flushing.
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    return m_pTransformFilter->NewSegment(start, stop, rate);
}

// CTransformOutputPin

CTransformOutputPin::CTransformOutputPin(const char* objectName, CTransformFilter* filter,
                                         HRESULT* phr, LPCWSTR name)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, phr, name),
      m_pTransformFilter(filter) {}

CTransformOutputPin::~CTransformOutputPin() {
    if (m_pPosition) m_pPosition->Release();
}

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IMediaSeeking) {
        if (!object) return E_POINTER;
        CAutoLock lock(m_pLock);
        if (!m_pPosition) {
            HRESULT hr = S_OK;
            // Aggregated by the pin, so the seeking interface counts references on the pin (and
            // so on the filter).
            auto* pass = new (std::nothrow)
                CPosPassThru("Transform seeking", GetOwner(), &hr, m_pTransformFilter->m_pInput);
            if (!pass) return E_OUTOFMEMORY;
            // The non-delegating IUnknown is kept because its AddRef counts on the pass-through
            // itself. A delegating pointer would count on the pin, which would then hold a
            // reference to itself and never be freed. The destructor releases it.
            m_pPosition = pass->GetNonDelegatingUnknown();
            m_pPosition->AddRef();
        }
        return m_pPosition->QueryInterface(iid, object);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator,
                                              ALLOCATOR_PROPERTIES* request) {
    return m_pTransformFilter->DecideBufferSize(allocator, request);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return E_INVALIDARG;
    // The input pin's current type goes first and the proposed output type second, the same order
    // as in the input pin's check, so CheckTransform can rely on the position of its arguments.
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(),
                                              type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type) {
    // This is a success code, so enumerating the types of an unconnected filter yields an empty
    // list instead of an error.
    if (!m_pTransformFilter->m_pInput->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(position, type);
}

// CTransformFilter

CTransformFilter::CTransformFilter(const char* objectName, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(objectName, outer, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
    // The filter owns its pins outright and deletes them here. Both pointers are still null if
    // GetPin was never called, which delete accepts.
    delete m_pInput;
    delete m_pOutput;
}

CBasePin* CTransformFilter::GetPin(int n) {
    // m_pInput alone tells whether the pins exist. This block leaves either both pins or neither,
    // so code that has found m_pInput set can use m_pOutput without a test of its own.
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput =
            new (std::nothrow) CTransformInputPin("Transform input pin", this, &hr, L"XForm In");
        if (!m_pInput) return nullptr;
        if (FAILED(hr)) {
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
        m_pOutput =
            new (std::nothrow) CTransformOutputPin("Transform output pin", this, &hr, L"XForm Out");
        if (!m_pOutput || FAILED(hr)) {
            delete m_pOutput;
            m_pOutput = nullptr;
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    // The comparison is exact and case-sensitive. Going through GetPin means that a lookup by id
    // also creates the pins if nothing has asked for them yet.
    std::wstring_view want(id);
    CBasePin* found = nullptr;
    if (want == L"In")
        found = GetPin(0);
    else if (want == L"Out")
        found = GetPin(1);
    if (!found) return VFW_E_NOT_FOUND;
    return GetInterface(static_cast<IPin*>(found), reinterpret_cast<void**>(pin));
}

HRESULT CTransformFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Pause does not call StartStreaming while a pin is unconnected, so there is no streaming to
    // end here and only the state and the end-of-stream mark are reset.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
        return S_OK;
    }
    // New samples are refused from here on (CheckStreaming sees Stopped once m_State changes;
    // the input's Inactive decommits its allocator, waking an upstream thread waiting for a
    // buffer). Then wait for the sample in flight before decommitting the output.
    m_State = State_Stopped;
    m_pInput->Inactive();
    CAutoLock receiveLock(&m_csReceive);
    m_pOutput->Inactive();
    // Both locks are held at this point and both pins are inactive, so StopStreaming can release
    // what Transform uses without a sample running at the same time.
    HRESULT hr = StopStreaming();
    m_bEOSDelivered = false;
    return hr;
}

HRESULT CTransformFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) return S_OK;
    if (!m_pInput || !m_pInput->IsConnected()) {
        // Nothing will come in: tell downstream at once so the graph can complete.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = true;
        }
        m_State = State_Paused;
        return S_OK;
    }
    if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
        return S_OK;
    }
    // Only the step out of Stopped starts streaming. Going from Running back to Paused keeps the
    // streaming resources and the note of a dropped sample.
    if (m_State == State_Stopped) {
        CAutoLock receiveLock(&m_csReceive);
        hr = StartStreaming();
        if (FAILED(hr)) return hr;
        m_bSampleSkipped = false;
        m_bQualityChanged = false;
    }
    return CBaseFilter::Pause();
}

HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) {
    return E_UNEXPECTED;
}
HRESULT CTransformFilter::StartStreaming() {
    return S_OK;
}
HRESULT CTransformFilter::StopStreaming() {
    return S_OK;
}
HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) {
    return S_OK;
}
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) {
    return S_OK;
}
HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) {
    return S_OK;
}
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) {
    return S_OK;
}

// On success *outSample carries a reference that the caller must release; on failure it is null
// and there is nothing to release.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* sample, IMediaSample** outSample) {
    *outSample = nullptr;
    const CBaseInputPin::SampleProperties& props = m_pInput->SampleProps();
    DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!props.syncPoint) flags |= AM_GBF_NOTASYNCPOINT;
    REFERENCE_TIME start = props.tStart, stop = props.tStop;
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, props.hasTime ? &start : nullptr,
                                              props.hasTime ? &stop : nullptr, flags);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME tStart = 0, tStop = 0;
    // The times on the output come from the sample itself, in three cases: start and stop, start
    // only, or no times at all, in which case none are set. The copies in start and stop above
    // serve only the buffer request.
    HRESULT timeResult = sample->GetTime(&tStart, &tStop);
    if (timeResult == S_OK)
        out->SetTime(&tStart, &tStop);
    else if (timeResult == VFW_S_NO_STOP_TIME)
        out->SetTime(&tStart, nullptr);
    out->SetSyncPoint(props.syncPoint);
    out->SetDiscontinuity(props.discontinuity || m_bSampleSkipped);
    out->SetPreroll(props.preroll);
    LONGLONG mStart = 0, mStop = 0;
    if (sample->GetMediaTime(&mStart, &mStop) == S_OK) out->SetMediaTime(&mStart, &mStop);
    *outSample = out;
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
    if (!m_pOutput || !m_pOutput->IsConnected()) return S_OK;  // nowhere to go: consumed
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(sample, &out);
    if (FAILED(hr)) return hr;
    hr = Transform(sample, out);
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out);
        // Cleared whatever Deliver answers, since the sample just sent carried the mark. If sample
        // 2 of 4 is dropped, sample 3 goes out as a discontinuity and sample 4 does not. A failed
        // Transform leaves the flag as it was.
        m_bSampleSkipped = false;
    } else if (hr == S_FALSE) {
        // Dropped on purpose: the stream goes on, and the next sample says there was a gap.
        m_bSampleSkipped = true;
        hr = S_OK;
    }
    out->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream() {
    if (!m_pOutput) return E_UNEXPECTED;
    // Pause reads this flag so that it does not announce the end a second time; EndFlush clears it
    // because new data may follow a flush.
    m_bEOSDelivered = true;
    return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
    if (!m_pOutput) return E_UNEXPECTED;
    return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
    if (!m_pOutput) return E_UNEXPECTED;
    m_bEOSDelivered = false;
    return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!m_pOutput || !m_pOutput->IsConnected()) return S_OK;
    return m_pOutput->DeliverNewSegment(start, stop, rate);
}

}  // namespace platform
