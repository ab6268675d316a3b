// The markup reader: scanning, the default tag handler, entity decoding and attributes.
#include <cstdint>
#include <cstdlib>

#include "filter/subtitles/markup_reader.h"

namespace {

struct CheckingReader : MarkupReader {
    void HandleTag(const ByteString& tag) override {
        // A tag reaches the handler whole: from "<" to ">".
        if (tag.length() < 2 || tag[0] != '<' || tag[tag.length() - 1] != '>') std::abort();
        TagAttribute(tag, "begin");
        TagAttribute(tag, "class");
        MatchTag(tag, "br");
        HtmlTag(tag);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckingReader reader;
    reader.Feed(reinterpret_cast<const char*>(data), size);
    ByteString text = reader.DecodedText();
    if (text.length() > reader.output.length()) std::abort();  // decoding never grows the text
    return 0;
}
