// The transform filter: one input pin, one output pin, one output sample for each input sample.
//
// Streaming (on the upstream filter's thread, under the receive lock m_csReceive):
//   CTransformInputPin::Receive -> CBaseInputPin::Receive (state and attached-type checks)
//   -> CTransformFilter::Receive: InitializeOutputSample (a buffer from the output allocator with
//   the input's times, media times, sync point, preroll and discontinuity copied; discontinuity
//   also after a dropped sample) -> Transform(in, out) -> S_OK: Deliver(out) downstream;
//   S_FALSE: the sample is dropped (the next one delivered is marked a discontinuity) and Receive
//   answers S_OK; a failure is returned to the upstream filter.
// EndOfStream, BeginFlush, EndFlush and NewSegment go downstream through the output pin.
// Stop takes the filter lock, makes the input pin inactive (new samples are refused), waits for
// the receive lock (the sample in flight finishes), then makes the output inactive and calls
// StopStreaming. StartStreaming runs when the filter leaves Stopped.
#pragma once

#include "platform/media/base/base_filter.h"
#include "platform/media/base/seeking.h"

namespace platform {

class CTransformFilter;

// The input pin ("XForm In" unless named otherwise).
// CheckConnect: the base, then the filter's CheckConnect(PINDIR_INPUT).
// CheckMediaType: the filter's CheckInputType; when the output is connected, also CheckTransform
//     of the type with the output's type.
// SetMediaType: the base, then the filter's SetMediaType(PINDIR_INPUT).
// CompleteConnect: the filter's CompleteConnect(PINDIR_INPUT) first, then the base.
// BreakConnect: the filter's BreakConnect(PINDIR_INPUT), then the base.
class CTransformInputPin : public CBaseInputPin {
  public:
    CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* phr,
                       LPCWSTR name);

    HRESULT QueryId(LPWSTR* id) override;  // "In"

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;

    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    CMediaType& CurrentMediaType() { return m_mt; }

  protected:
    CTransformFilter* m_pTransformFilter;
};

// The output pin ("XForm Out" unless named otherwise); offers the filter's GetMediaType types
// while the input is connected. Answers IMediaSeeking with a pass-through to the input pin.
// CheckConnect: the input must be connected (E_UNEXPECTED), then the filter's CheckConnect.
// CheckMediaType: the input must be connected, then CheckTransform(input type, type).
// CompleteConnect: the filter's CompleteConnect(PINDIR_OUTPUT) first, then the base (which
//     agrees on the allocator through the filter's DecideBufferSize).
class CTransformOutputPin : public CBaseOutputPin {
  public:
    CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* phr,
                        LPCWSTR name);
    ~CTransformOutputPin() override;

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    CMediaType& CurrentMediaType() { return m_mt; }

  protected:
    CTransformFilter* m_pTransformFilter;
    IUnknown* m_pPosition = nullptr;  // the seeking pass-through, made on first request
};

// Hooks of a transform filter:
//   CheckInputType(type)            required: S_OK for an acceptable input type.
//   CheckTransform(in, out)         required: S_OK when `in` can become `out`.
//   GetMediaType(position, type)    required: the output types in order; VFW_S_NO_MORE_ITEMS
//                                   past the last. Called only while the input is connected.
//   DecideBufferSize(allocator, request)  required: size the output allocator (SetProperties)
//                                   and check what it granted.
//   Transform(in, out)              required unless Receive is overridden: fill `out` from
//                                   `in`; S_OK delivers, S_FALSE drops. Default E_UNEXPECTED.
//   Receive(sample)                 optional: the flow described at the top. A filter that
//                                   passes samples on unchanged overrides it and calls
//                                   m_pOutput->Deliver itself.
//   InitializeOutputSample(in, &out) optional: the buffer and property copy described above.
//   StartStreaming / StopStreaming  optional: leaving / entering Stopped. Default S_OK.
//   CheckConnect(dir, pin)          optional. Default S_OK.
//   BreakConnect(dir)               optional. Default S_OK.
//   CompleteConnect(dir, pin)       optional: the filter's last word on a connection of either
//                                   pin; a failure breaks that connection. Default S_OK.
//   SetMediaType(dir, type)         optional: told the type a pin connected with. Default S_OK.
//   EndOfStream/BeginFlush/EndFlush/NewSegment  optional: the defaults pass them downstream.
//   GetPin(n)                       optional: the default makes both pins on the first call
//                                   (input first; if the output cannot be made the input is
//                                   deleted again); a filter with its own pin classes
//                                   overrides it and fills m_pInput and m_pOutput.
class CTransformFilter : public CBaseFilter {
  public:
    CTransformFilter(const char* objectName, IUnknown* outer, REFCLSID clsid);
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;  // "In" and "Out"

    HRESULT Stop() override;
    HRESULT Pause() override;

    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);
    virtual HRESULT CheckInputType(const CMediaType* type) = 0;
    virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;

    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin);
    virtual HRESULT BreakConnect(PIN_DIRECTION direction);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receivePin);
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type);

    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    CCritSec* pStateLock() { return &m_csFilter; }

  protected:
    virtual HRESULT InitializeOutputSample(IMediaSample* sample, IMediaSample** outSample);

    bool m_bEOSDelivered = false;
    bool m_bSampleSkipped = false;
    bool m_bQualityChanged = false;
    CCritSec m_csFilter;   // the filter lock
    CCritSec m_csReceive;  // held while a sample is being processed
    CTransformInputPin* m_pInput = nullptr;
    CTransformOutputPin* m_pOutput = nullptr;

    friend class CTransformInputPin;
    friend class CTransformOutputPin;
};

}  // namespace platform
