// Loading a 10,000-entry SubRip file through LoadFile: line reading, time parsing, entry
// appending and the sort. There is no established peer for this format, so it runs alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "filter/subtitles/subtitle_store.h"
#include "tests/support/machine_root.h"

namespace {

// Builds numbered entries with CRLF line ends, each shown for 2.5 seconds and starting 3 seconds
// after the one before. They are already in time order.
std::string SubRipText(int entries) {
    std::string text;
    char line[128];
    for (int i = 0; i < entries; ++i) {
        // Milliseconds: the last of 10,000 entries starts at 29,997,000, written as 08:19:57,000.
        int start = i * 3000;
        int end = start + 2500;
        std::snprintf(line, sizeof line, "%d\r\n%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d\r\n",
                      i + 1, start / 3600000, start / 60000 % 60, start / 1000 % 60, start % 1000,
                      end / 3600000, end / 60000 % 60, end / 1000 % 60, end % 1000);
        text += line;
        text += "A subtitle line of ordinary length\r\nand a second one\r\n\r\n";
    }
    return text;
}

void BM_LoadSubRip10000(benchmark::State& state) {
    testsupport::ScopedMachineRoot machine;
    std::string text = SubRipText(10000);
    // Written once, outside the timed loop; this host path and C:\bench.srt name the same file.
    testsupport::WriteHostFile(machine.driveC() + "/bench.srt", text);
    SubtitleStore store;
    for (auto _ : state) {
        // The store is reused, so the exact count also shows that a load replaces the previous
        // entries instead of adding to them.
        if (store.LoadFile("C:\\bench.srt") != 0 || store.entries.count() != 10000)
            state.SkipWithError("the file did not load");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_LoadSubRip10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
