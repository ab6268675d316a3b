// SamiReader: our own reader of SAMI documents. It offers what a SAMI parser gives its consumer:
// the language streams (one per CLASS rule of the STYLE block, with its name), the stream
// enabled by default, a way to enable another, and for the enabled stream the text fragment of
// every SYNC point with its start and stop in 100 ns units, in file order. The store's SAMI
// parser (sami.cpp) turns those fragments into entries with the markup reader.
//
// It reads SAMI as it is written in practice: tags and attribute names in any case, quoted or
// bare attribute values, P elements without their closing tag, the style rules wrapped in an
// HTML comment, comments in the body, and a last SYNC point without a successor (its fragment
// lasts until the end of the stream).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_string.h"
#include "common/pointer_array.h"

struct SamiStream {
    ByteString className;  // the CLASS rule's selector without its dot, as written
    ByteString name;       // its Name property; the class name when it has none
    ByteString lang;       // its lang property, may be empty
};

struct SamiFragment {
    ByteString text;  // the HTML of the stream's P elements at this SYNC point
    int64_t start;    // 100 ns units
    int64_t stop;     // 100 ns units; the next SYNC point of the stream, or OpenStop
};

class SamiReader {
  public:
    // Stop time of a fragment without a successor: the store's open end, in 100 ns units.
    static constexpr int64_t OpenStop = int64_t{2147483647} * 10000;

    // Reads a document. 0 when it is SAMI (it has a SAMI tag), -1 otherwise. The default
    // stream is enabled afterwards.
    int Read(const char* data, size_t size);

    const PointerArray<SamiStream>& Streams() const { return streams_; }
    // Index of the stream enabled after Read: the first stream with a paragraph of its own in
    // the body (style blocks declare classes that the document never uses), else the first;
    // -1 when the document has no CLASS rules (then every P element belongs to the one unnamed
    // stream).
    int32_t DefaultStream() const { return default_; }
    int32_t EnabledStream() const { return enabled_; }
    // 0, or -1 when the index names no stream.
    int Enable(int32_t index);

    // The fragments of the enabled stream in file order, appended to `out`.
    void Fragments(PointerArray<SamiFragment>& out) const;

  private:
    struct SyncPoint {
        int64_t start;    // 100 ns units
        ByteString body;  // the HTML between this SYNC tag and the next boundary
    };
    void ReadStyle(const char* text, size_t size);
    void ReadSyncPoints(const char* text, size_t size);
    // The part of a SYNC body that belongs to the enabled stream; empty when none does.
    bool StreamFragment(const ByteString& body, ByteString& fragment) const;
    // True when some P element of the body names the class of stream `index`.
    bool ClassIsUsed(int32_t index) const;

    PointerArray<SamiStream> streams_;
    PointerArray<SyncPoint> syncs_;
    int32_t enabled_ = -1;
    int32_t default_ = -1;
};
