#include "platform/text/draw_text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/text/font.h"

namespace platform::text {

namespace {

// One line of laid-out text: the characters [begin, end) of the decoded text and their width.
struct Line {
    size_t begin = 0;
    size_t end = 0;
    int64_t width = 0;  // 64 bits: a long text of wide glyphs cannot overflow it
};

// The mnemonic prefix rule of DrawText without DT_NOPREFIX: "&&" is one "&", a lone "&" marks
// the next character and is not drawn.
std::u32string StripPrefixes(const std::u32string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != U'&') {
            out.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == U'&') {
            out.push_back(U'&');
            ++i;
        }
    }
    return out;
}

int64_t Width(const Font& font, const std::u32string& text, size_t begin, size_t end) {
    int64_t width = 0;
    for (size_t i = begin; i < end; ++i) width += font.advance(text[i]);
    return width;
}

// Greedy word wrap of one paragraph [begin, end) (no line breaks inside) at `wrapWidth`. A word
// is a run of non-blanks; a line takes words while the text from its first character to the
// end of the next word fits. The blanks at a break belong to neither line. A line's first word
// is taken even when it alone is too wide, so every line holds at least one word and the loop
// always advances.
void WrapParagraph(const Font& font, const std::u32string& text, size_t begin, size_t end,
                   int32_t wrapWidth, std::vector<Line>& lines) {
    size_t lineBegin = begin;
    while (true) {
        size_t committed = lineBegin;  // end of the last word taken on this line
        int64_t committedWidth = 0;
        int64_t width = 0;
        size_t cursor = lineBegin;
        bool broke = false;
        while (cursor < end) {
            int64_t tokenWidth = width;
            while (cursor < end && text[cursor] == U' ') tokenWidth += font.advance(text[cursor++]);
            size_t wordStart = cursor;
            while (cursor < end && text[cursor] != U' ') tokenWidth += font.advance(text[cursor++]);
            if (cursor == wordStart) break;  // only blanks are left: they end the paragraph
            if (tokenWidth > wrapWidth && committed > lineBegin) {
                lines.push_back({lineBegin, committed, committedWidth});
                lineBegin = wordStart;
                broke = true;
                break;
            }
            committed = cursor;
            committedWidth = width = tokenWidth;
        }
        if (!broke) {
            lines.push_back({lineBegin, committed, committedWidth});
            return;
        }
    }
}

// Splits the text at its line breaks (LF, CR, CR LF; a break at the very end starts no further
// line) and wraps each paragraph when asked.
std::vector<Line> LayOut(const Font& font, const std::u32string& text, bool wrap,
                         int32_t wrapWidth) {
    std::vector<Line> lines;
    size_t begin = 0;
    while (true) {
        size_t end = begin;
        while (end < text.size() && text[end] != U'\n' && text[end] != U'\r') ++end;
        if (wrap)
            WrapParagraph(font, text, begin, end, wrapWidth, lines);
        else
            lines.push_back({begin, end, Width(font, text, begin, end)});
        if (end >= text.size()) break;
        begin =
            end + (text[end] == U'\r' && end + 1 < text.size() && text[end + 1] == U'\n' ? 2 : 1);
        if (begin >= text.size()) break;
    }
    return lines;
}

}  // namespace

int32_t DrawText(const Font& font, std::string_view bytes, TextRect& rect, uint32_t format,
                 const Image32* image) {
    std::u32string text = DecodeText(bytes, font.charset());
    if (!(format & TextFormat::NoPrefix)) text = StripPrefixes(text);
    bool wrap = (format & TextFormat::WordBreak) != 0;
    int32_t boxWidth = rect.right - rect.left;
    std::vector<Line> lines = LayOut(font, text, wrap, boxWidth);
    int32_t lineHeight = font.cellHeight();
    // Rectangle sides are 32-bit like GDI's; sizes beyond that are held at the limit.
    auto limit = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); };
    int32_t height = limit(static_cast<int64_t>(lines.size()) * lineHeight);

    if (format & TextFormat::CalcRect) {
        int64_t widest = 0;
        for (const Line& line : lines) widest = std::max(widest, line.width);
        rect.right = limit(rect.left + widest);
        rect.bottom = limit(static_cast<int64_t>(rect.top) + height);
        return height;
    }
    if (!image) return height;

    uint32_t align = format & (TextFormat::Center | TextFormat::Right);
    int32_t lineTop = rect.top;
    for (const Line& line : lines) {
        if (lineTop >= rect.bottom) break;
        int32_t x = rect.left;
        if (line.width < boxWidth) {
            if (align == TextFormat::Center)
                x = rect.left + static_cast<int32_t>((boxWidth - line.width) / 2);
            else if (align == TextFormat::Right)
                x = rect.right - static_cast<int32_t>(line.width);
        }
        int32_t baseline = lineTop + font.ascent();
        for (size_t i = line.begin; i < line.end; ++i) {
            if (x >= rect.right) break;
            font.drawGlyph(text[i], x, baseline, *image, rect);
            x += font.advance(text[i]);
        }
        lineTop += lineHeight;
    }
    return height;
}

}  // namespace platform::text
