// Renderers: filters with one input pin and no output, at the end of a stream. They report the
// end of their stream to the graph (EC_COMPLETE) once running, so WaitForCompletion can return.
//
// Samples are rendered as they arrive while running (no waiting for the clock: the renderers
// here write files or discard). While paused the first sample waits until the filter runs,
// stops or is flushed, so nothing is rendered before Run. A failed render ends the stream with
// EC_ERRORABORT (EC_ERRORABORTEX with ErrorText() when there is one).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/media/base/base_filter.h"

namespace platform {

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
  public:
    CRendererInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR pinName);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT ReceiveCanBlock() override;  // S_OK: Receive waits while paused
    CMediaType& CurrentMediaType() { return m_mt; }

  private:
    CBaseRenderer* m_pRenderer;
};

// Hooks:
//   CheckMediaType(type)      required: S_OK for the types the renderer takes.
//   DoRenderSample(sample)    required: render one sample; a failure aborts the stream.
//   SetMediaType(type)        optional: told the connection type, and every type a sample
//                             brings later (after CheckMediaType accepted it). Default S_OK.
//   OnStartStreaming / OnStopStreaming  optional: leaving / entering Stopped. Default S_OK.
//   OnReceiveFirstSample      optional: nothing by default.
//   CompleteConnect / BreakConnect  optional: the input pin's connection. Default S_OK.
//   ErrorText()               optional: the message for a failed render.
class CBaseRenderer : public CBaseFilter {
  public:
    CBaseRenderer(REFCLSID clsid, const char* name, IUnknown* outer, HRESULT* phr);
    ~CBaseRenderer() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    virtual HRESULT SetMediaType(const CMediaType* type) { return S_OK; }
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    virtual void OnReceiveFirstSample(IMediaSample* sample) {}
    virtual HRESULT CompleteConnect(IPin* receivePin) { return S_OK; }
    virtual HRESULT BreakConnect() { return S_OK; }
    virtual std::wstring ErrorText() { return {}; }

    // The streaming entry points, called by the input pin.
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();

    // Samples rendered since the last Pause from Stopped.
    long FramesRendered() const { return m_framesRendered.load(); }
    bool IsEndOfStream();
    CCritSec* pStateLock() { return &m_InterfaceLock; }
    CRendererInputPin* InputPin() { return m_pInputPin; }

  protected:
    // Sends EC_COMPLETE when the end of the stream has been seen and the filter runs, once.
    void SendEndOfStream();
    // Ends the stream as a failed render does: no EC_COMPLETE, and the error event (with
    // ErrorText() when there is one) for `hr`.
    void AbortStream(HRESULT hr);

    CCritSec m_InterfaceLock;  // the filter lock
    CCritSec m_RendererLock;   // held while a sample is rendered
    CRendererInputPin* m_pInputPin = nullptr;

    std::mutex m_stateMutex;  // guards the fields below and m_State changes seen by Receive
    std::condition_variable m_stateCond;
    bool m_bEOS = false;
    bool m_bEOSDelivered = false;
    bool m_bAbort = false;
    bool m_bFlushing = false;
    FILTER_STATE m_streamState = State_Stopped;  // m_State as the streaming thread sees it
    std::atomic<long> m_framesRendered{0};
};

}  // namespace platform
