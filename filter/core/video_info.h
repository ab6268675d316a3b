// Video format blocks as the filter reads them.
#pragma once

#include "platform/media/base/media_type.h"

namespace lumetrix {

// A video media type's format block seen as a VIDEOINFOHEADER2. A FORMAT_VideoInfo block has
// its fields copied (interlace, copy-protection and control fields 0, the picture aspect taken
// as biWidth : biHeight); any other block has its first 112 bytes copied as they are. A block
// shorter than what is copied leaves the rest zero: nothing is read past cbFormat.
struct VideoInfo2View {
    explicit VideoInfo2View(const platform::AM_MEDIA_TYPE& type);
    platform::VIDEOINFOHEADER2 info{};
    const platform::BITMAPINFOHEADER& header() const { return info.bmiHeader; }
};

// Sets biHeight of the type's format block to minus its absolute value (rows top-down).
// E_FAIL for a format type other than FORMAT_VideoInfo and FORMAT_VideoInfo2, or a block too
// short to hold the header.
platform::HRESULT MakeTopDown(platform::AM_MEDIA_TYPE& type);

}  // namespace lumetrix
