// Seeking pass-through: an output pin of a filter that does not seek itself answers
// IMediaSeeking with this object, which forwards every call to the output pin upstream of the
// given input pin (the pin it is connected to). Without a connection, or when the upstream pin
// has no IMediaSeeking, the calls fail with E_NOTIMPL (VFW_E_NOT_CONNECTED when unconnected).
#pragma once

#include "platform/com/unknown.h"
#include "platform/media/base/interfaces.h"

namespace platform {

class CPosPassThru : public CUnknown, public IMediaSeeking {
  public:
    // `pin`: the filter's input pin, borrowed (the pin outlives this object).
    CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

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

    // A different input pin (or null).
    HRESULT SetPin(IPin* pin);

  private:
    // The upstream output pin's IMediaSeeking, with a reference, or the failure.
    HRESULT GetPeer(IMediaSeeking** seeking);
    IPin* m_pPin;
    CCritSec m_lock;
};

}  // namespace platform
