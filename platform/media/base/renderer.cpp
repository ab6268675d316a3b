/*
 * Joins the streaming thread, which enters through the input pin, to the state changes made on the
 * filter. The pin runs its base class checks and hands samples, end of stream and flushes to the
 * renderer. Stop, Pause and Run publish their state in m_streamState under m_stateMutex and signal
 * m_stateCond, on which Receive waits. Rendering itself happens under m_RendererLock, so Stop can
 * wait for a sample in flight without holding the state mutex.
 */
#include "platform/media/base/renderer.h"

#include <new>

#include "platform/com/com_api.h"

namespace platform {

// CRendererInputPin

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR pinName)
    : CBaseInputPin("Renderer input pin", renderer, renderer->pStateLock(), phr, pinName),
      m_pRenderer(renderer) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* type) {
    return m_pRenderer->CheckMediaType(type);
}

// The renderer hears only of types the base class has taken.
HRESULT CRendererInputPin::SetMediaType(const CMediaType* type) {
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return m_pRenderer->SetMediaType(type);
}

// The renderer goes first, so its refusal ends the attempt before the base class completes the
// connection.
HRESULT CRendererInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = m_pRenderer->CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CRendererInputPin::BreakConnect() {
    m_pRenderer->BreakConnect();
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Any result but S_OK, S_FALSE included, goes back upstream with nothing rendered.
    if (hr != S_OK) return hr;
    return m_pRenderer->Receive(sample);
}

HRESULT CRendererInputPin::EndOfStream() {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pRenderer->EndOfStream();
}

// The base class is told first; the renderer's part then wakes a Receive that waits in pause.
HRESULT CRendererInputPin::BeginFlush() {
    CBaseInputPin::BeginFlush();
    return m_pRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush() {
    m_pRenderer->EndFlush();
    return CBaseInputPin::EndFlush();
}

HRESULT CRendererInputPin::ReceiveCanBlock() {
    return S_OK;
}

// CBaseRenderer

CBaseRenderer::CBaseRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* phr)
    : CBaseFilter(name, outer, &m_InterfaceLock, clsid, phr) {}

CBaseRenderer::~CBaseRenderer() {
    delete m_pInputPin;
}

// The pin is made on the first call, whatever `n` is. A pin whose constructor reports failure is
// deleted again, so the result is null and the next call retries.
CBasePin* CBaseRenderer::GetPin(int n) {
    CAutoLock lock(&m_InterfaceLock);
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CRendererInputPin(this, &hr, L"In");
        if (m_pInputPin && FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
    }
    return n == 0 ? m_pInputPin : nullptr;
}

HRESULT CBaseRenderer::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    // GetPin(0) also makes the pin if needed, so m_pInputPin is not null below.
    if (std::wstring_view(id) != L"In" || !GetPin(0)) return VFW_E_NOT_FOUND;
    return GetInterface(static_cast<IPin*>(m_pInputPin), reinterpret_cast<void**>(pin));
}

// Receive waits in pause without m_RendererLock, so taking that lock here cannot hang behind a
// paused sample. A repeated Stop returns early and does not call OnStopStreaming again.
HRESULT CBaseRenderer::Stop() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) return S_OK;
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_streamState = State_Stopped;
        m_stateCond.notify_all();  // a sample waiting in pause gives up
    }
    HRESULT hr = CBaseFilter::Stop();       // the pin turns inactive: new samples are refused
    CAutoLock renderLock(&m_RendererLock);  // the sample in flight finishes
    OnStopStreaming();
    return hr;
}

