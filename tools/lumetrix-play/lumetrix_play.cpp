// lumetrix-play: builds a media graph for a YUV4MPEG2 clip with intelligent connect (registered
// transform filters are tried by merit between the source and the renderer), runs it to the end
// and reports the filters, their connections and the frames rendered.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/graph/filter_graph.h"
#include "platform/path_map.h"

using namespace platform;

namespace {

const char kUsage[] =
    "usage: lumetrix-play INPUT.y4m [--png DIR | --y4m OUT | --null] [--frames N]\n"
    "                     [--format yuy2|rgb32|rgb565] [--audio-tone] [--wav OUT.wav]\n"
    "  Plays a YUV4MPEG2 clip through a media graph built with intelligent connect, so that\n"
    "  registered transform filters are tried by merit between the source and the renderer.\n"
    "  --png DIR      write each frame as DIR/frame000000.png, ... (the default, DIR = frames)\n"
    "  --y4m OUT      write the frames to a YUV4MPEG2 file (4:2:2)\n"
    "  --null         discard the frames\n"
    "  --frames N     stop after N frames\n"
    "  --format F     make the PNG writer take only YUY2, RGB32 or RGB565 frames\n"
    "  --audio-tone   also play a PCM tone as long as the clip into the audio renderer\n"
    "                 \"Default DirectSound Device\"\n"
    "  --wav OUT.wav  with --audio-tone: write what the audio renderer gets to a WAV file\n"
    "  Paths are host paths. The machine root is PLATFORM_ROOT (see the platform layer).\n"
    "  Prints the filters of the graph, each connection with its media type, and the number of\n"
    "  frames rendered; exit status 0 when the clip played to its end.\n";

struct Options {
    std::string input;
    enum class Sink { Png, Y4m, Null } sink = Sink::Png;
    std::string output = "frames";
    long frames = -1;
    std::string format;
    bool tone = false;
    std::string wav;
};

std::string g_inputName;     // for messages: the path as the user gave it
std::string g_inputWindows;  // and as the graph knows it

int Fail(const std::string& message) {
    std::fprintf(stderr, "lumetrix-play: %s\n", message.c_str());
    return 1;
}

std::string HResultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}

// Returns an empty text when the arguments are fine, else the complaint.
std::string ParseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        if (a == "--png" || a == "--y4m") {
            const char* v = value(a.c_str());
            if (!v) return a + " needs a path";
            o.sink = a == "--png" ? Options::Sink::Png : Options::Sink::Y4m;
            o.output = v;
        } else if (a == "--null") {
            o.sink = Options::Sink::Null;
        } else if (a == "--frames") {
            const char* v = value("--frames");
            char* end = nullptr;
            errno = 0;
            long n = v ? std::strtol(v, &end, 10) : 0;
            if (!v || *end || errno || n <= 0) return "--frames needs a positive number";
            o.frames = n;
        } else if (a == "--format") {
            const char* v = value("--format");
            if (!v ||
                (std::strcmp(v, "yuy2") && std::strcmp(v, "rgb32") && std::strcmp(v, "rgb565")))
                return "--format takes yuy2, rgb32 or rgb565";
            o.format = v;
        } else if (a == "--audio-tone") {
            o.tone = true;
        } else if (a == "--wav") {
            const char* v = value("--wav");
            if (!v) return "--wav needs a path";
            o.wav = v;
        } else if (!a.empty() && a[0] == '-') {
            return "unknown option " + a;
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            return "more than one input file";
        }
    }
    if (o.input.empty()) return "no input file";
    if (!o.format.empty() && o.sink != Options::Sink::Png) return "--format goes with --png";
    if (!o.wav.empty() && !o.tone) return "--wav goes with --audio-tone";
    return {};
}

ComPtr<IBaseFilter> Create(const CLSID& clsid) {
    ComPtr<IBaseFilter> f;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.putVoid());
    return f;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
    ComPtr<IEnumPins> e;
    if (FAILED(filter->EnumPins(e.put()))) return {};
    for (;;) {
        IPin* pin = nullptr;
        if (e->Next(1, &pin, nullptr) != S_OK) return {};
        auto held = ComPtr<IPin>::adopt(pin);
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return held;
    }
}

