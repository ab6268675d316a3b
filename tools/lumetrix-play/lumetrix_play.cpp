// lumetrix-play: plays a media file (or a YUV4MPEG2 clip) through a media graph built with
// intelligent connect, so that registered transform filters are tried by merit between the
// source and the renderers: in a window with sound, or into PNG files, a Y4M file or nowhere.
// At the end it reports the filters, their connections, the frames shown and dropped and the
// clock's rate.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filter/config/lumetrix_ids.h"
#include "platform/com/com_api.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/media/base/builtin_filters.h"
#include "platform/media/graph/filter_graph.h"
#include "platform/path_map.h"
#include "tools/lumetrix-play/properties.h"

using namespace platform;

namespace {

const char kUsage[] =
    "usage: lumetrix-play FILE [--png DIR | --y4m OUT | --null] [--no-audio] [--no-video]\n"
    "                     [--fullscreen] [--start SECONDS] [--frames N]\n"
    "                     [--format yuy2|rgb32|rgb565] [--audio-tone] [--wav OUT.wav]\n"
    "                     [--properties]\n"
    "  Plays a media file (any the system's demuxers read, or a YUV4MPEG2 clip) through a media\n"
    "  graph built with intelligent connect, so that registered transform filters are tried by\n"
    "  merit between the source and the renderers. By default the picture goes to a window and\n"
    "  the sound to the sound device.\n"
    "  Keys in the window: space pause, q or Esc quit, f full screen, left/right seek 10 s,\n"
    "  p the video filter's property pages.\n"
    "  --no-audio     leave the sound out\n"
    "  --no-video     leave the picture out\n"
    "  --fullscreen   start in full screen\n"
    "  --start S      start S seconds into the file\n"
    "  --png DIR      write each frame as DIR/frame000000.png, ... (folders are made)\n"
    "  --y4m OUT      write the frames to a YUV4MPEG2 file (4:2:2)\n"
    "  --null         discard the frames\n"
    "  With --png, --y4m or --null the sound goes to the headless audio renderer (--wav).\n"
    "  --frames N     stop after N frames\n"
    "  --format F     make the PNG writer take only YUY2, RGB32 or RGB565 frames\n"
    "  --properties   while playing, show the Lumetrix filter's property pages\n"
    "  --audio-tone   also play a PCM tone as long as the clip into the audio renderer\n"
    "                 \"Default DirectSound Device\"\n"
    "  --wav OUT.wav  with a file sink: write what the audio renderer gets to a WAV file\n"
    "  Paths are host paths. The machine root is PLATFORM_ROOT (see the platform layer).\n"
    "  Prints the filters of the graph, each connection with its media type, the picture aspect,\n"
    "  the frames rendered (shown and dropped) and the clock's rate. Exit status 0 when the file\n"
    "  played to its end or playback was ended by the user, 1 when it could not be played (the\n"
    "  message names the file and the cause), 2 for bad arguments.\n";

// The defaults describe plain playback in a window with sound. ParseArguments fills the values and
// refuses combinations that cannot work together.
struct Options {
    std::string input;
    enum class Sink { Window, Png, Y4m, Null } sink = Sink::Window;
    // Target of --png or --y4m as a host path; the other sinks do not use it.
    std::string output;
    bool noAudio = false;
    bool noVideo = false;
    bool fullScreen = false;
    // In seconds; main converts it to the graph's 100 ns units.
    double start = 0;
    // -1 means no limit. The parser accepts only positive numbers.
    long frames = -1;
    // Empty means that the PNG writer is not restricted to one picture type.
    std::string format;
    bool tone = false;
    std::string wav;
    bool properties = false;
};

std::string g_inputName;     // for messages: the path as the user gave it
std::string g_inputWindows;  // and as the graph knows it
// The output files likewise: (as the graph knows it, as the user gave it).
std::vector<std::pair<std::string, std::string>> g_outputNames;

int Fail(const std::string& message) {
    std::fprintf(stderr, "lumetrix-play: %s\n", message.c_str());
    return 1;
}

// Always eight hexadecimal digits, as in 0x80004005, which with the prefix and the terminating
// zero fits the buffer.
std::string HResultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(hr));
    return text;
}

