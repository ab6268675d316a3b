/*
 * Keeps picture and sound in step when a clip is played at another frame rate, by driving both
 * from one number, the clip's frame duration. ShouldConvert gives it to the RateClock, and
 * InsertAudioFilter gives it to an AudioRateFilter spliced in before the audio renderer; both
 * scale through ScaleByRate, and 0 means unscaled. The sound data is not touched: only the media
 * type offered to the renderer changes. The audio filter therefore needs its rate before its
 * output connects, its input connected before its output, and its input reconnected afterwards to
 * pick up the renderer's allocator.
 */
#include "filter/core/rate_conversion.h"

#include <cstring>

#include "filter/config/lumetrix_ids.h"
#include "filter/core/lumetrix_filter.h"
#include "platform/com/com_api.h"
#include "platform/media/base/builtin_filters.h"

namespace lumetrix {

using namespace platform;

// At 23.976 fps the frame duration is 417083, so 48000 Hz gives 48000 * 417083 / 400000 =
// 50049.96, truncated to 50049.
int64_t ScaleByRate(int64_t value, int32_t rate) {
    return static_cast<int64_t>(static_cast<__int128>(value) * rate / TargetFrameTime);
}

// ---- RateClock ----

RateClock::RateClock(IUnknown* owner, HRESULT* phr)
    : CBaseReferenceClock(nullptr, owner, phr, nullptr) {
    // Equal anchors make the clock start at the base clock's own time. The qualified call reads
    // that unscaled time.
    anchorBase_ = anchorScaled_ = CBaseReferenceClock::GetPrivateTime();
}

RateClock::~RateClock() {
    // Stopped here, while the override of GetPrivateTime and the lock it takes still exist; the
    // base destructor runs after both are gone.
    StopAdviseThread();
}

// With rate 417083, a base time one second (10000000 units) past the anchor shows as 10427075
// units past anchorScaled_.
REFERENCE_TIME RateClock::ScaledAt(REFERENCE_TIME base) const {
    const int32_t rate = rate_.load();
    const REFERENCE_TIME elapsed = base - anchorBase_;
    return anchorScaled_ + (rate > 0 ? ScaleByRate(elapsed, rate) : elapsed);
}

REFERENCE_TIME RateClock::GetPrivateTime() {
    std::lock_guard<std::mutex> hold(anchorLock_);
    return ScaledAt(CBaseReferenceClock::GetPrivateTime());
}

void RateClock::SetRate(int32_t rate) {
    std::lock_guard<std::mutex> hold(anchorLock_);
    // An unchanged rate keeps the old anchor, so repeated calls add no truncation error.
    if (rate == rate_.load()) return;
    const REFERENCE_TIME now = CBaseReferenceClock::GetPrivateTime();
    // Must come before the two assignments below: ScaledAt still needs the old rate and the old
    // anchorBase_ to give the time shown now. GetPrivateTime cannot be used instead, as it would
    // take the non-recursive anchorLock_ again.
    anchorScaled_ = ScaledAt(now);
    anchorBase_ = now;
    rate_.store(rate);
}

// ---- AudioRateFilter ----

namespace {

// Passes on the downstream pin's allocator, so that the upstream filter fills the renderer's
// buffers and samples go through without a copy.
class AudioRateInputPin : public CTransformInputPin {
  public:
    AudioRateInputPin(CTransformFilter* filter, HRESULT* phr)
        : CTransformInputPin("Lumetrix Audio input", filter, phr, L"XForm In") {}

    // Fails with VFW_E_NOT_CONNECTED until the output is connected, so a first upstream connection
    // cannot get the renderer's allocator; ReconnectInput makes the upstream pin ask again.
    HRESULT GetAllocator(IMemAllocator** allocator) override {
        if (allocator == nullptr) return E_POINTER;
        CBasePin* output = m_pTransformFilter->GetPin(1);
        IPin* downstream = output ? output->GetConnected() : nullptr;
        if (downstream == nullptr) return VFW_E_NOT_CONNECTED;
        ComPtr<IMemInputPin> input;
        HRESULT hr = downstream->QueryInterface(IID_IMemInputPin, input.putVoid());
        if (FAILED(hr)) return hr;
        return input->GetAllocator(allocator);
    }

    // Gives DecideBufferSize access to the allocator agreed on for the input.
    IMemAllocator* CurrentAllocator() const { return m_pAllocator; }
};

class AudioRateOutputPin : public CTransformOutputPin {
  public:
    AudioRateOutputPin(CTransformFilter* filter, HRESULT* phr)
        : CTransformOutputPin("Lumetrix Audio output", filter, phr, L"XForm Out") {}

