/*
 * Checks the media format records and the helpers that work on them: sizes and offsets, bitmap
 * size and subtype, conversion between the two video headers, and ownership of the format block.
 * Most cases build a type with VideoType, resize or edit its block in place, and see what a helper
 * makes of it. The block's length matters as much as its contents, because the helpers must not
 * read fields that lie past its end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/com_api.h"
#include "platform/media/base/media_type.h"
#include "tests/platform/media/test_filters.h"

using namespace platform;

namespace {

TEST(Formats, RecordSizesAreTheWindowsOnes) {
    EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
    EXPECT_EQ(sizeof(VIDEOINFOHEADER), 88u);
    EXPECT_EQ(sizeof(VIDEOINFOHEADER2), 112u);
    // The fields add up to 18 bytes, but ordinary 4-byte alignment would pad the record to 20, so
    // this fails if the packing is lost.
    EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
    // The masks start exactly where VIDEOINFOHEADER ends, at 88, so a plain header can be extended
    // in place by appending them.
    EXPECT_EQ(offsetof(VIDEOINFO, dwBitMasks), 88u);
    EXPECT_EQ(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX), 56u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8u);
}

TEST(Formats, BitmapSizeRoundsRowsForUncompressedOnly) {
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = 3;
    // A negative height marks a top-down picture; the size is worked out from its magnitude, two
    // rows here.
    h.biHeight = -2;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    EXPECT_EQ(GetBitmapSize(&h), 24u);  // 9 bytes a row rounded to 12, two rows
    h.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    h.biBitCount = 16;
    h.biWidth = 720;
    h.biHeight = 576;
    EXPECT_EQ(GetBitmapSize(&h), 720u * 576 * 2);
    h.biSizeImage = 1234;
    EXPECT_EQ(GetBitmapSize(&h), 1234u);  // a compressed picture that states its size
}

TEST(Formats, BitmapSubtypes) {
    // The header is taken from inside a VIDEOINFO because the masks are read from the memory right
    // behind it; a BITMAPINFOHEADER on its own would have nothing valid there.
    VIDEOINFO vi{};
    BITMAPINFOHEADER& h = vi.bmiHeader;
    struct Case {
        DWORD compression;
        WORD bits;
        DWORD masks[3];
        GUID expected;
    } cases[] = {
        {BI_RGB, 32, {}, MEDIASUBTYPE_RGB32},
        {BI_RGB, 24, {}, MEDIASUBTYPE_RGB24},
        {BI_RGB, 16, {}, MEDIASUBTYPE_RGB555},
        {BI_BITFIELDS, 16, {0xF800, 0x07E0, 0x001F}, MEDIASUBTYPE_RGB565},
        {BI_BITFIELDS, 16, {0x7C00, 0x03E0, 0x001F}, MEDIASUBTYPE_RGB555},
        {MAKEFOURCC('Y', 'U', 'Y', '2'), 16, {}, MEDIASUBTYPE_YUY2},
        {BI_RGB, 12, {}, GUID_NULL},
    };
    for (const Case& c : cases) {
        h.biCompression = c.compression;
        h.biBitCount = c.bits;
        // The masks are written for every case, so those of the case before cannot decide the
        // result.
        std::memcpy(vi.dwBitMasks, c.masks, sizeof c.masks);
        EXPECT_EQ(GetBitmapSubtype(&h), c.expected) << c.bits;
    }
    // Through a format block: masks are read only when the block holds them.
    CMediaType mt = mediatest::VideoType(MEDIASUBTYPE_RGB565, 8, 8, 16);
    // Resizing may move the block, so the returned pointer is used and older ones are no longer
    // valid.
    VIDEOINFO* block =
        reinterpret_cast<VIDEOINFO*>(mt.ReallocFormatBuffer(SIZE_VIDEOHEADER + SIZE_MASKS));
    block->bmiHeader.biCompression = BI_BITFIELDS;
    block->dwBitMasks[0] = 0xF800;
    block->dwBitMasks[1] = 0x07E0;
    block->dwBitMasks[2] = 0x001F;
    EXPECT_EQ(GetBitmapSubtypeOfFormat(mt), MEDIASUBTYPE_RGB565);
    // The header still says BI_BITFIELDS, but the block now ends before the masks, so no subtype
    // can be told.
    mt.ReallocFormatBuffer(SIZE_VIDEOHEADER);
    EXPECT_EQ(GetBitmapSubtypeOfFormat(mt), GUID_NULL);
}

TEST(Formats, VideoInfoToVideoInfo2KeepsFieldsAndTrailingMasks) {
    CMediaType mt = mediatest::VideoType(MEDIASUBTYPE_RGB565, 640, -480, 16);
    // 100 bytes are the 88-byte header plus three 4-byte masks. After conversion the header takes
    // 112 and the 12 bytes of masks move behind it, to offset 112.
    auto* vi = reinterpret_cast<VIDEOINFO*>(mt.ReallocFormatBuffer(100));
    vi->dwBitMasks[0] = 0xF800;
    vi->rcSource = RECT{1, 2, 3, 4};
    ASSERT_EQ(ConvertVideoInfoToVideoInfo2(&mt), S_OK);
    ASSERT_EQ(mt.formattype, FORMAT_VideoInfo2);
    ASSERT_EQ(mt.cbFormat, 112u + 12u);
    VIDEOINFOHEADER2 v2;
    std::memcpy(&v2, mt.pbFormat, sizeof v2);
    EXPECT_EQ(v2.AvgTimePerFrame, 400000);
    EXPECT_EQ(v2.rcSource.right, 3);
    EXPECT_EQ(v2.bmiHeader.biWidth, 640);
    EXPECT_EQ(v2.dwPictAspectRatioX, 640u);
    EXPECT_EQ(LONG(v2.dwPictAspectRatioY), -480);  // the signed height as it is
    EXPECT_EQ(v2.dwInterlaceFlags, 0u);
    DWORD mask;
    std::memcpy(&mask, mt.pbFormat + 112, 4);
    EXPECT_EQ(mask, 0xF800u);
    EXPECT_EQ(ConvertVideoInfoToVideoInfo2(&mt), E_INVALIDARG);  // already VideoInfo2
    CMediaType shortBlock = mediatest::VideoType(MEDIASUBTYPE_RGB32, 8, 8, 32);
    // 40 bytes are fewer than the 88 of a full video header, so conversion must refuse instead of
    // reading past the block.
    shortBlock.ReallocFormatBuffer(40);
    EXPECT_EQ(ConvertVideoInfoToVideoInfo2(&shortBlock), E_INVALIDARG);
}

TEST(MediaType, CopiesOwnTheirFormatAndMatchPartially) {
    CMediaType a = mediatest::VideoType(MEDIASUBTYPE_YUY2, 16, 16, 16);
    CMediaType b = a;
    EXPECT_EQ(a, b);
    EXPECT_NE(a.pbFormat, b.pbFormat);
    // Changing one byte through b makes the two unequal, so comparison looks at the contents of
    // the blocks. With a shared block both would have changed and still been equal.
    b.pbFormat[0] ^= 1;
    EXPECT_NE(a, b);
    // With just a major type given, the subtype acts as a wildcard and YUY2 video matches; setting
    // RGB32 below turns it into a real condition.
    CMediaType pattern(&MEDIATYPE_Video);
    EXPECT_TRUE(pattern.IsPartiallySpecified());
    EXPECT_TRUE(a.MatchesPartial(&pattern));
    pattern.SetSubtype(&MEDIASUBTYPE_RGB32);
    EXPECT_FALSE(a.MatchesPartial(&pattern));
    AM_MEDIA_TYPE* heap = CreateMediaType(&a);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(CMediaType(*heap), a);
    // Frees both the structure and its format block, which CreateMediaType allocated apart from
    // those of a.
    DeleteMediaType(heap);
}

}  // namespace
