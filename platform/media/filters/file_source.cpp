// The media file source: the first video and audio streams of any file the system's demuxers
// read, decoded to YUY2 pictures and 16-bit PCM on one output pin each.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/com/com_api.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/base/seeking.h"
#include "platform/media/base/source.h"
#include "platform/media/filters/filter_classes.h"
#include "platform/media/filters/media_file.h"
#include "platform/media/filters/video_types.h"
#include "platform/media/filters/y4m_reader.h"
#include "platform/path_map.h"

namespace platform {

namespace {

// Plays one media file into a DirectShow graph as timed pictures and sound. Load opens the demuxer
// and creates the pins; Pause, on leaving Stopped, positions the file; each pin's thread then
// builds its own StreamDecoder, and FillBuffer turns decoded frames into samples. The pins share
// the filter's demuxer, start and stop positions, error text and damage count, so a seek through
// either pin moves both. A seek while active has to end the threads before the file moves, because
// decoders hold packets and frames from the old position.
class CFileSource;

// Both pins seek (IMediaSeeking, media time): a start position at any time (while paused or
// running the stream is flushed and starts again there) and a stop position at any time, shared
// by the pins. Sample times count from the start position.
class CFileStream : public CSourceStream, public MediaTimeSeeking {
  public:
    CFileStream(const char* name, HRESULT* phr, CFileSource* filter, LPCWSTR pinName,
                StreamKind kind);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IMediaSeeking)
            return GetInterface(static_cast<IMediaSeeking*>(this), object);
        return CSourceStream::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                         DWORD stopFlags) override;

    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT OnThreadStartPlay() override;
    std::wstring ErrorText() override;

  protected:
    CFileSource* m_source;
    StreamKind m_kind;
    // Lives from OnThreadCreate to OnThreadDestroy, so each run and each seek begins with a
    // decoder that holds nothing from the old position.
    std::unique_ptr<StreamDecoder> m_decoder;
};

class CVideoStream : public CFileStream {
  public:
    CVideoStream(HRESULT* phr, CFileSource* filter)
        : CFileStream("File source video output", phr, filter, L"Video", StreamKind::Video) {}
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
};

class CAudioStream : public CFileStream {
  public:
    CAudioStream(HRESULT* phr, CFileSource* filter)
        : CFileStream("File source audio output", phr, filter, L"Audio", StreamKind::Audio) {}
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override;

  private:
    LONG ChunkBytes();
    std::vector<uint8_t> m_pcm;  // converted sound not yet delivered
    // Offset of the first byte not yet delivered; the bytes before it are spent and are removed in
    // bulk by FillBuffer.
    size_t m_pcmAt = 0;
    int64_t m_samplesOut = 0;  // sample frames delivered since the start
    // Time of the first kept sound, counted from the start position; the sample times are this
    // plus the sample frames delivered.
    REFERENCE_TIME m_base = 0;
    bool m_haveBase = false;
    // Set when the decoder reports its end, so that FillBuffer drains m_pcm without asking the
    // decoder again.
    bool m_ended = false;
};

