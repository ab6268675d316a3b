// VobSub: DVD sub-pictures cut out into a ".sub" file of 2048-byte MPEG-2 program-stream
// sectors, a text index ".IDX" listing each sub-picture's time and file position per language
// track, and the disc's ".IFO" file that holds the 16-colour palette. The parser operation is
// SubtitleStore::LoadVobSub; this header offers its stages for the tests and the fuzzer, one
// file each: the file set and the index (vobsub_index.cpp), the sectors and the sub-picture
// decoding (vobsub_decode.cpp), and the picture operations (vobsub_picture.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/file_stream.h"
#include "filter/subtitles/color_tables.h"
#include "filter/subtitles/subtitle_store.h"

namespace vobsub {

// ---- byte sources (vobsub_decode.cpp) ----

// Random access to the bytes of a file, or of memory for the tests and the fuzzer.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to `count` bytes at `offset` into `buffer`; returns how many were read (fewer at
    // the end of the data or on an error).
    virtual int32_t ReadAt(int64_t offset, uint8_t* buffer, int32_t count) = 0;
};

class FileByteSource : public ByteSource {
  public:
    explicit FileByteSource(FileStream& file) : file_(file) {}
    int32_t ReadAt(int64_t offset, uint8_t* buffer, int32_t count) override;

  private:
    FileStream& file_;
};

class MemoryByteSource : public ByteSource {
  public:
    MemoryByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int32_t ReadAt(int64_t offset, uint8_t* buffer, int32_t count) override;

  private:
    const uint8_t* data_;
    size_t size_;
};

// ---- the palette (vobsub_index.cpp) ----

// The palette as gray levels: one level 1..255 per DVD colour index (never 0, so that no
// palette colour reads as transparent).
constexpr int32_t PaletteSize = 16;

// Reads the colour table of the first program chain of the title set's disc information file:
// the byte at 0x100F is the low byte of that chain's start (the program chain table being at
// sector 2, offset 0x1000), the table lies 0xA4 bytes into the chain, 16 entries of (unused, Y,
// Cr, Cb). Each colour becomes RGB in 16.16 fixed point and then a gray level through the
// weight tables. 0, or -1 on a short read.
int ReadIfoPalette(ByteSource& ifo, const ColorTables& tables, uint8_t palette[PaletteSize]);

// ---- sub-picture decoding (vobsub_decode.cpp) ----

// The sector size of the ".sub" file: every pack is one DVD sector.
constexpr int32_t SectorSize = 2048;

// Decodes the sub-picture unit whose first sector starts at `position` of `sub` into `picture`
// (gray levels from `palette`, 0 where transparent) and its display time into `durationMs`
// (0 when the unit names none). 0 on success (the picture may be empty when the unit's display
// area is); -1 when the sectors are not a sub-picture unit as expected, a read fails or a
// command is unknown, and then the picture is empty.
int DecodeSubPicture(SubtitlePicture& picture, int32_t& durationMs, int64_t position,
                     ByteSource& sub, const uint8_t palette[PaletteSize]);

// ---- picture operations (vobsub_picture.cpp) ----

// Cuts the picture to the smallest rectangle that holds every non-zero pixel; a picture without
// one becomes empty.
void CropPicture(SubtitlePicture& picture);
// Softens the staircase edges of the two-level pictures DVDs hold: every non-zero pixel off the
// border is moved toward the other level when its 3 x 3 neighbourhood matches an edge pattern.
void SmoothPicture(SubtitlePicture& picture);
// Bilinear scaling to newWidth x newHeight in integer arithmetic. A target of 0 pixels in either
// direction empties the picture; a target of one column (row) takes the source's first column
// (row); a target beyond MaxScaledSide in either direction leaves the picture as it is.
constexpr int32_t MaxScaledSide = 8192;
void ScalePicture(SubtitlePicture& picture, int32_t newWidth, int32_t newHeight);

}  // namespace vobsub
