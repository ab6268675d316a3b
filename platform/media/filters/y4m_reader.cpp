/*
 * Turns a YUV4MPEG2 byte stream into a checked header and planar frames, and repacks such frames
 * as YUY2. Y4mReader pulls bytes from its callback into one fixed buffer, and line reading and
 * frame reading consume it through the same position, so what is left after a line is the start of
 * the frame data. ReadHeader has to succeed before ReadFrame, because the picture size and chroma
 * layout in the header are what tells how many bytes a frame has. Reader and packer both take the
 * plane sizes from Y4mChromaSize, so they agree on where each plane lies.
 */
#include "platform/media/filters/y4m_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr int32_t kMaxDimension = 16384;

// A decimal number of 1..max digits' worth, no sign; false when empty, not digits or above max.
bool parseNumber(std::string_view text, uint64_t max, uint64_t& value) {
    // Ten digits are enough for 2^31-1, the largest limit passed in, and keep the sum below 10^10,
    // so the accumulator cannot wrap before it is compared with max. Leading zeros count towards
    // the ten.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > max) return false;
    value = v;
    return true;
}

// Splits at the first colon; a second one lands in the denominator and fails there as a non-digit.
// Zeros pass, which lets the aspect be 0:0, so the frame rate caller has to refuse them itself.
bool parseRatio(std::string_view text, uint32_t& num, uint32_t& den) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    uint64_t n, d;
    if (!parseNumber(text.substr(0, colon), 0x7FFFFFFF, n) ||
        !parseNumber(text.substr(colon + 1), 0x7FFFFFFF, d))
        return false;
    num = uint32_t(n);
    den = uint32_t(d);
    return true;
}

}  // namespace

bool ParseY4mHeader(std::string_view line, Y4mHeader& header, std::string& error) {
    static constexpr std::string_view kMagic = "YUV4MPEG2";
    if (line.substr(0, kMagic.size()) != kMagic) {
        error = "not a YUV4MPEG2 file (no YUV4MPEG2 signature)";
        return false;
    }
    // Values collect in a local header that is copied out only after the last check, so a refused
    // line leaves the caller's header as it was. A parameter given twice keeps its last value.
    Y4mHeader h;
    bool haveW = false, haveH = false, haveF = false;
    std::string_view rest = line.substr(kMagic.size());
    while (!rest.empty()) {
        // Each round starts at the space before a token, so this also refuses a signature that
        // runs straight on, as in "YUV4MPEG2W640".
        if (rest[0] != ' ') {
            error = "malformed stream header";
            return false;
        }
        rest.remove_prefix(1);
        size_t end = rest.find(' ');
        std::string_view token = rest.substr(0, end);
        // The remainder keeps its leading space for the check at the top: " W640 H480" gives the
        // token "W640" and leaves " H480".
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (token.empty()) continue;  // repeated spaces
        std::string_view value = token.substr(1);
        uint64_t number = 0;
        switch (token[0]) {
            case 'W':
                if (!parseNumber(value, kMaxDimension, number) || number == 0) {
                    error = "bad picture width in the stream header";
                    return false;
                }
                h.width = int32_t(number);
                haveW = true;
                break;
            case 'H':
                if (!parseNumber(value, kMaxDimension, number) || number == 0) {
                    error = "bad picture height in the stream header";
                    return false;
                }
                h.height = int32_t(number);
                haveH = true;
                break;
            case 'F':
                if (!parseRatio(value, h.rateNum, h.rateDen) || h.rateNum == 0 || h.rateDen == 0) {
                    error = "bad frame rate in the stream header";
                    return false;
                }
                haveF = true;
                break;
            case 'A':
                if (!parseRatio(value, h.aspectNum, h.aspectDen)) {
                    error = "bad pixel aspect in the stream header";
                    return false;
                }
                break;
            case 'I':
                // The length test comes first because value[0] does not exist for a bare "I".
                if (value.size() != 1 ||
                    std::string_view("ptbm?").find(value[0]) == std::string_view::npos) {
                    error = "bad interlacing in the stream header";
                    return false;
                }
                h.interlace = value[0];
                break;
            case 'C':
                // These names differ in where the chroma samples sit, which is not kept; the plane
                // sizes are the same for all four.
                if (value == "420jpeg" || value == "420paldv" || value == "420mpeg2" ||
                    value == "420") {
                    h.chroma = Y4mChroma::C420;
                } else if (value == "422") {
                    h.chroma = Y4mChroma::C422;
                } else if (value == "444") {
                    h.chroma = Y4mChroma::C444;
                } else {
                    error = "unsupported colour space C" + std::string(value.substr(0, 32)) +
                            " (only 8-bit 420, 422 and 444 are read)";
                    return false;
                }
                break;
            case 'X':
                break;
            default:
                error = "unknown parameter in the stream header";
                return false;
        }
    }
    if (!haveW || !haveH) {
        error = "the stream header has no picture size";
        return false;
    }
    if (!haveF) {
        error = "the stream header has no frame rate";
        return false;
    }
    // Each side can be in range and the frame still too big: 16384 x 16384 in 4:2:0 is 402,653,184
    // bytes, over the limit of 268,435,456.
    if (Y4mFrameBytes(h) > kY4mMaxFrameBytes) {
        error = "frames too large";
        return false;
    }
    header = h;
    return true;
}

