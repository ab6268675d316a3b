// The PCM tone source: a 16-bit sine tone of a set length on one output pin.
#include <cmath>
#include <new>

#include "platform/media/base/builtin_filters.h"
#include "platform/media/base/source.h"
#include "platform/media/filters/filter_classes.h"

namespace platform {

namespace {

// CToneStream keeps a pointer to the filter and CToneSource creates the stream, so the stream's
// methods are defined after both classes are complete.
class CToneSource;

// Sample frames per buffer: 10 ms at 48 kHz, a common audio period.
constexpr DWORD kFramesPerBuffer = 480;

// The output pin. Format and length are read from CToneSource when needed, while m_framesDone is
// the stream's own position in sample frames, from which both the sine phase and the timestamps
// are worked out.
class CToneStream : public CSourceStream {
  public:
    CToneStream(HRESULT* phr, CToneSource* filter);
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override {
        // Restarting the count gives a new worker thread the whole tone again, with timestamps
        // from zero.
        m_framesDone = 0;
        return S_OK;
    }

  private:
    CToneSource* m_tone;
    uint64_t m_framesDone = 0;
};

class CToneSource : public CSource, public IToneSourceConfig {
  public:
    CToneSource(IUnknown* outer, HRESULT* phr)
        : CSource("PCM Tone Source", outer, CLSID_ToneSource, phr) {
        m_stream = new (std::nothrow) CToneStream(phr, this);
        if (!m_stream) *phr = E_OUTOFMEMORY;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IToneSourceConfig)
            return GetInterface(static_cast<IToneSourceConfig*>(this), object);
        return CSource::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT SetFormat(DWORD samplesPerSec, WORD channels, DWORD frequency,
                      DWORD milliseconds) override {
        // The upper limits, 192000 frames a second for 3600000 ms, make 691,200,000 frames, which
        // times 10000000 still fits the 64-bit time arithmetic in FillBuffer.
        if (samplesPerSec < 8000 || samplesPerSec > 192000 || channels < 1 || channels > 2 ||
            frequency < 1 || frequency > 20000 || milliseconds < 1 || milliseconds > 3600000)
            return E_INVALIDARG;
        CAutoLock lock(&m_cStateLock);
        // A connection has agreed on a type and a buffer size built from these values, so a change
        // is refused until the pin is disconnected.
        if (m_stream->IsConnected()) return VFW_E_ALREADY_CONNECTED;
        rate = samplesPerSec;
        this->channels = channels;
        this->frequency = frequency;
        this->milliseconds = milliseconds;
        return S_OK;
    }

    DWORD rate = 48000;
    WORD channels = 2;
    DWORD frequency = 440;
    DWORD milliseconds = 1000;

  private:
    CToneStream* m_stream = nullptr;
};

CToneStream::CToneStream(HRESULT* phr, CToneSource* filter)
    : CSourceStream("Tone output", phr, filter, L"Output"), m_tone(filter) {}

HRESULT CToneStream::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = m_tone->channels;
    wf.nSamplesPerSec = m_tone->rate;
    wf.wBitsPerSample = 16;
    // Two bytes per channel: stereo gives 4 bytes a frame and, at 48 kHz, 192000 bytes a second.
    wf.nBlockAlign = WORD(wf.nChannels * 2);
    wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&MEDIASUBTYPE_PCM);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    type->SetSampleSize(wf.nBlockAlign);
    if (!type->SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof wf)) return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CToneStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // 480 stereo frames take 480 * 2 * 2 = 1920 bytes. Larger wishes already in the request are
    // kept.
    LONG bytes = LONG(kFramesPerBuffer) * m_tone->channels * 2;
    if (request->cBuffers < 4) request->cBuffers = 4;
    if (request->cbBuffer < bytes) request->cbBuffer = bytes;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may settle on other values than those asked for, so what it granted decides.
    return actual.cbBuffer >= bytes ? S_OK : E_FAIL;
}

HRESULT CToneStream::FillBuffer(IMediaSample* sample) {
    // Widened first, since rate times milliseconds can pass 32 bits. At 44100 Hz and 1000 ms the
    // total is 44100 frames: 91 full buffers and a last one of 420.
    const uint64_t total = uint64_t(m_tone->rate) * m_tone->milliseconds / 1000;
    // S_FALSE tells the base class's streaming loop that the stream has ended.
    if (m_framesDone >= total) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const size_t frameBytes = size_t(m_tone->channels) * 2;
    uint64_t frames = std::min<uint64_t>(std::min<uint64_t>(kFramesPerBuffer, total - m_framesDone),
                                         uint64_t(sample->GetSize()) / frameBytes);
    // Zero frames here means that the buffer cannot hold even one frame, as the end of the tone
    // was handled above.
    if (!data || frames == 0) return VFW_E_BUFFER_OVERFLOW;
    // Radians per frame. The loop multiplies it by the frame's index in the whole tone, so the
    // wave runs on across buffers without a jump.
    const double step = 2.0 * 3.14159265358979323846 * m_tone->frequency / m_tone->rate;
    for (uint64_t i = 0; i < frames; ++i) {
        // Half of full scale, so that a raised sample rate downstream cannot clip.
        auto value = int16_t(std::lround(16383.0 * std::sin(step * double(m_framesDone + i))));
        for (WORD c = 0; c < m_tone->channels; ++c) {
            BYTE* at = data + i * frameBytes + c * 2;
            // Low byte first, as PCM data requires, whatever the host's byte order.
            at[0] = BYTE(uint16_t(value));
            at[1] = BYTE(uint16_t(value) >> 8);
        }
    }
    sample->SetActualDataLength(LONG(frames * frameBytes));
    // Both times come from the running total, so rounding does not add up and a stop equals the
    // next start: at 44100 Hz the first buffer ends at 108843 (100 ns units), where the second
    // begins.
    REFERENCE_TIME start = REFERENCE_TIME(m_framesDone * 10000000 / m_tone->rate);
    REFERENCE_TIME stop = REFERENCE_TIME((m_framesDone + frames) * 10000000 / m_tone->rate);
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(m_framesDone == 0);
    m_framesDone += frames;
    return S_OK;
}

}  // namespace

CUnknown* CreateToneSourceInstance(IUnknown* outer, HRESULT* phr) {
    auto* s = new (std::nothrow) CToneSource(outer, phr);
    if (!s) *phr = E_OUTOFMEMORY;
    return s;
}

}  // namespace platform
