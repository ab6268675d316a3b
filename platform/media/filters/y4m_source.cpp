// The YUV4MPEG2 file source: one output pin delivering YUY2 frames.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/file_system.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/base/seeking.h"
#include "platform/media/base/source.h"
#include "platform/media/filters/filter_classes.h"
#include "platform/media/filters/video_types.h"
#include "platform/media/filters/y4m_reader.h"

namespace platform {

namespace {

class CY4mSource;

// Reads through a host file opened by Windows path.
struct OpenedFile {
    std::FILE* file = nullptr;
    ~OpenedFile() { close(); }
    // Clearing the pointer makes a repeated close harmless, so an explicit close and the
    // destructor can both run.
    void close() {
        if (file) std::fclose(file);
        file = nullptr;
    }
};

// The output pin also seeks (IMediaSeeking in TIME_FORMAT_MEDIA_TIME): a start position while
// stopped and a stop position at any time, both rounded to whole frames. Sample times count from
// the start position, which the pin announces with NewSegment.
class CY4mStream : public CSourceStream, public MediaTimeSeeking {
  public:
    CY4mStream(HRESULT* phr, CY4mSource* filter);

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
    HRESULT OnThreadStartPlay() override;

    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    std::wstring ErrorText() override;

  private:
    REFERENCE_TIME FrameDuration();
    VideoPicture Picture();

    // A plain back pointer to the filter that created this pin; the header, path and error text
    // are kept there, not here.
    CY4mSource* m_source;
    OpenedFile m_file;
    std::unique_ptr<Y4mReader> m_reader;
    // Kept between calls so that its storage is reused from frame to frame.
    std::vector<uint8_t> m_planar;
    int64_t m_frame = 0;  // frames of the file read so far (streaming thread)
    // These three are atomic because the seeking methods may run on an application thread while
    // the streaming thread uses them.
    std::atomic<int64_t> m_startFrame{0};
    // INT64_MAX stands for no stop. Code that turns it into a time first caps it to the number of
    // frames.
    std::atomic<int64_t> m_stopFrame{INT64_MAX};
    std::atomic<int64_t> m_delivered{0};
};

class CY4mSource : public CSource, public IFileSourceFilter, public IErrorText {
  public:
    explicit CY4mSource(IUnknown* outer, HRESULT* phr)
        : CSource("YUV4MPEG2 Source", outer, CLSID_Y4mSource, phr) {
        // The constructor cannot return a failure, so a lack of memory is passed back through phr.
        m_stream = new (std::nothrow) CY4mStream(phr, this);
        if (!m_stream) *phr = E_OUTOFMEMORY;
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IFileSourceFilter)
            return GetInterface(static_cast<IFileSourceFilter*>(this), object);
        if (iid == IID_IErrorText) return GetInterface(static_cast<IErrorText*>(this), object);
        return CSource::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
        if (!fileName) return E_POINTER;
        CAutoLock lock(&m_cStateLock);
        // A connected pin has agreed on a type built from the current header, so the file cannot
        // be exchanged beneath it.
        if (m_stream->IsConnected()) return VFW_E_ALREADY_CONNECTED;
        std::wstring wide(fileName);
        std::string path = WideToAnsi(wide);
        // This handle serves only the checks in Load and closes on each return path. The streaming
        // thread opens the file again by m_path.
        OpenedFile f;
        f.file = OpenFile(path, "rb");
        if (!f.file) {
            SetError(wide + L": cannot open the file");
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        std::FILE* file = f.file;
        Y4mReader reader([file](void* b, size_t n) { return std::fread(b, 1, n, file); });
        std::string error;
        if (!reader.ReadHeader(error)) {
            SetError(wide + L": " + AnsiToWide(error));
            return VFW_E_INVALID_FILE_FORMAT;
        }
        // The members change only from here on, so a failed load leaves the former file in place
        // and touches just the error text.
        m_header = reader.Header();
        // The number of frames, for the duration: the bytes after the header line over the size
        // of a frame with a bare "FRAME" line (frames with parameters make it an estimate).
        char head[kY4mMaxLine + 1];
        // The reader has buffered past the header line, so the file position does not tell where
        // that line ends. The start is read again into a block with room for the longest accepted
        // line and its LF.
        std::fseek(file, 0, SEEK_SET);
        size_t got = std::fread(head, 1, sizeof head, file);
        const void* lf = std::memchr(head, '\n', got);
        long headerBytes = lf ? long(static_cast<const char*>(lf) - head) + 1 : 0;
        std::fseek(file, 0, SEEK_END);
        long fileBytes = std::ftell(file);
        // The 6 is "FRAME" and its LF. A 640 x 480 file in 4:2:0 takes 460,800 + 6 bytes per
        // frame.
        uint64_t perFrame = Y4mFrameBytes(m_header) + 6;
        // The division drops an incomplete last frame. If ftell fails, its -1 is not above
        // headerBytes and the count is 0.
        m_frames =
            fileBytes > headerBytes ? int64_t(uint64_t(fileBytes - headerBytes) / perFrame) : 0;
        m_path = path;
        m_fileName = wide;
        SetError(L"");
        return S_OK;
    }

    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override {
        if (!fileName) return E_POINTER;
        CAutoLock lock(&m_cStateLock);
        *fileName = nullptr;
        if (m_fileName.empty()) return E_FAIL;
        *fileName = CoTaskMemWideString(m_fileName);
        if (!*fileName) return E_OUTOFMEMORY;
        if (type) {
            CMediaType mt;
            // Position 0 is the first type the pin offers. CopyMediaType gives the caller its own
            // format block, so the local type can go out of scope.
            m_stream->GetMediaType(0, &mt);
            CopyMediaType(type, &mt);
        }
        return S_OK;
    }

