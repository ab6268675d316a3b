/*
 * Answers seeking calls in two ways. CPosPassThru looks up the pin connected to m_pPin afresh for
 * each forwarded call, under m_lock, so it keeps no pointer that a reconnection could leave stale.
 * MediaTimeSeeking answers with constants for media time at normal rate and calls into the derived
 * pin for positions and duration.
 */
#include "platform/media/base/seeking.h"

namespace platform {

CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin)
    : CUnknown(name, outer, phr), m_pPin(pin) {
    // The constructor treats a null pin as an error, but SetPin accepts null, and forwarded calls
    // then fail with E_NOTIMPL.
    if (!pin && phr) *phr = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CPosPassThru::SetPin(IPin* pin) {
    CAutoLock lock(&m_lock);
    m_pPin = pin;
    return S_OK;
}

// m_lock is held across the lookup, so SetPin can't change the pin halfway, but the forwarded call
// itself runs after it is released. On success the caller owns a reference to release; a failed
// QueryInterface becomes E_NOTIMPL.
HRESULT CPosPassThru::GetPeer(IMediaSeeking** seeking) {
    *seeking = nullptr;
    CAutoLock lock(&m_lock);
    if (!m_pPin) return E_NOTIMPL;
    IPin* upstream = nullptr;
    if (FAILED(m_pPin->ConnectedTo(&upstream)) || !upstream) return VFW_E_NOT_CONNECTED;
    HRESULT hr = upstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
    upstream->Release();
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Every method forwards to the upstream pin's IMediaSeeking.
#define FORWARD(call)              \
    IMediaSeeking* peer = nullptr; \
    HRESULT hr = GetPeer(&peer);   \
    if (FAILED(hr)) return hr;     \
    hr = peer->call;               \
    peer->Release();               \
    return hr

// As in the forwarders below, the macro holds the whole body and returns: a failed lookup leaves
// the arguments untouched, otherwise the peer's result is passed back as it is.
HRESULT CPosPassThru::GetCapabilities(DWORD* c) {
    FORWARD(GetCapabilities(c));
}
HRESULT CPosPassThru::CheckCapabilities(DWORD* c) {
    FORWARD(CheckCapabilities(c));
}
HRESULT CPosPassThru::IsFormatSupported(const GUID* f) {
    FORWARD(IsFormatSupported(f));
}
HRESULT CPosPassThru::QueryPreferredFormat(GUID* f) {
    FORWARD(QueryPreferredFormat(f));
}
HRESULT CPosPassThru::GetTimeFormat(GUID* f) {
    FORWARD(GetTimeFormat(f));
}
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* f) {
    FORWARD(IsUsingTimeFormat(f));
}
HRESULT CPosPassThru::SetTimeFormat(const GUID* f) {
    FORWARD(SetTimeFormat(f));
}
HRESULT CPosPassThru::GetDuration(LONGLONG* d) {
    FORWARD(GetDuration(d));
}
HRESULT CPosPassThru::GetStopPosition(LONGLONG* s) {
    FORWARD(GetStopPosition(s));
}
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* c) {
    FORWARD(GetCurrentPosition(c));
}
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
    FORWARD(ConvertTimeFormat(t, tf, s, sf));
}
HRESULT CPosPassThru::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
    FORWARD(SetPositions(c, cf, s, sf));
}
HRESULT CPosPassThru::GetPositions(LONGLONG* c, LONGLONG* s) {
    FORWARD(GetPositions(c, s));
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* e, LONGLONG* l) {
    FORWARD(GetAvailable(e, l));
}
HRESULT CPosPassThru::SetRate(double r) {
    FORWARD(SetRate(r));
}
HRESULT CPosPassThru::GetRate(double* r) {
    FORWARD(GetRate(r));
}
HRESULT CPosPassThru::GetPreroll(LONGLONG* p) {
    FORWARD(GetPreroll(p));
}

#undef FORWARD

// ---- MediaTimeSeeking ----

HRESULT MediaTimeSeeking::GetCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    *capabilities = kCapabilities;
    return S_OK;
}

// The mask is cut down in place. With kCapabilities at 0x3F, asking 0x41 (absolute seeks and
// backward play) leaves 0x01 and gives S_FALSE, asking 0x40 alone leaves 0 and gives E_FAIL, and
// asking 0 gives S_OK because nothing was removed.
HRESULT MediaTimeSeeking::CheckCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    DWORD asked = *capabilities;
    *capabilities &= kCapabilities;
    return *capabilities == asked ? S_OK : *capabilities ? S_FALSE : E_FAIL;
}

HRESULT MediaTimeSeeking::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    // S_FALSE passes a SUCCEEDED test, so callers must compare with S_OK. SetTimeFormat, by
    // contrast, fails for an unsupported format.
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT MediaTimeSeeking::QueryPreferredFormat(GUID* format) {
    return GetTimeFormat(format);
}

HRESULT MediaTimeSeeking::GetTimeFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT MediaTimeSeeking::IsUsingTimeFormat(const GUID* format) {
    return IsFormatSupported(format);
}

HRESULT MediaTimeSeeking::SetTimeFormat(const GUID* format) {
    if (!format) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT MediaTimeSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                            LONGLONG source, const GUID* sourceFormat) {
    if (!target) return E_POINTER;
    // A null format stands for the one in use, here media time, so the value is copied unchanged:
    // 10000000 (one second) stays 10000000.
    bool same = (!targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME) &&
                (!sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME);
    if (!same) return E_INVALIDARG;
    *target = source;
    return S_OK;
}

// Either pointer may be null to skip that value; the getters are the derived pin's.
HRESULT MediaTimeSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current) GetCurrentPosition(current);
    if (stop) GetStopPosition(stop);
    return S_OK;
}

HRESULT MediaTimeSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    if (earliest) *earliest = 0;
    if (latest) GetDuration(latest);
    return S_OK;
}

HRESULT MediaTimeSeeking::SetRate(double rate) {
    // The comparison is exact: 0.5 and 2.0 are refused, so GetRate can answer 1.0 without storing
    // a rate.
    return rate == 1.0 ? S_OK : E_INVALIDARG;
}

HRESULT MediaTimeSeeking::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT MediaTimeSeeking::GetPreroll(LONGLONG* preroll) {
    if (!preroll) return E_POINTER;
    *preroll = 0;
    return S_OK;
}

}  // namespace platform
