// RenderAt per frame: while the due entry stays the same (the remembered index answers and
// nothing is drawn) and when it changes on every frame (one text measured, wrapped, drawn and
// outlined), at picture widths 720 and 1920. There is no established peer; it runs alone.
#include <benchmark/benchmark.h>

#include "filter/subtitles/subtitle_store.h"

namespace {

void AddEntries(SubtitleStore& store) {
    store.AppendEntry(new SubtitleEntry(0, 999,
                                        ByteString("A subtitle line of ordinary length\n"
                                                   "and a second, shorter one")));
    store.AppendEntry(new SubtitleEntry(1000, 1999,
                                        ByteString("Another two-line subtitle\n"
                                                   "with an ampersand & more")));
}

void BM_RenderSameEntry(benchmark::State& state) {
    SubtitleStore store;
    AddEntries(store);
    auto width = static_cast<int32_t>(state.range(0));
    if (store.RenderAt(0, 39, width) != 0) state.SkipWithError("no drawing");
    int32_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.RenderAt(t, t + 39, width));
        t = (t + 40) % 960;
    }
}
BENCHMARK(BM_RenderSameEntry)->Arg(720)->Arg(1920);

void BM_RenderChangingEntry(benchmark::State& state) {
    SubtitleStore store;
    AddEntries(store);
    auto width = static_cast<int32_t>(state.range(0));
    int32_t t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.RenderAt(t, t + 39, width));
        t = t == 0 ? 1000 : 0;
    }
}
BENCHMARK(BM_RenderChangingEntry)->Arg(720)->Arg(1920);

}  // namespace

BENCHMARK_MAIN();
