#include "platform/text/draw_text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fribidi.h>

#include "platform/codepage.h"
#include "platform/text/font.h"

namespace platform::text {

namespace {

// One line of laid-out text: the characters [begin, end) of the decoded text and their width.
struct Line {
    size_t begin = 0;
    size_t end = 0;
    int64_t width = 0;  // 64 bits: a long text of wide glyphs cannot overflow it
    // A line holding right-to-left letters is drawn from these glyphs, in visual order.
    bool shaped = false;
    std::vector<ShapedGlyph> glyphs;
};

// Right-to-left letters must be ordered and shaped; so must combining marks, which the faces
// place on their base letter only through shaping (drawn by their own advance of 0 they land
// beside it, outside the measured width).
bool NeedsShaping(char32_t c) {
    FriBidiCharType type = fribidi_get_bidi_type(static_cast<FriBidiChar>(c));
    return type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL || type == FRIBIDI_TYPE_NSM;
}

// Orders and shapes a line that holds right-to-left letters: the bidirectional levels of its
// characters (the paragraph direction from its first strong letter), its runs of one level put
// in visual order, each run shaped in its direction. The width becomes that of the glyphs.
void ShapeLine(const Font& font, const std::u32string& text, Line& line) {
    const size_t n = line.end - line.begin;
    if (n == 0) return;
    std::vector<FriBidiChar> chars(text.begin() + static_cast<ptrdiff_t>(line.begin),
                                   text.begin() + static_cast<ptrdiff_t>(line.end));
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    const auto length = static_cast<FriBidiStrIndex>(n);
    fribidi_get_bidi_types(chars.data(), length, types.data());
    fribidi_get_bracket_types(chars.data(), length, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction,
                                            levels.data()) == 0)
        return;
    // Runs of one level in logical order, then reversed level by level (the highest first) as
    // the visual order asks: every maximal sequence of runs at that level or above turns round.
    struct Run {
        size_t begin, end;
        FriBidiLevel level;
    };
    std::vector<Run> runs;
    int highest = 0, lowestOdd = 1000;  // levels lie in 0 .. 125
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && levels[j] == levels[i]) ++j;
        runs.push_back({i, j, levels[i]});
        highest = std::max(highest, static_cast<int>(levels[i]));
        if (levels[i] % 2 == 1) lowestOdd = std::min(lowestOdd, static_cast<int>(levels[i]));
        i = j;
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + static_cast<ptrdiff_t>(i),
                         runs.begin() + static_cast<ptrdiff_t>(j));
            i = j;
        }
    }
    line.glyphs.clear();
    line.width = 0;
    std::vector<ShapedGlyph> glyphs;
    for (const Run& run : runs) {
        std::u32string_view part(text.data() + line.begin + run.begin, run.end - run.begin);
        font.shape(part, run.level % 2 == 1, glyphs);
        for (const ShapedGlyph& g : glyphs) line.width += g.advance;
        line.glyphs.insert(line.glyphs.end(), glyphs.begin(), glyphs.end());
    }
    line.shaped = true;
}

// Chinese and Japanese are written without blanks between words; a line of them may break
// between any two of their characters (ideographs, kana, their punctuation and the full-width
// forms), as it may between such a character and a letter of another script.
bool BreaksAround(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) ||  // radicals, ideographic description
           (c >= 0x3000 && c <= 0x31FF) ||  // CJK punctuation, kana, bopomofo
           (c >= 0x3200 && c <= 0x9FFF) ||  // enclosed and compatibility forms, ideographs
           (c >= 0xF900 && c <= 0xFAFF) ||  // compatibility ideographs
           (c >= 0xFE30 && c <= 0xFE4F) ||  // compatibility punctuation
           (c >= 0xFF00 && c <= 0xFFEF) ||  // full-width and half-width forms
           (c >= 0x20000 && c <= 0x3FFFF);  // supplementary ideographs
}

