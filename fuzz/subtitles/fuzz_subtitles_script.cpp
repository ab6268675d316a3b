// The script parsers (Sub Station Alpha, JACOsub, DVDSubtitle, RealText) and, through
// LoadFile's fall-through, the whole ".sub" chain. The first byte picks the entry point.
#include <cstdint>
#include <cstdlib>

#include "filter/subtitles/subtitle_store.h"
#include "fuzz/fuzz_file.h"

// Loads the bytes after the first through one entry point of a fresh store, then checks the
// outcome: a result from -1 to 1, at least one entry on 0, and entries in order of start unless
// the result is -1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    SubtitleStore store;
    int result;
    // A first byte of 7 gives 2 and runs LoadDvdSubtitle; a remainder of 4 goes to LoadFile.
    switch (data[0] % 5) {
        case 0:
            result =
                store.LoadSubStationAlpha(fuzzfile::Write(data + 1, size - 1, "s.ssa").c_str());
            break;
        case 1:
            result = store.LoadJacoSub(fuzzfile::Write(data + 1, size - 1, "s.js").c_str());
            break;
        case 2:
            result = store.LoadDvdSubtitle(fuzzfile::Write(data + 1, size - 1, "s.sub").c_str());
            break;
        case 3:
            result = store.LoadRealText(fuzzfile::Write(data + 1, size - 1, "s.rt").c_str());
            break;
        default:
            result = store.LoadFile(fuzzfile::Write(data + 1, size - 1, "s.srt").c_str());
            break;
    }
    if (result < -1 || result > 1) std::abort();
    // A result of 1 may leave the store empty.
    if (result == 0 && store.entries.count() == 0) std::abort();
    // Testing the result here skips the order check after -1; equal starts pass.
    for (int32_t i = 1; result >= 0 && i < store.entries.count(); ++i)
        if (store.entries[i - 1]->startMs > store.entries[i]->startMs) std::abort();
    return 0;
}
