// Playback cost of the media graph: a 1080p H.264 clip (written by the benchmark) through
//   - Graph: File Source -> Lumetrix (registered, picked by merit) -> Null Renderer, as fast as
//     the renderer takes the frames (the null renderer does not wait for the clock);
//   - GraphNoFilter: File Source -> Null Renderer;
//   - Decode: the decoding libraries alone (demux, decode, nothing else);
//   - DecodeToYuy2: the same plus the YUY2 conversion the source does.
// Every run decodes the whole clip with the decoder's default threads. After the runs a table
// gives each one's fastest run against the bare decode's; the goal is a graph overhead within
// 10 %.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/machine.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/graph/filter_graph.h"
#include "platform/module.h"
#include "platform/path_map.h"

using namespace platform;

namespace {

// kFrames is also the pass mark: Measure rejects a run that delivers any other number of frames.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 240;  // 10 s at 24 fps

// Filled by Measure and read by main once all benchmarks have finished.
std::map<std::string, double>& Times() {
    static std::map<std::string, double> times;  // seconds per run, by benchmark
    return times;
}

// A moving pattern, so that the encoder has real work in every frame.
bool WriteClip(const std::string& path) {
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "matroska", path.c_str()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    // Without libx264 in the FFmpeg build, the clip is MPEG-4 video instead of H.264.
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, 24};
    c->framerate = {24, 1};
    // A key frame at least every 48 frames, which is two seconds.
    c->gop_size = 48;
    c->bit_rate = 8000000;
    // Matroska stores the codec headers once in the file header, not in the packets. The flag has
    // to be set before the encoder is opened, and the parameters are copied to the stream only
    // afterwards, when those headers exist.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) return false;
    AVStream* s = avformat_new_stream(format, nullptr);
    avcodec_parameters_from_context(s->codecpar, c);
    // Only a suggestion: writing the header may replace it with the container's own time base,
    // which is why drain rescales every packet.
    s->time_base = c->time_base;
    s->avg_frame_rate = c->framerate;
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(format, nullptr) < 0)
        return false;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Sends one frame and writes whatever packets are ready, which may be none while the encoder
    // looks ahead. A null frame makes it give up everything it still holds.
    auto drain = [&](AVFrame* f) {
        avcodec_send_frame(c, f);
        while (avcodec_receive_packet(c, packet) == 0) {
            // From frame numbers to stream time: in milliseconds, frame 1 at 24 fps becomes 42.
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            // This call takes over the packet's data and leaves the packet blank, so it can be
            // reused without an unref.
            av_interleaved_write_frame(format, packet);
        }
    };
    for (int n = 0; n < kFrames; ++n) {
        // The encoder may still hold the previous picture, so each frame gets a new buffer instead
        // of being overwritten. The unref clears the format and size too, and they must be set
        // again before the buffer is allocated.
        av_frame_unref(frame);
        frame->format = c->pix_fmt;
        frame->width = kWidth;
        frame->height = kHeight;
        av_frame_get_buffer(frame, 0);
        // Rows are linesize bytes apart, which can be more than the width.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                frame->data[0][y * frame->linesize[0] + x] =
                    uint8_t((x + 3 * n) ^ (y + n) ^ ((x * y) >> 9));
        // The chroma planes are half size both ways. Values run from 128 to 191, and the second
        // plane moves twice as fast as the first.
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < kHeight / 2; ++y)
                for (int x = 0; x < kWidth / 2; ++x)
                    frame->data[p][y * frame->linesize[p] + x] =
                        uint8_t(128 + ((x + y + n * p) & 63));
        frame->pts = n;
        drain(frame);
    }
    // Without this flush the frames held back by the encoder would be missing from the clip, and
    // every run would fall short of kFrames.
    drain(nullptr);
    av_write_trailer(format);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avio_closep(&format->pb);
    avformat_free_context(format);
    return true;
}

// The one-time preparation shared by all benchmarks: a temporary machine root, the clip inside it
// and the registered filter. Each step relies on the ones before it, and ok becomes true only when
// the last has succeeded.
struct Setup {
    std::string root, clip, clipWindows;
    bool ok = false;
    Setup() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-playback-XXXXXX").string();
        // mkdtemp writes the final name into the string itself.
        if (!mkdtemp(pattern.data())) return;
        root = pattern;
        SetMachineRoot(root + "/machine");
        if (EnsureMachineRoot() != 0) return;
        CoInitialize(nullptr);
        // Placed under drive_c so that the clip also has a Windows path for the graph; the
        // decoding libraries open it by the host path.
        clip = root + "/machine/drive_c/clip1080.mkv";
        if (!WriteClip(clip) || !ToWindowsPath(clip, clipWindows)) return;
        std::string module;
        if (!ToWindowsPath(LUMETRIX_FILTER_MODULE, module)) return;
        HMODULE handle = LoadLibrary(module);
        if (!handle) return;
        // Registration is what lets the graph find the filter by itself in PlayGraph(true). The
        // module stays loaded afterwards.
        auto reg = reinterpret_cast<long (*)()>(GetProcAddress(handle, "DllRegisterServer"));
        ok = reg && reg() == 0;
    }
    ~Setup() {
        // An empty root means that no directory was created, so there is nothing to remove.
        if (!root.empty()) std::system(("rm -rf " + root).c_str());
    }
};