// Owns what the pins share. Load, GetCurFile and Pause take the filter lock, active seeks take
// m_seekLock, and the error text has its own lock; the positions and the damage count are atomics
// because streaming threads use them under none of these.
class CFileSource : public CSource,
                    public IFileSourceFilter,
                    public IErrorText,
                    public ISourceStats {
  public:
    explicit CFileSource(IUnknown* outer, HRESULT* phr)
        : CSource("File Source", outer, CLSID_MediaFileSource, phr) {}

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IFileSourceFilter)
            return GetInterface(static_cast<IFileSourceFilter*>(this), object);
        if (iid == IID_IErrorText) return GetInterface(static_cast<IErrorText*>(this), object);
        if (iid == IID_ISourceStats) return GetInterface(static_cast<ISourceStats*>(this), object);
        return CSource::NonDelegatingQueryInterface(iid, object);
    }

    // A non-empty m_fileName marks the filter as loaded and is set last, so a file that cannot be
    // opened or has no video leaves the filter free for another Load. The media type argument is
    // ignored.
    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
        if (!fileName) return E_POINTER;
        CAutoLock lock(&m_cStateLock);
        if (!m_fileName.empty()) return E_UNEXPECTED;  // one file per filter
        std::wstring wide(fileName);
        std::string host;
        if (!ToHostPath(WideToAnsi(wide), host)) {
            SetError(wide + L": cannot open the file");
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        std::string error;
        if (!m_demuxer.Open(host, error)) {
            SetError(wide + L": " + AnsiToWide(error));
            // Matches the exact text MediaDemuxer::Open gives for a missing file; new wording
            // there would turn this result into VFW_E_INVALID_FILE_FORMAT.
            return error == "cannot open the file" ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                                   : VFW_E_INVALID_FILE_FORMAT;
        }
        if (!m_demuxer.Info().hasVideo) {
            m_demuxer.Close();
            SetError(wide + L": the file has no video stream");
            return VFW_E_INVALID_FILE_FORMAT;
        }
        HRESULT hr = S_OK;
        // The pointers are not kept, as the base class constructor adds each pin to the filter.
        // The video pin has to come first, since Pause takes m_paStreams[0] for the video stream.
        if (!new (std::nothrow) CVideoStream(&hr, this)) return E_OUTOFMEMORY;
        if (m_demuxer.Info().hasAudio && !new (std::nothrow) CAudioStream(&hr, this))
            return E_OUTOFMEMORY;
        if (FAILED(hr)) return hr;
        m_host = host;
        m_fileName = wide;
        // The file still stands at its beginning, so the first Pause needs neither a seek nor a
        // second opening, even for a file that cannot seek.
        m_fresh = true;
        SetError(L"");
        return S_OK;
    }

    // The name is a CoTaskMem copy that the caller frees. With no file loaded the result is E_FAIL
    // and a null name; the media type, if asked for, comes back zeroed.
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override {
        if (!fileName) return E_POINTER;
        CAutoLock lock(&m_cStateLock);
        *fileName = nullptr;
        if (m_fileName.empty()) return E_FAIL;
        *fileName = CoTaskMemWideString(m_fileName);
        if (!*fileName) return E_OUTOFMEMORY;
        if (type) *type = AM_MEDIA_TYPE{};
        return S_OK;
    }

    HRESULT GetErrorText(LPWSTR* text) override {
        if (!text) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_errorLock);
        *text = CoTaskMemWideString(m_error);
        return *text ? S_OK : E_OUTOFMEMORY;
    }

    // A decoder adds its count only when its thread ends, so the losses of a stream still running
    // are not included yet. Leaving Stopped resets the number; a seek does not.
    HRESULT GetDamagedPackets(LONG* count) override {
        if (!count) return E_POINTER;
        *count = LONG(m_damaged.load());
        return S_OK;
    }

    // Leaving Stopped: the file is positioned at the start position before the pins start their
    // threads.
    HRESULT Pause() override {
        CAutoLock lock(&m_cStateLock);
        // Only the step out of Stopped moves the file; when a running graph is paused, the
        // streaming threads are still reading from the demuxer.
        if (m_State == State_Stopped && !m_fileName.empty()) {
            // A file read before goes back to its start by seeking, or, where it cannot seek,
            // by opening it again (which probes its streams once more).
            std::string error;
            bool ready = m_fresh || m_demuxer.Seek(0);
            if (!ready && !m_demuxer.Open(m_host, error)) {
                SetError(m_fileName + L": " + AnsiToWide(error));
                return VFW_E_INVALID_FILE_FORMAT;
            }
            m_fresh = false;
            // Comes after a possible reopening, because SetWanted checks the stream indexes that
            // Open has just chosen. Packets for an unconnected pin are then dropped instead of
            // piling up in a queue no decoder empties.
            for (CSourceStream* s : m_paStreams) {
                auto* f = static_cast<CFileStream*>(s);
                m_demuxer.SetWanted(f == m_paStreams[0] ? StreamKind::Video : StreamKind::Audio,
                                    s->IsConnected());
            }
            if (m_start > 0) m_demuxer.Seek(m_start);
            m_damaged = 0;
            m_delivered = 0;
        }
        return CSource::Pause();
    }

    // A new start position while paused or running: the pins downstream flush, the streaming
    // threads end, the file moves, and the threads start again with a new segment whose times
    // count from the position.
    // Not under the filter lock, which a streaming thread may take while this waits for it to
    // end; seeks are serialised by a lock of their own (the graph also never stops the filter
    // during one).
    HRESULT SeekActive(REFERENCE_TIME position) {
        std::lock_guard<std::mutex> seeking(m_seekLock);
        std::vector<CSourceStream*> active;
        {
            CAutoLock lock(&m_cStateLock);
            if (m_State == State_Stopped) return VFW_E_WRONG_STATE;
            for (CSourceStream* s : m_paStreams)
                if (s->IsConnected()) active.push_back(s);
        }
        // Flushing comes first because it frees a thread blocked in a downstream call, which
        // StopThread would otherwise wait for. All threads are gone before m_start and the demuxer
        // change, or a pin could time an old frame against the new start. The flush ends before
        // the threads restart, so that downstream accepts their new segment.
        for (CSourceStream* s : active) s->DeliverBeginFlush();
        for (CSourceStream* s : active) s->StopThread();
        m_start = position;
        m_delivered = position;
        m_demuxer.Seek(position);
        for (CSourceStream* s : active) s->DeliverEndFlush();
        for (CSourceStream* s : active) s->StartThread();
        return S_OK;
    }

    // Streaming threads report errors here too, hence a lock apart from the filter's.
    void SetError(const std::wstring& text) {
        std::lock_guard<std::mutex> guard(m_errorLock);
        m_error = text;
    }
    std::wstring Error() {
        std::lock_guard<std::mutex> guard(m_errorLock);
        return m_error;
    }

    MediaDemuxer& Demuxer() { return m_demuxer; }
    const MediaFileInfo& Info() const { return m_demuxer.Info(); }
    const std::wstring& FileName() const { return m_fileName; }

    // FillBuffer reads start and stop anew for each sample, so a new stop takes effect at the next
    // sample without a flush.
    std::atomic<REFERENCE_TIME> m_start{0};
    std::atomic<REFERENCE_TIME> m_stop{INT64_MAX};
    std::atomic<REFERENCE_TIME> m_delivered{0};  // the last video frame's position
    std::atomic<long> m_damaged{0};
    REFERENCE_TIME m_duration = 0;

  private:
    MediaDemuxer m_demuxer;
    std::mutex m_seekLock;
    bool m_fresh = false;  // opened and nothing read yet
    std::string m_host;
    std::wstring m_fileName;
    std::mutex m_errorLock;
    std::wstring m_error;
};

