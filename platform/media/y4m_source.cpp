// The YUV4MPEG2 file source: one output pin delivering YUY2 frames.
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/file_system.h"
#include "platform/media/builtin_classes.h"
#include "platform/media/builtin_filters.h"
#include "platform/media/source.h"
#include "platform/media/y4m_reader.h"

namespace platform {

namespace {

class CY4mSource;

// Reads through a host file opened by Windows path.
struct OpenedFile {
    std::FILE* file = nullptr;
    ~OpenedFile() { close(); }
    // Clearing the pointer makes a second call do nothing, so the destructor may follow an
    // explicit close.
    void close() {
        if (file) std::fclose(file);
        file = nullptr;
    }
};

// Produces the frames on the worker thread of CSourceStream. It reads through its own file handle,
// opened when the thread starts, and takes path and header from the source, which Load filled in
// earlier.
class CY4mStream : public CSourceStream {
  public:
    CY4mStream(HRESULT* phr, CY4mSource* filter);

    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    std::wstring ErrorText() override;

  private:
    // Not owned: the source owns this stream and so outlives it.
    CY4mSource* m_source;
    OpenedFile m_file;
    // Its read callback holds the raw FILE pointer of m_file, so the reader must not be used once
    // that file is closed.
    std::unique_ptr<Y4mReader> m_reader;
    // Kept between calls so that its storage can be reused for the next frame.
    std::vector<uint8_t> m_planar;
    // Number of the next frame to deliver, from 0 at each thread start; the sample times are
    // computed from it.
    int64_t m_frame = 0;
};

// Holds what Load learned about the file and serves it to the stream. Load refuses to run while
// the pin is connected, so path and header stay fixed for as long as frames are being delivered.
class CY4mSource : public CSource, public IFileSourceFilter, public IErrorText {
  public:
    explicit CY4mSource(IUnknown* outer, HRESULT* phr)
        : CSource("YUV4MPEG2 Source", outer, CLSID_Y4mSource, phr) {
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

    // Opens the file just to check its header; the handle closes on return and the worker opens
    // the file anew. The members are assigned after the header has parsed, so a failed Load
    // changes the error text and leaves an earlier file in place.
    HRESULT Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
        if (!fileName) return E_POINTER;
        CAutoLock lock(&m_cStateLock);
        // The connected media type was built from the current header, and a new file could have
        // another picture size.
        if (m_stream->IsConnected()) return VFW_E_ALREADY_CONNECTED;
        std::wstring wide(fileName);
        std::string path = WideToAnsi(wide);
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
        m_header = reader.Header();
        m_path = path;
        m_fileName = wide;
        // Drops the message of an earlier failed attempt.
        SetError(L"");
        return S_OK;
    }

    // The name is returned as a task-memory copy that the caller frees. If a type is asked for, it
    // is the stream's first one, the bottom-up picture.
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override {
        if (!fileName) return E_POINTER;
        CAutoLock lock(&m_cStateLock);
        *fileName = nullptr;
        if (m_fileName.empty()) return E_FAIL;
        *fileName = CoTaskMemWideString(m_fileName);
        if (!*fileName) return E_OUTOFMEMORY;
        if (type) {
            CMediaType mt;
            m_stream->GetMediaType(0, &mt);
            CopyMediaType(type, &mt);
        }
        return S_OK;
    }

    HRESULT GetErrorText(LPWSTR* text) override {
        if (!text) return E_POINTER;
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

    // The path is set after a header was accepted, so a non-empty path also means that Header() is
    // valid.
    bool Loaded() const { return !m_path.empty(); }
    const Y4mHeader& Header() const { return m_header; }
    const std::string& Path() const { return m_path; }
    const std::wstring& FileName() const { return m_fileName; }

  private:
    CY4mStream* m_stream = nullptr;  // owned through m_paStreams
    Y4mHeader m_header;
    std::string m_path;
    std::wstring m_fileName;
    // Separate from m_cStateLock: the worker thread can store an error and an application thread
    // can fetch it without either waiting for a state change to finish.
    std::mutex m_errorLock;
    std::wstring m_error;
};

CY4mStream::CY4mStream(HRESULT* phr, CY4mSource* filter)
    : CSourceStream("YUV4MPEG2 output", phr, filter, L"Output"), m_source(filter) {}

HRESULT CY4mStream::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (!m_source->Loaded()) return E_UNEXPECTED;
    // Two types are offered, 0 and 1. The end of the list is a success code, so callers must
    // compare with S_OK rather than test for failure.
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    const Y4mHeader& h = m_source->Header();
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = Y4mFrameDuration(h);
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = h.width;
    // Position 0 is the bottom-up picture, position 1 the top-down one.
    vih.bmiHeader.biHeight = position == 0 ? h.height : -h.height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 16;
    vih.bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    // YUY2 takes 2 bytes per pixel: 720 x 480 gives 691200 bytes. The size stays positive for the
    // top-down type, whose biHeight is negative.
    vih.bmiHeader.biSizeImage = DWORD(h.width) * 2 * DWORD(h.height);
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&MEDIASUBTYPE_YUY2);
    type->SetFormatType(&FORMAT_VideoInfo);
    type->SetTemporalCompression(FALSE);
    type->SetSampleSize(vih.bmiHeader.biSizeImage);
    if (!type->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih)) return E_OUTOFMEMORY;
    return S_OK;
}