    HRESULT QueryId(LPWSTR* id) override {
        if (id == nullptr) return E_POINTER;
        *id = CoTaskMemWideString(L"Out");
        return *id ? S_OK : E_OUTOFMEMORY;
    }
};

bool IsPcm(const AM_MEDIA_TYPE& type) {
    return type.formattype == FORMAT_WaveFormatEx && type.subtype == MEDIASUBTYPE_PCM;
}

}  // namespace

AudioRateFilter::AudioRateFilter(HRESULT* phr)
    : CTransformFilter("Lumetrix Audio", nullptr, CLSID_LumetrixAudio) {
    (void)phr;
}

// Creates both pins on the first call for any index. Either both exist afterwards or neither does,
// so a failed second allocation takes the first pin down again.
CBasePin* AudioRateFilter::GetPin(int n) {
    if (m_pInput == nullptr) {
        HRESULT hr = S_OK;
        m_pInput = new (std::nothrow) AudioRateInputPin(this, &hr);
        if (m_pInput == nullptr) return nullptr;
        m_pOutput = new (std::nothrow) AudioRateOutputPin(this, &hr);
        if (m_pOutput == nullptr) {
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    return n == 0   ? static_cast<CBasePin*>(m_pInput)
           : n == 1 ? static_cast<CBasePin*>(m_pOutput)
                    : nullptr;
}

HRESULT AudioRateFilter::CheckInputType(const CMediaType* type) {
    return type && IsPcm(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The output type is not compared with the input, since the two may differ in sample rate.
HRESULT AudioRateFilter::CheckTransform(const CMediaType* in, const CMediaType*) {
    return CheckInputType(in);
}

HRESULT AudioRateFilter::GetMediaType(int position, CMediaType* type) {
    // The single type offered is derived from the input's, so there is none before the input
    // connects.
    if (m_pInput == nullptr || !m_pInput->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    HRESULT hr = type->Set(m_pInput->CurrentMediaType());
    if (FAILED(hr)) return hr;
    if (rate_ > 0 && type->pbFormat != nullptr && type->cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wave;
        // Copied out and back, which needs no alignment of the format block and leaves any bytes
        // beyond WAVEFORMATEX as they were.
        std::memcpy(&wave, type->pbFormat, sizeof wave);
        wave.nSamplesPerSec = static_cast<DWORD>(ScaleByRate(wave.nSamplesPerSec, rate_));
        // Has to follow the new sample rate: 16 bits * 2 channels * 50049 / 8 = 200196 bytes per
        // second.
        wave.nAvgBytesPerSec = static_cast<DWORD>(uint64_t{wave.wBitsPerSample} * wave.nChannels *
                                                  wave.nSamplesPerSec / 8);
        std::memcpy(type->pbFormat, &wave, sizeof wave);
    }
    return S_OK;
}

HRESULT AudioRateFilter::DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES* request) {
    auto* input = static_cast<AudioRateInputPin*>(m_pInput);
    if (input == nullptr || !input->IsConnected() || input->CurrentAllocator() == nullptr)
        return E_UNEXPECTED;
    // Receive delivers the input's own buffers, so the output's requirements are simply those of
    // the input's allocator.
    return input->CurrentAllocator()->GetProperties(request);
}

HRESULT AudioRateFilter::CompleteConnect(PIN_DIRECTION, IPin*) {
    return m_pGraph == nullptr ? VFW_E_NOT_IN_GRAPH : S_OK;
}

HRESULT AudioRateFilter::ReconnectInput() {
    if (m_pGraph == nullptr) return VFW_E_NOT_IN_GRAPH;
    if (m_pInput == nullptr || !m_pInput->IsConnected() || m_pOutput == nullptr ||
        !m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // A copy, so that the type outlives whatever the pin does to its own while it reconnects.
    const CMediaType type = m_pInput->CurrentMediaType();
    return ReconnectPin(m_pInput, &type);
}

HRESULT AudioRateFilter::ChangeRate(int32_t rate) {
    if (rate == rate_) return S_FALSE;
    if (m_pGraph == nullptr) return VFW_E_NOT_IN_GRAPH;
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    IPin* rendererPin = m_pOutput ? m_pOutput->GetConnected() : nullptr;
    if (rendererPin == nullptr) {
        rate_ = rate;  // the output's next connection takes it
        return S_OK;
    }
    // The output connects only while the input is connected; until then the renderer keeps the
    // rate it was told.
    if (m_pInput == nullptr || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
    // Holds the renderer's pin through the reconnection, since the failure path needs it after the
    // output may have let go of it.
    const ComPtr<IPin> renderer(rendererPin);
    const int32_t was = rate_;
    // Set before reconnecting because GetMediaType reads it while the output negotiates.
    rate_ = rate;
    HRESULT hr = ReconnectPin(m_pOutput, nullptr);
    if (FAILED(hr)) {
        // The renderer refused the new rate: it gets the old one back.
        rate_ = was;
        if (!m_pOutput->IsConnected()) m_pOutput->Connect(renderer.get(), nullptr);
        return hr;
    }
    // Comes after the output, because the input's GetAllocator asks the pin connected behind it.
    ReconnectInput();
    return S_OK;
}

HRESULT AudioRateFilter::Receive(IMediaSample* sample) {
    AM_MEDIA_TYPE* type = nullptr;
    // A type with a format block describes the sound at its original sample rate and would
    // contradict the raised one the renderer was told, so it is taken off the sample. The returned
    // type is this code's to free, hence the flag read before DeleteMediaType.
    if (sample->GetMediaType(&type) == S_OK && type != nullptr) {
        const bool hasFormat = type->pbFormat != nullptr;
        DeleteMediaType(type);
        if (hasFormat) sample->SetMediaType(nullptr);
    }
    return m_pOutput->Deliver(sample);
}

// ---- the video filter's side ----

bool LumetrixFilter::ShouldConvert() {
    const bool convert = settings.FPSConv != 0 && IsConvertibleFrameTime(avgTimePerFrame);
    // Runs for either outcome, so a clip outside the window, such as one of 400000, puts the clock
    // back to normal speed.
    clock->SetRate(convert ? avgTimePerFrame : 0);
    return convert;
}

bool LumetrixFilter::InsertAudioFilter() {
    if (m_pGraph == nullptr) return false;
    // Also requires a connected input, unlike ShouldConvert; without one, a filter already in
    // place is set to 0.
    const bool convert = settings.FPSConv != 0 && IsConvertibleFrameTime(avgTimePerFrame) &&
                         m_pInput != nullptr && m_pInput->IsConnected();

    ComPtr<IBaseFilter> existing;
    if (SUCCEEDED(m_pGraph->FindFilterByName(AudioFilterName, existing.put())) && existing) {
        // Already in place, perhaps from a clip of another frame rate: the sound follows the
        // clock again, so that it keeps with the picture.
        if (auto* audio = dynamic_cast<AudioRateFilter*>(existing.get()))
            audio->ChangeRate(convert ? avgTimePerFrame : 0);
        return false;
    }
    if (!convert) return false;

    ComPtr<IBaseFilter> renderer;
    if (FAILED(m_pGraph->FindFilterByName(kDefaultAudioRendererName, renderer.put())) || !renderer)
        return false;
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> rendererPin;
    ULONG fetched = 0;
    if (FAILED(renderer->EnumPins(pins.put())) ||
        pins->Next(1, rendererPin.put(), &fetched) != S_OK || fetched != 1)
        return false;
    ComPtr<IPin> upstream;
    if (rendererPin->ConnectedTo(upstream.put()) != S_OK || !upstream) return false;
    // The type in use before the splice; the upstream pin is later connected to the audio filter
    // with the same one.
    CMediaType type;
    if (FAILED(rendererPin->ConnectionMediaType(&type))) return false;
    if (!IsPcm(type)) return false;

    HRESULT hr = S_OK;
    auto* audio = new (std::nothrow) AudioRateFilter(&hr);
    if (audio == nullptr) return false;
    ComPtr<IBaseFilter> audioFilter(audio);  // the one reference this code holds
    // Asking for pin 0 creates both pins, so running out of memory shows before the graph is
    // changed.
    if (FAILED(hr) || audio->GetPin(0) == nullptr) return false;
    audio->SetRate(avgTimePerFrame);
    if (FAILED(m_pGraph->AddFilter(audio, AudioFilterName))) return false;

    ComPtr<IGraphBuilder> builder;
    if (FAILED(m_pGraph->QueryInterface(IID_IGraphBuilder, builder.putVoid()))) return false;
    // The renderer then takes the audio filter's output type, with the raised sample rate.
    builder->Disconnect(upstream.get());
    // Disconnect releases one end only, so each pin of the old connection needs its own call.
    builder->Disconnect(rendererPin.get());
    builder->ConnectDirect(upstream.get(), audio->GetPin(0), &type);
    // No type is given, so the pins negotiate and GetMediaType supplies the scaled one; this works
    // only once the input is connected.
    builder->ConnectDirect(audio->GetPin(1), rendererPin.get(), nullptr);
    // Now that the renderer is there, the upstream filter connects again and takes its
    // allocator through the audio filter.
    audio->ReconnectInput();
    return true;
}

}  // namespace lumetrix