    HRESULT GetErrorText(LPWSTR* text) override {
        if (!text) return E_POINTER;
        // The error text has its own mutex because the streaming thread sets it while other
        // threads may ask for it. The caller gets a copy to free with CoTaskMemFree.
        std::lock_guard<std::mutex> guard(m_errorLock);
        *text = CoTaskMemWideString(m_error);
        return *text ? S_OK : E_OUTOFMEMORY;
    }

    void SetError(const std::wstring& text) {
        std::lock_guard<std::mutex> guard(m_errorLock);
        m_error = text;
    }
    std::wstring Error() {
        std::lock_guard<std::mutex> guard(m_errorLock);
        return m_error;
    }

    // m_path is set only at the end of a successful Load, so it doubles as the loaded flag.
    bool Loaded() const { return !m_path.empty(); }
    int64_t Frames() const { return m_frames; }
    // Returned by reference without a lock. This relies on Load refusing to replace the header
    // while the pin is connected.
    const Y4mHeader& Header() const { return m_header; }
    const std::string& Path() const { return m_path; }
    const std::wstring& FileName() const { return m_fileName; }

  private:
    CY4mStream* m_stream = nullptr;  // owned through m_paStreams
    Y4mHeader m_header;
    std::string m_path;
    std::wstring m_fileName;
    int64_t m_frames = 0;
    std::mutex m_errorLock;
    std::wstring m_error;
};

CY4mStream::CY4mStream(HRESULT* phr, CY4mSource* filter)
    : CSourceStream("YUV4MPEG2 output", phr, filter, L"Output"), m_source(filter) {}

// Built from the header on each call, so the types offered and the types checked describe the same
// picture.
VideoPicture CY4mStream::Picture() {
    const Y4mHeader& h = m_source->Header();
    VideoPicture p;
    p.width = h.width;
    p.height = h.height;
    p.frameTime = Y4mFrameDuration(h);
    p.pixelAspectNum = h.aspectNum;
    p.pixelAspectDen = h.aspectDen;
    return p;
}

HRESULT CY4mStream::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (!m_source->Loaded()) return E_UNEXPECTED;
    return OfferedYuy2Type(Picture(), position, type);
}

HRESULT CY4mStream::CheckMediaType(const CMediaType* type) {
    if (!m_source->Loaded()) return E_UNEXPECTED;
    return CheckYuy2Type(Picture(), type);
}

HRESULT CY4mStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const Y4mHeader& h = m_source->Header();
    // Sized for YUY2, not for the planar frame: 5 x 3 needs 12 * 3 = 36 bytes. The limits on the
    // header keep it within a 32-bit LONG, as even 16384 x 16384 would be 536,870,912.
    LONG frameBytes = LONG(Yuy2Stride(h.width)) * LONG(h.height);
    // Requests are only raised, so larger wishes already in the properties stay.
    if (request->cBuffers < 2) request->cBuffers = 2;
    if (request->cbBuffer < frameBytes) request->cbBuffer = frameBytes;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked, so the actual values decide.
    if (actual.cbBuffer < frameBytes || actual.cBuffers < 1) return E_FAIL;
    return S_OK;
}

