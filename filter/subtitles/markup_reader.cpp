#include "filter/subtitles/markup_reader.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/codepage.h"

void MarkupReader::Feed(const char* text, size_t length) {
    output.destroy();
    tag.destroy();
    inTag = false;
    for (size_t i = 0; i < length && text[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!inTag) {
            if (c == '<') {
                inTag = true;
                tag.assign("<");
            } else if (c <= 32) {
                // White space collapses as HTML does: none at the start of the text or of a
                // line, one blank between words.
                if (!output.isEmpty() && output[output.length() - 1] != ' ' &&
                    output[output.length() - 1] != '\n')
                    output.appendChar(' ');
            } else {
                output.appendChar(static_cast<char>(c));
            }
        } else if (c == '>') {
            tag.appendChar('>');
            inTag = false;
            HandleTag(tag);
        } else {
            if (c < 32) c = ' ';
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
            tag.appendChar(static_cast<char>(c));
        }
    }
}

void MarkupReader::HandleTag(const ByteString& tagText) {
    HtmlTag(tagText);
}

bool MarkupReader::MatchTag(const ByteString& tagText, const char* name) {
    size_t n = std::strlen(name);
    const char* t = tagText.c_str();
    if (t[0] != '<' || std::strncmp(t + 1, name, n) != 0) return false;
    char after = t[1 + n];
    return after == '>' || after == ' ' || after == '/';
}

void MarkupReader::HtmlTag(const ByteString& tagText) {
    static const char* const blockTags[] = {"p",   "tl",    "/tl",    "ul", "/ul", "ol",
                                            "/ol", "table", "/table", "tr", "th"};
    static const char* const itemTags[] = {"td", "dd", "li"};
    auto endsWithLineFeed = [&] { return output[output.length() - 1] == '\n'; };
    // A line ends without the blank that preceded its break.
    auto breakLine = [&] {
        if (!output.isEmpty() && output[output.length() - 1] == ' ')
            output = output.left(output.length() - 1);
        output.appendChar('\n');
    };
    if (MatchTag(tagText, "br")) {
        breakLine();
        return;
    }
    for (const char* name : blockTags)
        if (MatchTag(tagText, name)) {
            if (!output.isEmpty() && !endsWithLineFeed()) breakLine();
            return;
        }
    for (const char* name : itemTags)
        if (MatchTag(tagText, name)) {
            if (!output.isEmpty() && !endsWithLineFeed()) breakLine();
            output.append("- ");
            return;
        }
    // Any other tag (font, b, i, span, closing tags) joins nothing and adds nothing: the text
    // around it reads on as written, "a</font>b" as "ab".
}

ByteString MarkupReader::TagAttribute(const ByteString& tagText, const char* name) {
    ByteString key(" ");
    key.append(name);
    key.append("=");
    int at = tagText.find(key.c_str());
    if (at < 0) return ByteString();
    int start = at + key.length();
    char end = ' ';
    if (start < tagText.length() && (tagText[start] == '"' || tagText[start] == '\'')) {
        end = tagText[start];
        ++start;
    }
    int stop = tagText.findChar(end, start);
    if (stop < 0) stop = tagText.length();
    return tagText.mid(start, stop - start);
}

// Numeric references "&#digits;" become the byte of their value (1..255), or in UTF-8 text the
// character of any value up to U+10FFFF, or vanish; "&#" without a later ";" ends the text there.
static void DecodeNumericReferences(ByteString& text, bool utf8) {
    const int limit = utf8 ? 0x10FFFF : 255;
    ByteString out;
    const char* bytes = text.c_str();
    int length = text.length();
    for (int i = 0; i < length; ++i) {
        if (bytes[i] == '&' && i + 1 < length && bytes[i + 1] == '#') {
            const void* semicolon = std::memchr(bytes + i + 2, ';', length - (i + 2));
            if (!semicolon) break;
            int stop = static_cast<int>(static_cast<const char*>(semicolon) - bytes);
            int value = 0;
            for (int j = i + 2; j < stop && bytes[j] >= '0' && bytes[j] <= '9'; ++j) {
                value = value * 10 + (bytes[j] - '0');
                if (value > limit) break;  // already out of range; more digits cannot help
            }
            if (value >= 1 && value <= limit) {
                if (utf8) {
                    std::string character;
                    platform::AppendUtf8(character, static_cast<char32_t>(value));
                    out.append(character.c_str(), character.size());
                } else {
                    out.appendChar(static_cast<char>(value));
                }
            }
            i = stop;
            continue;
        }
        out.appendChar(bytes[i]);
    }
    text = std::move(out);
}

ByteString MarkupReader::DecodedText() const {
    static const struct {
        const char* entity;
        const char* with;
    } named[] = {
        {"&nbsp;", " "},    {"&quot;", "\""},   {"&otilde;", "\xF5"}, {"&Otilde;", "\xD5"},
        {"&auml;", "\xE4"}, {"&Auml;", "\xC4"}, {"&ouml;", "\xF6"},   {"&Ouml;", "\xD6"},
        {"&uuml;", "\xFC"}, {"&Uuml;", "\xDC"},
    };
    ByteString text(output);
    for (const auto& entry : named) {
        // The Latin-1 letters are written as UTF-8 in UTF-8 text.
        std::string with = utf8 ? platform::Cp1252ToUtf8(entry.with) : std::string(entry.with);
        text.replace(entry.entity, with.c_str(), ByteString::ReplaceAll);
    }
    DecodeNumericReferences(text, utf8);
    text.replace("&amp;", "&", ByteString::ReplaceAll);
    text.trimLeft();
    text.trimRight();
    return text;
}
