// AM_MEDIA_TYPE, the description of a stream (major type, subtype, format type and format block),
// and CMediaType, the owning C++ form of it.
//
// The format block of an AM_MEDIA_TYPE is task memory (CoTaskMemAlloc); FreeMediaType frees it.
// A type handed out by an interface method (ConnectionMediaType, IMediaSample::GetMediaType,
// IEnumMediaTypes::Next) is the caller's to free.
#pragma once

#include <cstddef>

#include "platform/com/unknown.h"
#include "platform/media/base/formats.h"

namespace platform {

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;  // unused; kept null
    ULONG cbFormat;
    BYTE* pbFormat;  // cbFormat bytes of task memory, or null
};

// Frees the format block (and pUnk) and clears the two fields.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees the format block and the structure itself, which came from CreateMediaType.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// A deep copy in task memory; null when out of memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
// A deep copy into `target` (whose old contents are not freed). E_OUTOFMEMORY on failure, with
// `target` holding no format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);

// A media type that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
  public:
    CMediaType();  // all GUIDs null, fixed-size samples, sample size 1, no format
    explicit CMediaType(const GUID* majorType);
    CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr = nullptr);  // deep copy
    CMediaType(const CMediaType& type);
    CMediaType& operator=(const CMediaType& type);
    CMediaType& operator=(const AM_MEDIA_TYPE& type);
    ~CMediaType();

    // Equal major type, subtype, format type and format bytes.
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }

    HRESULT Set(const CMediaType& type);
    HRESULT Set(const AM_MEDIA_TYPE& type);
    bool IsValid() const { return majortype != GUID_NULL; }

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* type) { majortype = *type; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* type) { formattype = *type; }

    bool IsFixedSize() const { return bFixedSizeSamples != FALSE; }
    bool IsTemporalCompressed() const { return bTemporalCompression != FALSE; }
    ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG size);  // 0 means variable-size samples
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Copies `length` bytes into a new format block. false when out of memory.
    bool SetFormat(const BYTE* format, ULONG length);
    // A zero-filled block of `length` bytes (replacing the old one); null when out of memory.
    BYTE* AllocFormatBuffer(ULONG length);
    // Resizes the block keeping its first bytes; new bytes are zero. Null when out of memory.
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();
    void InitMediaType();  // back to the state of the default constructor

    // True when the major type or the subtype is GUID_NULL (a pattern rather than a type), or
    // the format type is GUID_NULL.
    bool IsPartiallySpecified() const;
    // True when every non-null part of `partial` equals this type's (major, subtype, format type
    // and, when the pattern has a format type, the format bytes).
    bool MatchesPartial(const CMediaType* partial) const;
};

// FORMAT_VideoInfo to FORMAT_VideoInfo2, in place: the 88-byte header becomes a 112-byte one
// (times, rectangles, rates and the bitmap header copied; interlace, copy-protection and control
// fields 0; dwPictAspectRatioX = biWidth and dwPictAspectRatioY = biHeight as they are), any
// bytes after the header (masks, palette) follow it. E_INVALIDARG for another format type or a
// block shorter than 88 bytes; E_OUTOFMEMORY.
HRESULT ConvertVideoInfoToVideoInfo2(AM_MEDIA_TYPE* type);
// The VIDEOINFOHEADER2 fields of a VIDEOINFOHEADER, as ConvertVideoInfoToVideoInfo2 fills
// them: the shared fields copied, the flags zero, and the aspect fields the signed picture size
// as stored (a top-down height stays negative).
VIDEOINFOHEADER2 VideoInfo2From(const VIDEOINFOHEADER& from);

// GetBitmapSubtype for the bitmap header of a video format block, reading the BI_BITFIELDS
// masks only when the block holds them. GUID_NULL for a block that is not a video format.
GUID GetBitmapSubtypeOfFormat(const AM_MEDIA_TYPE& type);

// The bitmap header of a FORMAT_VideoInfo or FORMAT_VideoInfo2 block that is long enough to hold
// it; null otherwise.
const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& type);
BITMAPINFOHEADER* VideoBitmapHeader(AM_MEDIA_TYPE& type);

}  // namespace platform
