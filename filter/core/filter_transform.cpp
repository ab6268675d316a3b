// LumetrixFilter::Transform: follows media-type changes on both pins, lays out the frame,
// copies or converts the picture with the subtitle due over it, and copies the sample's
// properties. The picture work itself is ComposeFrame (frame_transform.h).
#include <cstring>

#include "filter/config/lumetrix_ids.h"
#include "filter/core/lumetrix_filter.h"
#include "filter/core/video_info.h"
#include "filter/picture/frame_transform.h"

namespace lumetrix {

using namespace platform;

namespace {

// The store's image as the frame composition reads it.
class StoreImage : public SubtitleImageSource {
  public:
    explicit StoreImage(const SubtitleStore& store) : store_(store) {}
    const uint32_t* Row(int32_t y) const override { return store_.ImageRow(y); }
    int32_t Width() const override { return store_.ImageWidth(); }

  private:
    const SubtitleStore& store_;
};

PictureBuffer PictureOf(BYTE* data, LONG size, const BITMAPINFOHEADER& header) {
    PictureBuffer p;
    p.data = data;
    p.size = data != nullptr && size > 0 ? static_cast<uint64_t>(size) : 0;
    p.width = header.biWidth;
    p.height = header.biHeight;
    p.bitsPerPixel = header.biBitCount;
    return p;
}

int64_t WrappingAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrappingSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// One of the three boolean sample properties: copied when the input answers S_OK or S_FALSE;
// any other answer drops the frame.
template <class Is, class Set>
bool CopyFlag(Is is, Set set) {
    const HRESULT hr = is();
    if (hr != S_OK && hr != S_FALSE) return false;
    set(hr == S_OK ? TRUE : FALSE);
    return true;
}

}  // namespace

HRESULT LumetrixFilter::StartStreaming() {
    mismatchReported = false;
    return CTransformFilter::StartStreaming();
}

void LumetrixFilter::ReportOutputMismatch(const BITMAPINFOHEADER& output) {
    if (mismatchReported) return;
    mismatchReported = true;
    NotifyEvent(EC_LUMETRIX_OUTPUT_MISMATCH, output.biWidth, output.biHeight);
}

HRESULT LumetrixFilter::Transform(IMediaSample* in, IMediaSample* out) {
    CAutoLock guard(&lock);
    auto* input = static_cast<LumetrixInputPin*>(m_pInput);

    // 1. A type the input sample brings replaces the connection type, when acceptable.
    AM_MEDIA_TYPE* brought = nullptr;
    if (in->GetMediaType(&brought) == S_OK && brought != nullptr) {
        if (brought->pbFormat != nullptr) {
            CMediaType type(*brought);
            DeleteMediaType(brought);
            if (CheckInputType(&type) != S_OK) return S_FALSE;
            input->CurrentMediaType() = type;
            input->expectTopDown = 0;
        } else {
            DeleteMediaType(brought);
        }
    }
    // 2. The decoder was asked for top-down frames when the pin connected.
    if (input->expectTopDown) {
        CMediaType topDown(input->CurrentMediaType());
        if (SUCCEEDED(MakeTopDown(topDown))) input->CurrentMediaType() = topDown;
        input->expectTopDown = 0;
    }
    // 3. A type the downstream allocator attached becomes the output's type.
    brought = nullptr;
    if (out->GetMediaType(&brought) == S_OK && brought != nullptr) {
        if (brought->pbFormat != nullptr) m_pOutput->CurrentMediaType() = *brought;
        DeleteMediaType(brought);
    }

    // 4. Buffers and layout.
    BYTE* inData = nullptr;
    BYTE* outData = nullptr;
    if (FAILED(in->GetPointer(&inData)) || FAILED(out->GetPointer(&outData))) return S_OK;
    const LONG outSize = out->GetSize();
    const VideoInfo2View inView(input->CurrentMediaType());
    const CMediaType& outType = m_pOutput->CurrentMediaType();
    const VideoInfo2View outView(outType);
    const GeometryInputs g = Geometry();
    const std::optional<FrameLayout> layout =
        ComputeFrameLayout(g, inView.header().biWidth, inView.header().biHeight,
                           outView.header().biWidth, outView.header().biHeight);
    if (!layout) {
        ReportOutputMismatch(outView.header());
        return S_OK;
    }

    // 5. Times and the subtitle due.
    int status = -1;
    SubtitlePlacement placement;
    REFERENCE_TIME start = 0, stop = 0;
    if (in->GetTime(&start, &stop) == S_OK) {
        out->SetTime(&start, &stop);
        // Times come from upstream and may be anything: the sums and the difference wrap as
        // 64-bit values instead of overflowing.
        const int64_t span = WrappingSub(stop, start);
        if (avgTimePerFrame < 1 && span > 0)
            subtitles.FramesToMilliseconds(10000000.0f / static_cast<float>(span));
        status =
            subtitles.RenderAt(static_cast<int32_t>(WrappingAdd(segmentStart, start) / 10000),
                               static_cast<int32_t>(WrappingAdd(segmentStart, stop) / 10000),
                               layout->visibleWidth, SubtitleLineWidth(g, layout->visibleWidth));
        if (status == 0)
            placement = ComputeSubtitlePlacement(g, layout->visibleWidth, layout->border,
                                                 outView.header().biHeight, subtitles.ImageWidth(),
                                                 subtitles.ImageHeight());
    }

    // 6. The picture.
    OutputFormat format;
    if (outType.subtype == MEDIASUBTYPE_YUY2)
        format = OutputFormat::Yuy2;
    else if (outType.subtype == MEDIASUBTYPE_RGB32)
        format = OutputFormat::Rgb32;
    else if (outType.subtype == MEDIASUBTYPE_RGB565)
        format = OutputFormat::Rgb565;
    else {
        ReportOutputMismatch(outView.header());
        return S_OK;
    }
    const StoreImage image(subtitles);
    const SubtitleOverlay overlay{&image, placement};
    const TransformTables tables{colorTables.grayToLuma,
                                 colorTables.clamp + ColorTables::ClampMargin};
    const int64_t written = ComposeFrame(*layout, PictureOf(inData, in->GetSize(), inView.header()),
                                         PictureOf(outData, outSize, outView.header()), format,
                                         (settings.Flip & 1) != 0, (settings.Flip & 2) != 0,
                                         status == 0 ? &overlay : nullptr, tables);
    // Too small a buffer (or one that does not match its type): the sample goes on unchanged.
    if (written < 0) {
        ReportOutputMismatch(outView.header());
        return S_OK;
    }
    out->SetActualDataLength(static_cast<LONG>(written));

    // 7. Sample properties.
    LONGLONG mediaStart = 0, mediaStop = 0;
    if (in->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        out->SetMediaTime(&mediaStart, &mediaStop);
    if (!CopyFlag([&] { return in->IsSyncPoint(); }, [&](BOOL v) { out->SetSyncPoint(v); }) ||
        !CopyFlag([&] { return in->IsPreroll(); }, [&](BOOL v) { out->SetPreroll(v); }) ||
        !CopyFlag([&] { return in->IsDiscontinuity(); }, [&](BOOL v) { out->SetDiscontinuity(v); }))
        return S_FALSE;
    return S_OK;
}

}  // namespace lumetrix
