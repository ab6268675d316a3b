// The sound-device audio renderer: PCM into an SDL audio device, and the graph's clock from the
// sound the device takes.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "platform/media/base/reference_clock.h"
#include "platform/media/filters/filter_classes.h"
#include "platform/media/filters/sdl_support.h"
#include "platform/media/filters/sink_renderer.h"

namespace platform {

namespace {

constexpr REFERENCE_TIME kQueued = 250 * MILLISECONDS;  // sound kept ahead of the device

class CSdlAudioRenderer;

// The clock: the renderer's time, made to never run back by the base class.
class CAudioClock : public CBaseReferenceClock {
  public:
    CAudioClock(IUnknown* owner, HRESULT* phr, CSdlAudioRenderer* renderer)
        : CBaseReferenceClock("Audio clock", owner, phr), m_renderer(renderer) {}
    ~CAudioClock() override { StopAdviseThread(); }
    REFERENCE_TIME GetPrivateTime() override;
    REFERENCE_TIME SystemTime() { return CBaseReferenceClock::GetPrivateTime(); }

  private:
    CSdlAudioRenderer* m_renderer;
};

class CSdlAudioRenderer : public CSinkRenderer {
  public:
    CSdlAudioRenderer(IUnknown* outer, HRESULT* phr)
        : CSinkRenderer(CLSID_SdlAudioRender, "Default DirectSound Device", outer, phr, false) {
        m_clock = new (std::nothrow) CAudioClock(GetOwner(), phr, this);
        if (!m_clock && phr) *phr = E_OUTOFMEMORY;
    }
    ~CSdlAudioRenderer() override {
        CloseDevice();
        delete m_clock;
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IReferenceClock && m_clock)
            return m_clock->NonDelegatingQueryInterface(iid, object);
        return CSinkRenderer::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT CheckMediaType(const CMediaType* type) override {
        WAVEFORMATEX wf;
        if (!FormatOf(*type, wf)) return E_INVALIDARG;
        return S_OK;
    }

    HRESULT SetMediaType(const CMediaType* type) override {
        WAVEFORMATEX wf;
        if (!FormatOf(*type, wf)) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_audioLock);
        if (m_device &&
            (wf.nSamplesPerSec != m_format.nSamplesPerSec || wf.nChannels != m_format.nChannels))
            m_reopen = true;  // the streaming thread reopens the device at the new rate
        m_format = wf;
        return S_OK;
    }

    HRESULT OnStartStreaming() override {
        SetError(L"");
        OpenDevice();
        return S_OK;
    }

    HRESULT OnStopStreaming() override {
        CloseDevice();
        return S_OK;
    }

    // SDL's device calls wait for a callback in progress, which takes m_audioLock: they are
    // made without it.
    HRESULT Pause() override {
        HRESULT hr = CSinkRenderer::Pause();
        if (SDL_AudioDeviceID id = Device()) SDL_PauseAudioDevice(id, 1);
        SdlThreadDone();
        std::lock_guard<std::mutex> guard(m_audioLock);
        SwitchTo(false);
        return hr;
    }

    HRESULT Run(REFERENCE_TIME start) override {
        HRESULT hr = CSinkRenderer::Run(start);
        if (SDL_AudioDeviceID id = Device()) SDL_PauseAudioDevice(id, 0);
        SdlThreadDone();
        return hr;
    }

