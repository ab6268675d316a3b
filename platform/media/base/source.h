// Push sources: a filter whose output pins each run a streaming thread that fills buffers and
// delivers them downstream.
//
// The thread starts when the filter leaves Stopped (Active) and is stopped and joined when it
// stops (Inactive). Its loop: GetDeliveryBuffer, FillBuffer, Deliver; it ends when
//   - FillBuffer returns S_FALSE: end of stream (DeliverEndOfStream);
//   - FillBuffer (or OnThreadCreate) fails: an error event to the graph (EC_ERRORABORTEX with
//     ErrorText() when that is not empty, else EC_ERRORABORT, the HRESULT as its first param),
//     then DeliverEndOfStream;
//   - the allocator is decommitted or delivery fails (the graph is stopping): it just ends;
//   - the filter stops.
// The graph stops filters downstream first, so the thread is never left waiting in a renderer.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/base/base_filter.h"

namespace platform {

class CSource;

// Hooks:
//   FillBuffer(sample)   required: fill the sample (data, actual length, times); S_OK to
//                        deliver it, S_FALSE at the end of the stream, a failure to abort.
//   GetMediaType / CheckMediaType  required (one of them at least meaningful): the types the
//                        pin offers and accepts. A buffer that comes back from the downstream
//                        allocator with a media type attached asks for that type: the pin calls
//                        CheckMediaType and, when it accepts, makes it the connection type before
//                        FillBuffer.
//   DecideBufferSize     required: as for every output pin.
//   OnThreadCreate / OnThreadDestroy / OnThreadStartPlay  optional: run on the streaming thread
//                        before the first buffer, after the last one, and before the loop.
//   ErrorText()          optional: a message for the error event of a failed FillBuffer.
class CSourceStream : public CBaseOutputPin {
  public:
    CSourceStream(const char* objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName);
    ~CSourceStream() override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CheckMediaType(const CMediaType* type) override;  // default: equal to m_mt's type
    HRESULT QueryId(LPWSTR* id) override;

    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    virtual HRESULT OnThreadStartPlay() { return S_OK; }
    virtual std::wstring ErrorText() { return {}; }

    bool ThreadExists() const { return m_thread.joinable(); }
    // For a source that repositions while active: ends the streaming thread (after the pins
    // downstream were told to flush, so that it is not left waiting), and starts it again.
    void StopThread();
    void StartThread();

  protected:
    // true once the filter asked the thread to stop; FillBuffer may poll it in long work.
    bool StopRequested() const { return m_stop.load(); }
    void ThreadProc();
    HRESULT DoBufferProcessingLoop();
    void ReportError(HRESULT hr);

    CSource* m_pFilter;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// A filter of source pins. Pins add themselves in their constructor and the filter deletes them.
// The filter lock is m_cStateLock.
class CSource : public CBaseFilter {
  public:
    CSource(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr);
    CSource(const char* name, IUnknown* outer, REFCLSID clsid);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;

    HRESULT AddPin(CSourceStream* pin);
    HRESULT RemovePin(CSourceStream* pin);
    CCritSec* pStateLock() { return &m_cStateLock; }

  protected:
    std::vector<CSourceStream*> m_paStreams;
    CCritSec m_cStateLock;
};

}  // namespace platform
