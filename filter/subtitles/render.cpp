// Drawing the due subtitle into the store's image: the cache rule, the font of the picture
// width, text measured, wrapped, drawn and outlined, and pictures copied.
#include "filter/subtitles/render.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/subtitle_store.h"
#include "platform/text/draw_text.h"
#include "platform/text/font.h"

namespace text = platform::text;

SubtitleRenderState::SubtitleRenderState() = default;
SubtitleRenderState::~SubtitleRenderState() = default;

bool SubtitleRenderState::MakeImage() {
    if (!imageTried) {
        imageTried = true;
        pixels.reset(
            new (std::nothrow)
                uint32_t[static_cast<size_t>(SubtitleImage::Width) * SubtitleImage::Height]);
    }
    return pixels != nullptr;
}

uint32_t* SubtitleRenderState::Row(int32_t y) const {
    return pixels.get() + static_cast<size_t>(SubtitleImage::Height - 1 - y) * SubtitleImage::Width;
}

text::Image32 SubtitleRenderState::View() const {
    return {Row(0), -static_cast<ptrdiff_t>(SubtitleImage::Width), SubtitleImage::Width,
            SubtitleImage::Height};
}

namespace {

void FillRows(const SubtitleRenderState& state, int32_t rows, bool transparent) {
    uint32_t fill = transparent ? 0u : SubtitleImage::BoxBlack;
    for (int32_t y = 0; y < rows; ++y) std::fill_n(state.Row(y), SubtitleImage::Width, fill);
}

// The text's width and height with the one-pixel margin on every side, the width made even.
void MeasureWithMargin(const text::Font& font, std::string_view bytes, uint32_t format,
                       int32_t wrapWidth, int32_t& w, int32_t& h) {
    text::TextRect rect;
    rect.right = wrapWidth;
    text::DrawText(font, bytes, rect, format | text::TextFormat::CalcRect, nullptr);
    // In 64 bits, as the engine holds very long texts at the 32-bit limit; the result is held
    // below it again (and stays even), which is far beyond the image anyway.
    int64_t wide = static_cast<int64_t>(rect.right) + 2;
    if (wide % 2 != 0) ++wide;
    w = static_cast<int32_t>(std::min<int64_t>(wide, INT32_MAX - 1));
    h = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(rect.bottom) + 2, INT32_MAX));
}

void DrawTextEntry(SubtitleRenderState& state, const ByteString& entryText, int32_t pictureWidth) {
    const text::Font& font = *state.font;
    std::string_view bytes(entryText.c_str(), static_cast<size_t>(entryText.length()));
    // Only the alignment bits of the setting reach the format, so no other flag can be set
    // through it.
    uint32_t format = (static_cast<uint32_t>(state.alignment) & 3u) | text::TextFormat::NoPrefix;
    int32_t w = 0;
    int32_t h = 0;
    MeasureWithMargin(font, bytes, format, 0, w, h);
    if (w > pictureWidth) {
        format |= text::TextFormat::WordBreak;
        MeasureWithMargin(font, bytes, format, pictureWidth - 2, w, h);
    }
    w = std::min(w, SubtitleImage::Width);
    h = std::min(h, SubtitleImage::Height);
    state.imageWidth = w;
    state.imageHeight = h;

    FillRows(state, h, state.transparent != 0);
    text::TextRect rect{1, 1, w - 1, h - 1};
    text::Image32 image = state.View();
    text::DrawText(font, bytes, rect, format, &image);
    if (state.transparent != 0) AddSubtitleOutline(image, w, h);
}

void DrawPictureEntry(SubtitleRenderState& state, const SubtitlePicture& picture) {
    int32_t w = std::min(SubtitleImage::Width, picture.width);
    int32_t h = std::min(SubtitleImage::Height, picture.height);
    state.imageWidth = w;
    state.imageHeight = h;
    FillRows(state, h, state.transparent != 0);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* source = picture.Row(y);
        uint32_t* target = state.Row(y);
        for (int32_t x = 0; x < w; ++x)
            if (source[x] != 0) target[x] = source[x] * 0x010101u;
    }
    if (state.imageWidth % 2 != 0) ++state.imageWidth;
}

}  // namespace