    HRESULT DoRenderSample(IMediaSample* sample) override {
        bool reopen = false;
        {
            std::lock_guard<std::mutex> guard(m_audioLock);
            reopen = m_reopen;
        }
        if (reopen) {
            WaitForDrain();
            CloseDevice();
            OpenDevice();
            bool running = false;
            {
                std::lock_guard<std::mutex> guard(m_stateMutex);
                running = m_streamState == State_Running;
            }
            if (SDL_AudioDeviceID id = Device(); id && running) SDL_PauseAudioDevice(id, 0);
            SdlThreadDone();
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        LONG length = sample->GetActualDataLength();
        if (!data || length <= 0) return S_OK;
        std::unique_lock<std::mutex> lock(m_audioLock);
        if (!m_device) return S_OK;  // no sound device: the sound is dropped
        WAVEFORMATEX wf = m_format;
        // The stream time each byte stands for: from the sample's times when it has them.
        double perByte = double(UNITS) / double(wf.nAvgBytesPerSec);
        REFERENCE_TIME start = 0, stop = 0;
        if (SUCCEEDED(sample->GetTime(&start, &stop)) && stop > start)
            perByte = double(stop - start) / double(length);
        // Wait while the device has enough ahead of it.
        for (;;) {
            if (StreamEnded()) return S_OK;
            if (QueuedTime() < kQueued) break;
            m_drained.wait_for(lock, std::chrono::milliseconds(5));
        }
        m_chunks.push_back(Chunk{std::vector<uint8_t>(data, data + length), 0, perByte});
        return S_OK;
    }

    // The end of the stream is reported once the device has played what was queued.
    HRESULT EndOfStream() override {
        WaitForDrain();
        return CSinkRenderer::EndOfStream();
    }

    HRESULT BeginFlush() override {
        {
            std::lock_guard<std::mutex> guard(m_audioLock);
            m_chunks.clear();
            m_drained.notify_all();
        }
        return CSinkRenderer::BeginFlush();
    }

    // The clock's time: see CAudioClock.
    REFERENCE_TIME ClockTime() {
        std::lock_guard<std::mutex> guard(m_audioLock);
        return NowLocked();
    }

  private:
    struct Chunk {
        std::vector<uint8_t> bytes;
        size_t at;
        double perByte;  // stream time (100 ns) per byte
    };

    SDL_AudioDeviceID Device() {
        std::lock_guard<std::mutex> guard(m_audioLock);
        return m_device;
    }

    static bool FormatOf(const CMediaType& type, WAVEFORMATEX& wf) {
        if (*type.Type() != MEDIATYPE_Audio || *type.Subtype() != MEDIASUBTYPE_PCM ||
            *type.FormatType() != FORMAT_WaveFormatEx || type.FormatLength() < sizeof(WAVEFORMATEX))
            return false;
        std::memcpy(&wf, type.Format(), sizeof wf);
        return wf.wBitsPerSample == 16 && wf.nChannels >= 1 && wf.nChannels <= 8 &&
               wf.nSamplesPerSec >= 1000 && wf.nSamplesPerSec <= 768000 &&
               wf.nBlockAlign == wf.nChannels * 2 && wf.nAvgBytesPerSec > 0;
    }

    bool StreamEnded() {
        // m_audioLock is held; the state lock is taken after it here only.
        std::lock_guard<std::mutex> guard(m_stateMutex);
        return m_streamState == State_Stopped || m_bFlushing;
    }

    REFERENCE_TIME QueuedTime() const {
        double t = 0;
        for (const Chunk& c : m_chunks) t += double(c.bytes.size() - c.at) * c.perByte;
        return REFERENCE_TIME(t);
    }

    void WaitForDrain() {
        std::unique_lock<std::mutex> lock(m_audioLock);
        while (m_device && !m_chunks.empty() && !StreamEnded())
            m_drained.wait_for(lock, std::chrono::milliseconds(5));
    }

    void OpenDevice() {
        std::string error;
        if (!m_sdl) {
            if (!SdlAcquire(SDL_INIT_AUDIO, error)) {
                SdlThreadDone();
                return;  // no sound: discard
            }
            m_sdl = true;
        }
        WAVEFORMATEX wf;
        {
            std::lock_guard<std::mutex> guard(m_audioLock);
            wf = m_format;
            m_reopen = false;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = int(wf.nSamplesPerSec);
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(wf.nChannels);
        want.samples = 1024;
        want.callback = &CSdlAudioRenderer::Callback;
        want.userdata = this;
        SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        SdlThreadDone();
        std::lock_guard<std::mutex> guard(m_audioLock);
        m_device = id;
        m_period = id ? REFERENCE_TIME(have.samples) * UNITS / std::max(1, have.freq) : 0;
    }

    void CloseDevice() {
        SDL_AudioDeviceID id;
        {
            std::lock_guard<std::mutex> guard(m_audioLock);
            id = m_device;
            m_device = 0;
            m_chunks.clear();
            SwitchTo(false);
            m_drained.notify_all();
        }
        if (id) SDL_CloseAudioDevice(id);  // waits for a callback in progress
        if (m_sdl) {
            SdlRelease(SDL_INIT_AUDIO);
            m_sdl = false;
        }
        SdlThreadDone();
    }

    static void Callback(void* user, Uint8* stream, int len) {
        static_cast<CSdlAudioRenderer*>(user)->Fill(stream, size_t(len));
    }

    void Fill(uint8_t* out, size_t len) {
        std::lock_guard<std::mutex> guard(m_audioLock);
        size_t done = 0;
        double stream = 0;
        while (done < len && !m_chunks.empty()) {
            Chunk& c = m_chunks.front();
            size_t n = std::min(len - done, c.bytes.size() - c.at);
            std::memcpy(out + done, c.bytes.data() + c.at, n);
            c.at += n;
            done += n;
            stream += double(n) * c.perByte;
            if (c.at == c.bytes.size()) m_chunks.pop_front();
        }
        if (done < len) std::memset(out + done, 0, len - done);
        REFERENCE_TIME sys = m_clock->SystemTime();
        if (done > 0) {
            SwitchTo(true);
            m_consumed += REFERENCE_TIME(stream);
            m_lastFill = sys;
            m_lastStream = REFERENCE_TIME(stream);
        } else {
            SwitchTo(false);
        }
        m_drained.notify_all();
    }

    // The clock (m_audioLock held): while the device plays sound, the stream time of the sound
    // it has taken, moved on between callbacks at the pace of the last one; otherwise the
    // system time. Each switch keeps the time continuous.
    REFERENCE_TIME RawLocked(bool audio) {
        REFERENCE_TIME sys = m_clock->SystemTime();
        if (!audio) return sys;
        REFERENCE_TIME since = sys - m_lastFill;
        REFERENCE_TIME ahead =
            m_period > 0 ? REFERENCE_TIME(double(since) * double(m_lastStream) / double(m_period))
                         : 0;
        // The chunk the device took last is heard until the next callback: the time runs
        // through it rather than jumping over it.
        return m_consumed - m_lastStream + std::clamp<REFERENCE_TIME>(ahead, 0, m_lastStream);
    }
    REFERENCE_TIME NowLocked() { return m_offset + RawLocked(m_playing); }
    void SwitchTo(bool playing) {
        if (playing == m_playing) return;
        REFERENCE_TIME now = NowLocked();
        if (playing) {
            m_consumed = 0;
            m_lastFill = m_clock->SystemTime();
            m_lastStream = 0;
        }
        m_playing = playing;
        m_offset = now - RawLocked(playing);
    }

    CAudioClock* m_clock = nullptr;  // aggregated (its references are the renderer's)
    bool m_sdl = false;              // streaming-state changes only
    std::mutex m_audioLock;          // guards what follows
    std::condition_variable m_drained;
    SDL_AudioDeviceID m_device = 0;
    WAVEFORMATEX m_format{};
    bool m_reopen = false;
    std::deque<Chunk> m_chunks;
    REFERENCE_TIME m_period = 0;
    bool m_playing = false;
    REFERENCE_TIME m_offset = 0;
    REFERENCE_TIME m_consumed = 0;
    REFERENCE_TIME m_lastFill = 0;
    REFERENCE_TIME m_lastStream = 0;
};

REFERENCE_TIME CAudioClock::GetPrivateTime() {
    return m_renderer->ClockTime();
}

}  // namespace

CUnknown* CreateSdlAudioRendererInstance(IUnknown* outer, HRESULT* phr) {
    auto* r = new (std::nothrow) CSdlAudioRenderer(outer, phr);
    if (!r) *phr = E_OUTOFMEMORY;
    return r;
}

}  // namespace platform
