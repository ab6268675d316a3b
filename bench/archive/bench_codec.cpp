// The codec beside its peers, on the same inputs: text, source code and binaries (10 MB each,
// BENCH_CODEC_MB to change). Decoders get the same gzip member (ours, level 9, which equals
// gzip -9's data); encoders compare our level 9 with zlib's. After the runs one line per
// comparison gives the ratio (peer time / our time: above 1 means we are faster).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/steady_runs.h"
#include "installer/archive/gzip_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Size of each corpus in bytes: 10 becomes 10 << 20 = 10,485,760. The codec takes int32_t lengths
// and the output buffers are twice this plus 1024, so the setting has to stay below 1024.
size_t targetSize() {
    const char* mb = std::getenv("BENCH_CODEC_MB");
    return static_cast<size_t>(mb ? std::atoi(mb) : 10) << 20;
}

// A file that cannot be opened reads as an empty vector and so adds nothing to a corpus.
Bytes readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Repeats `pieces` (in a shuffled order each round, so the repeats are not trivially close) up
// to the target size.
Bytes fill(std::vector<Bytes> pieces, unsigned seed) {
    Bytes out;
    // A fixed seed repeats the same shuffles on every run, given the same pieces in the same
    // order.
    std::mt19937 rng(seed);
    size_t size = targetSize();
    // Only growth ends this loop, so the pieces must hold at least one byte between them.
    while (out.size() < size) {
        std::shuffle(pieces.begin(), pieces.end(), rng);
        for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
    }
    // The last round usually overshoots; cutting it gives every corpus exactly the target size.
    out.resize(size);
    return out;
}