std::string FilterName(IBaseFilter* f) {
    FILTER_INFO info{};
    if (FAILED(f->QueryFilterInfo(&info))) return "?";
    if (info.pGraph) info.pGraph->Release();
    return WideToAnsi(info.achName);
}

std::string PinName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return "?";
    std::string filter = info.pFilter ? FilterName(info.pFilter) : "?";
    if (info.pFilter) info.pFilter->Release();
    return filter + "." + WideToAnsi(info.achName);
}

std::string Describe(const AM_MEDIA_TYPE& mt) {
    char text[160];
    if (mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wf;
        std::memcpy(&wf, mt.pbFormat, sizeof wf);
        std::snprintf(text, sizeof text, "%s %u Hz, %u channels, %u bits",
                      mt.subtype == MEDIASUBTYPE_PCM ? "PCM" : "audio", unsigned(wf.nSamplesPerSec),
                      unsigned(wf.nChannels), unsigned(wf.wBitsPerSample));
        return text;
    }
    const BITMAPINFOHEADER* b = VideoBitmapHeader(mt);
    if (!b) return GuidToString(mt.subtype);
    const char* name = mt.subtype == MEDIASUBTYPE_YUY2     ? "YUY2"
                       : mt.subtype == MEDIASUBTYPE_RGB32  ? "RGB32"
                       : mt.subtype == MEDIASUBTYPE_RGB565 ? "RGB565"
                                                           : "video";
    REFERENCE_TIME avg = 0;
    std::memcpy(&avg, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof avg);
    std::snprintf(text, sizeof text, "%s %dx%d %s, %.3f fps%s", name, int(b->biWidth),
                  int(b->biHeight < 0 ? -b->biHeight : b->biHeight),
                  b->biHeight < 0 ? "top-down" : "bottom-up", avg > 0 ? 1e7 / double(avg) : 0.0,
                  mt.formattype == FORMAT_VideoInfo2 ? " (VIDEOINFOHEADER2)" : "");
    return text;
}

void Report(IGraphBuilder* graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.put());
    for (IBaseFilter* f = nullptr; e->Next(1, &f, nullptr) == S_OK;)
        filters.push_back(ComPtr<IBaseFilter>::adopt(f));
    std::printf("filters:");
    for (size_t i = 0; i < filters.size(); ++i)
        std::printf("%s %s", i ? "," : "", FilterName(filters[i].get()).c_str());
    std::printf("\n");
    for (auto& f : filters) {
        ComPtr<IEnumPins> pins;
        f->EnumPins(pins.put());
        for (IPin* p = nullptr; pins->Next(1, &p, nullptr) == S_OK;) {
            auto pin = ComPtr<IPin>::adopt(p);
            PIN_DIRECTION d;
            pin->QueryDirection(&d);
            ComPtr<IPin> peer;
            if (d != PINDIR_OUTPUT || FAILED(pin->ConnectedTo(peer.put()))) continue;
            AM_MEDIA_TYPE mt{};
            if (FAILED(pin->ConnectionMediaType(&mt))) continue;
            std::printf("connection: %s -> %s: %s\n", PinName(pin.get()).c_str(),
                        PinName(peer.get()).c_str(), Describe(mt).c_str());
            FreeMediaType(mt);
        }
    }
}

// The first error message the graph sent, or a code.
std::string ErrorOf(IMediaEvent* events) {
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    std::string message;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (message.empty() && code == EC_ERRORABORTEX && p2)
            message = WideToAnsi(reinterpret_cast<const wchar_t*>(p2));
        else if (message.empty() && code == EC_ERRORABORT)
            message = g_inputName + ": playback failed (" + HResultText(HRESULT(p1)) + ")";
        events->FreeEventParams(code, p1, p2);
    }
    if (message.empty()) return g_inputName + ": playback failed";
    // Name the file as the user did.
    if (!g_inputWindows.empty() && message.compare(0, g_inputWindows.size(), g_inputWindows) == 0)
        message = g_inputName + message.substr(g_inputWindows.size());
    return message;
}

