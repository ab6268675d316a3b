// SAMI: the reader and the store's parser. The first byte picks the preferred language stream.
#include <cstdint>
#include <cstdlib>

#include "filter/subtitles/sami.h"
#include "filter/subtitles/subtitle_store.h"
#include "fuzz/fuzz_file.h"

// Feeds the bytes after the first to SamiReader in memory, then the same bytes as a file to the
// store's LoadSami, and aborts when either outcome breaks a rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    SamiReader reader;
    if (reader.Read(reinterpret_cast<const char*>(data + 1), size - 1) == 0) {
        reader.Enable(data[0] % 4);
        PointerArray<SamiFragment> fragments;
        reader.Fragments(fragments);
        for (int32_t i = 0; i < fragments.count(); ++i)
            if (fragments[i]->start < 0) std::abort();
    }
    static const char* const preferred[] = {"", "English", "Estonian", "xx"};
    SubtitleStore store;
    // The remainder that chose the stream for Enable is used again: a first byte of 6 gives 2, so
    // Enable(2) and "Estonian".
    store.preferredLanguage = preferred[data[0] % 4];
    int result = store.LoadSami(fuzzfile::Write(data + 1, size - 1, "s.smi").c_str());
    if (result < -1 || result > 1) std::abort();
    // With no languages listed, the selection is not checked.
    if (store.languages.count() > 0 && store.selectedLanguage >= store.languages.count())
        std::abort();
    return 0;
}
