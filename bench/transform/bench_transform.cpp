// The frame transform at 720x576 and 1920x1080 beside its peers on the same frames:
//   - RGB32 against libyuv YUY2ToARGB (the same B, G, R, A byte order);
//   - RGB565 against libyuv YUY2ToARGB + ARGBToRGB565 row by row (libyuv has no direct
//     YUY2 to RGB565 conversion; the ARGB row stays in the cache);
//   - YUY2 into a top-down and into a bottom-up output against a memcpy of the frame.
// Every kernel set the processor runs is measured (or only the one LUMETRIX_KERNELS names),
// each beside libyuv restricted to the same instruction set. After the runs one line per
// comparison gives the ratio (peer time / our time: above 1 means we are faster).
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/steady_runs.h"
#include "filter/picture/frame_transform.h"
#include "filter/picture/transform_kernels.h"

namespace {

using namespace lumetrix;

struct Tables {
    Tables() {
        for (int i = 0; i < 256; ++i) grayToY[i] = static_cast<uint8_t>(16.5 + i * 223.0 / 255.0);
        for (int i = 0; i < 896; ++i)
            clampBlock[i] = static_cast<uint8_t>(i < 320 ? 0 : i < 576 ? i - 320 : 255);
    }
    uint8_t grayToY[256];
    uint8_t clampBlock[896];
};

const Tables& StandardTables() {
    static const Tables tables;
    return tables;
}

std::vector<uint8_t> RandomFrame(int w, int h) {
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 2);
    std::mt19937 random(5);
    for (uint8_t& b : frame) b = static_cast<uint8_t>(random());
    return frame;
}

const char* FormatName(OutputFormat f) {
    return f == OutputFormat::Yuy2 ? "yuy2" : f == OutputFormat::Rgb32 ? "rgb32" : "rgb565";
}

void Ours(benchmark::State& state, OutputFormat format, const RowKernels* kernels, bool flip) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    ForceKernelVariant(*KernelVariantNamed(kernels->name));
    std::vector<uint8_t> src = RandomFrame(w, h);
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h * BytesPerPixel(format));
    PictureBuffer in{src.data(), src.size(), w, -h, 16};
    // A flipped output is stored bottom-up, so every row goes to the mirrored place.
    PictureBuffer out{dst.data(), dst.size(), w, flip ? h : -h, 8 * BytesPerPixel(format)};
    GeometryInputs g;
    std::optional<FrameLayout> layout = ComputeFrameLayout(g, w, h, w, flip ? h : -h);
    TransformTables tables{StandardTables().grayToY, StandardTables().clampBlock + 320};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ComposeFrame(*layout, in, out, format, false, false, nullptr, tables));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.size());
}

// libyuv picks its row functions from the processor flags; masking them runs it with one
// instruction set, to set beside ours with the same set. The mask is set before the timed
// loop (it reads the processor's flags again, which costs more than a row).
struct LibyuvLevel {
    const char* name;
    int flags;
};
constexpr int LibyuvSsse3 = libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2 | libyuv::kCpuHasSSSE3;
constexpr int LibyuvAvx2 = LibyuvSsse3 | libyuv::kCpuHasSSE41 | libyuv::kCpuHasSSE42 |
                           libyuv::kCpuHasAVX | libyuv::kCpuHasAVX2 | libyuv::kCpuHasERMS |
                           libyuv::kCpuHasFMA3 | libyuv::kCpuHasF16C;
constexpr LibyuvLevel LibyuvLevels[] = {{"all", -1}, {"avx2", LibyuvAvx2}, {"ssse3", LibyuvSsse3}};

void LibyuvArgb(benchmark::State& state, int flags) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src = RandomFrame(w, h), dst(static_cast<size_t>(w) * h * 4);
    libyuv::MaskCpuFlags(flags);
    for (auto _ : state) {
        libyuv::YUY2ToARGB(src.data(), 2 * w, dst.data(), 4 * w, w, h);
        benchmark::ClobberMemory();
    }
    libyuv::MaskCpuFlags(-1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.size());
}

void LibyuvRgb565(benchmark::State& state, int flags) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src = RandomFrame(w, h), row(static_cast<size_t>(w) * 4),
                         dst(static_cast<size_t>(w) * h * 2);
    libyuv::MaskCpuFlags(flags);
    for (auto _ : state) {
        for (int y = 0; y < h; ++y) {
            libyuv::YUY2ToARGB(src.data() + static_cast<size_t>(y) * 2 * w, 2 * w, row.data(),
                               4 * w, w, 1);
            libyuv::ARGBToRGB565(row.data(), 4 * w, dst.data() + static_cast<size_t>(y) * 2 * w,
                                 2 * w, w, 1);
        }
        benchmark::ClobberMemory();
    }
    libyuv::MaskCpuFlags(-1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.size());
}

