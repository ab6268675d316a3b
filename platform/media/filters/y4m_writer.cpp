// The YUV4MPEG2 writer: YUY2 frames in, a 4:2:2 planar stream out.
#include <cstdio>
#include <new>
#include <vector>

#include "platform/file_system.h"
#include "platform/media/filters/filter_classes.h"
#include "platform/media/filters/sink_renderer.h"

namespace platform {

namespace {

// Turns packed YUY2 samples into planar frames and appends them to a file that is open only while
// streaming. Starting creates the file, the first sample writes the stream header from the type
// then in force, and each sample is split into Y, U and V planes and written after a frame line.
// From the header on, CheckMediaType holds the picture size fixed, since the stream states it
// once. This helper reduces the frame rate for the header; gcd(10000000, 400000) is 400000.
uint64_t gcd(uint64_t a, uint64_t b) {
    while (b) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

class CY4mWriter : public CSinkRenderer {
  public:
    CY4mWriter(IUnknown* outer, HRESULT* phr)
        : CSinkRenderer(CLSID_Y4mWriter, "YUV4MPEG2 Writer", outer, phr, true) {}
    ~CY4mWriter() override { closeFile(); }

    HRESULT CheckMediaType(const CMediaType* type) override {
        if (*type->Type() != MEDIATYPE_Video || *type->Subtype() != MEDIASUBTYPE_YUY2)
            return E_INVALIDARG;
        const BITMAPINFOHEADER* b = VideoBitmapHeader(*type);
        // An even width is required because the packing loop reads whole pixel pairs. The height
        // may have either sign, which gives the row order.
        if (!b || b->biBitCount != 16 || b->biWidth <= 0 || b->biWidth % 2 != 0 ||
            b->biHeight == 0 || b->biWidth > 16384 || b->biHeight > 16384 || b->biHeight < -16384)
            return E_INVALIDARG;
        // Once the stream header is written the picture size is fixed.
        if (m_file &&
            (b->biWidth != m_width || (b->biHeight < 0 ? -b->biHeight : b->biHeight) != m_height))
            return E_INVALIDARG;
        return S_OK;
    }

    HRESULT OnStartStreaming() override {
        SetError(L"");
        if (m_fileName.empty()) {
            SetError(L"the Y4M writer has no output file");
            return E_FAIL;
        }
        // Mode "wb" empties an existing file, so each start begins a new stream instead of
        // continuing the last one.
        m_file = OpenFile(FileName(), "wb");
        if (!m_file) {
            SetError(AnsiToWide(FileName()) + L": cannot create the file");
            return E_FAIL;
        }
        // The header waits for the first sample, so the size and rate can still change between
        // starting and that sample.
        m_headerWritten = false;
        return S_OK;
    }

    HRESULT OnStopStreaming() override {
        closeFile();
        return S_OK;
    }

    HRESULT DoRenderSample(IMediaSample* sample) override {
        const CMediaType& type = m_pInputPin->CurrentMediaType();
        const BITMAPINFOHEADER* b = VideoBitmapHeader(type);
        if (!b || !m_file) return E_UNEXPECTED;
        int32_t width = b->biWidth, height = b->biHeight < 0 ? -b->biHeight : b->biHeight;
        if (!m_headerWritten) {
            REFERENCE_TIME avg = 0;
            if (type.formattype == FORMAT_VideoInfo)
                avg = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
            else if (type.formattype == FORMAT_VideoInfo2)
                avg = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
            // The average frame time is in 100 ns units, so the rate is 10000000 over it: 400000
            // gives 25:1, and 333333 stays 10000000:333333. A missing or negative time is taken as
            // 400000, which is 25 frames a second.
            uint64_t num = 10000000, den = avg > 0 ? uint64_t(avg) : 400000;
            uint64_t g = gcd(num, den);
            std::fprintf(m_file, "YUV4MPEG2 W%d H%d F%llu:%llu Ip A1:1 C422\n", int(width),
                         int(height), static_cast<unsigned long long>(num / g),
                         static_cast<unsigned long long>(den / g));
            m_width = width;
            m_height = height;
            m_headerWritten = true;
        }
        size_t stride = size_t(width) * 2;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // Checked before the loop, which reads stride × height bytes. The stride has no extra
        // padding: biWidth is taken as the picture width.
        if (!data || size_t(sample->GetActualDataLength()) < stride * size_t(height)) {
            SetError(L"a frame is smaller than its picture");
            return VFW_E_BUFFER_OVERFLOW;
        }
        bool bottomUp = b->biHeight > 0;
        size_t plane = size_t(width) * size_t(height);
        // Y takes one byte per pixel and U and V half a byte each, so the total is twice the pixel
        // count. The buffer is kept between frames.
        m_planes.resize(plane * 2);
        uint8_t* yp = m_planes.data();
        uint8_t* up = yp + plane;
        uint8_t* vp = up + plane / 2;
        for (int32_t y = 0; y < height; ++y) {
            // The planes are written top row first, so a bottom-up picture is read from its last
            // stored row.
            const BYTE* row = data + size_t(bottomUp ? height - 1 - y : y) * stride;
            for (int32_t x = 0; x < width; x += 2, row += 4) {
                // Four bytes hold Y0 U Y1 V for two pixels. Width and x are even, so this index is
                // too: at width 4, y = 1, x = 2 it is 6, which puts the Y bytes at 6 and 7 and the
                // chroma at 3.
                size_t at = size_t(y) * size_t(width) + size_t(x);
                yp[at] = row[0];
                yp[at + 1] = row[2];
                up[at / 2] = row[1];
                vp[at / 2] = row[3];
            }
        }
        if (std::fputs("FRAME\n", m_file) < 0 ||
            std::fwrite(m_planes.data(), 1, m_planes.size(), m_file) != m_planes.size()) {
            SetError(AnsiToWide(FileName()) + L": cannot write the file");
            return E_FAIL;
        }
        return S_OK;
    }

    HRESULT EndOfStream() override { return FlushThenEndOfStream(m_file); }

  private:
    // May be called repeatedly: clearing the pointer lets the destructor follow a normal stop
    // without closing twice.
    void closeFile() {
        if (m_file) std::fclose(m_file);
        m_file = nullptr;
    }
    std::FILE* m_file = nullptr;
    bool m_headerWritten = false;
    // The size written in the header, meaningful only once a header has been written;
    // CheckMediaType compares new types with it while the file is open.
    int32_t m_width = 0, m_height = 0;
    std::vector<uint8_t> m_planes;
};

}  // namespace

CUnknown* CreateY4mWriterInstance(IUnknown* outer, HRESULT* phr) {
    auto* w = new (std::nothrow) CY4mWriter(outer, phr);
    if (!w) *phr = E_OUTOFMEMORY;
    return w;
}

}  // namespace platform
