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
#include "platform/codepage.h"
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
void MeasureWithMargin(const text::Font& font, std::u32string_view characters, uint32_t format,
                       int32_t wrapWidth, int32_t& w, int32_t& h) {
    text::TextRect rect;
    rect.right = wrapWidth;
    text::DrawText(font, characters, rect, format | text::TextFormat::CalcRect, nullptr);
    // In 64 bits, as the engine holds very long texts at the 32-bit limit; the result is held
    // below it again (and stays even), which is far beyond the image anyway.
    int64_t wide = static_cast<int64_t>(rect.right) + 2;
    if (wide % 2 != 0) ++wide;
    w = static_cast<int32_t>(std::min<int64_t>(wide, INT32_MAX - 1));
    h = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(rect.bottom) + 2, INT32_MAX));
}

text::FontRequest RequestOf(const SubtitleRenderState& state, int32_t cellHeight) {
    text::FontRequest request;
    request.face.assign(state.face.c_str(), static_cast<size_t>(state.face.length()));
    request.charset = state.charset;
    request.cellHeight = cellHeight;
    request.weight = state.weight;
    return request;
}

// The text's size in the image with `font`: measured on its line breaks alone, and again with
// word breaks at fitWidth - 2 when it is wider than fitWidth (`format` then gets WordBreak).
void LayOut(const text::Font& font, std::u32string_view characters, int32_t fitWidth,
            uint32_t& format, int32_t& w, int32_t& h) {
    format &= ~text::TextFormat::WordBreak;
    MeasureWithMargin(font, characters, format, 0, w, h);
    if (w > fitWidth) {
        format |= text::TextFormat::WordBreak;
        MeasureWithMargin(font, characters, format, fitWidth - 2, w, h);
    }
}

void DrawTextEntry(SubtitleRenderState& state, const ByteString& entryText, bool utf8,
                   int32_t pictureWidth, int32_t lineWidth) {
    const text::Font* font = state.font.get();
    std::string_view bytes(entryText.c_str(), static_cast<size_t>(entryText.length()));
    // UTF-8 files are drawn as UTF-8; other texts in the code page of the character set.
    std::u32string decoded =
        utf8 ? platform::DecodeUtf8(bytes) : platform::DecodeText(bytes, font->charset());
    std::u32string_view characters(decoded);
    // Only the alignment bits of the setting reach the format, so no other flag can be set
    // through it.
    uint32_t format = (static_cast<uint32_t>(state.alignment) & 3u) | text::TextFormat::NoPrefix;
    int32_t w = 0;
    int32_t h = 0;
    // A picture wider than the image (HD video) wraps at the image's width: text measured at
    // the picture's width would be drawn into the narrower image and wrap again there, its
    // lower lines cut off. Measuring and drawing share this one width. Placed off the centre,
    // the lines wrap at the room the place leaves, so that none runs out of the picture.
    const int32_t fitWidth = std::min({pictureWidth, lineWidth, SubtitleImage::Width});
    LayOut(*font, characters, fitWidth, format, w, h);
    // The font grows with the picture's width but the lines wrap inside the image, so on a wide
    // picture a few lines can need more rows than the image has and the last ones would be
    // lost. Such a text is drawn with the largest smaller font that fits: from an estimate in
    // proportion to the rows, down while it does not fit, then up while one pixel more does.
    std::unique_ptr<text::Font> smaller;
    int32_t cell = state.fontHeight;
    if (h > SubtitleImage::Height && cell > 1) {
        auto fits = [&](int32_t c, std::unique_ptr<text::Font>& made, uint32_t& f, int32_t& fw,
                        int32_t& fh) {
            made = text::Font::Create(RequestOf(state, c));
            if (!made) return false;
            f = format;
            LayOut(*made, characters, fitWidth, f, fw, fh);
            return fh <= SubtitleImage::Height;
        };
        int32_t c =
            std::clamp(static_cast<int32_t>(static_cast<int64_t>(cell) * SubtitleImage::Height / h),
                       1, cell - 1);
        std::unique_ptr<text::Font> made;
        uint32_t f = format;
        int32_t fw = 0, fh = 0;
        while (!fits(c, made, f, fw, fh) && c > 1) --c;
        if (made && fh <= SubtitleImage::Height) {
            for (;;) {
                smaller = std::move(made);
                format = f;
                w = fw;
                h = fh;
                cell = c;
                if (c + 1 >= state.fontHeight || !fits(c + 1, made, f, fw, fh)) break;
                ++c;
            }
        }
    }
    if (smaller) font = smaller.get();
    state.drawnCellHeight = cell;
    w = std::min(w, SubtitleImage::Width);
    h = std::min(h, SubtitleImage::Height);
    state.imageWidth = w;
    state.imageHeight = h;

    FillRows(state, h, state.transparent != 0);
    text::TextRect rect{1, 1, w - 1, h - 1};
    text::Image32 image = state.View();
    text::DrawText(*font, characters, rect, format, &image);
    if (state.transparent != 0) AddSubtitleOutline(image, w, h);
}