Bytes makeText() {
    // Words with a Zipf-like spread, in sentences and lines.
    static const char* words[] = {"the",       "of",        "and",     "to",        "in",
                                  "installer", "archive",   "member",  "setup",     "window",
                                  "file",      "script",    "value",   "registry",  "directory",
                                  "program",   "uninstall", "filter",  "subtitle",  "picture",
                                  "frame",     "language",  "message", "component", "system",
                                  "version",   "default",   "driver",  "mixer",     "volume"};
    std::mt19937 rng(1);
    Bytes out;
    size_t size = targetSize();
    while (out.size() < size) {
        // 5 to 16 words a sentence.
        int n = 5 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            unsigned r = rng() % 1000;
            // Squaring r favours the front of the table. r runs from 0 to 999: the 185 values up
            // to 184 give index 0, but only the 7 from 993 up give index 29. The largest, 998001 /
            // 34000, is 29, so the index stays inside the 30 words.
            const char* w = words[(r * r) / 34000 % 30];
            out.insert(out.end(), w, w + std::strlen(w));
            // About one word in 40 gets a digit attached, which breaks up otherwise identical
            // repeats.
            if (rng() % 40 == 0) out.push_back(static_cast<uint8_t>('0' + rng() % 10));
            out.push_back(i + 1 == n ? '.' : ' ');
        }
        out.push_back(rng() % 4 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes makeSource() {
    std::vector<Bytes> pieces;
    for (const auto& e : std::filesystem::recursive_directory_iterator(TOOLKIT_SOURCE_DIR)) {
        auto ext = e.path().extension();
        // Paths with a build directory in them are left out, so the corpus does not change with
        // what has been built there.
        if (e.is_regular_file() && (ext == ".cpp" || ext == ".h") &&
            e.path().string().find("/build/") == std::string::npos)
            pieces.push_back(readFile(e.path()));
    }
    return fill(pieces, 2);
}

Bytes makeBinary() {
    std::vector<Bytes> pieces;
    for (const char* dir : {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}) {
        // With an error code, a directory that cannot be opened yields no entries instead of
        // throwing.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
            // The limit of 400 counts both directories together. The break leaves only the inner
            // loop, but the second directory then stops at its first entry.
            if (pieces.size() >= 400) break;
            // Skipping symbolic links keeps a library from being taken again under its alias
            // names. A size that cannot be read comes back as the largest value and fails the
            // upper bound.
            if (e.is_regular_file(ec) && !e.is_symlink(ec) && e.file_size(ec) > 20000 &&
                e.file_size(ec) < (4u << 20))
                pieces.push_back(readFile(e.path()));
        }
    }
    return fill(pieces, 3);
}

struct Corpus {
    Bytes raw;
    Bytes member;  // our level-9 gzip member of raw
};

// Builds a corpus on first request and keeps it for the whole program. Callers fetch it before
// their timed loop, so neither generating nor compressing it is measured. The returned reference
// stays valid when other corpora are added, because std::map does not move its elements. Any name
// but "text" and "source" gives the binary corpus.
const Corpus& corpus(const std::string& name) {
    static std::map<std::string, Corpus> all;
    auto it = all.find(name);
    if (it != all.end()) return it->second;
    Corpus c;
    c.raw = name == "text" ? makeText() : name == "source" ? makeSource() : makeBinary();
    // Room for data that grows under compression; the constant covers very small inputs. The
    // buffer is cut to the returned length below.
    c.member.resize(2 * c.raw.size() + 1024);
    int32_t n = gzipCompress(c.raw.data(), static_cast<int32_t>(c.raw.size()), c.member.data(),
                             static_cast<int32_t>(c.member.size()));
    c.member.resize(static_cast<size_t>(n));
    return all.emplace(name, std::move(c)).first->second;
}

void decodeOurs(benchmark::State& state, const std::string& name) {
    const Corpus& c = corpus(name);
    Bytes out(c.raw.size());
    for (auto _ : state) {
        if (gzipDecompress(c.member.data(), static_cast<int32_t>(c.member.size()), out.data(),
                           static_cast<int32_t>(out.size())) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Compared once, after the loop, so that the check costs no measured time.
    if (out != c.raw) state.SkipWithError("wrong bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.raw.size()));
}

// The stream is set up and torn down in each iteration, so zlib's own allocations are part of its
// time.
void decodeZlib(benchmark::State& state, const std::string& name) {
    const Corpus& c = corpus(name);
    Bytes out(c.raw.size());
    for (auto _ : state) {
        z_stream z{};
        // 31 is the largest window, 15 bits, plus 16, which tells zlib to expect a gzip header and
        // trailer.
        inflateInit2(&z, 31);
        z.next_in = const_cast<Bytef*>(c.member.data());
        z.avail_in = static_cast<uInt>(c.member.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // The output buffer holds the whole result, so a single call must reach the end of the
        // stream; any other return is a failure.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
        inflateEnd(&z);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.raw.size()));
}

void decodeLibdeflate(benchmark::State& state, const std::string& name) {
    const Corpus& c = corpus(name);
    Bytes out(c.raw.size());
    // One decompressor serves all iterations, so its allocation stays outside the measured time.
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        size_t got = 0;
        if (libdeflate_gzip_decompress(d, c.member.data(), c.member.size(), out.data(), out.size(),
                                       &got) != LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.raw.size()));
}

void encodeOurs(benchmark::State& state, const std::string& name) {
    const Corpus& c = corpus(name);
    Bytes out(2 * c.raw.size() + 1024);
    int32_t n = 0;
    for (auto _ : state) {
        n = gzipCompress(c.raw.data(), static_cast<int32_t>(c.raw.size()), out.data(),
                         static_cast<int32_t>(out.size()));
        benchmark::DoNotOptimize(n);
    }
    // Compressed size over raw size, so smaller is better: 0.25 means a quarter of the input.
    state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(c.raw.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.raw.size()));
}

void encodeZlib(benchmark::State& state, const std::string& name) {
    const Corpus& c = corpus(name);
    // compressBound allows for the zlib wrapper; the 64 extra bytes cover the larger gzip header
    // and trailer.
    Bytes out(compressBound(static_cast<uLong>(c.raw.size())) + 64);
    uLong n = 0;
    for (auto _ : state) {
        z_stream z{};
        // Level 9 with a gzip wrapper (31, as in decodeZlib); 8 is zlib's default memory level.
        deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
        z.next_in = const_cast<Bytef*>(c.raw.data());
        z.avail_in = static_cast<uInt>(c.raw.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        n = z.total_out;
        deflateEnd(&z);
    }
    state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(c.raw.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.raw.size()));
}

void crcOurs(benchmark::State& state) {
    const Corpus& c = corpus("binary");
    for (auto _ : state) {
        // The checksum is running state kept between these calls. Without the reset, each
        // iteration would carry on from the previous one's value.
        crc32Reset();
        crc32Update(c.raw.data(), c.raw.size());
        benchmark::DoNotOptimize(crc32Value());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.raw.size()));
}

void crcZlib(benchmark::State& state) {
    const Corpus& c = corpus("binary");
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, c.raw.data(), static_cast<uInt>(c.raw.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.raw.size()));
}

