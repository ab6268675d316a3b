// PNG files of 8-bit RGB pictures with text chunks (the frame writer's output; tests read them
// back). Paths are Windows paths.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // width × height × 3 bytes, top row first
    std::vector<std::pair<std::string, std::string>> texts;  // tEXt chunks, in file order
};

// false with a message when the file cannot be written; a half-written file is removed.
bool WritePngFile(const std::string& windowsPath, const PngPicture& picture, std::string& error);
// false with a message when the file cannot be read or is not a PNG; any colour type is
// converted to 8-bit RGB.
bool ReadPngFile(const std::string& windowsPath, PngPicture& picture, std::string& error);

}  // namespace platform