HRESULT CBaseRenderer::Pause() {
    CAutoLock lock(&m_InterfaceLock);
    bool fromStopped = m_State == State_Stopped;
    // Only a start from Stopped resets the stream; pausing while running keeps the frame count and
    // the end of stream flags. m_streamState is still Stopped here, so Receive refuses samples
    // until it is set below.
    if (fromStopped) {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_bEOS = false;
        m_bEOSDelivered = false;
        m_bAbort = false;
        m_bFlushing = false;
        m_framesRendered = 0;
    }
    if (fromStopped) {
        HRESULT hr = OnStartStreaming();
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = CBaseFilter::Pause();
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_streamState = State_Paused;
        m_stateCond.notify_all();
    }
    // An input that is not connected has nothing to wait for.
    if (fromStopped && (!m_pInputPin || !m_pInputPin->IsConnected())) {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        // The next Run then sends EC_COMPLETE at once.
        m_bEOS = true;
    }
    return hr;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start) {
    CAutoLock lock(&m_InterfaceLock);
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_streamState = State_Running;
        m_stateCond.notify_all();
    }
    SendEndOfStream();  // the stream may have ended while paused
    return hr;
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample) {
    {
        // While paused the sample waits for Run; Stop or a flush releases it unrendered.
        std::unique_lock<std::mutex> lock(m_stateMutex);
        m_stateCond.wait(lock, [this] { return m_streamState != State_Paused || m_bFlushing; });
        if (m_streamState != State_Running || m_bFlushing) return VFW_E_WRONG_STATE;
        // m_bAbort is cleared only by a Pause from Stopped, so after a failed render a flush does
        // not reopen the stream.
        if (m_bEOS || m_bAbort) return VFW_E_SAMPLE_REJECTED_EOS;
    }
    CAutoLock renderLock(&m_RendererLock);
    // Stop may have finished between the wait above and this lock; without the second check a
    // sample could be rendered after OnStopStreaming.
    if (m_State == State_Stopped) return VFW_E_WRONG_STATE;
    AM_MEDIA_TYPE* attached = nullptr;
    if (sample->GetMediaType(&attached) == S_OK && attached) {
        // CBaseInputPin::Receive has checked it; the connection follows the stream.
        CMediaType type(*attached);
        DeleteMediaType(attached);
        // Going through the pin updates both the pin and the renderer.
        m_pInputPin->SetMediaType(&type);
    }
    // The count grows only after a successful render and a flush leaves it alone, so this runs for
    // the first sample after a start, not after each flush.
    if (m_framesRendered == 0) OnReceiveFirstSample(sample);
    HRESULT hr = DoRenderSample(sample);
    if (FAILED(hr)) {
        AbortStream(hr);
        return hr;
    }
    ++m_framesRendered;
    return S_OK;
}

void CBaseRenderer::AbortStream(HRESULT hr) {
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        m_bAbort = true;
    }
    std::wstring text = ErrorText();
    if (text.empty()) {
        NotifyEvent(EC_ERRORABORT, hr, 0);
    } else {
        wchar_t* copy = CoTaskMemWideString(text);
        // An accepted event takes over the string; otherwise it is freed here.
        if (FAILED(NotifyEvent(EC_ERRORABORTEX, hr, LONG_PTR(copy)))) CoTaskMemFree(copy);
    }
}

HRESULT CBaseRenderer::EndOfStream() {
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        if (m_bEOS) return S_OK;
        m_bEOS = true;
    }
    SendEndOfStream();
    return S_OK;
}

// The flag is set under the mutex, so EndOfStream and Run racing here send one event. Example: the
// stream ends while paused, so the first call returns with m_bEOS set; Run calls again and sends;
// a later Pause and Run finds m_bEOSDelivered set and sends nothing.
void CBaseRenderer::SendEndOfStream() {
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        if (!m_bEOS || m_bEOSDelivered || m_streamState != State_Running || m_bAbort) return;
        m_bEOSDelivered = true;
    }
    NotifyEvent(EC_COMPLETE, S_OK, 0);
}

bool CBaseRenderer::IsEndOfStream() {
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_bEOS;
}

HRESULT CBaseRenderer::BeginFlush() {
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_bFlushing = true;
    m_stateCond.notify_all();
    return S_OK;
}

// Clearing both end flags lets samples in again after a flush, and lets the next end of stream be
// reported anew.
HRESULT CBaseRenderer::EndFlush() {
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_bFlushing = false;
    m_bEOS = false;
    m_bEOSDelivered = false;
    return S_OK;
}

}  // namespace platform
