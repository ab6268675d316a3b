// Seeking for pins and filters.
//
// MediaTimeSeeking: the IMediaSeeking of a source pin that seeks by media time at rate 1. It
// answers everything but the positions, which the pin implements: GetDuration,
// GetStopPosition, GetCurrentPosition and SetPositions (required). Its IUnknown is the pin's
// (DECLARE_IUNKNOWN in the pin, which answers IID_IMediaSeeking with this base).
//
// Seeking pass-through: an output pin of a filter that does not seek itself answers
// IMediaSeeking with this object, which forwards every call to the output pin upstream of the
// given input pin (the pin it is connected to). Without a connection, or when the upstream pin
// has no IMediaSeeking, the calls fail with E_NOTIMPL (VFW_E_NOT_CONNECTED when unconnected).
#pragma once

#include "platform/com/unknown.h"
#include "platform/media/base/interfaces.h"

namespace platform {

class MediaTimeSeeking : public IMediaSeeking {
  public:
    // Absolute seeks both ways; current and stop position and duration can be read.
    static constexpr DWORD kCapabilities =
        AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
        AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    // TIME_FORMAT_MEDIA_TIME only.
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    // From GetCurrentPosition and GetStopPosition; available from 0 to the duration.
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    // Rate 1 only; no preroll.
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

  protected:
    ~MediaTimeSeeking() = default;
};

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