// CFileStream

CFileStream::CFileStream(const char* name, HRESULT* phr, CFileSource* filter, LPCWSTR pinName,
                         StreamKind kind)
    : CSourceStream(name, phr, filter, pinName), m_source(filter), m_kind(kind) {}

HRESULT CFileStream::GetDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    *duration = m_source->Info().duration;
    return S_OK;
}

// The smaller of stop and duration: with the initial INT64_MAX and a file of 50,000,000 units (5
// s), the answer is 50,000,000.
HRESULT CFileStream::GetStopPosition(LONGLONG* stop) {
    if (!stop) return E_POINTER;
    *stop = std::min<LONGLONG>(m_source->m_stop, m_source->Info().duration);
    return S_OK;
}

// Both pins report the last video picture, as the audio pin does not advance m_delivered.
HRESULT CFileStream::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    *current = m_source->m_delivered;
    return S_OK;
}

// Only absolute positions of 0 or more are taken; other kinds of positioning give E_INVALIDARG.
// Each position is skipped when its flags ask for no positioning, and its pointer may then be
// null.
HRESULT CFileStream::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                  DWORD stopFlags) {
    DWORD currentHow = currentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopHow = stopFlags & AM_SEEKING_PositioningBitsMask;
    if (currentHow != AM_SEEKING_NoPositioning) {
        if (!current) return E_POINTER;
        if (currentHow != AM_SEEKING_AbsolutePositioning || *current < 0) return E_INVALIDARG;
        // While stopped the new start is only noted, and the next Pause moves the file.
        if (!m_pFilter->IsStopped()) {
            HRESULT hr = m_source->SeekActive(*current);
            if (FAILED(hr)) return hr;
        } else {
            m_source->m_start = *current;
            m_source->m_delivered = *current;
        }
    }
    if (stopHow != AM_SEEKING_NoPositioning) {
        if (!stop) return E_POINTER;
        if (stopHow != AM_SEEKING_AbsolutePositioning || *stop < 0) return E_INVALIDARG;
        m_source->m_stop = *stop;
    }
    return S_OK;
}

