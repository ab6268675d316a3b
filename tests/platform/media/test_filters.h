// Small configurable filters for the graph tests: a source of numbered frames, a transform that
// copies (and can drop) frames, and a sink that records what it got.
#pragma once

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/media/base/builtin_filters.h"
#include "platform/media/base/renderer.h"
#include "platform/media/base/source.h"
#include "platform/media/base/transform_filter.h"

namespace mediatest {

using namespace platform;

inline constexpr CLSID CLSID_TestSource = MakeGuid("{7D1E0C4A-1111-4B5C-9A00-000000000001}");
// Also used by the Recorder sink in the media file tests, so this class identifier does not tell
// the two sinks apart.
inline constexpr CLSID CLSID_TestSink = MakeGuid("{7D1E0C4A-1111-4B5C-9A00-000000000002}");
inline constexpr CLSID CLSID_TestCopy = MakeGuid("{7D1E0C4A-1111-4B5C-9A00-000000000003}");

// A video type of the given subtype and picture (VIDEOINFOHEADER, 25 frames per second).
inline CMediaType VideoType(const GUID& subtype, LONG width, LONG height, WORD bits) {
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = 400000;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = bits;
    // Every subtype but YUY2 is described as BI_RGB, so the function suits only YUY2 and
    // uncompressed RGB.
    vih.bmiHeader.biCompression =
        subtype == MEDIASUBTYPE_YUY2 ? MAKEFOURCC('Y', 'U', 'Y', '2') : BI_RGB;
    // Computed last because the size follows from the width, height and bit count set above: 64x48
    // at 16 bits is 6144 bytes. The media type's sample size uses the same value.
    vih.bmiHeader.biSizeImage = GetBitmapSize(&vih.bmiHeader);
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetSampleSize(vih.bmiHeader.biSizeImage);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    return mt;
}

// Declared ahead because the stream's methods read the source's fields; their bodies follow once
// both classes are complete.
class TestSource;

// Holds no settings of its own but reads them from TestSource at each call. A test can therefore
// fill them in after construction, as long as it does so before connecting and running.
class TestStream : public CSourceStream {
  public:
    TestStream(HRESULT* phr, TestSource* filter);
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    // The numbering restarts with each streaming thread, so a graph that is stopped and run again
    // gets frame 0 first.
    HRESULT OnThreadCreate() override {
        m_next = 0;
        return S_OK;
    }
    CMediaType& Current() { return m_mt; }

  private:
    // A borrowed pointer that counts no reference; the filter must outlive its stream.
    TestSource* m_source;
    int m_next = 0;
};

// Offers `types` in order; delivers `frames` samples of `bufferSize` bytes whose first byte is
// the frame number; attaches `attachType` to frame `attachAt` (when >= 0).
class TestSource : public CSource {
  public:
    TestSource() : CSource("Test source", nullptr, CLSID_TestSource) {
        HRESULT hr = S_OK;
        stream = new TestStream(&hr, this);
    }
    std::vector<CMediaType> types;
    int frames = 5;
    LONG bufferSize = 64;
    int attachAt = -1;
    CMediaType attachType;
    TestStream* stream;
};

inline TestStream::TestStream(HRESULT* phr, TestSource* filter)
    : CSourceStream("Test stream", phr, filter, L"Out"), m_source(filter) {}

// Running past the list returns VFW_S_NO_MORE_ITEMS, which is a success code, so callers have to
// compare with S_OK. An empty list offers nothing.
inline HRESULT TestStream::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (size_t(position) >= m_source->types.size()) return VFW_S_NO_MORE_ITEMS;
    *type = m_source->types[size_t(position)];
    return S_OK;
}

// Accepts only a type equal to a listed one. attachType is not consulted, so it may differ from
// all that were offered.
inline HRESULT TestStream::CheckMediaType(const CMediaType* type) {
    for (const CMediaType& t : m_source->types)
        if (t == *type) return S_OK;
    return E_INVALIDARG;
}

inline HRESULT TestStream::DecideBufferSize(IMemAllocator* allocator,
                                            ALLOCATOR_PROPERTIES* request) {
    request->cBuffers = 2;
    request->cbBuffer = m_source->bufferSize;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant something other than what was asked, so the actual size decides.
    // FillBuffer writes bufferSize bytes and would overrun a smaller buffer.
    return actual.cbBuffer >= m_source->bufferSize ? S_OK : E_FAIL;
}

inline HRESULT TestStream::FillBuffer(IMediaSample* sample) {
    // S_FALSE tells the base class that the stream is over, and it then sends the end of stream
    // downstream.
    if (m_next >= m_source->frames) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memset(data, 0, size_t(m_source->bufferSize));
    // The number is cut to one byte, so frame 256 would read as 0 again. bufferSize must be at
    // least 1 for this write.
    data[0] = BYTE(m_next);
    sample->SetActualDataLength(m_source->bufferSize);
    // Each frame lasts 40 ms: frame 3 runs from 1200000 to 1600000.
    REFERENCE_TIME start = m_next * 400000LL, stop = start + 400000;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    // m_next starts at 0, so the default attachAt of -1 matches no frame.
    if (m_next == m_source->attachAt) sample->SetMediaType(&m_source->attachType);
    ++m_next;
    return S_OK;
}