bool ToWindows(const std::string& host, std::string& windows) {
    return ToWindowsPath(host, windows);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    Options o;
    std::string complaint = ParseArguments(argc, argv, o);
    if (!complaint.empty()) {
        std::fprintf(stderr, "lumetrix-play: %s\n%s", complaint.c_str(), kUsage);
        return 2;
    }
    g_inputName = o.input;
    if (EnsureMachineRoot() != 0) return Fail("cannot set up the machine root " + MachineRoot());
    CoInitialize(nullptr);

    std::string input;
    if (!ToWindows(o.input, input)) return Fail(o.input + ": no Windows name for this path");
    g_inputWindows = input;
    ComPtr<IGraphBuilder> graph;
    HRESULT hr = CreateFilterGraph(graph.put());
    if (FAILED(hr)) return Fail("cannot create the filter graph (" + HResultText(hr) + ")");

    // The renderer goes in first, so that Render ends the chain at it.
    ComPtr<IBaseFilter> renderer;
    std::wstring rendererName;
    if (o.sink == Options::Sink::Null) {
        renderer = Create(CLSID_NullRenderer);
        rendererName = L"Null Renderer";
    } else {
        bool png = o.sink == Options::Sink::Png;
        renderer = Create(png ? CLSID_PngWriter : CLSID_Y4mWriter);
        rendererName = png ? L"PNG Frame Writer" : L"YUV4MPEG2 Writer";
        std::string out;
        if (!ToWindows(o.output, out)) return Fail(o.output + ": no Windows name for this path");
        if (png && !IsDirectory(out) && CreateDirectory(out) != FileResult::Ok)
            return Fail(o.output + ": cannot create the folder");
        ComPtr<IFileSinkFilter> sink;
        renderer.As(IID_IFileSinkFilter, sink);
        CMediaType only(&MEDIATYPE_Video);
        if (o.format == "yuy2") only.SetSubtype(&MEDIASUBTYPE_YUY2);
        if (o.format == "rgb32") only.SetSubtype(&MEDIASUBTYPE_RGB32);
        if (o.format == "rgb565") only.SetSubtype(&MEDIASUBTYPE_RGB565);
        sink->SetFileName(AnsiToWide(out).c_str(), o.format.empty() ? nullptr : &only);
    }
    if (!renderer) return Fail("cannot create the renderer");
    graph->AddFilter(renderer.get(), rendererName.c_str());

    ComPtr<IBaseFilter> source;
    hr = graph->AddSourceFilter(AnsiToWide(input).c_str(), L"YUV4MPEG2 Source", source.put());
    if (FAILED(hr)) {
        // The source tells why when it got as far as reading the file.
        ComPtr<IBaseFilter> probe = Create(CLSID_Y4mSource);
        ComPtr<IFileSourceFilter> load;
        ComPtr<IErrorText> info;
        if (probe && SUCCEEDED(probe.As(IID_IFileSourceFilter, load)) &&
            FAILED(load->Load(AnsiToWide(input).c_str(), nullptr)) &&
            SUCCEEDED(probe.As(IID_IErrorText, info))) {
            LPWSTR text = nullptr;
            info->GetErrorText(&text);
            std::string message = text ? WideToAnsi(text) : "";
            CoTaskMemFree(text);
            size_t cut = message.find(": ");
            if (cut != std::string::npos) return Fail(o.input + message.substr(cut));
        }
        return Fail(o.input + ": cannot open as a YUV4MPEG2 clip (" + HResultText(hr) + ")");
    }
    ComPtr<IPin> videoOut = FirstPin(source.get(), PINDIR_OUTPUT);
    hr = graph->Render(videoOut.get());
    if (FAILED(hr))
        return Fail(o.input + ": no way from the clip's YUY2 frames to the renderer (" +
                    HResultText(hr) + ")");

    LONGLONG duration = 0;
    ComPtr<IMediaSeeking> seeking;
    videoOut.As(IID_IMediaSeeking, seeking);
    if (seeking) seeking->GetDuration(&duration);

    if (o.tone) {
        ComPtr<IBaseFilter> tone = Create(CLSID_ToneSource);
        ComPtr<IBaseFilter> audio = Create(CLSID_DSoundRender);
        if (!tone || !audio) return Fail("cannot create the tone source or the audio renderer");
        ComPtr<IToneSourceConfig> config;
        tone.As(IID_IToneSourceConfig, config);
        REFERENCE_TIME length = o.frames > 0 && seeking ? 0 : duration;
        if (o.frames > 0 && seeking) {
            LONGLONG stop = 0;
            REFERENCE_TIME frameTime = 0;
            AM_MEDIA_TYPE mt{};
            videoOut->ConnectionMediaType(&mt);
            std::memcpy(&frameTime, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame),
                        sizeof frameTime);
            FreeMediaType(mt);
            stop = frameTime * o.frames;
            length = std::min<LONGLONG>(stop, duration);
        }
        DWORD ms = DWORD(std::max<LONGLONG>(1, std::min<LONGLONG>(length / 10000, 3600000)));
        config->SetFormat(48000, 2, 440, ms);
        if (!o.wav.empty()) {
            std::string wav;
            if (!ToWindows(o.wav, wav)) return Fail(o.wav + ": no Windows name for this path");
            ComPtr<IFileSinkFilter> sink;
            audio.As(IID_IFileSinkFilter, sink);
            sink->SetFileName(AnsiToWide(wav).c_str(), nullptr);
        }
        graph->AddFilter(audio.get(), kDefaultAudioRendererName);
        graph->AddFilter(tone.get(), L"PCM Tone Source");
        hr = graph->Render(FirstPin(tone.get(), PINDIR_OUTPUT).get());
        if (FAILED(hr))
            return Fail("cannot connect the tone to the audio renderer (" + HResultText(hr) + ")");
    }

    if (o.frames > 0) {
        // The stop position goes through the renderer's upstream pin, so it passes every
        // transform's seeking pass-through on its way to the source.
        ComPtr<IPin> rendererIn = FirstPin(renderer.get(), PINDIR_INPUT), upstream;
        ComPtr<IMediaSeeking> chain;
        if (rendererIn && SUCCEEDED(rendererIn->ConnectedTo(upstream.put())) &&
            SUCCEEDED(upstream.As(IID_IMediaSeeking, chain))) {
            AM_MEDIA_TYPE mt{};
            videoOut->ConnectionMediaType(&mt);
            REFERENCE_TIME frameTime = 0;
            std::memcpy(&frameTime, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame),
                        sizeof frameTime);
            FreeMediaType(mt);
            LONGLONG stop = frameTime * o.frames;
            hr = chain->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop,
                                     AM_SEEKING_AbsolutePositioning);
        } else {
            hr = E_NOTIMPL;
        }
        if (FAILED(hr)) return Fail("cannot limit the number of frames (" + HResultText(hr) + ")");
    }

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(IID_IMediaControl, control);
    graph.As(IID_IMediaEvent, events);
    // The graph's clock against the host's monotonic time over the run: 1.0000 for the system
    // clock, more for a filter's clock that runs fast.
    hr = control->Run();
    ComPtr<IReferenceClock> clock;
    ComPtr<IMediaFilter> graphFilter;
    REFERENCE_TIME clockStart = 0;
    if (SUCCEEDED(graph.As(IID_IMediaFilter, graphFilter))) graphFilter->GetSyncSource(clock.put());
    auto realStart = std::chrono::steady_clock::now();
    if (clock) clock->GetTime(&clockStart);
    if (FAILED(hr)) {
        std::string message = ErrorOf(events.get());
        control->Stop();
        return Fail(message + " (" + HResultText(hr) + ")");
    }
    long code = 0;
    events->WaitForCompletion(-1, &code);
    REFERENCE_TIME clockEnd = 0;
    if (clock) clock->GetTime(&clockEnd);
    auto realTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - realStart)
                        .count() /
                    100;
    control->Stop();

    Report(graph.get());
    if (clock && realTime > 0)
        std::printf("clock: %.4f x real time\n", double(clockEnd - clockStart) / double(realTime));
    ComPtr<IRendererStats> stats;
    LONG frames = 0;
    if (SUCCEEDED(renderer.As(IID_IRendererStats, stats))) stats->GetFramesRendered(&frames);
    std::printf("rendered %ld frames\n", long(frames));
    if (code != EC_COMPLETE) return Fail(ErrorOf(events.get()));
    return 0;
}
