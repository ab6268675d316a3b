// The audio renderer ("Default DirectSound Device"): PCM in; a WAV file of the connection format
// when it has a file name, else the sound is discarded.
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/file_system.h"
#include "platform/media/filters/filter_classes.h"
#include "platform/media/filters/sink_renderer.h"

namespace platform {

namespace {

// Shifting out the low byte first gives the little-endian order WAV needs whatever the host's
// order: 44100 (0xAC44) is stored as 44 AC 00 00.
void putU32(BYTE* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}
void putU16(BYTE* p, uint16_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

// With a file open, samples are appended behind a provisional header that finishFile later
// overwrites. A null m_file means discard, and the methods test it instead of the file name.
class CAudioRenderer : public CSinkRenderer {
  public:
    // The final true makes the base class expose IFileSinkFilter, through which the file name
    // arrives.
    CAudioRenderer(IUnknown* outer, HRESULT* phr)
        : CSinkRenderer(CLSID_DSoundRender, "Default DirectSound Device", outer, phr, true) {}
    ~CAudioRenderer() override { finishFile(); }

    HRESULT CheckMediaType(const CMediaType* type) override {
        if (*type->Type() != MEDIATYPE_Audio || *type->Subtype() != MEDIASUBTYPE_PCM ||
            *type->FormatType() != FORMAT_WaveFormatEx ||
            type->FormatLength() < sizeof(WAVEFORMATEX))
            return E_INVALIDARG;
        WAVEFORMATEX wf;
        // The length test above must come first, since this copies a whole WAVEFORMATEX out of the
        // format block.
        std::memcpy(&wf, type->Format(), sizeof wf);
        if (wf.nChannels == 0 || wf.nSamplesPerSec == 0 || wf.nBlockAlign == 0 ||
            (wf.wBitsPerSample != 8 && wf.wBitsPerSample != 16 && wf.wBitsPerSample != 24 &&
             wf.wBitsPerSample != 32))
            return E_INVALIDARG;
        return S_OK;
    }

    HRESULT OnStartStreaming() override {
        SetError(L"");
        // Each start counts afresh, so the header of a second run does not include the bytes of
        // the first.
        m_dataBytes = 0;
        if (m_fileName.empty()) return S_OK;
        m_file = OpenFile(FileName(), "wb");
        if (!m_file) {
            SetError(AnsiToWide(FileName()) + L": cannot create the file");
            return E_FAIL;
        }
        // Header now with sizes 0; the sizes are filled in when streaming stops.
        return writeHeader() ? S_OK : E_FAIL;
    }

    HRESULT OnStopStreaming() override {
        finishFile();
        return S_OK;
    }

    HRESULT DoRenderSample(IMediaSample* sample) override {
        // Discarding counts as success, so the stream runs on without a file.
        if (!m_file) return S_OK;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        LONG length = sample->GetActualDataLength();
        // A length of 0 passes: fwrite then returns 0, which equals the length, and nothing is
        // counted.
        if (!data || length < 0) return E_POINTER;
        if (m_dataBytes + uint64_t(length) > 0xFFFFFFF0u) {
            SetError(AnsiToWide(FileName()) + L": the WAV file would pass 4 GiB");
            return E_FAIL;
        }
        if (std::fwrite(data, 1, size_t(length), m_file) != size_t(length)) {
            SetError(AnsiToWide(FileName()) + L": cannot write the file");
            return E_FAIL;
        }
        // Counted only after a complete write, because the final header takes its sizes from this
        // total.
        m_dataBytes += uint64_t(length);
        return S_OK;
    }

    HRESULT EndOfStream() override {
        return FlushThenEndOfStream(m_file);  // the header's sizes are filled in at stop
    }

  private:
    // RIFF/WAVE with a 16-byte "fmt " chunk taken from the connection's WAVEFORMATEX.
    bool writeHeader() {
        WAVEFORMATEX wf;
        std::memcpy(&wf, m_pInputPin->CurrentMediaType().Format(), sizeof wf);
        BYTE h[44];
        std::memcpy(h, "RIFF", 4);
        // The RIFF size leaves out its own 8-byte id and size: 44 - 8 = 36. With 1000 data bytes
        // this field holds 1036, the data field 1000, and the file is 1044 bytes long.
        putU32(h + 4, uint32_t(36 + m_dataBytes));
        std::memcpy(h + 8, "WAVEfmt ", 8);
        putU32(h + 16, 16);
        putU16(h + 20, wf.wFormatTag);
        putU16(h + 22, wf.nChannels);
        putU32(h + 24, wf.nSamplesPerSec);
        putU32(h + 28, wf.nAvgBytesPerSec);
        putU16(h + 32, wf.nBlockAlign);
        putU16(h + 34, wf.wBitsPerSample);
        std::memcpy(h + 36, "data", 4);
        putU32(h + 40, uint32_t(m_dataBytes));
        return std::fwrite(h, 1, sizeof h, m_file) == sizeof h;
    }
    // Runs at stop and again from the destructor; the null test makes the second call harmless.
    void finishFile() {
        if (!m_file) return;
        // The new header has the same 44 bytes as the first, so it replaces that one exactly and
        // leaves the samples behind it untouched.
        if (std::fseek(m_file, 0, SEEK_SET) == 0) writeHeader();
        std::fclose(m_file);
        m_file = nullptr;
    }
    std::FILE* m_file = nullptr;
    uint64_t m_dataBytes = 0;
};

}  // namespace

CUnknown* CreateAudioRendererInstance(IUnknown* outer, HRESULT* phr) {
    auto* r = new (std::nothrow) CAudioRenderer(outer, phr);
    // phr is written here only when allocation fails; otherwise it keeps what the constructors
    // left in it.
    if (!r) *phr = E_OUTOFMEMORY;
    return r;
}

}  // namespace platform
