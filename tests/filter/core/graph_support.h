// Test support for graphs with the filter: a YUV4MPEG2 clip writer, a renderer that keeps every
// frame it gets, settings written to the registry, and the filter created in-process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/registry_path.h"
#include "filter/config/filter_settings.h"
#include "filter/core/lumetrix_filter.h"
#include "platform/com/com_api.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/base/renderer.h"
#include "platform/media/base/source.h"
#include "platform/media/graph/filter_graph.h"
#include "platform/path_map.h"
#include "tests/support/machine_root.h"

namespace lumetrix::testing {

using namespace platform;

// A 4:2:2 clip whose luma at (x, y) of frame f is luma(x, y, f); chroma 128.
template <class Luma>
void WriteClip(const std::string& hostPath, int w, int h, const char* rate, int frames, Luma luma) {
    // One text line describes the whole stream: size, frame rate, progressive frames, square
    // pixels and 4:2:2 chroma. The rate is copied as given, so it must already have the
    // numerator:denominator form, such as 25:1.
    std::string bytes = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F" + rate +
                        " Ip A1:1 C422\n";
    for (int f = 0; f < frames; ++f) {
        bytes += "FRAME\n";
        // Luma goes in row by row from the top, one byte a pixel; values above 255 lose their high
        // bits in the cast.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) bytes += static_cast<char>(luma(x, y, f));
        // Two planes of w/2 by h add up to w * h bytes, which holds only for an even width. A
        // 720x576 frame has 414720 bytes of luma and as many of chroma.
        bytes.append(static_cast<size_t>(w) * h, static_cast<char>(128));  // U and V, W/2 each
    }
    testsupport::WriteHostFile(hostPath, bytes);
}

inline std::string WindowsPathOf(const std::string& hostPath) {
    std::string windows;
    // The function returns a value, so it can't use ASSERT; on failure the test is marked as
    // failed and goes on with whatever the string holds.
    EXPECT_TRUE(ToWindowsPath(hostPath, windows)) << hostPath;
    return windows;
}

// Call this before the filter is created, as a filter reads its settings at that moment. A
// negative value keeps its bit pattern in the cast: -1 is stored as 0xFFFFFFFF.
inline void PutSetting(const char* name, int32_t value) {
    RegistryPath registry;
    ASSERT_EQ(registry.WriteNumber((std::string(SettingsKey) + "\\" + name).c_str(),
                                   static_cast<uint32_t>(value)),
              0);
}

// Only gives the renderer an identity for its base class; the object is made with new and not
// through this id.
inline constexpr CLSID CLSID_CaptureRenderer = MakeGuid("{6E1D7B7A-0C55-4F0B-9A55-3B1F0C7E2A10}");

// Takes video of the given subtypes and keeps a copy of each frame with its times and the type
// it came with.
class CaptureRenderer : public CBaseRenderer {
  public:
    // Owns copies of everything, so it stays valid after the sample has gone back to its
    // allocator.
    struct Frame {
        std::vector<uint8_t> bytes;
        bool hasTime = false;
        REFERENCE_TIME start = 0, stop = 0;
        CMediaType type;
    };

    CaptureRenderer(std::vector<GUID> subtypes, HRESULT* phr)
        : CBaseRenderer(CLSID_CaptureRenderer, "Capture", nullptr, phr),
          subtypes_(std::move(subtypes)) {}

    // Checks the kind of format and the subtype but not the size or orientation, so a test can see
    // whatever picture the upstream pin settles on. The order of subtypes_ does not matter.
    HRESULT CheckMediaType(const CMediaType* type) override {
        if (type->majortype != MEDIATYPE_Video) return E_FAIL;
        if (type->formattype != FORMAT_VideoInfo && type->formattype != FORMAT_VideoInfo2)
            return E_FAIL;
        for (const GUID& s : subtypes_)
            if (type->subtype == s) return S_OK;
        return E_FAIL;
    }

    HRESULT DoRenderSample(IMediaSample* sample) override {
        Frame frame;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Takes the length that was actually filled, which may be smaller than the buffer.
        frame.bytes.assign(data, data + sample->GetActualDataLength());
        // Only S_OK counts. A sample with a start but no stop time gets another success code and
        // is recorded as having no time.
        frame.hasTime = sample->GetTime(&frame.start, &frame.stop) == S_OK;
        // Read at once for each frame, because the pin's type can change in the middle of a
        // stream.
        frame.type = InputPin()->CurrentMediaType();
        // Frames arrive on a streaming thread while a test may call Frames. The pixels are copied
        // before the lock is taken, so it is held only for the append.
        std::lock_guard<std::mutex> guard(mutex_);
        frames_.push_back(std::move(frame));
        return S_OK;
    }