// Only pixels that are 0 are set, and to the outline black, which is not a glyph value, so a
// glyph pixel keeps its status for the whole scan and its left neighbour's status is just that
// neighbour's value. Every neighbour touched lies in rows 0 .. h - 1 and columns 0 .. w - 1.
void AddSubtitleOutline(const text::Image32& image, int32_t w, int32_t h) {
    auto mark = [](uint32_t* row, int32_t x) {
        if (row[x] == 0) row[x] = SubtitleImage::OutlineBlack;
    };
    for (int32_t y = 1; y + 1 < h; ++y) {
        uint32_t* up = image.row(y - 1);
        uint32_t* here = image.row(y);
        uint32_t* down = image.row(y + 1);
        bool leftIsGlyph = false;
        for (int32_t x = 1; x + 1 < w; ++x) {
            bool glyph = here[x] > SubtitleImage::OutlineBlack;
            if (glyph) {
                if (!leftIsGlyph) {
                    mark(up, x - 1);
                    mark(up, x);
                    mark(here, x - 1);
                    mark(down, x - 1);
                    mark(down, x);
                }
                mark(up, x + 1);
                mark(here, x + 1);
                mark(down, x + 1);
            }
            leftIsGlyph = glyph;
        }
    }
}

void SubtitleStore::SetFont(const char* newFace, int32_t newCharset, int32_t newSize,
                            int32_t newWeight, int32_t newAlignment, int32_t newTransparent) {
    render.face.assign(newFace);
    render.charset = newCharset;
    render.size = newSize;
    render.weight = newWeight;
    render.alignment = newAlignment;
    render.transparent = newTransparent;
    render.fontDirty = true;
    currentIndex = -1;
}

int SubtitleStore::RenderAt(int32_t fromMs, int32_t toMs, int32_t pictureWidth) {
    if (frameBased) return -1;
    int32_t index = FindEntry(fromMs, toMs);
    if (index == -1) return -1;
    if (index == currentIndex) return 0;

    if (!render.MakeImage()) {
        currentIndex = -1;
        return -1;
    }

    // size x pictureWidth / 640, rounded half up; in double so that no product overflows, and
    // held inside 32 bits.
    int32_t height =
        subtitles::TruncToInt32(render.size * static_cast<double>(pictureWidth) * 0.0015625 + 0.5);
    if (!render.font || height != render.fontHeight || render.fontDirty) {
        render.font.reset();
        render.fontDirty = false;
        render.fontHeight = height;
        text::FontRequest request;
        request.face.assign(render.face.c_str(), static_cast<size_t>(render.face.length()));
        request.charset = render.charset;
        request.cellHeight = height;
        request.weight = render.weight;
        render.font = text::Font::Create(request);
    }

    const SubtitleEntry& entry = *entries[index];
    if (entry.kind == SubtitleEntry::KindPicture) {
        DrawPictureEntry(render, *entry.picture);
    } else {
        // Without a font (a height below one pixel, or no face at all) a text cannot be drawn;
        // like a missing device context this shows nothing and the next call tries again.
        if (!render.font) {
            render.fontDirty = true;
            currentIndex = -1;
            return -1;
        }
        DrawTextEntry(render, entry.text, pictureWidth);
    }
    currentIndex = index;
    return 0;
}

int32_t SubtitleStore::ImageWidth() const {
    return currentIndex == -1 ? 0 : render.imageWidth;
}

int32_t SubtitleStore::ImageHeight() const {
    return currentIndex == -1 ? 0 : render.imageHeight;
}

const uint32_t* SubtitleStore::ImageRow(int32_t y) const {
    if (currentIndex == -1 || !render.pixels || y < 0 || y >= render.imageHeight) return nullptr;
    return render.Row(y);
}