// Returns an empty text when the arguments are fine, else the complaint.
std::string ParseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see it as an option.
        // It is taken whatever it looks like: "--png --null" writes to a folder named --null. A
        // null result means the arguments have run out.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        if (a == "--png" || a == "--y4m") {
            const char* v = value(a.c_str());
            if (!v) return a + " needs a path";
            // When several sink options are given, the last one decides both the sink and the
            // output path.
            o.sink = a == "--png" ? Options::Sink::Png : Options::Sink::Y4m;
            o.output = v;
        } else if (a == "--null") {
            o.sink = Options::Sink::Null;
        } else if (a == "--no-audio") {
            o.noAudio = true;
        } else if (a == "--no-video") {
            o.noVideo = true;
        } else if (a == "--fullscreen") {
            o.fullScreen = true;
        } else if (a == "--start") {
            const char* v = value("--start");
            char* end = nullptr;
            errno = 0;
            double t = v ? std::strtod(v, &end) : -1;
            // !v has to be tested first, because end is still null when the value is missing.
            // Written as !(t >= 0), the test also refuses NaN. The upper limit keeps the later
            // conversion in range: 1e7 seconds are 1e14 units of 100 ns, well within 64 bits.
            if (!v || *end || errno || !(t >= 0) || t > 1e7) return "--start needs seconds >= 0";
            o.start = t;
        } else if (a == "--frames") {
            const char* v = value("--frames");
            char* end = nullptr;
            errno = 0;
            long n = v ? std::strtol(v, &end, 10) : 0;
            // Zero is refused along with negative numbers, so a positive o.frames can serve as the
            // sign that a limit was given.
            if (!v || *end || errno || n <= 0) return "--frames needs a positive number";
            o.frames = n;
        } else if (a == "--format") {
            const char* v = value("--format");
            // strcmp gives 0 on a match, so the inner condition holds only when none of the three
            // names fits.
            if (!v ||
                (std::strcmp(v, "yuy2") && std::strcmp(v, "rgb32") && std::strcmp(v, "rgb565")))
                return "--format takes yuy2, rgb32 or rgb565";
            o.format = v;
        } else if (a == "--properties") {
            o.properties = true;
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
    // The combinations are checked after the loop, so the order in which the options are given
    // does not matter.
    if (o.input.empty()) return "no input file";
    if (!o.format.empty() && o.sink != Options::Sink::Png) return "--format goes with --png";
    if (!o.wav.empty() && o.sink == Options::Sink::Window) return "--wav goes with a file sink";
    if (o.noAudio && o.noVideo) return "--no-audio and --no-video leave nothing to play";
    if (o.fullScreen && o.sink != Options::Sink::Window) return "--fullscreen goes with the window";
    return {};
}

// The result code is dropped: a failure shows as an empty pointer, which the caller has to test.
ComPtr<IBaseFilter> Create(const CLSID& clsid) {
    ComPtr<IBaseFilter> f;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.putVoid());
    return f;
}

// Gives the first pin of that direction in the filter's own order, connected or not, and an empty
// pointer when there is none.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
    ComPtr<IEnumPins> e;
    if (FAILED(filter->EnumPins(e.put()))) return {};
    for (;;) {
        IPin* pin = nullptr;
        if (e->Next(1, &pin, nullptr) != S_OK) return {};
        // Next hands over a reference. Adopting it without adding another means that a pin of the
        // wrong direction is released at the end of the pass.
        auto held = ComPtr<IPin>::adopt(pin);
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return held;
    }
}

std::string FilterName(IBaseFilter* f) {
    FILTER_INFO info{};
    if (FAILED(f->QueryFilterInfo(&info))) return "?";
    // QueryFilterInfo adds a reference to the graph it reports. Without this release the graph
    // would never be freed.
    if (info.pGraph) info.pGraph->Release();
    return WideToAnsi(info.achName);
}

std::string PinName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return "?";
    std::string filter = info.pFilter ? FilterName(info.pFilter) : "?";
    // The filter in PIN_INFO is a counted reference too; it is released only after its name has
    // been read.
    if (info.pFilter) info.pFilter->Release();
    return filter + "." + WideToAnsi(info.achName);
}