// Records every sample: its first byte, start time, discontinuity flag and whether it brought a
// media type. Accepts the subtypes in `accept` (all when empty).
class TestSink : public CBaseRenderer {
  public:
    TestSink() : CBaseRenderer(CLSID_TestSink, "Test sink", nullptr, nullptr) {}
    struct Got {
        int first;
        REFERENCE_TIME start;
        bool discontinuity;
        bool typed;
    };
    HRESULT CheckMediaType(const CMediaType* type) override {
        // Counts refusals as well as acceptances, so a test can see how often types were tried.
        ++checks;
        if (accept.empty()) return S_OK;
        for (const GUID& g : accept)
            if (*type->Subtype() == g) return S_OK;
        return E_INVALIDARG;
    }
    HRESULT CompleteConnect(IPin*) override {
        ++completes;
        return S_OK;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        REFERENCE_TIME start = -1, stop = -1;
        sample->GetTime(&start, &stop);
        AM_MEDIA_TYPE* t = nullptr;
        // A sample without a type change answers with S_FALSE, which SUCCEEDED would also accept,
        // hence the exact comparison. A returned type is a copy that belongs to this method and is
        // freed on the next line.
        bool typed = sample->GetMediaType(&t) == S_OK;
        if (t) DeleteMediaType(t);
        std::lock_guard<std::mutex> guard(lock);
        got.push_back(Got{data[0], start, sample->IsDiscontinuity() == S_OK, typed});
        return S_OK;
    }
    // Returns a copy made under the lock, so a test can look at the results while the graph is
    // still delivering.
    std::vector<Got> Received() {
        std::lock_guard<std::mutex> guard(lock);
        return got;
    }
    std::vector<GUID> accept;
    int checks = 0;
    int completes = 0;
    std::mutex lock;
    std::vector<Got> got;
};

// Copies input to output; drops (S_FALSE) the frames whose first byte is in `drop`.
class TestCopy : public CTransformFilter {
  public:
    TestCopy() : CTransformFilter("Test copy", nullptr, CLSID_TestCopy) {}
    HRESULT CheckInputType(const CMediaType* type) override {
        return *type->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Only the subtypes are compared; a difference in picture size or format block passes.
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return *in->Subtype() == *out->Subtype() ? S_OK : E_FAIL;
    }
    // Offers exactly one output type, the input's own, so the input has to be connected first.
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = m_pInput->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES in{};
        IMemAllocator* upstream = nullptr;
        // GetAllocator hands out a reference, which is released once the sizes have been read.
        m_pInput->GetAllocator(&upstream);
        upstream->GetProperties(&in);
        upstream->Release();
        request->cBuffers = 1;
        // Output buffers are as large as the input's, which is what lets Transform copy a full
        // sample without checking for room.
        request->cbBuffer = in.cbBuffer;
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer >= in.cbBuffer ? S_OK : E_FAIL;
    }
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin*) override {
        ++(dir == PINDIR_INPUT ? inputCompletes : outputCompletes);
        return S_OK;
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        // A frame to drop is recognised by its first byte, before anything is copied; S_FALSE
        // makes the base class deliver nothing for it.
        for (int d : drop)
            if (src[0] == d) return S_FALSE;
        LONG n = in->GetActualDataLength();
        std::memcpy(dst, src, size_t(n));
        out->SetActualDataLength(n);
        return S_OK;
    }
    std::vector<int> drop;
    int inputCompletes = 0;
    int outputCompletes = 0;
};

// The first pin of a filter in a direction, with a reference.
inline ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir) {
    ComPtr<IEnumPins> e;
    filter->EnumPins(e.put());
    for (;;) {
        IPin* pin = nullptr;
        if (e->Next(1, &pin, nullptr) != S_OK) return {};
        // Next already counted a reference for the caller, so adopt takes it over without adding
        // another. Pins that do not match are released at the end of each pass, and a filter with
        // no match gives a null result.
        auto held = ComPtr<IPin>::adopt(pin);
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir) return held;
    }
}

// A filter object made with new, held as IBaseFilter with one reference.
template <class T>
ComPtr<IBaseFilter> Hold(T* filter) {
    ComPtr<IBaseFilter> held;
    // An object fresh from new has no counted reference yet; the query adds the one that held
    // owns, so releasing it deletes the filter unless a graph also keeps it.
    filter->NonDelegatingQueryInterface(IID_IBaseFilter, held.putVoid());
    return held;
}

}  // namespace mediatest
