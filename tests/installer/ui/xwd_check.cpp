// xwd_check: reads a window dump (the XWD files of xwd) for the GUI tests.
//   xwd_check png DUMP OUT.png                 converts the dump to PNG (the test's artifact)
//   xwd_check gradient DUMP [X Y W H]          checks the background window's gradient: the
//                                              centre pixel of every cell (outside the given
//                                              rectangle, where a dialog covers it) has the
//                                              cell's brush colour
//   xwd_check pixel DUMP X Y                   prints the pixel's colour as R G B
// Exit status 0, or 1 with the reason.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "installer/ui/gradient.h"
#include "platform/text/png_write.h"

namespace {

// The fixed header: 25 big-endian 32-bit fields, then the window name, then the colour map
// (12 bytes an entry), then the pixels.
struct Dump {
    // Both stay 0 until readDump has accepted the file.
    int width = 0, height = 0;
    // Four bytes a pixel in the order R, G, B, A, row by row from the top with no padding, so
    // pixel (x, y) starts at (y * width + x) * 4.
    std::vector<uint8_t> rgba;
};

// Has no bounds check: the caller makes sure that four bytes exist at `at`. The casts through
// uint8_t keep a byte of 0x80 or more from being sign-extended where char is signed, which would
// fill the higher bytes with ones.
uint32_t be32(const std::string& d, size_t at) {
    return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16) |
           (uint32_t(uint8_t(d[at + 2])) << 8) | uint32_t(uint8_t(d[at + 3]));
}

// Counts the zero bits below the mask's lowest set bit: 0x00FF0000 gives 16 and 0x000000FF gives
// 0. The test on mask itself ends the loop for a zero mask, which gives 0.
int shiftOf(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// On failure returns false with the reason in `error` and leaves `dump` as it was, since it is
// filled only after the checks.
bool readDump(const char* path, Dump& dump, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty and ends here too. From 100 bytes on, all the
    // header reads below are in range.
    if (d.size() < 100) return error = "too short for a window dump", false;
    uint32_t headerSize = be32(d, 0), depth = be32(d, 12), width = be32(d, 16),
             height = be32(d, 20), byteOrder = be32(d, 28), bitsPerPixel = be32(d, 44),
             bytesPerLine = be32(d, 48), redMask = be32(d, 56), greenMask = be32(d, 60),
             blueMask = be32(d, 64), colours = be32(d, 76);
    // The pixel loop steps four bytes a pixel, so other pixel sizes are refused.
    if (bitsPerPixel != 32 || depth < 24) return error = "not a 24-bit true-colour dump", false;
    // headerSize already counts the window name, so only the colour map is added: a header of 107
    // bytes with 256 colours puts the pixels at 107 + 3072 = 3179.
    size_t offset = headerSize + size_t(colours) * 12;
    if (offset + size_t(bytesPerLine) * height > d.size()) return error = "truncated", false;
    dump.width = int(width);
    dump.height = int(height);
    dump.rgba.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are bytesPerLine apart, not width * 4, because a scan line may end in padding.
            size_t at = offset + size_t(y) * bytesPerLine + size_t(x) * 4;
            // Byte order 0 means the least significant byte comes first: the bytes 33 22 11 00
            // give 0x00112233, and a red mask of 0x00FF0000 then yields 0x11.
            uint32_t v =
                byteOrder == 0
                    ? (uint32_t(uint8_t(d[at])) | (uint32_t(uint8_t(d[at + 1])) << 8) |
                       (uint32_t(uint8_t(d[at + 2])) << 16) | (uint32_t(uint8_t(d[at + 3])) << 24))
                    : be32(d, at);
            uint8_t* p = &dump.rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t((v & redMask) >> shiftOf(redMask));
            p[1] = uint8_t((v & greenMask) >> shiftOf(greenMask));
            p[2] = uint8_t((v & blueMask) >> shiftOf(blueMask));
            // The dump's fourth byte is not used as alpha; every pixel is made opaque.
            p[3] = 255;
        }
    }
    return true;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "xwd_check: %s\n", why.c_str());
    return 1;
}

}  // namespace

// The dump is read before the mode is looked at, so an unreadable file is reported ahead of a
// wrong mode or argument count.
int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: xwd_check png|gradient|pixel DUMP ...");
    std::string mode = argv[1], error;
    Dump dump;
    if (!readDump(argv[2], dump, error)) return fail(std::string(argv[2]) + ": " + error);
    if (mode == "png" && argc == 4) {
        if (platform::text::WritePngRgba(argv[3], dump.width, dump.height, dump.rgba, error))
            return fail(error);
        return 0;
    }
    if (mode == "pixel" && argc == 5) {
        int x = std::stoi(argv[3]), y = std::stoi(argv[4]);
        if (x < 0 || y < 0 || x >= dump.width || y >= dump.height) return fail("outside");
        const uint8_t* p = &dump.rgba[(size_t(y) * dump.width + x) * 4];
        std::printf("%d %d %d\n", p[0], p[1], p[2]);
        return 0;
    }
    if (mode == "gradient" && (argc == 3 || argc == 7)) {
        // Without a rectangle all four stay 0, and a cell that starts at 0 or beyond then never
        // counts as covered.
        int ex = 0, ey = 0, ew = 0, eh = 0;
        if (argc == 7) {
            ex = std::stoi(argv[3]);
            ey = std::stoi(argv[4]);
            ew = std::stoi(argv[5]);
            eh = std::stoi(argv[6]);
        }
        Gradient gradient;
        int checked = 0, wrong = 0;
        for (const GradientCell& cell : gradient.cells(dump.width, dump.height)) {
            // An empty cell has no centre pixel to compare.
            if (cell.right <= cell.left || cell.bottom <= cell.top) continue;
            // Any overlap skips the whole cell, but touching edges do not overlap: with X 100 and
            // W 50, cells that end at 100 or start at 150 are still checked.
            bool covered =
                cell.left < ex + ew && cell.right > ex && cell.top < ey + eh && cell.bottom > ey;
            if (covered) continue;
            // right and bottom are exclusive, hence the - 1: a cell from 10 to 14 is sampled at
            // 11, and one from 10 to 11 at 10.
            int x = (cell.left + cell.right - 1) / 2, y = (cell.top + cell.bottom - 1) / 2;
            const uint8_t* p = &dump.rgba[(size_t(y) * dump.width + x) * 4];
            ++checked;
            if (p[0] != cell.colour.red || p[1] != cell.colour.green || p[2] != cell.colour.blue) {
                // Only the first five mismatches are printed, but all are counted for the final
                // message.
                if (++wrong <= 5)
                    std::fprintf(stderr, "cell at %d,%d: %d %d %d, expected %d %d %d\n", x, y, p[0],
                                 p[1], p[2], cell.colour.red, cell.colour.green, cell.colour.blue);
            }
        }
        // Keeps the check from passing on next to nothing, as with a tiny dump or a rectangle that
        // hides most of the window.
        if (checked < 1000) return fail("too few cells visible: " + std::to_string(checked));
        if (wrong)
            return fail(std::to_string(wrong) + " of " + std::to_string(checked) +
                        " cells have the wrong colour");
        std::printf("gradient: %d cells checked\n", checked);
        return 0;
    }
    return fail("bad arguments for " + mode);
}
