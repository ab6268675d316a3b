// The frame transform at 720x576 and 1920x1080 beside its peers on the same frames:
//   - RGB32 against libyuv YUY2ToARGB (the same B, G, R, A byte order);
//   - RGB565 against libyuv YUY2ToARGB + ARGBToRGB565 row by row (libyuv has no direct
//     YUY2 to RGB565 conversion; the ARGB row stays in the cache);
//   - YUY2, and every output, against a memcpy of the output frame.
// After the runs a table gives the ratios (peer time / our time: above 1 means we are faster).
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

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

void Ours(benchmark::State& state, OutputFormat format, KernelVariant variant) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    if (!ForceKernelVariant(variant)) {
        state.SkipWithError("processor lacks this variant");
        return;
    }
    std::vector<uint8_t> src = RandomFrame(w, h);
    std::vector<uint8_t> dst(static_cast<size_t>(w) * h * BytesPerPixel(format));
    PictureBuffer in{src.data(), src.size(), w, -h, 16};
    PictureBuffer out{dst.data(), dst.size(), w, -h, 8 * BytesPerPixel(format)};
    GeometryInputs g;
    std::optional<FrameLayout> layout = ComputeFrameLayout(g, w, h, w, h);
    TransformTables tables{StandardTables().grayToY, StandardTables().clampBlock + 320};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ComposeFrame(*layout, in, out, format, false, false, nullptr, tables));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.size());
}

void LibyuvArgb(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src = RandomFrame(w, h), dst(static_cast<size_t>(w) * h * 4);
    for (auto _ : state) {
        libyuv::YUY2ToARGB(src.data(), 2 * w, dst.data(), 4 * w, w, h);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dst.size());
}

void LibyuvRgb565(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint8_t> src = RandomFrame(w, h), row(static_cast<size_t>(w) * 4),
                         dst(static_cast<size_t>(w) * h * 2);
    for (auto _ : state) {
        for (int y = 0; y < h; ++y) {
            libyuv::YUY2ToARGB(src.data() + static_cast<size_t>(y) * 2 * w, 2 * w, row.data(),
                               4 * w, w, 1);
            libyuv::ARGBToRGB565(row.data(), 4 * w, dst.data() + static_cast<size_t>(y) * 2 * w,
                                 2 * w, w, 1);
        }
        benchmark::ClobberMemory();
    }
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

void PrintRatios(const RatioReporter& reporter) {
    auto time = [&](const std::string& name) {
        auto it = reporter.times.find(name);
        return it == reporter.times.end() ? 0.0 : it->second;
    };
    std::printf("\nRatios (peer time / our time; above 1: ours is faster)\n");
    for (const char* size : {"720/576", "1920/1080"}) {
        const std::string s = size;
        const std::string best = std::string("/") + s;
        struct {
            const char* what;
            std::string ours, peer;
        } rows[] = {
            {"rgb32 vs libyuv YUY2ToARGB", "ours_rgb32_best" + best, "libyuv_YUY2ToARGB" + best},
            {"rgb32 (avx2 kernels) vs libyuv YUY2ToARGB", "ours_rgb32_avx2" + best,
             "libyuv_YUY2ToARGB" + best},
            {"rgb565 vs libyuv YUY2ToARGB+ARGBToRGB565", "ours_rgb565_best" + best,
             "libyuv_YUY2ToRGB565_via_ARGB" + best},
            {"yuy2 vs memcpy of the output frame", "ours_yuy2_best" + best, "memcpy_2bpp" + best},
            {"rgb32 vs memcpy of the output frame", "ours_rgb32_best" + best, "memcpy_4bpp" + best},
            {"rgb565 vs memcpy of the output frame", "ours_rgb565_best" + best,
             "memcpy_2bpp" + best},
            {"rgb32 reference vs best", "ours_rgb32_reference" + best, "ours_rgb32_best" + best},
        };
        for (const auto& row : rows) {
            double ours = time(row.ours), peer = time(row.peer);
            if (ours > 0 && peer > 0)
                std::printf("  %-10s %-45s %6.2f\n", size, row.what, peer / ours);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const KernelVariant best = Avx512Kernels() ? KernelVariant::Avx512
                               : Avx2Kernels() ? KernelVariant::Avx2
                               : Sse2Kernels() ? KernelVariant::Sse2
                                               : KernelVariant::Reference;
    std::vector<benchmark::internal::Benchmark*> all;
    for (OutputFormat f : {OutputFormat::Yuy2, OutputFormat::Rgb32, OutputFormat::Rgb565}) {
        const std::string name = std::string("ours_") + FormatName(f);
        all.push_back(benchmark::RegisterBenchmark((name + "_best").c_str(), Ours, f, best));
        if (f != OutputFormat::Yuy2) {
            all.push_back(benchmark::RegisterBenchmark((name + "_reference").c_str(), Ours, f,
                                                       KernelVariant::Reference));
            all.push_back(benchmark::RegisterBenchmark((name + "_sse2").c_str(), Ours, f,
                                                       KernelVariant::Sse2));
            all.push_back(benchmark::RegisterBenchmark((name + "_avx2").c_str(), Ours, f,
                                                       KernelVariant::Avx2));
        }
    }
    all.push_back(benchmark::RegisterBenchmark("libyuv_YUY2ToARGB", LibyuvArgb));
    all.push_back(benchmark::RegisterBenchmark("libyuv_YUY2ToRGB565_via_ARGB", LibyuvRgb565));
    all.push_back(benchmark::RegisterBenchmark("memcpy_2bpp", Memcpy, 2));
    all.push_back(benchmark::RegisterBenchmark("memcpy_4bpp", Memcpy, 4));
    for (benchmark::internal::Benchmark* b : all)
        b->Args({720, 576})->Args({1920, 1080})->ArgNames({"", ""});
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
