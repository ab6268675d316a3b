// The uncompressed video types the file sources offer: YUY2 at the picture's size (the width
// padded to even), with the picture aspect in a VIDEOINFOHEADER2 first and then as a plain
// VIDEOINFOHEADER, each bottom-up and then top-down. Internal to the filters library.
#pragma once

#include <cstdint>

#include "platform/media/base/media_type.h"

namespace platform {

struct VideoPicture {
    int32_t width = 0;   // pixels of the picture (the YUY2 rows are padded to even)
    int32_t height = 0;  // rows
    REFERENCE_TIME frameTime = 0;
    uint32_t pixelAspectNum = 0;  // 0:0 for square pixels
    uint32_t pixelAspectDen = 0;
};

// The number of types OfferedYuy2Type gives.
constexpr int kOfferedVideoTypes = 4;

// The picture aspect of `p` (its width × pixel aspect : height), reduced.
void PictureAspect(const VideoPicture& p, uint32_t& x, uint32_t& y);

// Position 0..3: VIDEOINFOHEADER2 bottom-up, top-down, VIDEOINFOHEADER bottom-up, top-down.
// VFW_S_NO_MORE_ITEMS past them, E_INVALIDARG below 0.
HRESULT OfferedYuy2Type(const VideoPicture& p, int position, CMediaType* type);

// S_OK for YUY2 of the picture's padded width and height in either row order and either header.
HRESULT CheckYuy2Type(const VideoPicture& p, const CMediaType* type);

}  // namespace platform
