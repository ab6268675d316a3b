// YUV4MPEG2 reading: the stream header, the frames, and packing a planar frame into YUY2.
//
// A stream is a header line and frames:
//   "YUV4MPEG2" then parameters, each a space and a letter with its value, ending with LF:
//     W<width> H<height>   picture size (both required, 1..16384)
//     F<num>:<den>         frame rate (required, both 1..2^31-1)
//     I<p|t|b|m|?>         interlacing (kept, not used)
//     A<num>:<den>         pixel aspect (kept; 0:0 unknown)
//     C<space>             420jpeg, 420paldv, 420mpeg2, 420 (the default), 422, 444; 8 bits only
//     X<anything>          comments, ignored
//   each frame: "FRAME" with optional parameters up to LF, then the Y plane (W x H bytes), the
//   U and V planes (each (W/2) x H for 4:2:2, ((W+1)/2) x ((H+1)/2) for 4:2:0, W x H for 4:4:4).
// Lines are limited to 4096 bytes, a frame to 256 MiB: a file claiming more is refused before
// anything is allocated, and frame data is read in pieces so a truncated file never makes the
// reader allocate much beyond what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Y4mChroma { C420, C422, C444 };

struct Y4mHeader {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t rateNum = 0;
    uint32_t rateDen = 0;
    uint32_t aspectNum = 0;
    uint32_t aspectDen = 0;
    char interlace = 'p';
    Y4mChroma chroma = Y4mChroma::C420;
};

constexpr size_t kY4mMaxLine = 4096;
constexpr uint64_t kY4mMaxFrameBytes = 256ull << 20;

// The header line without its LF. false with a message when it is not a stream header we read.
bool ParseY4mHeader(std::string_view line, Y4mHeader& header, std::string& error);
// Bytes of one planar frame of that header (at most kY4mMaxFrameBytes after ParseY4mHeader).
uint64_t Y4mFrameBytes(const Y4mHeader& header);
// Chroma plane size.
void Y4mChromaSize(const Y4mHeader& header, int32_t& width, int32_t& height);
// 100 ns units per frame, rounded to nearest; at least 1.
int64_t Y4mFrameDuration(const Y4mHeader& header);

// Reads a stream through `read` (which returns the bytes it put in the buffer, 0 at the end).
class Y4mReader {
  public:
    using ReadFunction = std::function<size_t(void* buffer, size_t size)>;
    explicit Y4mReader(ReadFunction read) : read_(std::move(read)) {}

    // false with a message for a missing, overlong or malformed header.
    bool ReadHeader(std::string& error);
    const Y4mHeader& Header() const { return header_; }

    enum class Result { Frame, End, Error };
    // The next frame's planar bytes into `frame` (resized to Y4mFrameBytes). End when the file
    // ends cleanly between frames; Error (with a message) for a bad frame line or a truncated
    // frame. Only after a successful ReadHeader.
    Result ReadFrame(std::vector<uint8_t>& frame, std::string& error);
    int64_t FramesRead() const { return frames_; }

  private:
    // One line up to LF into `line` (without the LF). 0 ok, 1 end before any byte, -1 too long
    // or ended inside the line.
    int ReadLine(std::string& line);
    bool Fill();

    ReadFunction read_;
    Y4mHeader header_;
    uint8_t buffer_[16384];
    size_t pos_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    int64_t frames_ = 0;
};

// YUY2 carries pixels in pairs: an odd width is padded by one column.
constexpr int32_t Yuy2Width(int32_t width) {
    return (width + 1) & ~1;
}
constexpr size_t Yuy2Stride(int32_t width) {
    return size_t(Yuy2Width(width)) * 2;
}

// Packs planar 8-bit YUV into YUY2 rows of Yuy2Width(width) pixels, `outStride` bytes apart.
// Chroma is subsampled by 2^chromaShiftX across and 2^chromaShiftY down (0 or 1 each); with full
// horizontal chroma the two samples of a pair are averaged (rounding up). The padding column of
// an odd width repeats the last pixel. `topDown` false stores the last picture row first.
void PackPlanarToYuy2(const uint8_t* yPlane, ptrdiff_t yStride, const uint8_t* uPlane,
                      const uint8_t* vPlane, ptrdiff_t cStride, int32_t width, int32_t height,
                      int chromaShiftX, int chromaShiftY, uint8_t* out, ptrdiff_t outStride,
                      bool topDown);

// Packs a planar frame of `header` into YUY2 rows of Yuy2Stride(width) bytes.
// `topDown` false stores the last picture row first (a bottom-up bitmap). Chroma: 4:2:2 as it
// is, 4:2:0 each chroma row serving two picture rows, 4:4:4 the two samples of a pair averaged
// (rounding up). `out` holds Yuy2Stride(width) × height bytes.
void PackY4mToYuy2(const Y4mHeader& header, const uint8_t* planar, uint8_t* out, bool topDown);

}  // namespace platform
