/*
 * Works out picture sizes and subtypes from bitmap headers, and manages media type structures
 * whose format block is CoTaskMemAlloc memory. Size and subtype questions start at a
 * BITMAPINFOHEADER, which VideoBitmapHeader finds inside a format block after checking the length.
 * CopyMediaType and FreeMediaType hold the ownership rules, and CMediaType builds its
 * constructors, assignment and destructor on them. A target must be freed before it is copied
 * into, which CMediaType::Set does.
 */
#include "platform/media/base/media_type.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/com_api.h"

namespace platform {

// Each row is padded to a multiple of 4 bytes. For a width of 3 at 24 bits, 72 bits round up to
// 96, so a row takes 12 bytes; with a height of -2 the picture takes 24.
uint64_t DibSize(const BITMAPINFOHEADER& h) {
    if (h.biWidth < 0) return 0;
    uint64_t bits = uint64_t(uint32_t(h.biWidth)) * h.biBitCount;
    uint64_t rowBytes = ((bits + 31) & ~uint64_t(31)) / 8;
    // A negative height marks a top-down picture and counts by its magnitude. Widening to 64 bits
    // before negating matters because the lowest 32-bit value has no positive 32-bit counterpart.
    uint64_t rows = h.biHeight < 0 ? uint64_t(-int64_t(h.biHeight)) : uint64_t(h.biHeight);
    return rowBytes * rows;
}

// The stored biSizeImage counts only for compressed formats; for BI_RGB and BI_BITFIELDS the size
// is computed even when the field is set. A result of 0 also stands for a size that does not fit
// in 32 bits or a negative width.
DWORD GetBitmapSize(const BITMAPINFOHEADER* h) {
    if (h->biCompression != BI_RGB && h->biCompression != BI_BITFIELDS && h->biSizeImage != 0)
        return h->biSizeImage;
    uint64_t size = DibSize(*h);
    return size > 0xFFFFFFFFu ? 0 : DWORD(size);
}

// `masks` may be null when the caller has none. Only 16-bit BI_BITFIELDS needs them, so that case
// then gives GUID_NULL, while 32-bit BI_BITFIELDS is settled by the bit count alone.
static GUID subtypeOf(const BITMAPINFOHEADER* h, const DWORD* masks) {
    switch (h->biCompression) {
        case BI_RGB:
            switch (h->biBitCount) {
                case 8:
                    return MEDIASUBTYPE_RGB8;
                case 16:
                    return MEDIASUBTYPE_RGB555;
                case 24:
                    return MEDIASUBTYPE_RGB24;
                case 32:
                    return MEDIASUBTYPE_RGB32;
                default:
                    return GUID_NULL;
            }
        case BI_BITFIELDS:
            if (h->biBitCount == 32) return MEDIASUBTYPE_RGB32;
            if (h->biBitCount != 16 || !masks) return GUID_NULL;
            // The middle mask 0x07E0 is six bits wide between two five-bit masks, which is what
            // tells 5-6-5 from 5-5-5.
            return masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F
                       ? MEDIASUBTYPE_RGB565
                       : MEDIASUBTYPE_RGB555;
        default:
            return FourCCGuid(h->biCompression);
    }
}

// With BI_BITFIELDS, the caller must guarantee 12 readable bytes of masks straight after the
// header, whatever the bit count, because no length is known here.
GUID GetBitmapSubtype(const BITMAPINFOHEADER* h) {
    DWORD masks[3];
    if (h->biCompression == BI_BITFIELDS) {
        std::memcpy(masks, reinterpret_cast<const BYTE*>(h) + sizeof(BITMAPINFOHEADER),
                    sizeof masks);
        return subtypeOf(h, masks);
    }
    return subtypeOf(h, nullptr);
}

// 0 can serve as the "not a video format" answer because bmiHeader is not the first member of
// either structure.
static size_t headerOffset(const AM_MEDIA_TYPE& t) {
    if (t.formattype == FORMAT_VideoInfo) return offsetof(VIDEOINFOHEADER, bmiHeader);
    if (t.formattype == FORMAT_VideoInfo2) return offsetof(VIDEOINFOHEADER2, bmiHeader);
    return 0;
}

const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& t) {
    size_t offset = headerOffset(t);
    // The offset alone is not enough: the whole bitmap header must fit, so a FORMAT_VideoInfo
    // block needs at least 88 bytes.
    if (offset == 0 || !t.pbFormat || t.cbFormat < offset + sizeof(BITMAPINFOHEADER))
        return nullptr;
    return reinterpret_cast<const BITMAPINFOHEADER*>(t.pbFormat + offset);
}