// The decoder reads from the shared demuxer, so the file has to be open and positioned before the
// thread starts, which Pause and SeekActive see to.
HRESULT CFileStream::OnThreadCreate() {
    m_decoder = std::make_unique<StreamDecoder>(m_source->Demuxer(), m_kind);
    std::string error;
    if (!m_decoder->Open(error)) {
        m_source->SetError(m_source->FileName() + L": " + AnsiToWide(error));
        return VFW_E_INVALID_FILE_FORMAT;
    }
    // Pictures are decoded a few ahead while this thread converts and delivers the last one.
    if (m_kind == StreamKind::Video) m_decoder->StartAhead(4);
    return S_OK;
}

// StopAhead joins the decoding thread before Damaged is read, so the count added is final.
HRESULT CFileStream::OnThreadDestroy() {
    if (m_decoder) m_decoder->StopAhead();
    if (m_decoder) m_source->m_damaged += m_decoder->Damaged();
    m_decoder.reset();
    return S_OK;
}

// With no stop set, the segment's end goes out as INT64_MAX.
HRESULT CFileStream::OnThreadStartPlay() {
    REFERENCE_TIME start = m_source->m_start, stop = m_source->m_stop;
    return DeliverNewSegment(start, stop, 1.0);
}

std::wstring CFileStream::ErrorText() {
    return m_source->Error();
}

// CVideoStream

HRESULT CVideoStream::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    return OfferedYuy2Type(m_source->Info().picture, position, type);
}

HRESULT CVideoStream::CheckMediaType(const CMediaType* type) {
    return CheckYuy2Type(m_source->Info().picture, type);
}

// A picture is delivered whole, so an allocator that settles for less than one frame is refused.
// Three buffers are asked for, but one is accepted.
HRESULT CVideoStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const VideoPicture& p = m_source->Info().picture;
    LONG frameBytes = LONG(Yuy2Stride(p.width)) * LONG(p.height);
    if (request->cBuffers < 3) request->cBuffers = 3;
    if (request->cbBuffer < frameBytes) request->cbBuffer = frameBytes;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cbBuffer < frameBytes || actual.cBuffers < 1) return E_FAIL;
    return S_OK;
}