std::string Describe(const AM_MEDIA_TYPE& mt) {
    char text[160];
    // The size is tested along with the format type, so the copy below cannot read past the end of
    // a short format block.
    if (mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX wf;
        std::memcpy(&wf, mt.pbFormat, sizeof wf);
        std::snprintf(text, sizeof text, "%s %u Hz, %u channels, %u bits",
                      mt.subtype == MEDIASUBTYPE_PCM ? "PCM" : "audio", unsigned(wf.nSamplesPerSec),
                      unsigned(wf.nChannels), unsigned(wf.wBitsPerSample));
        return text;
    }
    // Neither sound nor a picture format it knows: the subtype's GUID is the best description
    // left.
    const BITMAPINFOHEADER* b = VideoBitmapHeader(mt);
    if (!b) return GuidToString(mt.subtype);
    const char* name = mt.subtype == MEDIASUBTYPE_YUY2     ? "YUY2"
                       : mt.subtype == MEDIASUBTYPE_RGB32  ? "RGB32"
                       : mt.subtype == MEDIASUBTYPE_RGB565 ? "RGB565"
                                                           : "video";
    REFERENCE_TIME avg = 0;
    // AvgTimePerFrame has the same offset in VIDEOINFOHEADER and VIDEOINFOHEADER2, so one read
    // serves both.
    std::memcpy(&avg, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof avg);
    // The frame time is in units of 100 ns, so 400000 gives 1e7 / 400000 = 25.000 fps, and an
    // unknown time of 0 prints as 0.000. A negative height marks rows stored top-down, so the size
    // is printed without the sign.
    std::snprintf(text, sizeof text, "%s %dx%d %s, %.3f fps%s", name, int(b->biWidth),
                  int(b->biHeight < 0 ? -b->biHeight : b->biHeight),
                  b->biHeight < 0 ? "top-down" : "bottom-up", avg > 0 ? 1e7 / double(avg) : 0.0,
                  mt.formattype == FORMAT_VideoInfo2 ? " (VIDEOINFOHEADER2)" : "");
    return text;
}

void Report(IGraphBuilder* graph) {
    // The references are held in a list because the filters are walked twice, once for their names
    // and once for their connections.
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
            // Looking only at output pins prints each connection once, from its upstream end.
            // ConnectedTo fails on a pin that is not connected, which skips it.
            if (d != PINDIR_OUTPUT || FAILED(pin->ConnectedTo(peer.put()))) continue;
            AM_MEDIA_TYPE mt{};
            if (FAILED(pin->ConnectionMediaType(&mt))) continue;
            std::printf("connection: %s -> %s: %s\n", PinName(pin.get()).c_str(),
                        PinName(peer.get()).c_str(), Describe(mt).c_str());
            // ConnectionMediaType fills in a copy with its own format block, which the caller has
            // to free.
            FreeMediaType(mt);
        }
    }
}

// A message from the graph with the file it starts with named as the user did: the input, an
// output file, or a frame file in the PNG folder (its name follows as \frame...).
std::string UserNames(const std::string& message) {
    if (!g_inputWindows.empty() && message.compare(0, g_inputWindows.size(), g_inputWindows) == 0)
        return g_inputName + message.substr(g_inputWindows.size());
    for (const auto& [windows, user] : g_outputNames) {
        bool named = !windows.empty() && message.compare(0, windows.size(), windows) == 0 &&
                     message.size() > windows.size() &&
                     (message[windows.size()] == ':' || message[windows.size()] == '\\');
        if (!named) continue;
        std::string rest = message.substr(windows.size());
        size_t cut = rest.find(':');
        for (size_t i = 0; i < cut && i < rest.size(); ++i)
            if (rest[i] == '\\') rest[i] = '/';
        return user + rest;
    }
    return message;
}

