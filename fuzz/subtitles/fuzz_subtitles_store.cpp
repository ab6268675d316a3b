// The store's lookup: entries made from the input (ordered, not overlapping, as the finishing
// steps leave them), then a run of queries that moves currentIndex as RenderAt does. Every answer
// must be a due entry, and -1 only when no entry is due.
#include <cstdint>
#include <cstdlib>

#include "filter/subtitles/subtitle_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    SubtitleStore store;
    store.delayMs = static_cast<int8_t>(data[0]) * 100;
    size_t count = data[1] % 64;
    size_t p = 2;
    int64_t t = 0;
    for (size_t i = 0; i < count && p + 1 < size; ++i, p += 2) {
        int64_t start = t + data[p] * 10;
        int64_t end = start + data[p + 1] * 10;
        if (end > 2000000000) break;
        store.AppendEntry(
            new SubtitleEntry(static_cast<int32_t>(start), static_cast<int32_t>(end), "x"));
        t = end + 1;
    }
    for (; p + 1 < size; p += 2) {
        int32_t from = (data[p] | (data[p + 1] << 8)) * 4 - 20000;
        int32_t to = from + 40;
        int32_t index = store.FindEntry(from, to);
        int64_t a = static_cast<int64_t>(from) - store.delayMs;
        int64_t b = static_cast<int64_t>(to) - store.delayMs;
        auto due = [&](int32_t i) {
            const SubtitleEntry* e = store.entries[i];
            return !(b < e->startMs || e->endMs < a);
        };
        if (index < -1 || index >= store.entries.count()) std::abort();
        if (index >= 0 && !due(index)) std::abort();
        if (index == -1)
            for (int32_t i = 0; i < store.entries.count(); ++i)
                if (due(i)) std::abort();
        if (index >= 0) store.currentIndex = index;  // as RenderAt remembers a drawing
    }
    return 0;
}
