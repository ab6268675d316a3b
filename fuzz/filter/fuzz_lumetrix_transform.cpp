// The filter's Transform with a fake upstream and a fake downstream: arbitrary connection
// types (format type, block length, sizes, bit counts, subtypes), types attached to either
// sample, buffer sizes and times. Every buffer is a heap block of exactly the size the sample
// reports, so any access outside it is an ASan report; the data length set must fit the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/core/lumetrix_filter.h"
#include "fuzz/fuzz_file.h"
#include "tests/filter/core/fake_sample.h"

namespace {

using namespace platform;
using lumetrix::testing::FakeSample;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t Byte() { return at < size ? data[at++] : 0; }
    int32_t Signed(int32_t span) {
        uint32_t v = Byte() | (Byte() << 8);
        return static_cast<int32_t>(v % (2 * span + 1)) - span;
    }
};

// A video type with fuzzed format type, block length and header fields.
CMediaType FuzzedType(Reader& r, bool output) {
    CMediaType t;
    t.SetType(&MEDIATYPE_Video);
    const GUID subtypes[] = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB565,
                             MEDIASUBTYPE_RGB24};
    t.SetSubtype(output ? &subtypes[r.Byte() % 4] : &subtypes[r.Byte() % 8 == 0 ? 3 : 0]);
    const bool v2 = r.Byte() % 2;
    t.SetFormatType(v2 ? &FORMAT_VideoInfo2 : &FORMAT_VideoInfo);
    VIDEOINFOHEADER2 block{};
    BITMAPINFOHEADER& h = block.bmiHeader;
    h.biWidth = r.Signed(80);
    h.biHeight = r.Signed(48);
    const WORD bits[] = {16, 32, 16, 24, 12};
    h.biBitCount = bits[r.Byte() % 5];
    block.dwPictAspectRatioX = r.Byte();
    block.dwPictAspectRatioY = r.Byte();
    block.AvgTimePerFrame = r.Byte() * 10000;
    const size_t full = v2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    size_t length = full;
    if (r.Byte() % 8 == 0) length = r.Byte() % (full + 16);
    std::vector<BYTE> bytes(length + 1);  // never empty, so that data() is never null
    if (v2) {
        std::memcpy(bytes.data(), &block, length < full ? length : full);
    } else {
        VIDEOINFOHEADER vi{};
        vi.bmiHeader = h;
        vi.AvgTimePerFrame = block.AvgTimePerFrame;
        std::memcpy(bytes.data(), &vi, length < full ? length : full);
    }
    t.SetFormat(bytes.data(), static_cast<ULONG>(length));
    return t;
}

size_t BufferSize(Reader& r, const CMediaType& t) {
    const BITMAPINFOHEADER* h = VideoBitmapHeader(t);
    size_t need = h ? size_t(std::abs(h->biWidth)) * size_t(std::abs(h->biHeight)) * 4 : 0;
    switch (r.Byte() % 4) {
        case 0:
            return need;
        case 1:
            return need / 2;
        case 2:
            return need > 0 ? need - 1 : 0;
        default:
            return r.Byte() * 16;
    }
}

lumetrix::LumetrixFilter* Filter() {
    static lumetrix::LumetrixFilter* filter = [] {
        // A subtitle due at every time, so that frames with times draw it. Writing it lays out
        // the run's own machine root, before the filter reads its settings there.
        static const char subtitle[] = "1\n00:00:00,000 --> 99:00:00,000\nFuzzing\nthe frame\n\n";
        const std::string path = fuzzfile::Write(reinterpret_cast<const uint8_t*>(subtitle),
                                                 sizeof subtitle - 1, "fuzz.srt");
        HRESULT hr = S_OK;
        auto* f = static_cast<lumetrix::LumetrixFilter*>(
            lumetrix::LumetrixFilter::CreateInstance(nullptr, &hr));
        f->NonDelegatingAddRef();  // kept for the process
        f->GetPin(0);
        f->LoadSubtitle(path.c_str(), nullptr);
        return f;
    }();
    return filter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    lumetrix::LumetrixFilter* filter = Filter();
    auto* input = static_cast<CTransformInputPin*>(filter->GetPin(0));
    auto* output = static_cast<CTransformOutputPin*>(filter->GetPin(1));
    input->CurrentMediaType() = FuzzedType(r, false);
    output->CurrentMediaType() = FuzzedType(r, true);
    static_cast<lumetrix::LumetrixInputPin*>(input)->expectTopDown = r.Byte() % 2;

    FakeSample in(BufferSize(r, input->CurrentMediaType()), static_cast<uint8_t>(r.Byte()));
    FakeSample out(BufferSize(r, output->CurrentMediaType()), 0xEE);
    in.hasTime = r.Byte() % 2;
    in.start = r.Byte() * 400000;
    in.stop = in.start + r.Byte() * 10000;
    if (r.Byte() % 8 == 0) {  // any 64-bit times at all
        uint64_t a = 0, b = 0;
        for (int i = 0; i < 8; ++i) a = a << 8 | r.Byte(), b = b << 8 | r.Byte();
        in.start = static_cast<int64_t>(a);
        in.stop = static_cast<int64_t>(b);
    }
    in.flags = r.Byte();
    if (r.Byte() % 4 == 0) {
        CMediaType t = FuzzedType(r, false);
        in.SetMediaType(&t);
    }
    if (r.Byte() % 4 == 0) {
        CMediaType t = FuzzedType(r, true);
        out.SetMediaType(&t);
    }
    const HRESULT hr = filter->Transform(&in, &out);
    if (hr != S_OK && hr != S_FALSE) std::abort();
    return 0;
}