    std::vector<Frame> Frames() {
        // Returns a copy made under the lock, so the caller can go through it while more frames
        // arrive.
        std::lock_guard<std::mutex> guard(mutex_);
        return frames_;
    }

  private:
    std::vector<GUID> subtypes_;
    std::mutex mutex_;
    std::vector<Frame> frames_;
};

inline constexpr CLSID CLSID_OwnAllocatorSource =
    MakeGuid("{2B8C4F7E-51A3-4D7C-8E0B-6F2A9C3D1E57}");

// A source of `frames` bottom-up YUY2 pictures of w x h whose luma at (x, y) is (x + 3 y) & 0xFF,
// which can send nothing else. With `ownAllocator` it keeps an allocator of its own and never
// takes the input pin's, so a media type the downstream pin attaches to its buffers never
// reaches it; without, it fills the input pin's buffers and refuses any type they bring.
class OwnAllocatorSource : public CSource {
  public:
    OwnAllocatorSource(int w, int h, int frames, HRESULT* phr, bool ownAllocator = true)
        : CSource("Own allocator source", nullptr, CLSID_OwnAllocatorSource, phr) {
        new Stream(this, w, h, frames, ownAllocator, phr);  // the filter owns its pins
    }

  private:
    class Stream : public CSourceStream {
      public:
        Stream(CSource* filter, int w, int h, int frames, bool ownAllocator, HRESULT* phr)
            : CSourceStream("Own allocator stream", phr, filter, L"Out"),
              w_(w),
              h_(h),
              frames_(frames),
              ownAllocator_(ownAllocator) {}

        HRESULT GetMediaType(int position, CMediaType* type) override {
            if (position < 0) return E_INVALIDARG;
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            VIDEOINFOHEADER vih{};
            vih.AvgTimePerFrame = 400000;
            vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            vih.bmiHeader.biWidth = w_;
            vih.bmiHeader.biHeight = h_;  // bottom-up
            vih.bmiHeader.biPlanes = 1;
            vih.bmiHeader.biBitCount = 16;
            vih.bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
            vih.bmiHeader.biSizeImage = DWORD(w_) * 2 * DWORD(h_);
            type->InitMediaType();
            type->SetType(&MEDIATYPE_Video);
            type->SetSubtype(&MEDIASUBTYPE_YUY2);
            type->SetFormatType(&FORMAT_VideoInfo);
            type->SetSampleSize(vih.bmiHeader.biSizeImage);
            return type->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih) ? S_OK
                                                                                    : E_OUTOFMEMORY;
        }
        HRESULT CheckMediaType(const CMediaType* type) override {
            const BITMAPINFOHEADER* b = VideoBitmapHeader(*type);
            return b && b->biWidth == w_ && b->biHeight == h_ ? S_OK : E_FAIL;
        }
        HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override {
            if (!ownAllocator_) return CSourceStream::DecideAllocator(pin, allocator);
            HRESULT hr = InitAllocator(allocator);
            if (FAILED(hr)) return hr;
            ALLOCATOR_PROPERTIES request{};
            hr = DecideBufferSize(*allocator, &request);
            if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
            if (FAILED(hr)) {
                (*allocator)->Release();
                *allocator = nullptr;
            }
            return hr;
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
            request->cBuffers = 2;
            request->cbBuffer = w_ * 2 * h_;
            request->cbAlign = 1;
            ALLOCATOR_PROPERTIES actual{};
            return allocator->SetProperties(request, &actual);
        }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (frame_ == frames_) return S_FALSE;
            BYTE* data = nullptr;
            if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < w_ * 2 * h_) return E_FAIL;
            for (int y = 0; y < h_; ++y) {
                BYTE* row = data + static_cast<size_t>(h_ - 1 - y) * w_ * 2;  // bottom-up
                for (int x = 0; x < w_; ++x) {
                    row[2 * x] = static_cast<BYTE>((x + 3 * y) & 0xFF);
                    row[2 * x + 1] = 128;
                }
            }
            sample->SetActualDataLength(w_ * 2 * h_);
            REFERENCE_TIME start = frame_ * 400000LL, stop = start + 400000;
            sample->SetTime(&start, &stop);
            ++frame_;
            return S_OK;
        }

      private:
        int w_, h_, frames_;
        bool ownAllocator_;
        // Frames delivered so far. Nothing sets it back, so after a full run a second one ends at
        // once.
        int frame_ = 0;
    };
};

