// Walking the registry: exporting one key with N subkeys (the form reg dump writes) and listing
// its subkeys by index. Both should grow linearly with N; items/s stays flat across the sizes
// when they do. There is no established peer for this store, so it runs alone.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/registry.h"
#include "platform/registry_text.h"
#include "tests/support/machine_root.h"

namespace {

using namespace platform;

// A machine whose HKLM\Big has `count` subkeys, each with one value.
void Fill(int count) {
    std::string text = "[HKLM] \"Big\"\n";
    for (int i = 0; i < count; ++i)
        text += "[HKLM] \"Big\" \"k" + std::to_string(i) + "\"\n\"v\" = dword " +
                std::to_string(i) + "\n";
    std::string error;
    if (!ImportRegistryText(text, error)) std::abort();
}

void BM_DumpKeyWithSubkeys(benchmark::State& state) {
    testsupport::ScopedMachineRoot machine;
    Fill(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string out;
        if (DumpRegistryKey(HKEY_LOCAL_MACHINE, "Big", true, out) != ERROR_SUCCESS)
            state.SkipWithError("the walk failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DumpKeyWithSubkeys)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);

void BM_EnumerateSubkeysByIndex(benchmark::State& state) {
    testsupport::ScopedMachineRoot machine;
    Fill(static_cast<int>(state.range(0)));
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Big", 0, KEY_READ, &key) != ERROR_SUCCESS) std::abort();
    std::string name;
    for (auto _ : state) {
        DWORD i = 0;
        while (RegEnumKeyExA(key, i, name) == ERROR_SUCCESS) ++i;
        if (i != state.range(0)) state.SkipWithError("not every subkey listed");
    }
    RegCloseKey(key);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnumerateSubkeysByIndex)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