BITMAPINFOHEADER* VideoBitmapHeader(AM_MEDIA_TYPE& t) {
    return const_cast<BITMAPINFOHEADER*>(VideoBitmapHeader(static_cast<const AM_MEDIA_TYPE&>(t)));
}

GUID GetBitmapSubtypeOfFormat(const AM_MEDIA_TYPE& t) {
    const BITMAPINFOHEADER* h = VideoBitmapHeader(t);
    if (!h) return GUID_NULL;
    // `after` is where the masks would begin. In a FORMAT_VideoInfo block that is byte 88, so they
    // are read only when cbFormat is 100 or more.
    size_t after = size_t(reinterpret_cast<const BYTE*>(h) - t.pbFormat) + sizeof(BITMAPINFOHEADER);
    DWORD masks[3];
    bool haveMasks = t.cbFormat >= after + sizeof masks;
    if (haveMasks) std::memcpy(masks, t.pbFormat + after, sizeof masks);
    return subtypeOf(h, haveMasks ? masks : nullptr);
}

VIDEOINFOHEADER2 VideoInfo2From(const VIDEOINFOHEADER& from) {
    VIDEOINFOHEADER2 to{};
    to.rcSource = from.rcSource;
    to.rcTarget = from.rcTarget;
    to.dwBitRate = from.dwBitRate;
    to.dwBitErrorRate = from.dwBitErrorRate;
    to.AvgTimePerFrame = from.AvgTimePerFrame;
    to.bmiHeader = from.bmiHeader;
    to.dwPictAspectRatioX = DWORD(from.bmiHeader.biWidth);
    to.dwPictAspectRatioY = DWORD(from.bmiHeader.biHeight);
    return to;
}

// The new block is complete before the old one is freed, so a failure leaves `t` unchanged. With
// 12 bytes of masks after the header, a 100-byte block becomes one of 124 bytes. Pointers into the
// old block are invalid after success.
HRESULT ConvertVideoInfoToVideoInfo2(AM_MEDIA_TYPE* t) {
    if (!t || t->formattype != FORMAT_VideoInfo || !t->pbFormat || t->cbFormat < SIZE_VIDEOHEADER)
        return E_INVALIDARG;
    ULONG extra = t->cbFormat - ULONG(SIZE_VIDEOHEADER);
    ULONG length = ULONG(sizeof(VIDEOINFOHEADER2)) + extra;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return E_OUTOFMEMORY;
    std::memset(block, 0, length);
    VIDEOINFOHEADER from;
    std::memcpy(&from, t->pbFormat, sizeof from);
    VIDEOINFOHEADER2 to = VideoInfo2From(from);
    std::memcpy(block, &to, sizeof to);
    std::memcpy(block + sizeof to, t->pbFormat + SIZE_VIDEOHEADER, extra);
    CoTaskMemFree(t->pbFormat);
    t->pbFormat = block;
    t->cbFormat = length;
    t->formattype = FORMAT_VideoInfo2;
    return S_OK;
}

