// The line-oriented parsers (SubViewer 1.0 and 2.0, SubRip, MicroDVD, TMPlayer, AqTitle). The
// first byte picks the parser; the rest is the file.
#include <cstdint>
#include <cstdlib>

#include "filter/subtitles/subtitle_store.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    using Parser = int (SubtitleStore::*)(const char*);
    static const Parser parsers[] = {
        &SubtitleStore::LoadSubViewer1, &SubtitleStore::LoadSubViewer2, &SubtitleStore::LoadSubRip,
        &SubtitleStore::LoadMicroDvd,   &SubtitleStore::LoadTmPlayer,   &SubtitleStore::LoadAqTitle,
    };
    Parser parser = parsers[data[0] % (sizeof parsers / sizeof parsers[0])];
    std::string path = fuzzfile::Write(data + 1, size - 1, "line.txt");
    SubtitleStore store;
    int result = (store.*parser)(path.c_str());
    if (result < -1 || result > 1) std::abort();
    if (result == 0 && store.entries.count() == 0) std::abort();
    if (result >= 0) {
        // Every parser ends with its entries sorted by start (frame numbers included).
        for (int32_t i = 1; i < store.entries.count(); ++i)
            if (store.entries[i - 1]->startMs > store.entries[i]->startMs) std::abort();
        store.FramesToMilliseconds(23.976f);
        for (int32_t t : {0, 1000, 60000, 2147483000}) store.FindEntry(t, t + 40);
    }
    return 0;
}