// Takes every event the graph holds: prints what the video filter reported about the
// renderer's type (once a run it says when that type does not fit, and the frames then pass
// unchanged), and gives the first error message, or an empty text.
std::string DrainEvents(IMediaEvent* events) {
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    std::string message;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (message.empty() && code == EC_ERRORABORTEX && p2)
            message = WideToAnsi(reinterpret_cast<const wchar_t*>(p2));
        else if (message.empty() && code == EC_ERRORABORT)
            message = g_inputName + ": playback failed (" + HResultText(HRESULT(p1)) + ")";
        else if (code == lumetrix::EC_LUMETRIX_OUTPUT_MISMATCH)
            std::fprintf(stderr,
                         "lumetrix-play: the renderer's picture type (%ldx%ld) does not fit the "
                         "filter's output; its frames are passed on unchanged\n",
                         long(p1), long(p2));
        events->FreeEventParams(code, p1, p2);
    }
    return UserNames(message);
}

// The reason the first filter that has one gives for its last failure (a renderer that could not
// start, say), or an empty text.
std::string FilterError(IGraphBuilder* graph) {
    ComPtr<IEnumFilters> e;
    if (FAILED(graph->EnumFilters(e.put()))) return {};
    for (IBaseFilter* f = nullptr; e->Next(1, &f, nullptr) == S_OK;) {
        auto filter = ComPtr<IBaseFilter>::adopt(f);
        ComPtr<IErrorText> info;
        LPWSTR text = nullptr;
        if (FAILED(filter.As(IID_IErrorText, info)) || FAILED(info->GetErrorText(&text))) continue;
        std::string message = text ? WideToAnsi(text) : "";
        CoTaskMemFree(text);
        if (!message.empty()) return UserNames(message);
    }
    return {};
}

// The first error message the graph sent, else the reason a filter gives, else a general one.
std::string ErrorOf(IMediaEvent* events, IGraphBuilder* graph) {
    std::string message = DrainEvents(events);
    if (message.empty()) message = FilterError(graph);
    return message.empty() ? g_inputName + ": playback failed" : message;
}

bool ToWindows(const std::string& host, std::string& windows) {
    return ToWindowsPath(host, windows);
}

// An output file the writers will create when the graph starts: a file that cannot be made
// (no such folder, no permission) would only fail the start, with no word about the file. An
// existing file is left as it is (the writer replaces it), a missing one is made empty.
std::string CannotCreate(const std::string& host) {
    std::FILE* file = std::fopen(host.c_str(), "ab");
    if (!file) return host + ": cannot create the file: " + std::strerror(errno);
    std::fclose(file);
    return {};
}

// True when the two host paths name one existing file, by whatever spelling or link: a writer
// would empty the file it was handed before the source read it.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Why the output file `host` may not be written, or an empty text: it is the input, or it
// cannot be made.
std::string OutputRefused(const std::string& host, const std::string& input) {
    if (SameFile(host, input)) return host + ": is the input file; it is left as it is";
    return CannotCreate(host);
}

// Makes a folder and the folders above it that are missing.
bool MakeFolders(const std::string& windows) {
    if (IsDirectory(windows)) return true;
    size_t cut = windows.find_last_of('\\');
    // The recursion ends below the drive root: for C:\a\b the cut is at 4 and C:\a is made first;
    // for C:\a it is at 2, the backslash of the root, and nothing above is tried.
    if (cut != std::string::npos && cut > 2 && !MakeFolders(windows.substr(0, cut))) return false;
    FileResult r = CreateDirectory(windows);
    // A failed creation still counts as success if the folder is there now, for instance because
    // another program made it in the meantime.
    return r == FileResult::Ok || IsDirectory(windows);
}

// An empty pointer means that the filter has no such pin, which is how main learns whether a file
// has sound.
ComPtr<IPin> PinNamed(IBaseFilter* filter, const wchar_t* id) {
    ComPtr<IPin> pin;
    filter->FindPin(id, pin.put());
    return pin;
}

// The reason the graph gave for not loading the file, with the file named as the user did.
std::string LoadError(IGraphBuilder* graph, const std::string& user) {
    ComPtr<IErrorText> info;
    // Without the error interface the result is empty, and the caller then reports the bare result
    // code.
    if (FAILED(ComPtr<IGraphBuilder>(graph).As(IID_IErrorText, info))) return {};
    LPWSTR text = nullptr;
    info->GetErrorText(&text);
    std::string message = text ? WideToAnsi(text) : "";
    CoTaskMemFree(text);
    // Everything before the first ": " is taken to be the graph's name for the file and is
    // replaced. The colon of a drive is followed by a backslash, so "C:\a.avi: no stream" is cut
    // after the file name and not after C.
    size_t cut = message.find(": ");
    return cut == std::string::npos ? message : user + message.substr(cut);
}