// Characters that do not begin a line (closing punctuation, iteration marks, small kana) and
// that do not end one (opening brackets and quotes); a combining mark stays with its letter.
bool StaysAfter(char32_t c) {
    static constexpr std::u32string_view closing =
        U")]},.:;!?\u2019\u201D\u2026\u3001\u3002\u3009\u300B\u300D\u300F\u3011\u3015"
        U"\u3017\u3019\u301F\u3005\u309D\u309E\u30FB\u30FC\u30FD\u30FE"
        U"\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E"
        U"\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6"
        U"\uFF01\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D\uFF5D\uFF61\uFF63\uFF64";
    return closing.find(c) != std::u32string_view::npos ||
           fribidi_get_bidi_type(static_cast<FriBidiChar>(c)) == FRIBIDI_TYPE_NSM;
}
bool StaysBefore(char32_t c) {
    static constexpr std::u32string_view opening =
        U"([{\u2018\u201C\u3008\u300A\u300C\u300E\u3010\u3014\u3016\u3018\u301D"
        U"\uFF08\uFF3B\uFF5B\uFF62";
    return opening.find(c) != std::u32string_view::npos;
}

// Whether a line may break between the adjacent non-blank characters a and b.
bool BreakBetween(char32_t a, char32_t b) {
    return (BreaksAround(a) || BreaksAround(b)) && !StaysAfter(b) && !StaysBefore(a);
}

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
// is a run of non-blanks, ended also where BreakBetween allows a break; a line takes words while
// the text from its first character to the end of the next word fits. The blanks at a break belong
// to neither line. A line's first word is taken even when it alone is too wide, so every line holds
// at least one word and the loop always advances. A paragraph whose lines are shaped is measured
// shaped, as its lines are drawn: joined letters are narrower than the sum of their own widths, so
// a line broken by those widths measures narrower than it was wrapped, and drawn at that narrower
// width it would wrap onto more lines than were measured, the last ones cut off.
void WrapParagraph(const Font& font, const std::u32string& text, size_t begin, size_t end,
                   int32_t wrapWidth, std::vector<Line>& lines) {
    const bool shaped = std::any_of(text.begin() + static_cast<ptrdiff_t>(begin),
                                    text.begin() + static_cast<ptrdiff_t>(end), NeedsShaping);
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
            while (cursor < end && text[cursor] != U' ' &&
                   (cursor == wordStart || !BreakBetween(text[cursor - 1], text[cursor])))
                tokenWidth += font.advance(text[cursor++]);
            if (cursor == wordStart) break;  // only blanks are left: they end the paragraph
            if (shaped) {
                Line candidate{lineBegin, cursor, 0, false, {}};
                ShapeLine(font, text, candidate);
                tokenWidth = candidate.width;
            }
            if (tokenWidth > wrapWidth && committed > lineBegin) {
                lines.push_back(Line{lineBegin, committed, committedWidth, false, {}});
                lineBegin = wordStart;
                broke = true;
                break;
            }
            committed = cursor;
            committedWidth = width = tokenWidth;
        }
        if (!broke) {
            lines.push_back(Line{lineBegin, committed, committedWidth, false, {}});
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
            lines.push_back(Line{begin, end, Width(font, text, begin, end), false, {}});
        if (end >= text.size()) break;
        begin =
            end + (text[end] == U'\r' && end + 1 < text.size() && text[end + 1] == U'\n' ? 2 : 1);
        if (begin >= text.size()) break;
    }
    // Lines that need it are ordered and shaped; the others keep their character widths.
    for (Line& line : lines)
        if (std::any_of(text.begin() + static_cast<ptrdiff_t>(line.begin),
                        text.begin() + static_cast<ptrdiff_t>(line.end), NeedsShaping))
            ShapeLine(font, text, line);
    return lines;
}

}  // namespace

int32_t DrawText(const Font& font, std::string_view bytes, TextRect& rect, uint32_t format,
                 const Image32* image) {
    return DrawText(font, std::u32string_view(DecodeText(bytes, font.charset())), rect, format,
                    image);
}

int32_t DrawText(const Font& font, std::u32string_view characters, TextRect& rect, uint32_t format,
                 const Image32* image) {
    std::u32string text(characters);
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
        if (line.shaped) {
            for (const ShapedGlyph& glyph : line.glyphs) {
                if (x >= rect.right) break;
                font.drawShapedGlyph(glyph, x, baseline, *image, rect);
                x += glyph.advance;
            }
            lineTop += lineHeight;
            continue;
        }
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
