// lumetrix-subs: loads subtitle files the way the filter does and shows what it makes of them.
//   dump FILE [--fps N] [--lang NAME]      the file and its entries as JSON lines
//   render FILE --at MS [...] -o OUT.png   the subtitle due at a time, as the filter draws it
//   find VIDEO [--home DIR] [--source N] [--lang NAME]   the candidate files and the one loaded
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/config/filter_settings.h"
#include "filter/subtitles/discovery.h"
#include "filter/subtitles/subtitle_store.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/path_map.h"
#include "platform/text/png_write.h"

namespace {

const char Usage[] =
    "usage: lumetrix-subs COMMAND ...\n"
    "  dump FILE [--fps N] [--lang NAME]\n"
    "      Loads FILE and prints one JSON object per line: the file (format, languages,\n"
    "      selected language, delay, frame-based flag), then every entry. Exit status 0 when\n"
    "      loaded, 1 when read without entries, 2 when FILE cannot be loaded.\n"
    "  render FILE --at MS [--width W] [--face F] [--size S] [--weight W] [--charset NAME]\n"
    "         [--opaque] [--align left|center|right] [--background RRGGBB] -o OUT.png\n"
    "      Draws the subtitle due at MS milliseconds for a picture W pixels wide (720) and\n"
    "      writes the subtitle image as PNG; transparent pixels stay transparent unless a\n"
    "      background colour is given. Charset: a character-set number or a name of the\n"
    "      filter's list (Western, Hebrew, Arabic, Greek, Turkish, Baltic, Central European,\n"
    "      Cyrillic, Vietnamese, OEM, Mac; case ignored), or thai, shiftjis, hangul, gb2312,\n"
    "      big5.\n"
    "  find VIDEO [--home DIR] [--source N] [--lang NAME]\n"
    "      Prints the subtitle files tried for VIDEO in order and which one loaded\n"
    "      (source: 1 home directory, 2 video directory, 3 both, the default; the home\n"
    "      directory is C:\\Lumetrix\\ of the machine unless --home names one).\n"
    "Files are host paths; --fps converts frame-numbered formats.\n";

int Fail(const std::string& what, const std::string& cause) {
    std::fprintf(stderr, "lumetrix-subs: %s: %s\n", what.c_str(), cause.c_str());
    return 2;
}

// Command-line options after the command's positional argument.
struct Options {
    std::string file;
    double fps = 0;
    bool haveFps = false;
    std::string lang;
    int32_t at = 0;
    bool haveAt = false;
    int32_t width = 720;
    std::string face = "Arial";
    int32_t size = 30;
    int32_t weight = 500;
    int32_t charset = 0;
    bool opaque = false;
    int32_t align = 1;
    bool haveBackground = false;
    uint32_t background = 0;
    std::string output;
    std::string home = DefaultSubtitleHome;
    int32_t source = SubSourceHome | SubSourceVideo;
};

bool ParseInt(const char* text, int32_t& value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool ParseCharset(const std::string& name, int32_t& charset) {
    // The names of the filter's SubCharset setting first, then the usual short names.
    for (const lumetrix::CharsetEntry& entry : lumetrix::Charsets)
        if (platform::EqualsIgnoreCase(name, entry.name)) return charset = entry.code, true;
    static const struct {
        const char* name;
        int32_t number;
    } ShortNames[] = {{"ansi", 0},       {"easteurope", 238}, {"russian", 204}, {"thai", 222},
                      {"shiftjis", 128}, {"hangul", 129},     {"gb2312", 134},  {"big5", 136}};
    for (const auto& entry : ShortNames)
        if (platform::EqualsIgnoreCase(name, entry.name)) return charset = entry.number, true;
    return ParseInt(name.c_str(), charset);
}

// Parses argv[first..]; the first non-option is the file. False with `error` set on a bad option.
bool ParseOptions(int argc, char** argv, int first, Options& o, std::string& error) {
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        bool ok = true;
        if (arg == "--fps") {
            ok = value(v);
            if (ok) {
                char* end = nullptr;
                o.fps = std::strtod(v, &end);
                ok = end != v && *end == '\0';
                o.haveFps = true;
            }
        } else if (arg == "--lang") {
            ok = value(v) && (o.lang = v, true);
        } else if (arg == "--at") {
            ok = value(v) && ParseInt(v, o.at) && (o.haveAt = true);
        } else if (arg == "--width") {
            ok = value(v) && ParseInt(v, o.width) && o.width > 0 && o.width <= 16384;
        } else if (arg == "--face") {
            ok = value(v) && (o.face = v, true);
        } else if (arg == "--size") {
            // Sizes are in units of a 640-pixel picture; beyond 1000 every glyph is far
            // larger than the 576-row image.
            ok = value(v) && ParseInt(v, o.size) && o.size >= 1 && o.size <= 1000;
        } else if (arg == "--weight") {
            ok = value(v) && ParseInt(v, o.weight);
        } else if (arg == "--charset") {
            ok = value(v) && ParseCharset(v, o.charset);
        } else if (arg == "--opaque") {
            o.opaque = true;
        } else if (arg == "--align") {
            ok = value(v);
            if (ok) {
                std::string a = v;
                o.align = a == "left" ? 0 : a == "center" ? 1 : a == "right" ? 2 : -1;
                ok = o.align >= 0;
            }
        } else if (arg == "--background") {
            ok = value(v) && std::strlen(v) == 6;
            if (ok) {
                char* end = nullptr;
                o.background = static_cast<uint32_t>(std::strtoul(v, &end, 16));
                ok = *end == '\0';
                o.haveBackground = true;
            }
        } else if (arg == "-o") {
            ok = value(v) && (o.output = v, true);
        } else if (arg == "--home") {
            ok = value(v) && (o.home = v, true);
        } else if (arg == "--source") {
            ok = value(v) && ParseInt(v, o.source) && o.source >= 0 && o.source <= 3;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (o.file.empty()) {
            o.file = arg;
        } else {
            error = "unexpected argument " + arg;
            return false;
        }
        if (!ok) {
            error = "bad or missing value for " + arg;
            return false;
        }
    }
    if (o.file.empty()) {
        error = "no file given";
        return false;
    }
    return true;
}

void AppendJsonString(std::string& out, const char* cp1252) {
    std::string utf8 = platform::Cp1252ToUtf8(cp1252);
    out += '"';
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\u%04x", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Loads the file into the store: the result of LoadFile, -2 when the path has no Windows name,
// -3 when there is no such file.
int LoadHostFile(SubtitleStore& store, const Options& o, std::string& windowsPath) {
    if (!platform::ToWindowsPath(o.file, windowsPath)) return -2;
    if (!platform::PathExists(windowsPath) || platform::IsDirectory(windowsPath)) return -3;
    store.preferredLanguage = o.lang.c_str();
    int result = store.LoadFile(windowsPath.c_str());
    if (result == 0 && o.haveFps) store.FramesToMilliseconds(static_cast<float>(o.fps));
    return result;
}

int Dump(const Options& o) {
    SubtitleStore store;
    std::string windowsPath;
    int result = LoadHostFile(store, o, windowsPath);
    if (result == -2) return Fail(o.file, "the path has no name on the machine's drives");
    if (result == -3) return Fail(o.file, "no such file");
    if (result < 0) return Fail(o.file, "not a subtitle file in a known format, or unreadable");
    std::string line = "{\"file\":";
    AppendJsonString(line, store.fileName.c_str());
    line += ",\"format\":";
    AppendJsonString(line, store.formatName.c_str());
    line += ",\"languages\":[";
    for (int32_t i = 0; i < store.languages.count(); ++i) {
        if (i) line += ',';
        AppendJsonString(line, store.languages[i]->c_str());
    }
    line += "],\"selected\":" + std::to_string(store.selectedLanguage);
    line += ",\"delay\":" + std::to_string(store.delayMs);
    line += std::string(",\"frameBased\":") + (store.frameBased ? "true" : "false");
    line += ",\"entries\":" + std::to_string(store.entries.count()) + "}";
    std::puts(line.c_str());
    for (int32_t i = 0; i < store.entries.count(); ++i) {
        const SubtitleEntry& e = *store.entries[i];
        line = "{\"start\":" + std::to_string(e.startMs) + ",\"end\":" + std::to_string(e.endMs);
        if (e.kind == SubtitleEntry::KindPicture) {
            line += ",\"kind\":\"picture\",\"width\":" + std::to_string(e.picture->width) +
                    ",\"height\":" + std::to_string(e.picture->height) + "}";
        } else {
            line += ",\"kind\":\"text\",\"text\":";
            AppendJsonString(line, e.text.c_str());
            line += "}";
        }
        std::puts(line.c_str());
    }
    return result == 0 ? 0 : 1;
}

int Render(const Options& o) {
    if (!o.haveAt) return Fail(o.file, "--at MS is required");
    if (o.output.empty()) return Fail(o.file, "-o OUT.png is required");
    SubtitleStore store;
    store.SetFont(o.face.c_str(), o.charset, o.size, o.weight, o.align, o.opaque ? 0 : 1);
    std::string windowsPath;
    int result = LoadHostFile(store, o, windowsPath);
    if (result == -2) return Fail(o.file, "the path has no name on the machine's drives");
    if (result == -3) return Fail(o.file, "no such file");
    if (result < 0) return Fail(o.file, "not a subtitle file in a known format, or unreadable");
    if (store.frameBased) return Fail(o.file, "frame-numbered subtitles: give --fps");
    if (store.RenderAt(o.at, o.at, o.width) != 0) {
        std::fprintf(stderr, "lumetrix-subs: %s: no subtitle due at %d ms\n", o.file.c_str(), o.at);
        return 1;
    }
    int32_t w = store.ImageWidth(), h = store.ImageHeight();
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* row = store.ImageRow(y);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            uint32_t pixel = row[x];
            if (pixel == 0) {
                p[0] = static_cast<uint8_t>(o.background >> 16);
                p[1] = static_cast<uint8_t>(o.background >> 8);
                p[2] = static_cast<uint8_t>(o.background);
                p[3] = o.haveBackground ? 255 : 0;
            } else {
                p[0] = p[1] = p[2] = static_cast<uint8_t>(pixel & 0xFF);
                p[3] = 255;
            }
        }
    }
    std::string error;
    if (platform::text::WritePngRgba(o.output, w, h, rgba, error) != 0)
        return Fail(o.output, error);
    std::printf("%s: %dx%d\n", o.output.c_str(), w, h);
    return 0;
}

int Find(const Options& o) {
    std::string video, home = o.home;
    if (!platform::ToWindowsPath(o.file, video))
        return Fail(o.file, "the path has no name on the machine's drives");
    if (home != DefaultSubtitleHome) {
        std::string windowsHome;
        if (!platform::ToWindowsPath(home, windowsHome))
            return Fail(home, "the path has no name on the machine's drives");
        home = windowsHome;
    }
    PointerArray<ByteString> candidates;
    SubtitleCandidates(video.c_str(), home.c_str(), o.source, candidates);
    SubtitleStore store;
    int32_t loaded = -1;
    int result = LoadSubtitlesForVideo(store, video.c_str(), home.c_str(), o.source, o.lang.c_str(),
                                       &loaded);
    // The search stops at the file that loads; the names after it were not tried.
    for (int32_t i = 0; i < candidates.count(); ++i) {
        const char* mark = loaded < 0 || i < loaded ? "tried  "
                           : i == loaded            ? "loaded "
                                                    : "later  ";
        std::printf("%s%s\n", mark, candidates[i]->c_str());
    }
    if (result != 0) {
        std::fprintf(stderr, "lumetrix-subs: %s: no subtitle file found\n", o.file.c_str());
        return 1;
    }
    std::printf("format %s, %d entries\n", store.formatName.c_str(), store.entries.count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(Usage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::string command = argv[1];
    Options options;
    std::string error;
    if (command != "dump" && command != "render" && command != "find") {
        std::fprintf(stderr, "lumetrix-subs: unknown command %s (see --help)\n", argv[1]);
        return 2;
    }
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) return std::fputs(Usage, stdout), 0;
    if (!ParseOptions(argc, argv, 2, options, error)) {
        std::fprintf(stderr, "lumetrix-subs: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (platform::EnsureMachineRoot() != 0) return Fail("machine root", "cannot be set up");
    if (command == "dump") return Dump(options);
    if (command == "render") return Render(options);
    return Find(options);
}