// Accepts both orientations that GetMediaType offers. Size and depth must match the file because
// frames are copied without scaling; the frame rate is not compared.
HRESULT CY4mStream::CheckMediaType(const CMediaType* type) {
    if (!m_source->Loaded()) return E_UNEXPECTED;
    if (*type->Type() != MEDIATYPE_Video || *type->Subtype() != MEDIASUBTYPE_YUY2)
        return E_INVALIDARG;
    const BITMAPINFOHEADER* b = VideoBitmapHeader(*type);
    const Y4mHeader& h = m_source->Header();
    if (!b || b->biBitCount != 16 || b->biWidth != h.width ||
        (b->biHeight != h.height && b->biHeight != -h.height))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CY4mStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    const Y4mHeader& h = m_source->Header();
    LONG frameBytes = LONG(h.width) * 2 * LONG(h.height);
    // Larger requests from downstream are kept; these lines just raise them to two buffers of one
    // full frame.
    if (request->cBuffers < 2) request->cBuffers = 2;
    if (request->cbBuffer < frameBytes) request->cbBuffer = frameBytes;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant something other than what was asked, so the granted values decide.
    // One buffer is enough to go on, but a buffer smaller than a frame is not.
    if (actual.cbBuffer < frameBytes || actual.cBuffers < 1) return E_FAIL;
    return S_OK;
}

// Reopens the file and reads past the header, so that each start of the worker begins at the first
// frame. A failure here is stored as text in the source as well as returned.
HRESULT CY4mStream::OnThreadCreate() {
    m_frame = 0;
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
    if (!m_reader->ReadHeader(error)) {
        m_source->SetError(m_source->FileName() + L": " + AnsiToWide(error));
        return VFW_E_INVALID_FILE_FORMAT;
    }
    return S_OK;
}

HRESULT CY4mStream::OnThreadDestroy() {
    // The reader goes first because its callback still refers to the file closed next.
    m_reader.reset();
    m_file.close();
    return S_OK;
}

std::wstring CY4mStream::ErrorText() {
    return m_source->Error();
}

HRESULT CY4mStream::FillBuffer(IMediaSample* sample) {
    if (!m_reader) return E_UNEXPECTED;
    std::string error;
    switch (m_reader->ReadFrame(m_planar, error)) {
        case Y4mReader::Result::End:
            // S_FALSE tells the base class's loop that the stream has ended, which is not an
            // error.
            return S_FALSE;
        case Y4mReader::Result::Error:
            m_source->SetError(m_source->FileName() + L": " + AnsiToWide(error));
            return VFW_E_INVALID_FILE_FORMAT;
        case Y4mReader::Result::Frame:
            break;
    }
    const Y4mHeader& h = m_source->Header();
    LONG frameBytes = LONG(h.width) * 2 * LONG(h.height);
    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer)) || sample->GetSize() < frameBytes) {
        m_source->SetError(m_source->FileName() + L": the downstream buffer is too small");
        return VFW_E_BUFFER_OVERFLOW;
    }
    // The picture is packed in the orientation agreed on at connection: a negative height in m_mt
    // means that the top row comes first.
    const BITMAPINFOHEADER* b = VideoBitmapHeader(m_mt);
    bool topDown = b && b->biHeight < 0;
    PackY4mToYuy2(h, m_planar.data(), buffer, topDown);
    sample->SetActualDataLength(frameBytes);
    REFERENCE_TIME duration = Y4mFrameDuration(h);
    // Times are multiplied out from the frame number rather than added up. With a duration of
    // 400000 units of 100 ns (40 ms), frame 3 runs from 1200000 to 1600000, and its stop equals
    // the start of frame 4.
    REFERENCE_TIME start = m_frame * duration, stop = start + duration;
    sample->SetTime(&start, &stop);
    LONGLONG mediaStart = m_frame, mediaStop = m_frame + 1;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    // Frames are uncompressed, so decoding can begin at any of them; just the first after a thread
    // start is marked as a break.
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(m_frame == 0);
    ++m_frame;
    return S_OK;
}

}  // namespace

// The constructor can also report failure through phr with a non-null object, so the caller has to
// check both.
CUnknown* CreateY4mSourceInstance(IUnknown* outer, HRESULT* phr) {
    auto* s = new (std::nothrow) CY4mSource(outer, phr);
    if (!s) *phr = E_OUTOFMEMORY;
    return s;
}

}  // namespace platform