// A picture larger than the image (the sub-pictures of HD video are up to 1920 wide) is made
// smaller to fit, its proportions kept, so that it is shown whole. Each target pixel takes the
// source pixels of its area: transparent when fewer than half of them are drawn, else their
// mean level (at least 1, the outline black).
void FitPicture(const SubtitlePicture& picture, SubtitlePicture& fitted) {
    double scale = std::min(static_cast<double>(SubtitleImage::Width) / picture.width,
                            static_cast<double>(SubtitleImage::Height) / picture.height);
    int32_t w = std::max(1, static_cast<int32_t>(picture.width * scale));
    int32_t h = std::max(1, static_cast<int32_t>(picture.height * scale));
    if (!fitted.Allocate(w, h)) return;
    for (int32_t y = 0; y < h; ++y) {
        int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(y) * picture.height / h);
        int32_t y1 = std::max(
            y0 + 1, static_cast<int32_t>(static_cast<int64_t>(y + 1) * picture.height / h));
        for (int32_t x = 0; x < w; ++x) {
            int32_t x0 = static_cast<int32_t>(static_cast<int64_t>(x) * picture.width / w);
            int32_t x1 = std::max(
                x0 + 1, static_cast<int32_t>(static_cast<int64_t>(x + 1) * picture.width / w));
            int64_t drawn = 0, sum = 0;
            for (int32_t sy = y0; sy < y1; ++sy) {
                const uint8_t* row = picture.Row(sy);
                for (int32_t sx = x0; sx < x1; ++sx)
                    if (row[sx] != 0) ++drawn, sum += row[sx];
            }
            int64_t area = static_cast<int64_t>(y1 - y0) * (x1 - x0);
            if (drawn * 2 >= area && drawn > 0)
                fitted.Row(y)[x] = static_cast<uint8_t>(std::max<int64_t>(1, sum / drawn));
        }
    }
}

void DrawPictureEntry(SubtitleRenderState& state, const SubtitlePicture& source) {
    SubtitlePicture fitted;
    if (source.width > SubtitleImage::Width || source.height > SubtitleImage::Height)
        FitPicture(source, fitted);
    const SubtitlePicture& picture = fitted.HasPixels() ? fitted : source;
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

// Whether a text has anything to draw: a character other than blanks, tabs and line breaks.
// These bytes are those characters in UTF-8 and in every code page of the character sets (the
// double-byte ones included, whose second bytes lie above them).
bool HasVisibleText(const ByteString& text) {
    for (int32_t i = 0; i < text.length(); ++i) {
        const char c = text.c_str()[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return true;
    }
    return false;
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

int SubtitleStore::RenderAt(int32_t fromMs, int32_t toMs, int32_t pictureWidth, int32_t lineWidth) {
    if (frameBased) return -1;
    int32_t index = FindEntry(fromMs, toMs);
    if (index == -1) return -1;
    if (index == currentIndex) return 0;
    // A text of blanks (what is left of a line of markup alone) shows nothing, as between
    // entries, rather than a black box with no text in it when the text has its box.
    const SubtitleEntry& entry = *entries[index];
    if (entry.kind != SubtitleEntry::KindPicture && !HasVisibleText(entry.text)) return -1;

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
        render.font = text::Font::Create(RequestOf(render, height));
    }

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
        DrawTextEntry(render, entry.text, utf8Text, pictureWidth, lineWidth);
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
