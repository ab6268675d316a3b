// Writing a picture as a PNG file, for the tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::text {

// Writes `width` x `height` RGBA pixels (4 bytes each, rows top first) to the host file
// `hostPath` ("-": standard output). Returns 0, or -1 with a one-line cause in `error`.
int WritePngRgba(const std::string& hostPath, int32_t width, int32_t height,
                 const std::vector<uint8_t>& rgba, std::string& error);

}  // namespace platform::text