// Clearing the fields makes a second call harmless, which lets InitMediaType and the CMediaType
// destructor call it freely.
void FreeMediaType(AM_MEDIA_TYPE& t) {
    if (t.cbFormat != 0 || t.pbFormat) {
        CoTaskMemFree(t.pbFormat);
        t.cbFormat = 0;
        t.pbFormat = nullptr;
    }
    if (t.pUnk) {
        t.pUnk->Release();
        t.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* t) {
    if (!t) return;
    FreeMediaType(*t);
    CoTaskMemFree(t);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    *target = *source;
    // The structure assignment left both types pointing at one block, so the target must get its
    // own or the block would be freed twice. A length without a block, or the reverse, is
    // normalized to neither.
    if (source->cbFormat != 0 && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            target->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->pbFormat = nullptr;
        target->cbFormat = 0;
    }
    if (target->pUnk) target->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
    auto* t = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!t) return nullptr;
    if (FAILED(CopyMediaType(t, source))) {
        // Freeing only the structure is enough, since a failed copy owns no format block and has
        // taken no reference.
        CoTaskMemFree(t);
        return nullptr;
    }
    return t;
}

// CMediaType

CMediaType::CMediaType() : AM_MEDIA_TYPE{} {
    // InitMediaType frees whatever the fields hold, so each constructor must zero the base first;
    // otherwise it would free an indeterminate pointer.
    InitMediaType();
}

CMediaType::CMediaType(const GUID* majorType) : CMediaType() {
    majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr) : AM_MEDIA_TYPE{} {
    InitMediaType();
    HRESULT hr = Set(type);
    if (phr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& type) : AM_MEDIA_TYPE{} {
    InitMediaType();
    Set(type);
}

CMediaType& CMediaType::operator=(const CMediaType& type) {
    if (this != &type) Set(type);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) {
    if (this != &type) Set(type);
    return *this;
}

CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

// Sample size, the two flags and pUnk take no part in the comparison. Lengths are compared first
// so that memcmp stays within both blocks.
bool CMediaType::operator==(const CMediaType& o) const {
    return majortype == o.majortype && subtype == o.subtype && formattype == o.formattype &&
           cbFormat == o.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, o.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& type) {
    return Set(static_cast<const AM_MEDIA_TYPE&>(type));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) {
    // Without this check, setting a type to itself would free the format block before copying from
    // it.
    if (&type == this) return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &type);
    return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

// Size 0 leaves lSampleSize as it was, but GetSampleSize reports 0 once the samples are
// variable-size.
void CMediaType::SetSampleSize(ULONG size) {
    if (size == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

// `format` must not point into the current block, because AllocFormatBuffer frees that block
// before the bytes are copied.
bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
    if (length == 0) {
        ResetFormatBuffer();
        return true;
    }
    BYTE* block = AllocFormatBuffer(length);
    if (!block) return false;
    std::memcpy(block, format, length);
    return true;
}

// Allocating before freeing keeps the old block and its length when memory runs out. A length of 0
// also returns null and changes nothing; ResetFormatBuffer is the way to drop the block.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (length == 0) return nullptr;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    std::memset(block, 0, length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (length == 0) return nullptr;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    std::memset(block, 0, length);
    // The shorter length bounds the copy: growing from 88 to 100 bytes keeps 88 and leaves 12
    // zero, while shrinking to 40 keeps the first 40.
    if (pbFormat) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::ResetFormatBuffer() {
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::InitMediaType() {
    FreeMediaType(*this);
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    formattype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    pUnk = nullptr;
}

bool CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

// GUID_NULL is a wildcard only in `p`, not in this type. A pattern that names a format type but
// has no block matches only types whose block is empty too.
bool CMediaType::MatchesPartial(const CMediaType* p) const {
    if (p->majortype != GUID_NULL && majortype != p->majortype) return false;
    if (p->subtype != GUID_NULL && subtype != p->subtype) return false;
    if (p->formattype != GUID_NULL) {
        if (formattype != p->formattype) return false;
        if (cbFormat != p->cbFormat) return false;
        if (cbFormat != 0 && std::memcmp(pbFormat, p->pbFormat, cbFormat) != 0) return false;
    }
    return true;
}

}  // namespace platform