// Built on the first call, which Measure makes before it starts its clock.
Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// Frames that went through the graph, or -1.
long PlayGraph(bool withFilter) {
    Setup& s = TheSetup();
    // Every call builds a new graph, so creating and connecting the filters counts towards the
    // measured time.
    ComPtr<IGraphBuilder> graph;
    CreateFilterGraph(graph.put());
    ComPtr<IBaseFilter> sink, source;
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     sink.putVoid());
    graph->AddFilter(sink.get(), L"Null Renderer");
    if (FAILED(graph->AddSourceFilter(AnsiToWide(s.clipWindows).c_str(), L"File Source",
                                      source.put())))
        return -1;
    ComPtr<IPin> video, in;
    source->FindPin(L"Video", video.put());
    sink->FindPin(L"In", in.put());
    // Render leaves the choice of filters in between to the graph; ConnectDirect joins the two
    // pins with nothing between them.
    HRESULT hr = withFilter ? graph->Render(video.get())
                            : graph->ConnectDirect(video.get(), in.get(), nullptr);
    if (FAILED(hr)) return -1;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(IID_IMediaControl, control);
    graph.As(IID_IMediaEvent, events);
    control->Run();
    long code = 0;
    // -1 waits without a time limit.
    events->WaitForCompletion(-1, &code);
    ComPtr<IRendererStats> stats;
    LONG frames = 0;
    // If the renderer offers no statistics, the count stays 0 and Measure reports the run as
    // failed.
    if (SUCCEEDED(sink.As(IID_IRendererStats, stats))) stats->GetFramesRendered(&frames);
    control->Stop();
    return code == EC_COMPLETE ? frames : -1;
}

// Frames decoded by the libraries alone, or -1.
long DecodeAlone(bool toYuy2) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, TheSetup().clip.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(format, nullptr);
    int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, format->streams[index]->codecpar);
    // 0 lets the library choose the number of threads; it has to be set before the decoder is
    // opened.
    c->thread_count = 0;
    avcodec_open2(c, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> yuy2(size_t(kWidth) * 2 * kHeight);
    long frames = 0;
    // Takes every frame that is ready. A packet may yield none at first, because a threaded
    // decoder delivers its frames late.
    auto take = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            if (toYuy2) {
                // Creates the converter on the first frame and reuses it as long as size and
                // format stay the same.
                sws = sws_getCachedContext(
                    sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_YUYV422, SWS_BILINEAR, nullptr, nullptr, nullptr);
                // YUY2 is packed into a single plane, so the other three pointers stay null.
                uint8_t* dst[4] = {yuy2.data()};
                int stride[4] = {kWidth * 2};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            }
            ++frames;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) avcodec_send_packet(c, packet);
        // Each packet read holds its own reference, including those of other streams, and must be
        // released before the next read.
        av_packet_unref(packet);
        take();
    }
    // The null packet releases the frames still inside the decoder; without it the count would end
    // below kFrames.
    avcodec_send_packet(c, nullptr);
    take();
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avformat_close_input(&format);
    return frames;
}

template <class F>
void Measure(benchmark::State& state, const char* name, F run) {
    if (!TheSetup().ok) {
        state.SkipWithError("cannot write the clip or register the filter");
        return;
    }
    double total = 0, best = 1e9;
    for (auto _ : state) {
        // The clock covers the whole call, including opening the file and freeing everything.
        auto begin = std::chrono::steady_clock::now();
        long frames = run();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // A run that lost frames would look faster than it is. Returning here also keeps the case
        // out of Times, and so out of the final table.
        if (frames != kFrames) {
            state.SkipWithError("not every frame came through");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        best = std::min(best, seconds);
    }
    // An average over all runs, unlike the table: 5 runs in 4 seconds give 240 * 5 / 4 = 300 fps.
    state.counters["fps"] =
        benchmark::Counter(double(kFrames) * double(state.iterations()) / total);
    Times()[name] = best;  // the fastest run: the least disturbed by other work on the machine
}

void Graph(benchmark::State& state) {
    Measure(state, "Graph", [] { return PlayGraph(true); });
}
void GraphNoFilter(benchmark::State& state) {
    Measure(state, "GraphNoFilter", [] { return PlayGraph(false); });
}
void Decode(benchmark::State& state) {
    Measure(state, "Decode", [] { return DecodeAlone(false); });
}
void DecodeToYuy2(benchmark::State& state) {
    Measure(state, "DecodeToYuy2", [] { return DecodeAlone(true); });
}

// UseManualTime makes the library use the seconds Measure passes to SetIterationTime instead of
// its own clock.
BENCHMARK(Decode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DecodeToYuy2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(GraphNoFilter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Graph)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& t = Times();
    // Every percentage is relative to Decode, so without that run there is no table.
    if (t.count("Decode")) {
        std::printf("\n%-14s %10s %12s   (fastest of the runs)\n", "run", "ms/clip", "vs Decode");
        // With Decode at 0.500 s and Graph at 0.540 s, the Graph row shows 540.0 and +8.0%.
        for (const char* name : {"Decode", "DecodeToYuy2", "GraphNoFilter", "Graph"})
            if (t.count(name))
                std::printf("%-14s %10.1f %+11.1f%%\n", name, t[name] * 1000,
                            (t[name] / t["Decode"] - 1) * 100);
        if (t.count("Graph"))
            std::printf(
                "the graph with the filter over the bare decode: %+.1f%% (goal: within "
                "10%%)\n",
                (t["Graph"] / t["Decode"] - 1) * 100);
    }
    return 0;
}