// An interface of a CUnknown-made object (the first reference).
template <class T>
ComPtr<T> InterfaceOf(CUnknown* object, REFIID iid) {
    ComPtr<T> result;
    // A null object is a test failure but not a crash; the caller gets an empty pointer.
    EXPECT_TRUE(object != nullptr);
    if (object) {
        // A new CUnknown has a count of 0, and this query adds the first reference. From then on
        // the result keeps the object alive, and raw pointers to it are only borrowed.
        EXPECT_EQ(object->NonDelegatingQueryInterface(iid, result.putVoid()), S_OK);
    }
    return result;
}

// A filter graph with a clip source, optionally the filter, and a capture renderer.
struct VideoGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> source;
    ComPtr<IBaseFilter> lumetrix;
    LumetrixFilter* filter = nullptr;  // the object behind `lumetrix`
    ComPtr<IBaseFilter> renderer;
    // Borrowed: renderer holds the reference.
    CaptureRenderer* capture = nullptr;

    explicit VideoGraph(const std::string& clipWindowsPath,
                        std::vector<GUID> subtypes = {MEDIASUBTYPE_YUY2}) {
        // ASSERT can't be used in a constructor, so a failure here is recorded and the following
        // lines still run.
        EXPECT_EQ(CreateFilterGraph(graph.put()), S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_Y4mSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   source.putVoid()),
                  S_OK);
        ComPtr<IFileSourceFilter> file;
        EXPECT_EQ(source.As(IID_IFileSourceFilter, file), S_OK);
        // The clip has to be loaded before connecting, because its header decides the type the
        // source can offer.
        EXPECT_EQ(file->Load(AnsiToWide(clipWindowsPath).c_str(), nullptr), S_OK);
        EXPECT_TRUE(SUCCEEDED(graph->AddFilter(source.get(), L"Source")));
        HRESULT hr = S_OK;
        capture = new CaptureRenderer(std::move(subtypes), &hr);
        // The reference is taken before the graph sees the renderer, so that the graph's own
        // AddRef and Release can't bring the count down to 0.
        renderer = InterfaceOf<IBaseFilter>(capture, IID_IBaseFilter);
        EXPECT_TRUE(SUCCEEDED(graph->AddFilter(renderer.get(), L"Capture")));
    }

    // Adds a new filter object (settings are read from the registry now).
    void AddLumetrix() {
        // Kept apart from the constructor, so that a test can write settings first or leave the
        // filter out.
        HRESULT hr = S_OK;
        CUnknown* made = LumetrixFilter::CreateInstance(nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        filter = static_cast<LumetrixFilter*>(made);
        lumetrix = InterfaceOf<IBaseFilter>(made, IID_IBaseFilter);
        ASSERT_TRUE(SUCCEEDED(graph->AddFilter(lumetrix.get(), L"Lumetrix")));
    }

    static IPin* PinOf(IBaseFilter* f, int index) {
        ComPtr<IEnumPins> pins;
        EXPECT_EQ(f->EnumPins(pins.put()), S_OK);
        IPin* pin = nullptr;
        ULONG fetched = 0;
        // Steps through the pins and lets go of each one before fetching the next. For index 1 it
        // takes pin 0, releases it and returns pin 1; if there are too few pins the result is
        // null.
        for (int i = 0; i <= index; ++i) {
            if (pin) pin->Release();
            pin = nullptr;
            if (pins->Next(1, &pin, &fetched) != S_OK) return nullptr;
        }
        // The pointer returned carries no reference, so callers must not release it or use it
        // after the filter has gone.
        pin->Release();  // the filter keeps its pins alive
        return pin;
    }

    HRESULT ConnectSourceToLumetrix() {
        // ConnectDirect puts no other filter in between, and the null type leaves the choice to
        // the two pins.
        return graph->ConnectDirect(PinOf(source.get(), 0), PinOf(lumetrix.get(), 0), nullptr);
    }
    HRESULT ConnectLumetrixToRenderer() {
        // Connect the source first: the filter has no output types to offer until its input is
        // connected.
        return graph->ConnectDirect(PinOf(lumetrix.get(), 1), PinOf(renderer.get(), 0), nullptr);
    }

    // Runs to the end of the clip. The result of WaitForCompletion's event code.
    long RunToEnd() {
        ComPtr<IMediaControl> control;
        ComPtr<IMediaEvent> events;
        EXPECT_EQ(graph.As(IID_IMediaControl, control), S_OK);
        EXPECT_EQ(graph.As(IID_IMediaEvent, events), S_OK);
        // Run may answer S_FALSE while the filters are still getting ready, which counts as
        // success.
        EXPECT_TRUE(SUCCEEDED(control->Run()));
        long code = 0;
        // Waits 60 seconds at most. A timeout fails the test, but the graph is still stopped
        // below.
        EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
        control->Stop();
        return code;
    }
};

}  // namespace lumetrix::testing
