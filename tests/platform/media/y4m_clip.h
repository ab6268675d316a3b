// Writes small YUV4MPEG2 clips for the tests: every frame's luma is a known pattern.
#pragma once

#include <cstdint>
#include <string>

namespace mediatest {

// A clip of `frames` frames; luma sample (x, y) of frame f is 16 + 8 f + x + 16 y (mod 256),
// U is 100 + x/2 (or x for 4:4:4), V is 150 + y. `chroma` is "420", "422" or "444".
inline std::string MakeY4m(int width, int height, int frames, const std::string& chroma = "420",
                           const std::string& rate = "25:1") {
    std::string out = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
                      rate + " Ip A1:1 C" + chroma + "\n";
    int cw = chroma == "444" ? width : (width + 1) / 2;
    int ch = chroma == "420" ? (height + 1) / 2 : height;
    for (int f = 0; f < frames; ++f) {
        out += "FRAME\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.push_back(char(uint8_t(16 + 8 * f + x + 16 * y)));
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) out.push_back(char(uint8_t(100 + x)));
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) out.push_back(char(uint8_t(150 + y)));
    }
    return out;
}

}  // namespace mediatest
