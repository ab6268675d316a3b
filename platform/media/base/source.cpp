/*
 * Runs a thread for each connected output pin that gets a buffer, has FillBuffer fill it and
 * delivers it downstream until the stream ends, a step fails or m_stop is set. A CSourceStream
 * adds itself to its CSource when constructed and removes itself when destroyed. Setting m_stop
 * and then joining ends a thread, and a new one starts only after the old one is joined.
 */
#include "platform/media/base/source.h"

#include <algorithm>

#include "platform/com/com_api.h"

namespace platform {

// CSourceStream

CSourceStream::CSourceStream(const char* objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), phr, pinName), m_pFilter(filter) {
    HRESULT hr = filter->AddPin(this);
    if (FAILED(hr) && phr) *phr = hr;
}

CSourceStream::~CSourceStream() {
    m_stop = true;
    // Destroying a std::thread that is still joinable ends the process, even if its function has
    // returned.
    if (m_thread.joinable()) m_thread.join();
    m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::QueryId(LPWSTR* id) {
    return CBasePin::QueryId(id);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* type) {
    CAutoLock lock(m_pLock);
    CMediaType mine;
    // Only the type at index 0 is compared, so a pin that offers several must override this.
    if (GetMediaType(0, &mine) != S_OK) return E_INVALIDARG;
    return *type == mine ? S_OK : E_INVALIDARG;
}

HRESULT CSourceStream::Active() {
    CAutoLock lock(m_pLock);
    if (!IsConnected()) return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // A thread that ended by itself, at the end of the stream for instance, is still joinable, and
    // assigning over it would end the process.
    if (m_thread.joinable()) m_thread.join();
    m_stop = false;
    m_thread = std::thread(&CSourceStream::ThreadProc, this);
    return S_OK;
}

HRESULT CSourceStream::Inactive() {
    CAutoLock lock(m_pLock);
    if (!IsConnected()) return S_OK;
    m_stop = true;
    // Decommitting wakes the thread if it waits for a buffer; downstream has already stopped,
    // so a delivery in progress returns soon.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (m_thread.joinable()) m_thread.join();
    return hr;
}

// Unlike Inactive this leaves the allocator committed, so a thread waiting for a buffer is not
// woken here.
void CSourceStream::StopThread() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void CSourceStream::StartThread() {
    if (m_thread.joinable()) m_thread.join();
    m_stop = false;
    m_thread = std::thread(&CSourceStream::ThreadProc, this);
}

void CSourceStream::ReportError(HRESULT hr) {
    std::wstring text = ErrorText();
    if (text.empty()) {
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
    } else {
        wchar_t* copy = CoTaskMemWideString(text);
        // The copied text goes with the event and is freed here only when NotifyEvent fails.
        if (FAILED(m_pFilter->NotifyEvent(EC_ERRORABORTEX, hr, LONG_PTR(copy))))
            CoTaskMemFree(copy);
    }
}

void CSourceStream::ThreadProc() {
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        ReportError(hr);
        DeliverEndOfStream();
        // Runs even though OnThreadCreate failed, so an override must cope with a half-made state.
        OnThreadDestroy();
        return;
    }
    OnThreadStartPlay();
    DoBufferProcessingLoop();
    OnThreadDestroy();
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
    while (!m_stop) {
        IMediaSample* sample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return S_OK;  // decommitted: the filter is stopping
        // A type attached by the downstream allocator asks for that format from now on.
        AM_MEDIA_TYPE* asked = nullptr;
        if (sample->GetMediaType(&asked) == S_OK && asked) {
            CMediaType type(*asked);
            DeleteMediaType(asked);
            // A refused type is ignored and the buffer is filled in the current format.
            if (CheckMediaType(&type) == S_OK) SetMediaType(&type);
        }
        hr = FillBuffer(sample);
        if (hr == S_OK) {
            hr = Deliver(sample);
            sample->Release();
            // S_FALSE from Deliver ends the loop too, and this path sends no end of stream.
            if (hr != S_OK) return S_OK;  // downstream refused: it is stopping or flushing
            continue;
        }
        sample->Release();
        if (hr == S_FALSE) {
            DeliverEndOfStream();
            return S_OK;
        }
        // A failure of the source itself: say why, then end the stream (in that order, so the
        // graph reports the error rather than a normal end).
        ReportError(hr);
        DeliverEndOfStream();
        return hr;
    }
    return S_OK;
}

// CSource

CSource::CSource(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_cStateLock, clsid, phr) {}

CSource::CSource(const char* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_cStateLock, clsid) {}

// Deleting a pin runs ~CSourceStream, whose RemovePin shortens m_paStreams, so two pins take two
// passes. This is done in the body, while the list and m_cStateLock still exist.
CSource::~CSource() {
    // Pins remove themselves from the list as they go.
    while (!m_paStreams.empty()) delete m_paStreams.back();
}

int CSource::GetPinCount() {
    CAutoLock lock(&m_cStateLock);
    return int(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
    CAutoLock lock(&m_cStateLock);
    return n >= 0 && size_t(n) < m_paStreams.size() ? m_paStreams[size_t(n)] : nullptr;
}

HRESULT CSource::FindPin(LPCWSTR id, IPin** pin) {
    return CBaseFilter::FindPin(id, pin);
}

HRESULT CSource::AddPin(CSourceStream* pin) {
    CAutoLock lock(&m_cStateLock);
    m_paStreams.push_back(pin);
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) {
    CAutoLock lock(&m_cStateLock);
    auto it = std::find(m_paStreams.begin(), m_paStreams.end(), pin);
    // A pin that is not listed leaves the version alone; a real removal raises it so that open pin
    // enumerators can notice the change.
    if (it == m_paStreams.end()) return S_FALSE;
    m_paStreams.erase(it);
    IncrementPinVersion();
    return S_OK;
}

}  // namespace platform