// The picture aspect of the type going into a renderer, "X:Y" (from a VIDEOINFOHEADER2, else the
// picture's size).
std::string AspectOf(const AM_MEDIA_TYPE& mt) {
    const BITMAPINFOHEADER* b = VideoBitmapHeader(mt);
    if (!b) return {};
    unsigned x = unsigned(b->biWidth), y = unsigned(b->biHeight < 0 ? -b->biHeight : b->biHeight);
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        VIDEOINFOHEADER2 v;
        std::memcpy(&v, mt.pbFormat, sizeof v);
        // An aspect with a zero on either side says nothing, so the picture's size stays in use.
        if (v.dwPictAspectRatioX && v.dwPictAspectRatioY) {
            x = v.dwPictAspectRatioX;
            y = v.dwPictAspectRatioY;
        }
    }
    // Euclid's algorithm; a ends as the greatest common divisor. For 720 by 576 the pair becomes
    // 576 and 144, then 144 and 0, and the result is 5:4 (1.250).
    unsigned a = x, c = y;
    while (c) {
        unsigned t = a % c;
        a = c;
        c = t;
    }
    // The divisor is 0 only when both sides are 0, and dividing by it would crash.
    if (a) {
        x /= a;
        y /= a;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u (%.3f)", x, y, y ? double(x) / y : 0.0);
    return text;
}

// The key p: the property frame of the graph's Lumetrix filter, as --properties shows it. The
// frame is modal: the picture waits while it is open.
void ShowPropertyPages(IGraphBuilder* graph) {
    // The message starts with a line break because the running status line leaves the cursor in
    // the middle of a line.
    std::string why = ShowFilterProperties(graph);
    if (!why.empty()) std::fprintf(stderr, "\nlumetrix-play: %s\n", why.c_str());
}

}  // namespace