// Registers every case under a name that printRatios builds again from the same parts, so a
// renamed case must be renamed there too. It returns a value only so that an initializer can call
// it.
int registerAll() {
    benchmark::RegisterBenchmark("crc32/ours", crcOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("crc32/zlib", crcZlib)->Unit(benchmark::kMillisecond);
    for (const char* name : {"text", "source", "binary"}) {
        std::string n = name;
        benchmark::RegisterBenchmark(("decode/" + n + "/ours").c_str(), decodeOurs, n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode/" + n + "/zlib").c_str(), decodeZlib, n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode/" + n + "/libdeflate").c_str(), decodeLibdeflate, n)
            ->Unit(benchmark::kMillisecond);
        // The fixed count of 3 becomes part of the reported name, and printRatios looks for
        // exactly "/iterations:3".
        benchmark::RegisterBenchmark(("encode9/" + n + "/ours").c_str(), encodeOurs, n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark(("encode9/" + n + "/zlib").c_str(), encodeZlib, n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    return 0;
}
// Runs before main, so the cases exist when the library starts them. No corpus is built at this
// point.
const int registered = registerAll();

// Keeps each run's time per iteration by name so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions the library also reports aggregates such as the mean and the
            // deviation; of these only the median is kept.
            if (!run.aggregate_name.empty() && run.aggregate_name != "median") continue;
            // run_name carries no aggregate suffix, so a median is stored under the plain case
            // name. Later plain runs of the same case overwrite earlier ones.
            times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// One line per comparison: "ratio: <program> | <case> | <comparison> | <our set> | <value>",
// peer time / our time (above 1: ours is faster); ./run bench gathers them into one table.
void printRatios(const RatioReporter& reporter) {
    // Gives 0 for a case that has no stored time, because it was filtered out or failed.
    auto time = [&](const std::string& name) {
        auto it = reporter.times.find(name);
        return it == reporter.times.end() ? 0.0 : it->second;
    };
    std::printf("\n");
    for (const char* name : {"text", "source", "binary"}) {
        const std::string n = name;
        const struct {
            std::string what, ours, peer;
        } rows[] = {
            {"decode vs libdeflate", "decode/" + n + "/ours", "decode/" + n + "/libdeflate"},
            {"decode vs zlib", "decode/" + n + "/ours", "decode/" + n + "/zlib"},
            {"encode -9 vs zlib -9", "encode9/" + n + "/ours", "encode9/" + n + "/zlib"},
        };
        for (const auto& row : rows) {
            // Fixed iteration counts add "/iterations:N" to the name.
            double ours = time(row.ours), peer = time(row.peer);
            if (ours == 0) ours = time(row.ours + "/iterations:3");
            if (peer == 0) peer = time(row.peer + "/iterations:3");
            // Both sides must have run, which also avoids dividing by zero. With the peer at 60 ms
            // and ours at 40 ms the line shows 1.50.
            if (ours > 0 && peer > 0)
                std::printf("ratio: bench_codec | %s | %s | - | %.2f\n", name, row.what.c_str(),
                            peer / ours);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = WithSteadyRuns(argc, argv);
    // The vector ends with a null pointer, which is not an argument.
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
