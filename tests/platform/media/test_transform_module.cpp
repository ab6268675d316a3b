// A filter module for the registration and intelligent-connect tests: two YUY2 copy transforms
// of different merit. The high one refuses widths that are not a multiple of 16 when its input
// connects, as a filter that decides at connection time whether it is wanted.
#include <cstring>
#include <new>

#include "platform/com/factory.h"
#include "platform/media/base/transform_filter.h"
#include "platform/media/graph/registration.h"
#include "tests/platform/media/test_transform_ids.h"

using namespace platform;
using namespace mediatest;

namespace {

// The input type is checked first, the width only on completing the input connection; the output
// then offers that same input type. Each Transform call is a plain copy between two samples.
class CopyTransform : public CTransformFilter {
  public:
    CopyTransform(IUnknown* outer, const CLSID& clsid, bool picky)
        : CTransformFilter("Test transform", outer, clsid), m_picky(picky) {}

    HRESULT CheckInputType(const CMediaType* type) override {
        // The null check on the bitmap header matters later: CompleteConnect and DecideBufferSize
        // use the header of the connected type without testing it again.
        if (*type->Subtype() != MEDIASUBTYPE_YUY2 || !VideoBitmapHeader(*type))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return *out->Subtype() == MEDIASUBTYPE_YUY2 ? S_OK : E_FAIL;
    }
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin*) override {
        // The refusal comes after the type was accepted, so a caller sees a connection that fails
        // late. A width of 24 leaves 8 and fails; 32 leaves 0 and passes. The output pin is not
        // checked.
        if (dir == PINDIR_INPUT && m_picky &&
            VideoBitmapHeader(m_pInput->CurrentMediaType())->biWidth % kHighWidthMultiple != 0)
            return E_FAIL;
        return S_OK;
    }
    // Offers one output type, a copy of the type the input is connected with, so the input has to
    // be connected first.
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = m_pInput->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        const BITMAPINFOHEADER* b = VideoBitmapHeader(m_pInput->CurrentMediaType());
        request->cBuffers = 1;
        request->cbBuffer = LONG(GetBitmapSize(b));
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr)) return hr;
        // SetProperties can succeed and still grant less than was asked, so the granted size is
        // compared with one whole picture.
        return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        LONG n = in->GetActualDataLength();
        // Must precede the copy: n comes from the input sample, and the output buffer may belong
        // to another allocator with smaller buffers.
        if (n > out->GetSize()) return E_FAIL;
        std::memcpy(dst, src, size_t(n));
        out->SetActualDataLength(n);
        return S_OK;
    }

  private:
    bool m_picky;
};

// A failed allocation is reported through phr with a null return; on success phr is left as it
// was.
CUnknown* CreateHigh(IUnknown* outer, HRESULT* phr) {
    auto* f = new (std::nothrow) CopyTransform(outer, CLSID_TestTransformHigh, true);
    if (!f) *phr = E_OUTOFMEMORY;
    return f;
}
CUnknown* CreateLow(IUnknown* outer, HRESULT* phr) {
    auto* f = new (std::nothrow) CopyTransform(outer, CLSID_TestTransformLow, false);
    if (!f) *phr = E_OUTOFMEMORY;
    return f;
}

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
// In filter registration GUID_NULL as subtype stands for any subtype; CheckTransform still accepts
// nothing but YUY2 when pins really connect.
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 1, kInputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1, kOutputTypes},
};
// Both filters register the same pins, so merit decides which is tried first: 0x00900000 ranks
// above 0x00880000.
const AMOVIESETUP_FILTER kHigh = {&CLSID_TestTransformHigh, L"Test Transform High", kHighMerit, 2,
                                  kPins};
const AMOVIESETUP_FILTER kLow = {&CLSID_TestTransformLow, L"Test Transform Low", kLowMerit, 2,
                                 kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"Test Transform High", &CLSID_TestTransformHigh, CreateHigh, nullptr, &kHigh},
    {L"Test Transform Low", &CLSID_TestTransformLow, CreateLow, nullptr, &kLow},
};
// Derived from the array, so the count follows when a template is added.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

TOOLKIT_COM_DEFINE_SERVER_EXPORTS()