HRESULT CY4mStream::OnThreadCreate() {
    // The file is opened from its start again, so both counters go back to 0 with it; FillBuffer
    // then reads forward to the start position.
    m_frame = 0;
    m_delivered = 0;
    m_file.close();
    m_file.file = OpenFile(m_source->Path(), "rb");
    if (!m_file.file) {
        m_source->SetError(m_source->FileName() + L": cannot open the file");
        return E_FAIL;
    }
    std::FILE* file = m_file.file;
    m_reader = std::make_unique<Y4mReader>(
        [file](void* b, size_t n) { return std::fread(b, 1, n, file); });
    std::string error;
    // The header is parsed again although Load has done so, because this reader needs it to size
    // frames and must stand at the first FRAME line.
    if (!m_reader->ReadHeader(error)) {
        m_source->SetError(m_source->FileName() + L": " + AnsiToWide(error));
        return VFW_E_INVALID_FILE_FORMAT;
    }
    return S_OK;
}

HRESULT CY4mStream::OnThreadDestroy() {
    // The reader's callback holds the bare file pointer, so the reader goes before the file is
    // closed. FillBuffer refuses to work without a reader.
    m_reader.reset();
    m_file.close();
    return S_OK;
}

std::wstring CY4mStream::ErrorText() {
    return m_source->Error();
}

REFERENCE_TIME CY4mStream::FrameDuration() {
    return Y4mFrameDuration(m_source->Header());
}

// An estimate where Frames() is one. At 25 frames a second a frame lasts 400,000 units, so 250
// frames give 100,000,000, or ten seconds.
HRESULT CY4mStream::GetDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    *duration = m_source->Frames() * FrameDuration();
    return S_OK;
}

HRESULT CY4mStream::GetStopPosition(LONGLONG* stop) {
    if (!stop) return E_POINTER;
    // Without the cap the default of INT64_MAX would overflow in the multiplication.
    int64_t frames = std::min<int64_t>(m_stopFrame, m_source->Frames());
    *stop = frames * FrameDuration();
    return S_OK;
}

HRESULT CY4mStream::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    *current = (m_startFrame + m_delivered) * FrameDuration();
    return S_OK;
}

HRESULT CY4mStream::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                 DWORD stopFlags) {
    if (!m_source->Loaded()) return E_UNEXPECTED;
    REFERENCE_TIME d = FrameDuration();
    DWORD currentHow = currentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopHow = stopFlags & AM_SEEKING_PositioningBitsMask;
    if (currentHow != AM_SEEKING_NoPositioning) {
        if (!current) return E_POINTER;
        // Only absolute positions are taken; relative and incremental ones are refused.
        if (currentHow != AM_SEEKING_AbsolutePositioning || *current < 0) return E_INVALIDARG;
        if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;  // seeking while running: not here
        // Rounds down to the frame showing at that time: 1,000,000 at 400,000 per frame gives
        // frame 2.
        m_startFrame = *current / d;
    }
    if (stopHow != AM_SEEKING_NoPositioning) {
        if (!stop) return E_POINTER;
        if (stopHow != AM_SEEKING_AbsolutePositioning || *stop < 0) return E_INVALIDARG;
        // Rounds up to the first frame not played: 1,000,000 at 400,000 per frame gives 3, so
        // frames 0 to 2 are delivered.
        m_stopFrame = (*stop + d - 1) / d;  // a frame that starts before the stop is played
    }
    return S_OK;
}