// Delivers one picture a call; S_FALSE ends the stream at the file's end, at the stop position or
// on a stop request.
HRESULT CVideoStream::FillBuffer(IMediaSample* sample) {
    const VideoPicture& p = m_source->Info().picture;
    REFERENCE_TIME start = m_source->m_start, stop = m_source->m_stop;
    for (;;) {
        if (StopRequested()) return S_FALSE;
        if (m_decoder->Decode() == StreamDecoder::Result::End) return S_FALSE;
        // At 25 pictures a second (400,000 units each) and a start of 1,000,000, the pictures at 0
        // and 400,000 end too early and are passed over; the one at 800,000 ends at 1,200,000 and
        // is shown, with sample times from -200,000 to 200,000.
        REFERENCE_TIME t = m_decoder->FrameTime();
        // Frames that end before the start position are decoded and passed over; the one that
        // holds it is the first shown.
        if (t + p.frameTime <= start) continue;
        if (t >= stop) return S_FALSE;
        break;
    }
    LONG frameBytes = LONG(Yuy2Stride(p.width)) * LONG(p.height);
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || sample->GetSize() < frameBytes) {
        m_source->SetError(m_source->FileName() + L": the downstream buffer is too small");
        return VFW_E_BUFFER_OVERFLOW;
    }
    const BITMAPINFOHEADER* b = VideoBitmapHeader(m_mt);
    // A positive biHeight means the bottom row is stored first, so writing begins at the last row
    // in memory and goes back with a negative stride. Without a bitmap header the same order is
    // assumed.
    bool bottomUp = !b || b->biHeight > 0;
    ptrdiff_t stride = ptrdiff_t(Yuy2Stride(p.width));
    uint8_t* out = bottomUp ? buffer + stride * (p.height - 1) : buffer;
    if (!m_decoder->ToYuy2(out, bottomUp ? -stride : stride)) {
        m_source->SetError(m_source->FileName() + L": cannot convert a picture of the video");
        return E_FAIL;
    }
    sample->SetActualDataLength(frameBytes);
    REFERENCE_TIME t = m_decoder->FrameTime();
    REFERENCE_TIME s = t - start, e = s + p.frameTime;
    sample->SetTime(&s, &e);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(FALSE);
    m_source->m_delivered = t;
    return S_OK;
}

// CAudioStream

HRESULT CAudioStream::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const MediaFileInfo& info = m_source->Info();
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = info.channels;
    wf.nSamplesPerSec = info.sampleRate;
    wf.wBitsPerSample = 16;
    // A block is one 16-bit sample for each channel: stereo gives 4 bytes, and 192,000 bytes a
    // second at 48,000 Hz.
    wf.nBlockAlign = WORD(info.channels * 2);
    wf.nAvgBytesPerSec = info.sampleRate * wf.nBlockAlign;
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&MEDIASUBTYPE_PCM);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    type->SetSampleSize(wf.nBlockAlign);
    if (!type->SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof wf)) return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CAudioStream::CheckMediaType(const CMediaType* type) {
    CMediaType mine;
    GetMediaType(0, &mine);
    if (*type->Type() != MEDIATYPE_Audio || *type->Subtype() != MEDIASUBTYPE_PCM ||
        *type->FormatType() != FORMAT_WaveFormatEx || type->FormatLength() < sizeof(WAVEFORMATEX))
        return E_INVALIDARG;
    // The last two bytes, cbSize in the packed structure, are left out of the comparison; the
    // fields before them have to equal the one type offered.
    return std::memcmp(type->Format(), mine.Format(), sizeof(WAVEFORMATEX) - 2) == 0 ? S_OK
                                                                                     : E_INVALIDARG;
}

LONG CAudioStream::ChunkBytes() {
    // About 50 ms of sound a buffer.
    const MediaFileInfo& info = m_source->Info();
    // At 48,000 Hz this is 2,400 sample frames, or 9,600 bytes in stereo. The floor of 64 matters
    // only for very low rates: 1,000 Hz would give 50.
    LONG frames = LONG(std::max<uint32_t>(info.sampleRate / 20, 64));
    return frames * info.channels * 2;
}

HRESULT CAudioStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    LONG bytes = ChunkBytes();
    if (request->cBuffers < 8) request->cBuffers = 8;
    if (request->cbBuffer < bytes) request->cbBuffer = bytes;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // Sound can be split where a picture cannot, so room for one block is enough; FillBuffer fits
    // its chunks to the sample's real size.
    if (actual.cbBuffer < m_source->Info().channels * 2 || actual.cBuffers < 1) return E_FAIL;
    return S_OK;
}

// The pin outlives its threads, so sound and counters left from before a stop or seek are cleared
// first; otherwise old sound would play at the new position.
HRESULT CAudioStream::OnThreadCreate() {
    m_pcm.clear();
    m_pcmAt = 0;
    m_samplesOut = 0;
    m_haveBase = false;
    m_ended = false;
    return CFileStream::OnThreadCreate();
}

