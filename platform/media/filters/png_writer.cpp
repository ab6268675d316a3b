// The PNG frame writer: each frame becomes frameNNNNNN.png in the folder it was given.
#include <cstdio>
#include <new>

#include "platform/media/filters/filter_classes.h"
#include "platform/media/filters/png_file.h"
#include "platform/media/filters/sink_renderer.h"

namespace platform {

namespace {

// Turns each sample into an 8-bit RGB picture, top row first, and saves it through WritePngFile.
// CheckMediaType limits the formats to those the conversion loops in DoRenderSample can handle.
class CPngWriter : public CSinkRenderer {
  public:
    CPngWriter(IUnknown* outer, HRESULT* phr)
        : CSinkRenderer(CLSID_PngWriter, "PNG Frame Writer", outer, phr, true) {}

    HRESULT CheckMediaType(const CMediaType* type) override {
        if (*type->Type() != MEDIATYPE_Video || !Allowed(type)) return E_INVALIDARG;
        const GUID& sub = *type->Subtype();
        if (sub != MEDIASUBTYPE_YUY2 && sub != MEDIASUBTYPE_RGB32 && sub != MEDIASUBTYPE_RGB565)
            return E_INVALIDARG;
        const BITMAPINFOHEADER* b = VideoBitmapHeader(*type);
        // A negative height marks a top-down picture, so both signs are bounded. The limits keep
        // the negation and the size products in DoRenderSample from overflowing: the largest frame
        // is 16384 × 16384 × 4 bytes, or 2^30.
        if (!b || b->biWidth <= 0 || b->biHeight == 0 || b->biWidth > 16384 ||
            b->biHeight > 16384 || b->biHeight < -16384)
            return E_INVALIDARG;
        int bits = sub == MEDIASUBTYPE_RGB32 ? 32 : 16;
        if (b->biBitCount != bits) return E_INVALIDARG;
        // YUY2 stores pixels in pairs that share their colour values, and the conversion loop
        // writes two pixels a step. An odd width would run past the row.
        if (sub == MEDIASUBTYPE_YUY2 && b->biWidth % 2 != 0) return E_INVALIDARG;
        return S_OK;
    }

    HRESULT OnStartStreaming() override {
        // Numbering restarts with each streaming start, so a later run into the same folder uses
        // the same file names again.
        m_index = 0;
        SetError(L"");
        return S_OK;
    }

    HRESULT DoRenderSample(IMediaSample* sample) override {
        if (m_fileName.empty()) {
            SetError(L"the PNG writer has no output folder");
            return E_FAIL;
        }
        const CMediaType& type = m_pInputPin->CurrentMediaType();
        const BITMAPINFOHEADER* b = VideoBitmapHeader(type);
        if (!b) return E_UNEXPECTED;
        const GUID& sub = *type.Subtype();
        uint32_t width = uint32_t(b->biWidth);
        uint32_t height = uint32_t(b->biHeight < 0 ? -b->biHeight : b->biHeight);
        bool bottomUp = b->biHeight > 0;
        size_t bytesPerPixel = sub == MEDIASUBTYPE_RGB32 ? 4 : 2;
        // Rows are packed (no rounding to 32 bits), as the video path writes them.
        size_t stride = size_t(width) * bytesPerPixel;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Longer samples are accepted and the excess is ignored. A 640 × 480 YUY2 frame needs 1280
        // × 480 = 614,400 bytes.
        if (!data || size_t(sample->GetActualDataLength()) < stride * height) {
            SetError(L"a frame is smaller than its picture");
            return VFW_E_BUFFER_OVERFLOW;
        }
        PngPicture picture;
        picture.width = width;
        picture.height = height;
        picture.rgb.resize(size_t(width) * height * 3);
        for (uint32_t y = 0; y < height; ++y) {
            // PNG rows run from the top, so a bottom-up picture is read from its last row: with
            // height 480, output row 0 comes from source row 479.
            const BYTE* row = data + size_t(bottomUp ? height - 1 - y : y) * stride;
            uint8_t* out = picture.rgb.data() + size_t(y) * width * 3;
            if (sub == MEDIASUBTYPE_YUY2) {
                // Four bytes hold Y0, U, Y1, V. Both pixels take the same U and V, each with its
                // own Y.
                for (uint32_t x = 0; x < width; x += 2, row += 4, out += 6) {
                    YuvToRgb(row[0], row[1], row[3], out[0], out[1], out[2]);
                    YuvToRgb(row[2], row[1], row[3], out[3], out[4], out[5]);
                }
            } else if (sub == MEDIASUBTYPE_RGB32) {
                // The source bytes are blue, green, red and an unused one, so red and blue change
                // places.
                for (uint32_t x = 0; x < width; ++x, row += 4, out += 3) {
                    out[0] = row[2];
                    out[1] = row[1];
                    out[2] = row[0];
                }
            } else {
                for (uint32_t x = 0; x < width; ++x, row += 2, out += 3) {
                    // The low byte comes first. Bytes 00 F8 give 0xF800, so r5 is 31 and widens to
                    // 248 | 7 = 255, while green and blue stay 0.
                    unsigned w = unsigned(row[0]) | unsigned(row[1]) << 8;
                    // Each field widened to 8 bits with its top bits repeated below.
                    unsigned r5 = w >> 11, g6 = (w >> 5) & 0x3F, b5 = w & 0x1F;
                    out[0] = uint8_t(r5 << 3 | r5 >> 2);
                    out[1] = uint8_t(g6 << 2 | g6 >> 4);
                    out[2] = uint8_t(b5 << 3 | b5 >> 2);
                }
            }
        }
        REFERENCE_TIME start = 0, stop = 0;
        HRESULT times = sample->GetTime(&start, &stop);
        // A sample without times gets no text chunks. A success code other than S_OK means that
        // only the start time is known, so Stop is left out.
        if (SUCCEEDED(times)) {
            picture.texts.emplace_back("Start", std::to_string(start));
            if (times == S_OK) picture.texts.emplace_back("Stop", std::to_string(stop));
        }
        char name[32];
        // Six digits is a minimum width, so index 12 gives frame000012.png and index 1000000
        // simply takes seven digits.
        std::snprintf(name, sizeof name, "\\frame%06ld.png", m_index);
        std::string path = FileName() + name;
        std::string error;
        if (!WritePngFile(path, picture, error)) {
            SetError(AnsiToWide(path + ": " + error));
            return E_FAIL;
        }
        // Advanced only after a successful write, so a failed frame leaves no gap in the numbers.
        ++m_index;
        return S_OK;
    }

  private:
    long m_index = 0;
};

}  // namespace

CUnknown* CreatePngWriterInstance(IUnknown* outer, HRESULT* phr) {
    // The nothrow form turns a failed allocation into null, reported through phr instead of an
    // exception.
    auto* w = new (std::nothrow) CPngWriter(outer, phr);
    if (!w) *phr = E_OUTOFMEMORY;
    return w;
}

}  // namespace platform