// Halves round up so that an odd last column or row still has a chroma sample: a 5 x 3 picture has
// 3 x 2 chroma in 4:2:0 and 3 x 3 in 4:2:2.
void Y4mChromaSize(const Y4mHeader& h, int32_t& width, int32_t& height) {
    switch (h.chroma) {
        case Y4mChroma::C420:
            width = (h.width + 1) / 2;
            height = (h.height + 1) / 2;
            break;
        case Y4mChroma::C422:
            width = (h.width + 1) / 2;
            height = h.height;
            break;
        case Y4mChroma::C444:
            width = h.width;
            height = h.height;
            break;
    }
}

uint64_t Y4mFrameBytes(const Y4mHeader& h) {
    int32_t cw, ch;
    Y4mChromaSize(h, cw, ch);
    // The factors are widened before multiplying, so the size check in ParseY4mHeader sees the
    // true product. A 5 x 3 frame in 4:2:0 has 15 + 2 * 6 = 27 bytes.
    return uint64_t(h.width) * uint64_t(h.height) + 2 * uint64_t(cw) * uint64_t(ch);
}

int64_t Y4mFrameDuration(const Y4mHeader& h) {
    // A header that was never filled in has rate 0, which must not reach the division. For
    // 30000:1001 the exact value 333666.67 becomes 333667.
    if (h.rateNum == 0) return 1;
    // 10^7 × den fits 64 bits for den < 2^31.
    int64_t d = (int64_t(10000000) * h.rateDen + h.rateNum / 2) / h.rateNum;
    return d < 1 ? 1 : d;
}

// Ensures at least one unread byte is buffered. The callback is asked only when the buffer is used
// up, so unread bytes are not overwritten, and after the end has been seen once it is not asked
// again.
bool Y4mReader::Fill() {
    if (eof_) return false;
    if (pos_ < end_) return true;
    pos_ = end_ = 0;
    size_t n = read_(buffer_, sizeof buffer_);
    // A count above the buffer size is treated as the end, which keeps end_ inside the buffer.
    if (n == 0 || n > sizeof buffer_) {
        eof_ = true;
        return false;
    }
    end_ = n;
    return true;
}

int Y4mReader::ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        // `any` separates a clean end, before the first byte of a line, from a line cut off before
        // its LF.
        if (!Fill()) return any ? -1 : 1;
        any = true;
        const uint8_t* start = buffer_ + pos_;
        const void* lf = std::memchr(start, '\n', end_ - pos_);
        size_t n = lf ? size_t(static_cast<const uint8_t*>(lf) - start) : end_ - pos_;
        // Tested before appending, so the line never holds more than the limit; the LF itself does
        // not count.
        if (line.size() + n > kY4mMaxLine) return -1;
        line.append(reinterpret_cast<const char*>(start), n);
        pos_ += n;
        if (lf) {
            // Steps over the LF, so that after a FRAME line the next unread byte is the first luma
            // byte.
            ++pos_;
            return 0;
        }
    }
}

bool Y4mReader::ReadHeader(std::string& error) {
    std::string line;
    int r = ReadLine(line);
    if (r == 1) {
        error = "the file is empty";
        return false;
    }
    if (r < 0) {
        std::string_view magic = "YUV4MPEG2";
        // Compares only as many characters as both have, so a file that ends after "YUV4" is
        // reported as a cut header and not as a foreign format.
        bool looksRight = line.compare(0, std::min(line.size(), magic.size()),
                                       magic.substr(0, std::min(line.size(), magic.size()))) == 0;
        error = looksRight ? "the stream header is not terminated or too long"
                           : "not a YUV4MPEG2 file (no YUV4MPEG2 signature)";
        return false;
    }
    return ParseY4mHeader(line, header_, error);
}