// Gathers sound in m_pcm until a chunk is full or the stream ends, then copies one chunk out.
// Decoder frames and chunks need not line up; what is left over waits for the next call.
HRESULT CAudioStream::FillBuffer(IMediaSample* sample) {
    const MediaFileInfo& info = m_source->Info();
    size_t block = size_t(info.channels) * 2;
    REFERENCE_TIME start = m_source->m_start, stop = m_source->m_stop;
    LONG size = sample->GetSize();
    // Rounded down to whole blocks so that no sample frame is split between buffers: 9,001 bytes
    // become 9,000 in stereo.
    size_t want = std::min<size_t>(size_t(size) / block * block, size_t(ChunkBytes()));
    while (m_pcm.size() - m_pcmAt < want && !m_ended) {
        if (StopRequested()) return S_FALSE;
        if (m_decoder->Decode() == StreamDecoder::Result::End) {
            m_ended = true;
            break;
        }
        size_t before = m_pcm.size();
        if (!m_decoder->ToPcm(m_pcm)) {
            m_source->SetError(m_source->FileName() + L": cannot convert the sound");
            return E_FAIL;
        }
        REFERENCE_TIME t = m_decoder->FrameTime();
        if (!m_haveBase) {
            // The first sound at or after the start position sets the times that follow; the
            // part of a frame before the start is cut off.
            int64_t frames = int64_t((m_pcm.size() - before) / block);
            REFERENCE_TIME end = t + frames * UNITS / int64_t(info.sampleRate);
            if (end <= start) {
                m_pcm.resize(before);
                continue;
            }
            if (t < start) {
                // For a frame at 0 with 1,024 sample frames at 48,000 Hz and a start of 100,000,
                // the end is 213,333, so the frame is kept; cut is 480, and 544 sample frames
                // remain with a base of 0.
                int64_t cut = (start - t) * int64_t(info.sampleRate) / UNITS;
                m_pcm.erase(m_pcm.begin() + std::ptrdiff_t(before),
                            m_pcm.begin() + std::ptrdiff_t(before + size_t(cut) * block));
                t = start;
            }
            // From here on times go by counting samples; the times of later frames are not used.
            m_base = t - start;
            m_haveBase = true;
        }
    }
    size_t have = m_pcm.size() - m_pcmAt;
    if (have == 0) return S_FALSE;
    size_t n = std::min(have, want);
    // Worked out from the running total, not by adding up chunk lengths, so rounding does not
    // build up and each chunk starts where the last one ended.
    REFERENCE_TIME s = m_base + m_samplesOut * UNITS / int64_t(info.sampleRate);
    // s counts from the start position and stop from the file's beginning, hence the sum. Only the
    // chunk's beginning is tested, so one that straddles the stop goes out whole.
    if (s + start >= stop) return S_FALSE;
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer))) return E_POINTER;
    std::memcpy(buffer, m_pcm.data() + m_pcmAt, n);
    m_pcmAt += n;
    if (m_pcmAt == m_pcm.size()) {
        m_pcm.clear();
        m_pcmAt = 0;
    } else if (m_pcmAt > (1u << 20)) {
        // Spent bytes are removed only past 1,048,576 of them, which limits what m_pcm keeps
        // without moving its contents on every call.
        m_pcm.erase(m_pcm.begin(), m_pcm.begin() + std::ptrdiff_t(m_pcmAt));
        m_pcmAt = 0;
    }
    m_samplesOut += int64_t(n / block);
    REFERENCE_TIME e = m_base + m_samplesOut * UNITS / int64_t(info.sampleRate);
    sample->SetActualDataLength(LONG(n));
    sample->SetTime(&s, &e);
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

}  // namespace

// The object is returned even if the constructor put a failure in *phr, so the caller has to look
// at both.
CUnknown* CreateMediaFileSourceInstance(IUnknown* outer, HRESULT* phr) {
    auto* s = new (std::nothrow) CFileSource(outer, phr);
    if (!s) *phr = E_OUTOFMEMORY;
    return s;
}

}  // namespace platform