HRESULT CY4mStream::OnThreadStartPlay() {
    REFERENCE_TIME d = FrameDuration();
    int64_t stop = std::min<int64_t>(m_stopFrame, m_source->Frames());
    // The segment is announced in file time, while the samples that follow count from its start.
    return DeliverNewSegment(m_startFrame * d, stop * d, 1.0);
}

HRESULT CY4mStream::FillBuffer(IMediaSample* sample) {
    if (!m_reader) return E_UNEXPECTED;
    std::string error;
    // Frames before the start position are read and passed over.
    while (m_frame < m_startFrame) {
        // Frame lines may carry parameters of varying length, so a frame's offset cannot be
        // computed and the skipped frames are read in full. This happens on the first call after
        // the thread starts; later m_frame is already past the start.
        Y4mReader::Result r = m_reader->ReadFrame(m_planar, error);
        // S_FALSE makes the base class end the stream normally, unlike the error codes below.
        if (r == Y4mReader::Result::End) return S_FALSE;
        if (r == Y4mReader::Result::Error) {
            m_source->SetError(m_source->FileName() + L": " + AnsiToWide(error));
            return VFW_E_INVALID_FILE_FORMAT;
        }
        ++m_frame;
    }
    // The stop frame is exclusive and is looked at for each frame, so moving it takes effect while
    // running.
    if (m_frame >= m_stopFrame) return S_FALSE;
    switch (m_reader->ReadFrame(m_planar, error)) {
        case Y4mReader::Result::End:
            return S_FALSE;
        case Y4mReader::Result::Error:
            m_source->SetError(m_source->FileName() + L": " + AnsiToWide(error));
            return VFW_E_INVALID_FILE_FORMAT;
        case Y4mReader::Result::Frame:
            break;
    }
    const Y4mHeader& h = m_source->Header();
    LONG frameBytes = LONG(Yuy2Stride(h.width)) * LONG(h.height);
    BYTE* buffer = nullptr;
    // The size is checked before packing, which writes frameBytes bytes without looking at the
    // buffer's length.
    if (FAILED(sample->GetPointer(&buffer)) || sample->GetSize() < frameBytes) {
        m_source->SetError(m_source->FileName() + L": the downstream buffer is too small");
        return VFW_E_BUFFER_OVERFLOW;
    }
    const BITMAPINFOHEADER* b = VideoBitmapHeader(m_mt);
    // A negative biHeight in the connected type means top-down rows; otherwise the last picture
    // row is stored first.
    bool topDown = b && b->biHeight < 0;
    PackY4mToYuy2(h, m_planar.data(), buffer, topDown);
    sample->SetActualDataLength(frameBytes);
    REFERENCE_TIME duration = Y4mFrameDuration(h);
    // With a start at frame 50, frame 52 has index 2: at 25 frames a second it runs from 800,000
    // to 1,200,000, while its media time stays 52 to 53.
    int64_t index = m_frame - m_startFrame;  // times count from the segment's start
    REFERENCE_TIME start = index * duration, stop = start + duration;
    sample->SetTime(&start, &stop);
    LONGLONG mediaStart = m_frame, mediaStop = m_frame + 1;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    // Uncompressed frames do not depend on one another, so each one is a sync point.
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(index == 0);
    // Counted only after the sample is complete, because the times above use this frame's own
    // number.
    ++m_frame;
    ++m_delivered;
    return S_OK;
}

}  // namespace

CUnknown* CreateY4mSourceInstance(IUnknown* outer, HRESULT* phr) {
    auto* s = new (std::nothrow) CY4mSource(outer, phr);
    // The constructor can also report a failure through phr while s is not null, so the caller has
    // to look at both.
    if (!s) *phr = E_OUTOFMEMORY;
    return s;
}

}  // namespace platform