void Memcpy(benchmark::State& state, int bytesPerPixel) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src(static_cast<size_t>(w) * h * bytesPerPixel, 1), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.size());
}

// Keeps each run's time per iteration by name so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Plain runs, or the medians when repetitions are asked for.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (!run.aggregate_name.empty() && run.aggregate_name != "median") continue;
            times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// The libyuv level to set beside each of our sets: the same instruction set, or the nearest
// below it (libyuv has no SSE2-only conversion; its SSSE3 one is the one SSE2 machines lack,
// so beating it with SSE2 alone is the stricter comparison). Our AVX2 set with AVX-VNNI meets
// libyuv's AVX2, which is what libyuv runs on processors with AVX-VNNI and no AVX-512.
const char* PeerLevel(const std::string& set) {
    if (set == "avx512") return "all";
    return set == "avx2" || set == "avx2vnni" ? "avx2" : "ssse3";
}

// One line per comparison: "ratio: <program> | <case> | <comparison> | <our set> | <value>",
// peer time / our time (above 1: ours is faster). ./run bench gathers these lines of every
// program into one table.
void PrintRatios(const RatioReporter& reporter, const std::vector<const RowKernels*>& sets) {
    auto time = [&](const std::string& name) {
        auto it = reporter.times.find(name);
        return it == reporter.times.end() ? 0.0 : it->second;
    };
    auto line = [&](const char* size, const std::string& what, const std::string& set,
                    const std::string& peer, const std::string& ours) {
        const double p = time(peer), o = time(ours);
        if (p > 0 && o > 0)
            std::printf("ratio: bench_transform | %s | %s | %s | %.2f\n", size, what.c_str(),
                        set.c_str(), p / o);
    };
    std::printf("\n");
    for (const char* size : {"720x576", "1920x1080"}) {
        const std::string args = std::string(size) == "720x576" ? "/720/576" : "/1920/1080";
        for (const RowKernels* k : sets) {
            const std::string set = k->name;
            if (set == "reference") continue;
            const std::string level = PeerLevel(set);
            line(size, "rgb32 vs libyuv YUY2ToARGB (" + level + ")", set,
                 "libyuv_YUY2ToARGB_" + level + args, "ours_rgb32_" + set + args);
            line(size, "rgb565 vs libyuv via ARGB (" + level + ")", set,
                 "libyuv_YUY2ToRGB565_via_ARGB_" + level + args, "ours_rgb565_" + set + args);
            line(size, "rgb565 vs our rgb32 (same set)", set, "ours_rgb32_" + set + args,
                 "ours_rgb565_" + set + args);
        }
        line(size, "yuy2 top-down vs memcpy", "-", "memcpy_2bpp" + args, "ours_yuy2" + args);
        line(size, "yuy2 bottom-up vs memcpy", "-", "memcpy_2bpp" + args,
             "ours_yuy2_bottom_up" + args);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Every set the processor runs, or only the one LUMETRIX_KERNELS names.
    std::vector<const RowKernels*> sets;
    if (std::getenv("LUMETRIX_KERNELS") != nullptr) {
        sets.push_back(&ActiveKernels());
    } else {
        for (KernelVariant v : AllKernelVariants)
            if (const RowKernels* k = KernelsOf(v)) sets.push_back(k);
    }
    std::vector<benchmark::internal::Benchmark*> all;
    for (const RowKernels* k : sets)
        for (OutputFormat f : {OutputFormat::Rgb32, OutputFormat::Rgb565})
            all.push_back(benchmark::RegisterBenchmark(
                (std::string("ours_") + FormatName(f) + "_" + k->name).c_str(), Ours, f, k, false));
    all.push_back(
        benchmark::RegisterBenchmark("ours_yuy2", Ours, OutputFormat::Yuy2, &BestKernels(), false));
    all.push_back(benchmark::RegisterBenchmark("ours_yuy2_bottom_up", Ours, OutputFormat::Yuy2,
                                               &BestKernels(), true));
    for (const LibyuvLevel& l : LibyuvLevels) {
        all.push_back(benchmark::RegisterBenchmark(
            (std::string("libyuv_YUY2ToARGB_") + l.name).c_str(), LibyuvArgb, l.flags));
        all.push_back(benchmark::RegisterBenchmark(
            (std::string("libyuv_YUY2ToRGB565_via_ARGB_") + l.name).c_str(), LibyuvRgb565,
            l.flags));
    }
    all.push_back(benchmark::RegisterBenchmark("memcpy_2bpp", Memcpy, 2));
    all.push_back(benchmark::RegisterBenchmark("memcpy_4bpp", Memcpy, 4));
    for (benchmark::internal::Benchmark* b : all)
        b->Args({720, 576})->Args({1920, 1080})->ArgNames({"", ""});
    std::vector<char*> args = WithSteadyRuns(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter, sets);
    benchmark::Shutdown();
    return 0;
}
