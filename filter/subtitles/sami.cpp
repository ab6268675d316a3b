// SAMI: the reader of the document (SamiReader) and the store's parser that turns the fragments
// of the chosen language stream into entries through the markup reader.
#include "filter/subtitles/sami.h"

#include <cstring>

#include "filter/subtitles/markup_reader.h"
#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

namespace {

constexpr size_t NotFound = static_cast<size_t>(-1);
// Streams are languages; a document naming more is not a subtitle file, and the cap keeps the
// duplicate check of the class rules bounded.
constexpr int32_t MaxStreams = 256;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
bool IsNameByte(char c) {
    c = Lower(c);
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Position of `pattern` (lower case) at or after `from`, ignoring case; NotFound when absent.
size_t FindNoCase(const char* text, size_t size, size_t from, const char* pattern) {
    size_t n = std::strlen(pattern);
    for (size_t i = from; i + n <= size; ++i) {
        size_t k = 0;
        while (k < n && Lower(text[i + k]) == pattern[k]) ++k;
        if (k == n) return i;
    }
    return NotFound;
}

// Position of the tag "<name" (lower case, name ended by a byte that is not part of a name) at
// or after `from`.
size_t FindTag(const char* text, size_t size, size_t from, const char* name) {
    ByteString open("<");
    open.append(name);
    for (size_t at = from; (at = FindNoCase(text, size, at, open.c_str())) != NotFound; ++at) {
        size_t after = at + open.length();
        if (after >= size || !IsNameByte(text[after])) return at;
    }
    return NotFound;
}

ByteString Trimmed(const char* text, size_t size) {
    ByteString s(text, size);
    s.trimLeft();
    s.trimRight();
    return s;
}

// The value of attribute `name` (lower case) inside one tag's text: quoted with " or ', or bare
// up to a blank or ">". False when the tag has no such attribute.
bool AttributeValue(const ByteString& tagText, const char* name, ByteString& value) {
    const char* t = tagText.c_str();
    size_t size = static_cast<size_t>(tagText.length());
    size_t n = std::strlen(name);
    for (size_t at = 0; (at = FindNoCase(t, size, at, name)) != NotFound; ++at) {
        if (at == 0 || IsNameByte(t[at - 1])) continue;
        size_t p = at + n;
        while (p < size && IsBlank(t[p])) ++p;
        if (p >= size || t[p] != '=') continue;
        ++p;
        while (p < size && IsBlank(t[p])) ++p;
        size_t start = p;
        size_t stop;
        if (p < size && (t[p] == '"' || t[p] == '\'')) {
            const void* close = std::memchr(t + p + 1, t[p], size - p - 1);
            start = p + 1;
            stop = close ? static_cast<size_t>(static_cast<const char*>(close) - t) : size;
        } else {
            stop = p;
            while (stop < size && !IsBlank(t[stop]) && t[stop] != '>') ++stop;
        }
        value.assign(t + start, stop - start);
        return true;
    }
    return false;
}

// The text with every HTML comment removed; a comment that never closes runs to the end.
ByteString WithoutComments(const char* text, size_t size) {
    ByteString out;
    size_t p = 0;
    while (p < size) {
        size_t at = FindNoCase(text, size, p, "<!--");
        if (at == NotFound) {
            out.append(text + p, size - p);
            break;
        }
        out.append(text + p, at - p);
        size_t close = FindNoCase(text, size, at + 4, "-->");
        if (close == NotFound) break;
        p = close + 3;
    }
    return out;
}

}  // namespace

int SamiReader::Read(const char* data, size_t size) {
    streams_.removeAll();
    syncs_.removeAll();
    enabled_ = -1;
    default_ = -1;
    if (FindTag(data, size, 0, "sami") == NotFound) return -1;

    // The style rules usually sit inside an HTML comment, so the STYLE block is read as it is
    // and only the rest of the document loses its comments.
    size_t styleAt = FindTag(data, size, 0, "style");
    size_t bodyFrom = 0;
    if (styleAt != NotFound) {
        size_t open = FindNoCase(data, size, styleAt, ">");
        size_t close = open == NotFound ? NotFound : FindNoCase(data, size, open, "</style");
        if (open != NotFound) {
            size_t end = close == NotFound ? size : close;
            ReadStyle(data + open + 1, end - open - 1);
            bodyFrom = end;
        }
    }
    ByteString rest = WithoutComments(data + bodyFrom, size - bodyFrom);
    ReadSyncPoints(rest.c_str(), static_cast<size_t>(rest.length()));
    default_ = streams_.count() > 0 ? 0 : -1;
    for (int32_t i = 0; i < streams_.count(); ++i)
        if (ClassIsUsed(i)) {
            default_ = i;
            break;
        }
    enabled_ = default_;
    return 0;
}

// CSS rules "selector { property: value; ... }"; only class selectors (".name") make streams.
void SamiReader::ReadStyle(const char* text, size_t size) {
    size_t p = 0;
    while (p < size) {
        const void* brace = std::memchr(text + p, '{', size - p);
        if (!brace) break;
        size_t open = static_cast<size_t>(static_cast<const char*>(brace) - text);
        const void* closing = std::memchr(text + open, '}', size - open);
        size_t close =
            closing ? static_cast<size_t>(static_cast<const char*>(closing) - text) : size;

        ByteString selector = Trimmed(text + p, open - p);
        selector.replace("<!--", " ", ByteString::ReplaceAll);
        selector.replace("-->", " ", ByteString::ReplaceAll);
        selector.trimLeft();
        selector.trimRight();
        if (selector.length() > 1 && selector[0] == '.') {
            int n = 1;
            while (n < selector.length() && IsNameByte(selector[n])) ++n;
            auto* stream = new SamiStream;
            stream->className = selector.mid(1, n - 1);
            // Declarations "name: value" separated by ";".
            size_t q = open + 1;
            while (q < close) {
                const void* semi = std::memchr(text + q, ';', close - q);
                size_t end =
                    semi ? static_cast<size_t>(static_cast<const char*>(semi) - text) : close;
                const void* colon = std::memchr(text + q, ':', end - q);
                if (colon) {
                    size_t c = static_cast<size_t>(static_cast<const char*>(colon) - text);
                    ByteString property = Trimmed(text + q, c - q);
                    ByteString value = Trimmed(text + c + 1, end - c - 1);
                    // Some writers quote the values: Name: "English".
                    if (value.length() >= 2 && (value[0] == '"' || value[0] == '\'') &&
                        value[value.length() - 1] == value[0])
                        value = value.mid(1, value.length() - 2);
                    if (EqualsNoCase(property.c_str(), "name")) stream->name = value;
                    if (EqualsNoCase(property.c_str(), "lang")) stream->lang = value;
                }
                q = end + 1;
            }
            if (stream->name.isEmpty()) stream->name = stream->className;
            bool known = false;
            for (SamiStream* s : streams_)
                known = known || EqualsNoCase(s->className.c_str(), stream->className.c_str());
            if (known || stream->className.isEmpty() || streams_.count() >= MaxStreams)
                delete stream;
            else
                streams_.append(stream);
        }
        p = close + 1;
    }
}

// Each SYNC tag with a Start attribute opens a point whose body runs to the next SYNC tag or
// the end of the body.
void SamiReader::ReadSyncPoints(const char* text, size_t size) {
    size_t end = FindNoCase(text, size, 0, "</body");
    if (end == NotFound) end = size;
    size_t at = FindTag(text, end, 0, "sync");
    while (at != NotFound) {
        size_t tagEnd = FindNoCase(text, end, at, ">");
        if (tagEnd == NotFound) break;
        size_t next = FindTag(text, end, tagEnd, "sync");
        size_t bodyEnd = next == NotFound ? end : next;
        ByteString tagText(text + at, tagEnd + 1 - at);
        ByteString start;
        int digits = 0;
        if (AttributeValue(tagText, "start", start)) {
            int32_t ms = LeadingDigits(start.c_str(), &digits);
            if (digits > 0) {
                auto* sync = new SyncPoint;
                sync->start = static_cast<int64_t>(ms) * 10000;
                sync->body.assign(text + tagEnd + 1, bodyEnd - tagEnd - 1);
                syncs_.append(sync);
            }
        }
        at = next;
    }
}

int SamiReader::Enable(int32_t index) {
    if (index < 0 || index >= streams_.count()) return -1;
    enabled_ = index;
    return 0;
}

// P elements whose class is the enabled stream's, or that name no class, from their tag up to
// the next P tag. A body without P elements belongs to every stream.
bool SamiReader::StreamFragment(const ByteString& body, ByteString& fragment) const {
    fragment.destroy();
    const char* t = body.c_str();
    size_t size = static_cast<size_t>(body.length());
    size_t at = FindTag(t, size, 0, "p");
    if (at == NotFound) {
        fragment = body;
        return true;
    }
    bool found = false;
    while (at != NotFound) {
        size_t next = FindTag(t, size, at + 2, "p");
        size_t stop = next == NotFound ? size : next;
        size_t tagEnd = FindNoCase(t, stop, at, ">");
        ByteString tagText(t + at, (tagEnd == NotFound ? stop : tagEnd + 1) - at);
        ByteString className;
        bool mine = enabled_ < 0 || !AttributeValue(tagText, "class", className) ||
                    EqualsNoCase(className.c_str(), streams_[enabled_]->className.c_str());
        if (mine) {
            fragment.append(t + at, stop - at);
            found = true;
        }
        at = next;
    }
    return found;
}

bool SamiReader::ClassIsUsed(int32_t index) const {
    const char* name = streams_[index]->className.c_str();
    for (int32_t i = 0; i < syncs_.count(); ++i) {
        const ByteString& body = syncs_[i]->body;
        const char* t = body.c_str();
        size_t size = static_cast<size_t>(body.length());
        // The P tags as StreamFragment reads them: each one's text ends at its ">" or at the
        // next P tag.
        for (size_t at = FindTag(t, size, 0, "p"); at != NotFound;) {
            size_t next = FindTag(t, size, at + 2, "p");
            size_t stop = next == NotFound ? size : next;
            size_t tagEnd = FindNoCase(t, stop, at, ">");
            ByteString tagText(t + at, (tagEnd == NotFound ? stop : tagEnd + 1) - at);
            ByteString className;
            if (AttributeValue(tagText, "class", className) &&
                EqualsNoCase(className.c_str(), name))
                return true;
            at = next;
        }
    }
    return false;
}

void SamiReader::Fragments(PointerArray<SamiFragment>& out) const {
    SamiFragment* previous = nullptr;
    for (int32_t i = 0; i < syncs_.count(); ++i) {
        const SyncPoint* sync = syncs_[i];
        ByteString text;
        if (!StreamFragment(sync->body, text)) continue;
        if (previous) previous->stop = sync->start;
        auto* fragment = new SamiFragment{text, sync->start, OpenStop};
        out.append(fragment);
        previous = fragment;
    }
}

int SubtitleStore::LoadSami(const char* path) {
    TextFile file;
    if (!OpenSubtitleFile(*this, file, path, false, "SAMI")) return -1;
    const ByteString& document = file.Text();

    SamiReader reader;
    if (reader.Read(document.c_str(), static_cast<size_t>(document.length())) != 0) return -1;
    const PointerArray<SamiStream>& streams = reader.Streams();
    for (int32_t i = 0; i < streams.count(); ++i)
        languages.append(new ByteString(streams[i]->name));
    NameLanguagesApart();
    if (reader.EnabledStream() >= 0) selectedLanguage = reader.EnabledStream();
    for (int32_t i = 0; i < languages.count(); ++i)
        if (EqualsNoCase(languages[i]->c_str(), preferredLanguage.c_str())) {
            reader.Enable(i);
            selectedLanguage = i;
            break;
        }

    // What the sink does with each sample: the fragment through the markup reader, an entry
    // when any text is left, times from 100 ns units to milliseconds.
    PointerArray<SamiFragment> fragments;
    reader.Fragments(fragments);
    MarkupReader markup;
    markup.utf8 = utf8Text;
    for (int32_t i = 0; i < fragments.count(); ++i) {
        const SamiFragment* fragment = fragments[i];
        markup.Feed(fragment->text.c_str(), static_cast<size_t>(fragment->text.length()));
        ByteString text = markup.DecodedText();
        if (!text.isEmpty())
            AppendEntry(new SubtitleEntry(static_cast<int32_t>(fragment->start / 10000),
                                          static_cast<int32_t>(fragment->stop / 10000), text));
    }
    SortEntries();
    DropInvalidEntries();
    return LoadResult(*this);
}
