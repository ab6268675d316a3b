// Fuzzes text layout and drawing with arbitrary bytes: code-page decoding, line breaks, word
// wrap at any width (none, negative, narrower than a glyph), mnemonic prefixes, alignment, and
// the store's RenderAt with its outline and box. Input: byte 0 picks the character set and the
// path (and, for the store, whether the text is UTF-8), byte 1 the format flags, bytes 2..3 the
// width; the rest is the text. Invariants: nothing is drawn outside the rectangle; measured heights
// are whole lines; the store's image keeps its margin free of glyph pixels and its box without
// holes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "filter/subtitles/render.h"
#include "filter/subtitles/subtitle_store.h"
#include "platform/text/draw_text.h"
#include "platform/text/font.h"

namespace {

namespace text = platform::text;

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

constexpr int32_t Charsets[] = {0, 161, 162, 163, 177, 178, 186, 204, 238, 255, 77, 128, 134, 7};

const text::Font& FontFor(int32_t charset) {
    static std::unique_ptr<text::Font> fonts[std::size(Charsets)];
    for (size_t i = 0; i < std::size(Charsets); ++i) {
        if (Charsets[i] != charset) continue;
        if (!fonts[i]) {
            text::FontRequest request;
            request.cellHeight = 14;
            request.charset = charset;
            fonts[i] = text::Font::Create(request);
            Check(fonts[i] != nullptr, "a font exists");
        }
        return *fonts[i];
    }
    std::abort();
}

void FuzzLayout(int32_t charset, uint32_t flags, int32_t width, std::string_view bytes) {
    const text::Font& font = FontFor(charset);
    uint32_t format = (flags & 3) | (flags & 4 ? text::TextFormat::WordBreak : 0) |
                      (flags & 8 ? text::TextFormat::NoPrefix : 0);
    text::TextRect measured{0, 0, width, 0};
    int32_t height =
        text::DrawText(font, bytes, measured, format | text::TextFormat::CalcRect, nullptr);
    Check(height % font.cellHeight() == 0 && height > 0, "heights are whole lines");
    Check(measured.bottom == height && measured.right >= 0, "the measured rectangle");

    constexpr int32_t W = 300, H = 120;
    std::vector<uint32_t> pixels(W * H, 0);
    text::Image32 image{pixels.data(), W, W, H};
    text::TextRect rect{10, 10, 10 + std::max(0, std::min(width, 280)), 110};
    text::DrawText(font, bytes, rect, format, &image);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
                Check(pixels[y * W + x] == 0, "nothing drawn outside the rectangle");
}

void FuzzStore(int32_t charset, bool utf8, uint32_t flags, int32_t width, std::string_view bytes) {
    SubtitleStore store;
    store.utf8Text = utf8;
    bool transparent = (flags & 16) == 0;
    store.SetFont(flags & 32 ? "No Such Face" : "Arial", charset, 8 + (flags >> 6) * 4, 500,
                  flags & 3, transparent ? 1 : 0);
    store.AppendEntry(new SubtitleEntry(0, 100, ByteString(bytes.data(), bytes.size())));
    int32_t pictureWidth = 16 + (width & 1023);
    if (store.RenderAt(0, 0, pictureWidth) != 0) return;
    const int32_t w = store.ImageWidth(), h = store.ImageHeight();
    Check(w % 2 == 0 && w <= SubtitleImage::Width && h <= SubtitleImage::Height, "image size");
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* row = store.ImageRow(y);
        Check(row != nullptr, "every row up to the height");
        for (int32_t x = 0; x < w; ++x) {
            bool glyph = row[x] > SubtitleImage::OutlineBlack;
            if (transparent && (x == 0 || y == 0 || x == w - 1 || y == h - 1))
                Check(!glyph, "no glyph pixel in the margin");
            if (!transparent) Check(row[x] != 0, "the box has no holes");
        }
    }
    Check(store.ImageRow(h) == nullptr, "no row past the height");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    int32_t charset = Charsets[(data[0] & 0x7F) % std::size(Charsets)];
    uint32_t flags = data[1];
    int32_t width = (data[2] << 8 | data[3]) - 100;
    std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);
    if (data[0] & 0x80)
        FuzzStore(charset, ((data[0] & 0x7F) / std::size(Charsets)) % 2 == 1, flags, width, bytes);
    else
        FuzzLayout(charset, flags, width, bytes);
    return 0;
}