static int run(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!std::strcmp(argv[i], "--version")) {
            std::puts("lumetrix-play 1.0");
            return 0;
        }
    Options o;
    std::string complaint = ParseArguments(argc, argv, o);
    if (!complaint.empty()) {
        std::fprintf(stderr, "lumetrix-play: %s (see lumetrix-play --help)\n", complaint.c_str());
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

    // The renderers go in first, so that Render ends the chains at them.
    ComPtr<IBaseFilter> renderer;
    std::wstring rendererName;
    bool window = o.sink == Options::Sink::Window;
    if (window) {
        renderer = Create(CLSID_VideoWindow);
        rendererName = L"Video Window";
    } else if (o.sink == Options::Sink::Null) {
        renderer = Create(CLSID_NullRenderer);
        rendererName = L"Null Renderer";
    } else {
        bool png = o.sink == Options::Sink::Png;
        if (o.output.empty()) o.output = png ? "frames" : "out.y4m";
        renderer = Create(png ? CLSID_PngWriter : CLSID_Y4mWriter);
        rendererName = png ? L"PNG Frame Writer" : L"YUV4MPEG2 Writer";
        std::string out;
        if (!ToWindows(o.output, out)) return Fail(o.output + ": no Windows name for this path");
        if (png && !MakeFolders(out)) return Fail(o.output + ": cannot create the folder");
        if (!png)
            if (std::string why = OutputRefused(o.output, o.input); !why.empty()) return Fail(why);
        g_outputNames.emplace_back(out, o.output);
        ComPtr<IFileSinkFilter> sink;
        renderer.As(IID_IFileSinkFilter, sink);
        CMediaType only(&MEDIATYPE_Video);
        if (o.format == "yuy2") only.SetSubtype(&MEDIASUBTYPE_YUY2);
        if (o.format == "rgb32") only.SetSubtype(&MEDIASUBTYPE_RGB32);
        if (o.format == "rgb565") only.SetSubtype(&MEDIASUBTYPE_RGB565);
        sink->SetFileName(AnsiToWide(out).c_str(), o.format.empty() ? nullptr : &only);
    }
    if (!renderer) return Fail("cannot create the renderer");
    if (!o.noVideo) graph->AddFilter(renderer.get(), rendererName.c_str());

    ComPtr<IBaseFilter> audio;
    if (!o.noAudio) {
        audio = Create(window ? CLSID_SdlAudioRender : CLSID_DSoundRender);
        if (!audio) return Fail("cannot create the audio renderer");
        if (!o.wav.empty()) {
            std::string wav;
            if (!ToWindows(o.wav, wav)) return Fail(o.wav + ": no Windows name for this path");
            if (std::string why = OutputRefused(o.wav, o.input); !why.empty()) return Fail(why);
            if (o.sink == Options::Sink::Y4m && SameFile(o.wav, o.output))
                return Fail(o.wav + ": is also the --y4m output");
            g_outputNames.emplace_back(wav, o.wav);
            ComPtr<IFileSinkFilter> sink;
            audio.As(IID_IFileSinkFilter, sink);
            sink->SetFileName(AnsiToWide(wav).c_str(), nullptr);
        }
    }

    bool y4m = input.size() >= 4 && (input.substr(input.size() - 4) == ".y4m" ||
                                     input.substr(input.size() - 4) == ".Y4M");
    ComPtr<IBaseFilter> source;
    hr = graph->AddSourceFilter(AnsiToWide(input).c_str(),
                                y4m ? L"YUV4MPEG2 Source" : L"File Source", source.put());
    if (FAILED(hr)) {
        std::string why = LoadError(graph.get(), o.input);
        if (!why.empty()) return Fail(why);
        return Fail(o.input + ": cannot open the file (" + HResultText(hr) + ")");
    }
    ComPtr<IPin> videoOut = PinNamed(source.get(), y4m ? L"Output" : L"Video");
    ComPtr<IPin> audioOut = y4m ? ComPtr<IPin>() : PinNamed(source.get(), L"Audio");
    // The audio renderer joins the graph only when there is sound for it.
    if (audio && (audioOut || o.tone))
        graph->AddFilter(audio.get(), kDefaultAudioRendererName);
    else
        audio = {};
    if (!o.noVideo) {
        hr = graph->Render(videoOut.get());
        if (FAILED(hr))
            return Fail(o.input + ": no way from the file's YUY2 frames to the renderer (" +
                        HResultText(hr) + ")");
    }
    if (audioOut && audio) {
        hr = graph->Render(audioOut.get());
        if (FAILED(hr))
            return Fail(o.input + ": no way from the file's sound to the audio renderer (" +
                        HResultText(hr) + ")");
    }
    if (o.noVideo && !audioOut) return Fail(o.input + ": the file has no sound to play");
    ComPtr<IPin> seekPin = o.noVideo ? audioOut : videoOut;

    LONGLONG duration = 0;
    ComPtr<IMediaSeeking> seeking;
    seekPin.As(IID_IMediaSeeking, seeking);
    if (seeking) seeking->GetDuration(&duration);
    REFERENCE_TIME frameTime = 0;
    {
        AM_MEDIA_TYPE mt{};
        if (videoOut && SUCCEEDED(videoOut->ConnectionMediaType(&mt))) {
            if (mt.cbFormat >= 48)
                std::memcpy(&frameTime, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame),
                            sizeof frameTime);
            FreeMediaType(mt);
        }
    }

    if (o.tone) {
        ComPtr<IBaseFilter> tone = Create(CLSID_ToneSource);
        if (!tone || !audio) return Fail("cannot create the tone source or the audio renderer");
        ComPtr<IToneSourceConfig> config;
        tone.As(IID_IToneSourceConfig, config);
        // What is played of the clip: from the start position, to the end or for N frames.
        REFERENCE_TIME length = std::max<LONGLONG>(0, duration - LONGLONG(o.start * double(UNITS)));
        if (o.frames > 0 && frameTime > 0)
            length = std::min<LONGLONG>(frameTime * o.frames, length);
        DWORD ms = DWORD(std::max<LONGLONG>(1, std::min<LONGLONG>(length / 10000, 3600000)));
        config->SetFormat(48000, 2, 440, ms);
        graph->AddFilter(tone.get(), L"PCM Tone Source");
        hr = graph->Render(FirstPin(tone.get(), PINDIR_OUTPUT).get());
        if (FAILED(hr))
            return Fail("cannot connect the tone to the audio renderer (" + HResultText(hr) + ")");
    }

    if (o.start > 0 && seeking) {
        LONGLONG at = LONGLONG(o.start * double(UNITS));
        hr = seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning);
        if (FAILED(hr)) return Fail("cannot start at " + std::to_string(o.start) + " s");
    }
    if (o.frames > 0) {
        // The stop position goes through the renderer's upstream pin, so it passes every
        // transform's seeking pass-through on its way to the source.
        ComPtr<IPin> rendererIn = FirstPin(renderer.get(), PINDIR_INPUT), upstream;
        ComPtr<IMediaSeeking> chain;
        if (frameTime > 0 && rendererIn && SUCCEEDED(rendererIn->ConnectedTo(upstream.put())) &&
            SUCCEEDED(upstream.As(IID_IMediaSeeking, chain))) {
            LONGLONG stop = LONGLONG(o.start * double(UNITS)) + frameTime * o.frames;
            hr = chain->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop,
                                     AM_SEEKING_AbsolutePositioning);
        } else {
            hr = E_NOTIMPL;
        }
        if (FAILED(hr)) return Fail("cannot limit the number of frames (" + HResultText(hr) + ")");
    }

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ComPtr<IVideoWindowControl> screen;
    graph.As(IID_IMediaControl, control);
    graph.As(IID_IMediaEvent, events);
    if (window && !o.noVideo) renderer.As(IID_IVideoWindowControl, screen);
    if (screen && o.fullScreen) screen->SetFullScreen(TRUE);
    ComPtr<IRendererStats> stats;
    renderer.As(IID_IRendererStats, stats);

    // The graph's clock against the host's monotonic time over the run: 1.0000 for the system
    // clock, more for a clock that runs fast.
    hr = control->Run();
    ComPtr<IReferenceClock> clock;
    ComPtr<IMediaFilter> graphFilter;
    REFERENCE_TIME clockStart = 0;
    if (SUCCEEDED(graph.As(IID_IMediaFilter, graphFilter))) graphFilter->GetSyncSource(clock.put());
    auto realStart = std::chrono::steady_clock::now();
    if (clock) clock->GetTime(&clockStart);
    if (FAILED(hr)) {
        std::string message = ErrorOf(events.get(), graph.get());
        control->Stop();
        return Fail(message + " (" + HResultText(hr) + ")");
    }
    if (o.properties) {
        std::string why = ShowFilterProperties(graph.get());
        if (!why.empty()) std::fprintf(stderr, "lumetrix-play: --properties: %s\n", why.c_str());
    }

    ComPtr<IMediaSeeking> graphSeeking;
    graph.As(IID_IMediaSeeking, graphSeeking);
    // The renderers count from their last start; a seek that stops the graph keeps what they
    // counted before it here.
    LONG shownBefore = 0, droppedBefore = 0, renderedBefore = 0;
    auto counts = [&](LONG& shown, LONG& dropped, LONG& rendered) {
        shown = dropped = rendered = 0;
        if (screen) screen->GetFrameCounts(&shown, &dropped);
        if (stats) stats->GetFramesRendered(&rendered);
        shown += shownBefore;
        dropped += droppedBefore;
        rendered += renderedBefore;
    };
    bool status = isatty(STDOUT_FILENO) && window;
    bool paused = false, userEnded = false;
    long code = 0;
    REFERENCE_TIME position = LONGLONG(o.start * double(UNITS));
    for (;;) {
        if (events->WaitForCompletion(paused ? 0 : 40, &code) == S_OK && code != 0) {
            // Closing the window ends playback as the user's choice.
            if (code == EC_USERABORT) userEnded = true;
            break;
        }
        if (paused) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        LONG key = 0;
        // Keys typed before the window was closed or q was pressed are dropped with it (a p
        // among them would open the pages of a player that is ending).
        while (!userEnded && screen && screen->IsClosed() != S_OK && screen->GetKey(&key) == S_OK) {
            if (key == 'Q' || key == kKeyEscape) {
                userEnded = true;
            } else if (key == kKeySpace) {
                paused = !paused;
                if (paused)
                    control->Pause();
                else
                    control->Run();
            } else if (key == 'F') {
                BOOL full = FALSE;
                screen->GetFullScreen(&full);
                screen->SetFullScreen(!full);
            } else if (key == 'P') {
                ShowPropertyPages(graph.get());
            } else if ((key == kKeyLeft || key == kKeyRight) && graphSeeking) {
                // The graph pauses, the source flushes and moves, and the graph runs on.
                LONGLONG now = position;
                seeking->GetCurrentPosition(&now);
                LONGLONG to = now + (key == kKeyRight ? 10 : -10) * UNITS;
                to = std::max<LONGLONG>(0, duration > 0 ? std::min(to, duration - UNITS) : to);
                HRESULT moved = graphSeeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning,
                                                           nullptr, AM_SEEKING_NoPositioning);
                if (moved == VFW_E_NOT_STOPPED && !o.tone) {
                    // A source that moves only while stopped (a YUV4MPEG2 clip): the graph
                    // stops, moves and starts again from there. Not with the tone, which cannot
                    // move: it would start again from its beginning.
                    control->Stop();
                    LONG s = 0, d = 0, r = 0;
                    counts(s, d, r);
                    shownBefore = s;
                    droppedBefore = d;
                    renderedBefore = r;
                    moved = graphSeeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr,
                                                       AM_SEEKING_NoPositioning);
                    if (paused)
                        control->Pause();
                    else
                        control->Run();
                }
                if (SUCCEEDED(moved)) {
                    position = to;
                    if (paused) control->Pause();
                } else {
                    std::fprintf(stderr, "\nlumetrix-play: %s: cannot seek while playing%s\n",
                                 g_inputName.c_str(), o.tone ? " with --audio-tone" : "");
                }
            }
        }
        if (userEnded || (screen && screen->IsClosed() == S_OK)) {
            userEnded = true;
            code = EC_USERABORT;
            break;
        }
        if (status) {
            LONG s = 0, d = 0, r = 0;
            counts(s, d, r);
            LONGLONG now = 0;
            if (seeking) seeking->GetCurrentPosition(&now);
            std::printf("\r%s %02lld:%02lld:%02lld  frames %ld  dropped %ld   ",
                        paused ? "paused " : "playing", (long long)(now / UNITS / 3600),
                        (long long)(now / UNITS / 60 % 60), (long long)(now / UNITS % 60), long(s),
                        long(d));
            std::fflush(stdout);
        }
    }
    if (status) std::printf("\n");
    REFERENCE_TIME clockEnd = 0;
    if (clock) clock->GetTime(&clockEnd);
    auto realTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - realStart)
                        .count() /
                    100;
    LONG shown = 0, dropped = 0, rendered = 0;
    counts(shown, dropped, rendered);
    control->Stop();

    Report(graph.get());
    ComPtr<IPin> rendererIn = FirstPin(renderer.get(), PINDIR_INPUT);
    AM_MEDIA_TYPE into{};
    if (!o.noVideo && rendererIn && SUCCEEDED(rendererIn->ConnectionMediaType(&into))) {
        std::printf("picture aspect: %s\n", AspectOf(into).c_str());
        FreeMediaType(into);
    }
    if (clock && realTime > 0)
        std::printf("clock: %.4f x real time\n", double(clockEnd - clockStart) / double(realTime));
    if (screen) std::printf("frames shown %ld, dropped %ld\n", long(shown), long(dropped));
    ComPtr<ISourceStats> damage;
    LONG damaged = 0;
    if (SUCCEEDED(source.As(IID_ISourceStats, damage)) &&
        SUCCEEDED(damage->GetDamagedPackets(&damaged)) && damaged > 0)
        std::printf("damaged packets skipped: %ld\n", long(damaged));
    std::printf("rendered %ld frames\n", long(rendered));
    if (code != EC_COMPLETE && !userEnded) return Fail(ErrorOf(events.get(), graph.get()));
    DrainEvents(events.get());
    return 0;
}

// Output that did not reach standard output turns a success into a failure.
int main(int argc, char** argv) {
    return platform::FinishOutput("lumetrix-play", run(argc, argv));
}
