// RealText: a tag language read with the markup reader. "time" tags start a subtitle at their
// begin attribute, "clear" tags empty the text; the text keeps accumulating between clears, so
// each entry shows everything since the last clear.
#include <cstring>

#include "filter/subtitles/markup_reader.h"
#include "filter/subtitles/parse_util.h"
#include "filter/subtitles/subtitle_store.h"

using namespace subtitles;

namespace {

// [[h:]m:]s[.fraction] in milliseconds; -1 when it is empty or does not convert.
int32_t RealTextTime(const ByteString& value) {
    if (value.isEmpty()) return -1;
    int64_t total = 0;
    const char* p = value.c_str();
    for (const char* colon; (colon = std::strchr(p, ':')) != nullptr; p = colon + 1) {
        int32_t number;
        if (ScanFields(p, "%d:", &number) != 1) return -1;
        // Held inside the 32-bit range, so that the next fold cannot overflow 64 bits.
        total = total * 60 + number;
        if (total > INT32_MAX || total < INT32_MIN) total = total > 0 ? INT32_MAX : INT32_MIN;
    }
    float seconds;
    if (ScanFields(p, "%f", &seconds) != 1) return -1;
    return Wrap32(total * 60000 + TruncToInt32(static_cast<float>(seconds * 1000.0f)));
}

class RealTextReader : public MarkupReader {
  public:
    explicit RealTextReader(SubtitleStore& store) : store_(store) {}

    void HandleTag(const ByteString& tagText) override {
        if (MatchTag(tagText, "time")) {
            Flush();
            pendingStart_ = RealTextTime(TagAttribute(tagText, "begin"));
            pendingEnd_ = RealTextTime(TagAttribute(tagText, "end"));
            if (pendingEnd_ == -1) pendingEnd_ = 0;
        } else if (MatchTag(tagText, "clear")) {
            output.destroy();
        } else {
            HtmlTag(tagText);
        }
    }

    // The output text is kept: it goes on into the next subtitle until a clear tag.
    void Flush() {
        if (pendingStart_ != -1)
            store_.AppendEntry(new SubtitleEntry(pendingStart_, pendingEnd_, DecodedText()));
    }

  private:
    SubtitleStore& store_;
    int32_t pendingStart_ = -1;
    int32_t pendingEnd_ = 0;
};

}  // namespace

int SubtitleStore::LoadRealText(const char* path) {
    FileStream file;
    if (!OpenSubtitleFile(*this, file, path, "rb", "RealText")) return -1;

    ByteString content;
    if (!ReadWholeFile(file, content)) return -1;
    file.close();
    RealTextReader reader(*this);
    reader.Feed(content.c_str(), static_cast<size_t>(content.length()));
    reader.Flush();
    SortEntries();
    FillEndTimes();
    DropInvalidEntries();
    return LoadResult(*this);
}
