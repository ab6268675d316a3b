/*
 * Encodes an RGBA buffer in memory as an 8-bit PNG through libpng, to a named file or standard
 * output, and turns each failure it detects into -1 plus a short message.
 */
#include "platform/text/png_write.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace platform::text {

int WritePngRgba(const std::string& hostPath, int32_t width, int32_t height,
                 const std::vector<uint8_t>& rgba, std::string& error) {
    // The casts make the product size_t, so a large picture does not overflow int32_t. A 3 x 2
    // picture needs 24 bytes; a longer buffer passes and its tail is ignored.
    if (width < 1 || height < 1 ||
        rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        error = "empty or short picture";
        return -1;
    }
    const bool toStdout = hostPath == "-";
    std::FILE* file = toStdout ? stdout : std::fopen(hostPath.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        if (!toStdout) std::fclose(file);
        error = "out of memory";
        return -1;
    }
    // libpng reports its errors by longjmp; nothing with a destructor lives in this frame
    // between here and the end of the writing.
    if (setjmp(png_jmpbuf(png))) {
        // Control returns here from whichever libpng call below failed, so both structs and an
        // opened file are released here.
        png_destroy_write_struct(&png, &info);
        if (!toStdout) std::fclose(file);
        error = "write failed";
        return -1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y)
        png_write_row(png, rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only now, so a full disk can first show here. Standard
    // output is flushed but stays open for the rest of the process.
    if (toStdout ? std::fflush(file) != 0 : std::fclose(file) != 0) {
        error = std::strerror(errno);
        return -1;
    }
    return 0;
}

}  // namespace platform::text