Y4mReader::Result Y4mReader::ReadFrame(std::vector<uint8_t>& frame, std::string& error) {
    std::string line;
    int r = ReadLine(line);
    if (r == 1) return Result::End;
    std::string where = "frame " + std::to_string(frames_ + 1);
    // Parameters after "FRAME " are passed over unread. The sixth character keeps out words such
    // as "FRAMES", and the length test guards the access to it.
    if (r < 0 || line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        error = where + ": no FRAME marker";
        return Result::Error;
    }
    uint64_t size = Y4mFrameBytes(header_);
    // Grow as the data arrives, so a truncated file costs no more memory than it holds.
    frame.clear();
    while (frame.size() < size) {
        if (!Fill()) {
            error = where + " is truncated (" + std::to_string(frame.size()) + " of " +
                    std::to_string(size) + " bytes)";
            return Result::Error;
        }
        // Stops at the frame's end, since the rest of the buffer may already hold the next FRAME
        // line.
        size_t take = std::min<uint64_t>(end_ - pos_, size - frame.size());
        frame.insert(frame.end(), buffer_ + pos_, buffer_ + pos_ + take);
        pos_ += take;
    }
    ++frames_;
    return Result::Frame;
}

void PackY4mToYuy2(const Y4mHeader& h, const uint8_t* planar, uint8_t* out, bool topDown) {
    int32_t cw, ch;
    Y4mChromaSize(h, cw, ch);
    const uint8_t* yPlane = planar;
    // The planes lie back to back without row padding, so `planar` must hold Y4mFrameBytes(h)
    // bytes.
    const uint8_t* uPlane = planar + size_t(h.width) * size_t(h.height);
    const uint8_t* vPlane = uPlane + size_t(cw) * size_t(ch);
    int shiftX = h.chroma == Y4mChroma::C444 ? 0 : 1;
    int shiftY = h.chroma == Y4mChroma::C420 ? 1 : 0;
    PackPlanarToYuy2(yPlane, h.width, uPlane, vPlane, cw, h.width, h.height, shiftX, shiftY, out,
                     ptrdiff_t(Yuy2Stride(h.width)), topDown);
}

void PackPlanarToYuy2(const uint8_t* yPlane, ptrdiff_t yStride, const uint8_t* uPlane,
                      const uint8_t* vPlane, ptrdiff_t cStride, int32_t width, int32_t height,
                      int chromaShiftX, int chromaShiftY, uint8_t* out, ptrdiff_t outStride,
                      bool topDown) {
    int32_t pairs = width / 2;  // whole pairs; an odd width has one more, padded
    for (int32_t y = 0; y < height; ++y) {
        int32_t outRow = topDown ? y : height - 1 - y;
        // __restrict promises that the output overlaps none of the planes, so packing in place is
        // not allowed.
        uint8_t* __restrict o = out + ptrdiff_t(outRow) * outStride;
        const uint8_t* __restrict yr = yPlane + ptrdiff_t(y) * yStride;
        // With a shift of 1, rows 0 and 1 share chroma row 0, and the last row of a height of 5
        // uses row 2, the third and last.
        int32_t cy = y >> chromaShiftY;
        const uint8_t* __restrict ur = uPlane + ptrdiff_t(cy) * cStride;
        const uint8_t* __restrict vr = vPlane + ptrdiff_t(cy) * cStride;
        if (chromaShiftX == 0) {
            for (int32_t p = 0; p < pairs; ++p) {
                o[4 * p] = yr[2 * p];
                o[4 * p + 1] = uint8_t((ur[2 * p] + ur[2 * p + 1] + 1) / 2);
                o[4 * p + 2] = yr[2 * p + 1];
                o[4 * p + 3] = uint8_t((vr[2 * p] + vr[2 * p + 1] + 1) / 2);
            }
        } else {
            int32_t p = 0;
#if defined(__SSE2__)
            // Eight pairs at a time: Y0 U0 Y1 V0 is Y interleaved with U and V interleaved.
            for (; p + 8 <= pairs; p += 8) {
                // One step reads 16 luma and 8 + 8 chroma bytes and writes 32. The loop bound
                // keeps these loads inside the row, and they are unaligned because a row may start
                // at any address.
                __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yr + 2 * p));
                __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ur + p));
                __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vr + p));
                __m128i uv = _mm_unpacklo_epi8(u8, v8);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * p), _mm_unpacklo_epi8(y16, uv));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * p + 16),
                                 _mm_unpackhi_epi8(y16, uv));
            }
#endif
            // Takes the up to seven pairs the vector loop leaves, or the whole row without SSE2.
            for (; p < pairs; ++p) {
                o[4 * p] = yr[2 * p];
                o[4 * p + 1] = ur[p];
                o[4 * p + 2] = yr[2 * p + 1];
                o[4 * p + 3] = vr[p];
            }
        }
        if (width % 2) {
            // The padding column repeats the last pixel.
            int32_t x = width - 1;
            // A width of 5 has two whole pairs, so pixel 4 fills the third; its chroma is sample 4
            // at full width and sample 2 at half width.
            o[4 * pairs] = yr[x];
            o[4 * pairs + 1] = chromaShiftX == 0 ? ur[x] : ur[x / 2];
            o[4 * pairs + 2] = yr[x];
            o[4 * pairs + 3] = chromaShiftX == 0 ? vr[x] : vr[x / 2];
        }
    }
}

}  // namespace platform
