/*
 * Writes and reads whole RGB pictures through libpng, holding the complete image in memory each
 * time. Both public functions open the file, create the libpng structs, run the setjmp helpers and
 * then destroy the structs and close the file on success and failure alike. libpng reports errors
 * by jumping, so onError stores the text in the caller's error string and the helper that was
 * running returns false.
 */
#include "platform/media/filters/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "platform/file_system.h"

namespace platform {

namespace {

struct ErrorSink {
    std::string* message;
};

// libpng requires that an error handler never returns, so this jumps to the setjmp of the helper
// running at the time. The message has to be stored before the jump.
void onError(png_structp png, png_const_charp text) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    if (sink && sink->message) *sink->message = text ? text : "libpng error";
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// The libpng calls, each group under its own setjmp with only plain values in scope (a longjmp
// must not skip C++ destructors).
bool writeImage(png_structp png, png_infop info, std::FILE* file, uint32_t width, uint32_t height,
                const uint8_t* rgb, png_text* texts, int textCount) {
    // A longjmp lands here with a nonzero value, and it is valid only while this function is still
    // active. That is why each helper sets its own jump point.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Texts are attached before png_write_info so that they are written ahead of the pixels, where
    // png_read_info finds them again.
    if (textCount > 0) png_set_text(png, info, texts, textCount);
    // Level 1 is zlib's fastest setting, trading larger files for less time per frame.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgb + size_t(y) * width * 3);
    png_write_end(png, info);
    return true;
}

bool readHeader(png_structp png, png_infop info, std::FILE* file, uint32_t* width, uint32_t* height,
                size_t* rowBytes) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    // These requests must precede png_read_update_info, which makes the row size reported below
    // the converted one. A palette or 16-bit RGBA file then reports width × 3 bytes.
    png_set_strip_16(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool readRows(png_structp png, uint8_t* out, uint32_t width, uint32_t height) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    for (uint32_t y = 0; y < height; ++y) png_read_row(png, out + size_t(y) * width * 3, nullptr);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool WritePngFile(const std::string& path, const PngPicture& picture, std::string& error) {
    // writeImage steps through the buffer by width × 3 without checks, so the size must match
    // exactly: 4 × 2 pixels need 24 bytes.
    if (picture.width == 0 || picture.height == 0 ||
        picture.rgb.size() != size_t(picture.width) * picture.height * 3) {
        error = "bad picture size";
        return false;
    }
    std::FILE* file = OpenFile(path, "wb");
    if (!file) {
        error = "cannot create the file";
        return false;
    }
    ErrorSink sink{&error};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Built here rather than in writeImage, so a longjmp cannot skip the vector's destructor. The
    // entries borrow the strings in picture.
    std::vector<png_text> texts(picture.texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = png_text{};
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(picture.texts[i].first.c_str());
        texts[i].text = const_cast<char*>(picture.texts[i].second.c_str());
        texts[i].text_length = picture.texts[i].second.size();
    }
    bool ok = false;
    if (png && info)
        ok = writeImage(png, info, file, picture.width, picture.height, picture.rgb.data(),
                        texts.data(), int(texts.size()));
    else
        error = "out of memory";
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Buffered data may reach the disk only at fclose, so its failure counts too, but an earlier
    // libpng message is kept.
    if (std::fclose(file) != 0 && ok) {
        error = "cannot write the file";
        ok = false;
    }
    if (!ok) DeleteFile(path);
    return ok;
}

bool ReadPngFile(const std::string& path, PngPicture& picture, std::string& error) {
    std::FILE* file = OpenFile(path, "rb");
    if (!file) {
        error = "cannot open the file";
        return false;
    }
    ErrorSink sink{&error};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    PngPicture result;
    size_t rowBytes = 0;
    if (!png || !info) {
        error = "out of memory";
    } else if (readHeader(png, info, file, &result.width, &result.height, &rowBytes)) {
        // The row size check guarantees that png_read_row fits the buffer. The pixel limit is
        // 268,435,456, so 16384 × 16384 still passes, and it is tested before anything that large
        // is allocated.
        if (rowBytes != size_t(result.width) * 3 ||
            uint64_t(result.width) * result.height > (uint64_t(1) << 28)) {
            error = "unsupported picture";
        } else {
            result.rgb.resize(size_t(result.width) * result.height * 3);
            if (readRows(png, result.rgb.data(), result.width, result.height)) {
                png_textp texts = nullptr;
                int count = png_get_text(png, info, &texts, nullptr);
                for (int i = 0; i < count; ++i)
                    result.texts.emplace_back(texts[i].key,
                                              std::string(texts[i].text, texts[i].text_length));
                ok = true;
            }
        }
    }
    // The texts belong to info, so they were copied into result before this frees them.
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::fclose(file);
    // The caller's picture is replaced only after a complete read, and a failure leaves it
    // untouched.
    if (ok) picture = std::move(result);
    return ok;
}

}  // namespace platform
