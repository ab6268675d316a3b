// The frame transform over arbitrary picture sizes, heights of either sign, output formats,
// flips, geometry settings, buffer sizes and subtitle images. Every buffer is a heap block of
// exactly the size the transform is told, so a write outside it is an ASan report. Every
// kernel variant the processor has must give the reference's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter/picture/frame_transform.h"
#include "filter/picture/transform_kernels.h"

namespace {

using namespace lumetrix;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Past the end this yields 0, so an input of any length, even empty, still fills every
    // parameter below.
    uint32_t Byte() { return at < size ? data[at++] : 0; }
    // The remainder picks one of 2 * span + 1 values: with span 96, v = 0 gives -96, v = 96 gives
    // 0 and v = 192 gives 96.
    int32_t Signed(int32_t span) {  // -span..span
        uint32_t v = Byte() | (Byte() << 8);
        return static_cast<int32_t>(v % (2 * span + 1)) - span;
    }
};

class Image : public SubtitleImageSource {
  public:
    Image(int32_t w, int32_t h, uint32_t seed) : w_(w), h_(h), pixels_(size_t(w) * h) {
        // About a third of the pixels are zero and the rest follow from the seed alone, so a
        // replay sees the same image; seed 0 makes every pixel zero.
        for (size_t i = 0; i < pixels_.size(); ++i)
            pixels_[i] = (seed + i * 2654435761u) % 3 == 0 ? 0 : uint32_t(seed * (i + 1));
    }
    const uint32_t* Row(int32_t y) const override {
        // A row outside the image is answered with null, never with a pointer outside the heap
        // block.
        return y >= 0 && y < h_ ? pixels_.data() + size_t(y) * w_ : nullptr;
    }
    int32_t Width() const override { return w_; }

  private:
    int32_t w_, h_;
    std::vector<uint32_t> pixels_;
};

struct Tables {
    Tables() {
        for (int i = 0; i < 256; ++i) gray[i] = static_cast<uint8_t>(16.5 + i * 223.0 / 255.0);
        // Saturation to 0..255 for values from -320 to 575, stored at value + 320: -5 sits at 315
        // and gives 0, 300 sits at 620 and gives 255.
        for (int i = 0; i < 896; ++i)
            clamp[i] = static_cast<uint8_t>(i < 320 ? 0 : i < 576 ? i - 320 : 255);
    }
    uint8_t gray[256], clamp[896];
};

// A buffer of `need` bytes scaled by a fuzzed factor (smaller, exact or larger).
size_t Scaled(size_t need, uint32_t choice) {
    switch (choice % 4) {
        case 0:
            return need;
        case 1:
            return need + choice % 7;
        case 2:
            // Always at least one byte short: need 10 with choice 6 gives 10 - 1 - 6 = 3.
            return need > 0 ? need - 1 - choice % need : 0;
        default:
            return choice % 512;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Tables tables;
    Reader r{data, size};
    // The order of the reads from here on is the input format; moving, adding or dropping one
    // changes what saved inputs mean.
    const int32_t sw = r.Signed(96), sh = r.Signed(64), ow = r.Signed(128), oh = r.Signed(80);
    const OutputFormat format = static_cast<OutputFormat>(r.Byte() % 3);
    const uint32_t flags = r.Byte();
    GeometryInputs g;
    g.overlay = flags & 4;
    // Reaches 4, one above the largest value the settings fuzzer accepts from Load.
    g.aspectComp = static_cast<int32_t>(r.Byte() % 5);
    g.aspectRatio = static_cast<float>(r.Byte()) / 64.0f;
    g.aspectFactor = static_cast<float>(r.Byte()) / 128.0f;
    g.overscan = flags & 8;
    g.overscanPercent = static_cast<int32_t>(r.Byte() % 31);
    g.fill = flags & 16;
    g.fillPercent = 50 + static_cast<int32_t>(r.Byte() % 51);
    g.fillH = flags & 32;
    g.fillHPercent = 50 + static_cast<int32_t>(r.Byte() % 51);
    g.fill2 = flags & 64;
    g.tv = static_cast<int32_t>(r.Byte() % 2);
    g.subtitleCount = static_cast<int32_t>(r.Byte() % 2);
    g.subXPos = static_cast<int32_t>(r.Byte() % 101);
    g.subYPos = static_cast<int32_t>(r.Byte() % 101);
    const int32_t iw = static_cast<int32_t>(r.Byte() % 160),
                  ih = static_cast<int32_t>(r.Byte() % 100);
    const uint32_t inChoice = r.Byte(), outChoice = r.Byte(), seed = r.Byte();
    const int32_t bppChoice = static_cast<int32_t>(r.Byte() % 8);

    std::optional<FrameLayout> layout = ComputeFrameLayout(g, sw, sh, ow, oh);
    if (!layout) return 0;
    // A negative width needs no bytes, while a negative height counts by its magnitude: 96 by -64
    // needs 96 * 64 * 2 = 12288.
    const size_t inNeed = size_t(sw < 0 ? 0 : sw) * size_t(std::abs(sh)) * 2;
    const size_t outNeed = size_t(ow < 0 ? 0 : ow) * size_t(std::abs(oh)) * BytesPerPixel(format);
    std::vector<uint8_t> in(Scaled(inNeed, inChoice));
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 131 + seed);
    // A header whose bit count disagrees with the format now and then.
    const int32_t outBits = bppChoice == 0 ? 24 : 8 * BytesPerPixel(format);
    PictureBuffer input{in.data(), in.size(), sw, sh, 16};

    Image image(iw, ih, seed);
    SubtitleOverlay overlay{
        &image, ComputeSubtitlePlacement(g, layout->visibleWidth, layout->border, oh, iw, ih)};
    // Points at the entry for value 0, so that negative values index backwards into the table.
    const TransformTables t{tables.gray, tables.clamp + 320};

    std::vector<uint8_t> expected;
    int64_t expectedResult = 0;
    // Reference has to come first and be available, because the other variants are compared with
    // what it left in expected.
    for (KernelVariant v : AllKernelVariants) {
        if (!ForceKernelVariant(v)) continue;
        // Each variant gets a new zeroed buffer of the same size, so bytes that a variant leaves
        // unwritten also compare equal.
        std::vector<uint8_t> out(Scaled(outNeed, outChoice));
        PictureBuffer output{out.data(), out.size(), ow, oh, outBits};
        int64_t result = ComposeFrame(*layout, input, output, format, flags & 1, flags & 2,
                                      (flags & 128) ? &overlay : nullptr, t);
        // The comparison is signed, so a negative result passes here and only has to match across
        // variants.
        if (result > static_cast<int64_t>(out.size())) std::abort();
        if (v == KernelVariant::Reference) {
            expected = out;
            expectedResult = result;
        } else if (out != expected || result != expectedResult) {
            std::abort();
        }
    }
    return 0;
}
