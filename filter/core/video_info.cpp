/*
 * Copies a media type's format block into a zeroed header, or rewrites its height in place; both
 * go through memcpy after a cbFormat check, so neither relies on the block's alignment.
 */
#include "filter/core/video_info.h"

#include <cstddef>
#include <cstring>

namespace lumetrix {

using namespace platform;

VideoInfo2View::VideoInfo2View(const AM_MEDIA_TYPE& type) {
    const BYTE* block = type.pbFormat;
    // A null block counts as empty whatever cbFormat says, so neither branch copies from it.
    const size_t length = block ? type.cbFormat : 0;
    if (type.formattype == FORMAT_VideoInfo) {
        VIDEOINFOHEADER v{};
        if (length > 0) std::memcpy(&v, block, length < sizeof v ? length : sizeof v);
        info = VideoInfo2From(v);
    } else if (length > 0) {
        std::memcpy(&info, block, length < sizeof info ? length : sizeof info);
    }
}

HRESULT MakeTopDown(AM_MEDIA_TYPE& type) {
    size_t offset;
    if (type.formattype == FORMAT_VideoInfo)
        offset = offsetof(VIDEOINFOHEADER, bmiHeader);
    else if (type.formattype == FORMAT_VideoInfo2)
        offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    else
        return E_FAIL;
    // Tested before the write, so a failure leaves the block unchanged.
    if (type.pbFormat == nullptr || type.cbFormat < offset + sizeof(BITMAPINFOHEADER))
        return E_FAIL;
    BYTE* field = type.pbFormat + offset + offsetof(BITMAPINFOHEADER, biHeight);
    LONG height;
    std::memcpy(&height, field, sizeof height);
    // -|h| in 64 bits: a height of -2^31 stays as it is.
    const int64_t topDown = height < 0 ? height : -int64_t{height};
    // 480 becomes -480, while -480 and 0 stay, so a repeated call changes nothing.
    height = static_cast<LONG>(topDown);
    std::memcpy(field, &height, sizeof height);
    return S_OK;
}

}  // namespace lumetrix
