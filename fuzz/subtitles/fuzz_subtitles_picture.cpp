// LoadPicture: bitmap headers, palettes and rows.
#include <cstdint>
#include <cstdlib>

#include "filter/subtitles/picture_loader.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SubtitlePicture picture;
    int result = LoadPicture(picture, fuzzfile::Write(data, size, "p.bmp").c_str());
    if (result == 0) {
        // The picture never holds more pixels than the file had bytes of pixel data for
        // (at least one bit per pixel).
        if (!picture.HasPixels() || picture.width < 1 || picture.height < 1) std::abort();
        if (static_cast<uint64_t>(picture.width) * picture.height > uint64_t{size} * 8)
            std::abort();
        volatile uint8_t sink = picture.Row(picture.height - 1)[picture.width - 1];
        (void)sink;
    } else if (result != -1 || picture.HasPixels()) {
        std::abort();
    }
    return 0;
}
