// MarkupReader: a small HTML-like scanner for the tag-based subtitle formats (RealText, SAMI).
// It collects the text outside tags with white space collapsed, hands every complete tag to a
// tag handler, and decodes the entities of the collected text on request.
#pragma once

#include <cstddef>

#include "common/byte_string.h"

class MarkupReader {
  public:
    virtual ~MarkupReader() = default;

    // Empties the output text and scans `length` bytes of `text` (stopping early at a NUL):
    // outside a tag, a run of bytes 1..32 becomes one blank (none at the start of the text or
    // of a line) and other bytes are copied; "<" starts a
    // tag, ">" ends it and calls HandleTag with the tag text, "<" and ">" included. Inside a tag
    // bytes are lower-cased and bytes below 32 become blanks.
    void Feed(const char* text, size_t length);

    // Tag handler, called with each complete tag (lower case). Optional to override; the
    // default is HtmlTag. An override may change `output`.
    virtual void HandleTag(const ByteString& tag);

    // The default handling: line breaks for br and the block tags (the blank before a break
    // dropped), "- " for list items; any other tag adds nothing.
    void HtmlTag(const ByteString& tag);

    // True when `tag` is "<" + name followed by ">", a blank or "/".
    static bool MatchTag(const ByteString& tag, const char* name);

    // The value of attribute `name`: after " name=", up to the matching quote when it starts
    // with one, else up to the next blank; to the end of the tag (its ">" included) when that
    // byte never comes. Empty when the tag has no such attribute.
    static ByteString TagAttribute(const ByteString& tag, const char* name);

    // The output text with its entities decoded and both ends trimmed. In UTF-8 text (`utf8`)
    // the entities give UTF-8.
    ByteString DecodedText() const;

    bool utf8 = false;  // the text is UTF-8 (set by the parser before Feed)
    ByteString output;  // text collected so far
    ByteString tag;     // the tag being collected
    bool inTag = false;
};
