// Media-type identifiers and the format records that a media type's format block holds, at
// their Windows layouts (checked by the static_asserts below), and the helpers around them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/win_types.h"

namespace platform {

// Times in 100 ns units.
using REFERENCE_TIME = int64_t;
constexpr REFERENCE_TIME UNITS = 10000000;  // one second
constexpr REFERENCE_TIME MILLISECONDS = 10000;

// Major types.
inline constexpr GUID MEDIATYPE_Video = FourCCGuid(MAKEFOURCC('v', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Audio = FourCCGuid(MAKEFOURCC('a', 'u', 'd', 's'));
inline constexpr GUID MEDIATYPE_Text = FourCCGuid(MAKEFOURCC('t', 'x', 't', 's'));
inline constexpr GUID MEDIATYPE_Stream = MakeGuid("{E436EB83-524F-11CE-9F53-0020AF0BA770}");

// Subtypes. FOURCC subtypes carry the code in Data1.
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourCCGuid(MAKEFOURCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_UYVY = FourCCGuid(MAKEFOURCC('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_YV12 = FourCCGuid(MAKEFOURCC('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_I420 = FourCCGuid(MAKEFOURCC('I', '4', '2', '0'));
inline constexpr GUID MEDIASUBTYPE_RGB8 = MakeGuid("{E436EB7A-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB565 = MakeGuid("{E436EB7B-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB555 = MakeGuid("{E436EB7C-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB24 = MakeGuid("{E436EB7D-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB32 = MakeGuid("{E436EB7E-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_PCM = FourCCGuid(0x00000001);  // WAVE_FORMAT_PCM

// Format types.
inline constexpr GUID FORMAT_None = MakeGuid("{0F6417D6-C318-11D0-A43F-00A0C9223196}");
inline constexpr GUID FORMAT_VideoInfo = MakeGuid("{05589F80-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_VideoInfo2 = MakeGuid("{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID FORMAT_WaveFormatEx = MakeGuid("{05589F81-C356-11CE-BF01-00AA0055595A}");

// biCompression values.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;

constexpr WORD WAVE_FORMAT_PCM = 1;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
static_assert(sizeof(RECT) == 16);

// A device-independent bitmap header: the picture of a video format. biHeight > 0 means rows
// stored bottom-up, < 0 top-down; biSizeImage may be 0 for uncompressed pictures.
struct BITMAPINFOHEADER {
    DWORD biSize;          //  0: 40, the size of this header
    LONG biWidth;          //  4: pixels per row
    LONG biHeight;         //  8: rows; the sign gives the row order
    WORD biPlanes;         // 12: 1
    WORD biBitCount;       // 14: bits per pixel
    DWORD biCompression;   // 16: BI_RGB, BI_BITFIELDS or a FOURCC
    DWORD biSizeImage;     // 20: bytes of the picture (0 allowed for BI_RGB)
    LONG biXPelsPerMeter;  // 24
    LONG biYPelsPerMeter;  // 28
    DWORD biClrUsed;       // 32: palette entries that follow
    DWORD biClrImportant;  // 36
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// FORMAT_VideoInfo: 88 bytes, then whatever the bitmap needs (masks, palette).
struct VIDEOINFOHEADER {
    RECT rcSource;                   // 0: the part of the source to use; empty = all
    RECT rcTarget;                   // 16: where in the destination; empty = all
    DWORD dwBitRate;                 // 32
    DWORD dwBitErrorRate;            // 36
    REFERENCE_TIME AvgTimePerFrame;  // 40: 100 ns units
    BITMAPINFOHEADER bmiHeader;      // 48
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

constexpr size_t SIZE_PREHEADER = offsetof(VIDEOINFOHEADER, bmiHeader);  // 48
constexpr size_t SIZE_VIDEOHEADER = sizeof(VIDEOINFOHEADER);             // 88
constexpr size_t SIZE_MASKS = 3 * sizeof(DWORD);                         // 12
constexpr size_t iPALETTE_COLORS = 256;

struct TRUECOLORINFO {
    DWORD dwBitMasks[3];
    RGBQUAD bmiColors[iPALETTE_COLORS];
};

// VIDEOINFOHEADER followed by the colour table or the three colour masks of BI_BITFIELDS (red,
// green, blue). A format block holds only as much of it as it needs: 88 + 12 = 100 bytes for a
// 16-bit BI_BITFIELDS picture.
struct VIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    union {
        RGBQUAD bmiColors[iPALETTE_COLORS];
        DWORD dwBitMasks[3];
        TRUECOLORINFO TrueColorInfo;
    };
};
static_assert(offsetof(VIDEOINFO, dwBitMasks) == 88);

// FORMAT_VideoInfo2: 112 bytes; adds interlacing, copy protection and the picture aspect ratio.
struct VIDEOINFOHEADER2 {
    RECT rcSource;                   //   0
    RECT rcTarget;                   //  16
    DWORD dwBitRate;                 //  32
    DWORD dwBitErrorRate;            //  36
    REFERENCE_TIME AvgTimePerFrame;  //  40
    DWORD dwInterlaceFlags;          //  48
    DWORD dwCopyProtectFlags;        //  52
    DWORD dwPictAspectRatioX;        //  56: picture aspect ratio X : Y
    DWORD dwPictAspectRatioY;        //  60
    union {
        DWORD dwControlFlags;  //  64
        DWORD dwReserved1;
    };
    DWORD dwReserved2;           //  68
    BITMAPINFOHEADER bmiHeader;  //  72
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

// FORMAT_WaveFormatEx: 18 bytes, packed as on Windows (2-byte alignment), then cbSize extra bytes.
struct __attribute__((packed, aligned(2))) WAVEFORMATEX {
    WORD wFormatTag;        //  0: WAVE_FORMAT_PCM
    WORD nChannels;         //  2
    DWORD nSamplesPerSec;   //  4
    DWORD nAvgBytesPerSec;  //  8
    WORD nBlockAlign;       // 12: bytes per sample frame (all channels)
    WORD wBitsPerSample;    // 14
    WORD cbSize;            // 16: extra bytes after the structure
};
static_assert(sizeof(WAVEFORMATEX) == 18);

// Bytes per row of a bitmap: rounded up to whole 32-bit words, as for a DIB.
constexpr DWORD WIDTHBYTES(DWORD bits) {
    return ((bits + 31) & ~DWORD(31)) / 8;
}
// Picture bytes of an uncompressed header: row bytes times |biHeight| (64-bit, no overflow for
// 32-bit fields; callers store it in 32 bits only after checking).
uint64_t DibSize(const BITMAPINFOHEADER& header);

// The bytes a picture takes: biSizeImage for a compressed picture that states it, else the DIB
// size (row bytes times |biHeight|). 0 for a negative width.
DWORD GetBitmapSize(const BITMAPINFOHEADER* header);

// The subtype of a picture: by bit count for BI_RGB (8 RGB8, 16 RGB555, 24 RGB24, 32 RGB32);
// for BI_BITFIELDS 16 bits RGB565 when the masks that follow the header are 0xF800, 0x07E0,
// 0x001F, RGB555 otherwise, and 32 bits RGB32; for a FOURCC its FOURCC subtype. GUID_NULL when
// none fits. The header must be followed by its three masks when it is BI_BITFIELDS (as in a
// VIDEOINFO block); GetBitmapSubtypeOfFormat checks that against the block's length instead.
GUID GetBitmapSubtype(const BITMAPINFOHEADER* header);

// Conversion of a media type from FORMAT_VideoInfo to FORMAT_VideoInfo2 (declared with the media
// type in media_type.h).

}  // namespace platform
