/*
 * Builds and checks YUY2 media types from a VideoPicture, keeping no state between calls. The
 * offering and the checking side both take the row width from Yuy2Width and allow either sign of
 * the height, so a change to one has to be made in the other. The picture aspect goes into the
 * VIDEOINFOHEADER2 variants and plays no part in the check.
 */
#include "platform/media/filters/video_types.h"

#include <numeric>

#include "platform/media/filters/y4m_reader.h"

namespace platform {

void PictureAspect(const VideoPicture& p, uint32_t& x, uint32_t& y) {
    // If either half of the pixel aspect is zero, both are replaced by 1. For 720x576 with 16:15
    // pixels the products are 11520:8640, reduced by 2880 to 4:3.
    uint64_t num = p.pixelAspectNum && p.pixelAspectDen ? p.pixelAspectNum : 1;
    uint64_t den = p.pixelAspectNum && p.pixelAspectDen ? p.pixelAspectDen : 1;
    uint64_t ax = uint64_t(p.width) * num, ay = uint64_t(p.height) * den;
    uint64_t g = std::gcd(ax, ay);
    // The divisor is zero when both products are, as for an empty picture; the result is then 1:1.
    if (g == 0) g = 1;
    ax /= g;
    ay /= g;
    // Keep both in 32 bits for a very odd pixel aspect.
    while (ax > 0xFFFFFFFFu || ay > 0xFFFFFFFFu) {
        ax >>= 1;
        ay >>= 1;
    }
    // Halving can bring the smaller side down to zero, which would not be a usable ratio.
    x = uint32_t(ax ? ax : 1);
    y = uint32_t(ay ? ay : 1);
}

HRESULT OfferedYuy2Type(const VideoPicture& p, int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position >= kOfferedVideoTypes) return VFW_S_NO_MORE_ITEMS;
    bool second = position < 2;
    bool topDown = position % 2 == 1;
    BITMAPINFOHEADER bmi{};
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = Yuy2Width(p.width);
    // In a bitmap header a positive height means bottom-up rows and a negative one top-down.
    bmi.biHeight = topDown ? -p.height : p.height;
    bmi.biPlanes = 1;
    bmi.biBitCount = 16;
    bmi.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    bmi.biSizeImage = DWORD(Yuy2Stride(p.width) * size_t(p.height));
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&MEDIASUBTYPE_YUY2);
    type->SetTemporalCompression(FALSE);
    type->SetSampleSize(bmi.biSizeImage);
    if (second) {
        VIDEOINFOHEADER2 vih{};
        vih.AvgTimePerFrame = p.frameTime;
        PictureAspect(p, vih.dwPictAspectRatioX, vih.dwPictAspectRatioY);
        vih.bmiHeader = bmi;
        type->SetFormatType(&FORMAT_VideoInfo2);
        if (!type->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih)) return E_OUTOFMEMORY;
    } else {
        VIDEOINFOHEADER vih{};
        vih.AvgTimePerFrame = p.frameTime;
        vih.bmiHeader = bmi;
        type->SetFormatType(&FORMAT_VideoInfo);
        if (!type->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih)) return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CheckYuy2Type(const VideoPicture& p, const CMediaType* type) {
    if (*type->Type() != MEDIATYPE_Video || *type->Subtype() != MEDIASUBTYPE_YUY2)
        return E_INVALIDARG;
    const BITMAPINFOHEADER* b = VideoBitmapHeader(*type);
    // The width must equal the padded one exactly, so a type with wider rows is refused. Image
    // size, frame time and aspect are not compared.
    if (!b || b->biBitCount != 16 || b->biWidth != Yuy2Width(p.width) ||
        (b->biHeight != p.height && b->biHeight != -p.height))
        return E_INVALIDARG;
    return S_OK;
}

}  // namespace platform
