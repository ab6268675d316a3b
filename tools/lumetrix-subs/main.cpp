// lumetrix-subs: loads subtitle files the way the filter does and shows what it makes of them.
//   dump FILE [--fps N] [--lang NAME]      the file and its entries as JSON lines
//   render FILE --at MS [...] -o OUT.png   the subtitle due at a time, as the filter draws it
//   find VIDEO [--home DIR] [--source N] [--lang NAME]   the candidate files and the one loaded
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filter/config/filter_settings.h"
#include "filter/subtitles/discovery.h"
#include "filter/subtitles/subtitle_files.h"
#include "filter/subtitles/subtitle_store.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/text/png_write.h"

namespace {

// Goes to standard output when asked for with --help and to the error stream when the program is
// started without a command.
const char Usage[] =
    "usage: lumetrix-subs COMMAND ...\n"
    "  dump FILE [--fps N] [--lang NAME] [--charset NAME]\n"
    "      Loads FILE and prints one JSON object per line: the file (format, languages,\n"
    "      selected language, delay, frame-based flag), then every entry, texts as UTF-8\n"
    "      (a file that is not UTF-8 decoded with the character set, Western by default).\n"
    "      Exit status 0 when loaded, 1 when read without entries, 2 when FILE cannot be\n"
    "      loaded.\n"
    "  render FILE --at MS [--width W] [--face F] [--size S] [--weight W] [--charset NAME]\n"
    "         [--opaque] [--align left|center|right] [--background RRGGBB] -o OUT.png\n"
    "      Draws the subtitle due at MS milliseconds for a picture W pixels wide (720) and\n"
    "      writes the subtitle image as PNG (-o - writes it to standard output); transparent\n"
    "      pixels stay transparent unless a background colour is given. Charset: a\n"
    "      character-set number or a name of the\n"
    "      filter's list (Western, Hebrew, Arabic, Greek, Turkish, Baltic, Central European,\n"
    "      Cyrillic, Vietnamese, OEM, Mac; case ignored), or thai, shiftjis, hangul, gb2312,\n"
    "      big5.\n"
    "  find VIDEO [--home DIR] [--source N] [--lang NAME]\n"
    "      Prints the subtitle files tried for VIDEO in order and which one loaded\n"
    "      (source: 1 home directory, 2 video directory, 3 both, the default; the home\n"
    "      directory is C:\\Lumetrix\\ of the machine, when it has been set up, unless\n"
    "      --home names one).\n"
    "Files are host paths, opened as they are (a name that differs only in case is found\n"
    "too); --fps converts frame-numbered formats.\n";

// The store reads the host files the user names. find builds candidate names by splitting at
// backslashes, so there a host path travels with its slashes as backslashes; a path with a drive
// letter is the machine's and goes through the platform. A name that does not exist as written
// is looked up in its folder without regard to case (an index "Movie.IDX" beside "Movie.sub").
class HostFiles : public SubtitleFiles {
  public:
    // Dump and Render pass false, so a backslash in a file name is kept as an ordinary character;
    // Find passes true because its names come out of SearchForm.
    explicit HostFiles(bool backslashes) : backslashes_(backslashes) {}

    // Yields null for a null path or a file that cannot be opened; otherwise the returned source
    // owns the open file and closes it when destroyed.
    std::unique_ptr<subtitles::ByteSource> Open(const char* path) const override {
        if (!path) return nullptr;
        std::string name = path;
        // Tested before the slashes are changed, so that a name such as "C:\Lumetrix\a.srt"
        // reaches the base class exactly as it was given. The length test comes first and guards
        // the two index reads.
        if (name.size() >= 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/'))
            return SubtitleFiles::Open(path);
        if (backslashes_)
            for (char& c : name)
                if (c == '\\') c = '/';
        std::FILE* file = OpenHost(name);
        if (!file) return nullptr;
        return std::make_unique<HostSource>(file);
    }

  private:
    class HostSource : public subtitles::ByteSource {
      public:
        explicit HostSource(std::FILE* file) : file_(file) {}
        ~HostSource() override { std::fclose(file_); }
        // Seeks before it reads, so calls may come in any order and the position left by Size does
        // not matter. The result is shorter than count at the end of the file, and 0 for a count
        // of zero or less or a failed seek.
        int32_t ReadAt(int64_t offset, uint8_t* buffer, int32_t count) override {
            if (count <= 0 || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return 0;
            return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
        }
        // Leaves the file position at the end, which ReadAt tolerates because it sets its own. A
        // failure gives -1, from here or from ftell.
        int64_t Size() override {
            if (std::fseek(file_, 0, SEEK_END) != 0) return -1;
            return static_cast<int64_t>(std::ftell(file_));
        }

      private:
        std::FILE* file_;
    };

    // A name that exists as written wins; otherwise the folder is scanned and the first entry
    // whose case-folded name matches is taken. Just the last part of the path is matched this way,
    // so the folder itself has to be spelled as it is on disk.
    static std::FILE* OpenHost(const std::string& name) {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::path path(name);
        if (!fs::exists(path, error)) {
            // A bare name like "movie.sub" has an empty parent path, which cannot be listed, so
            // the current directory stands in for it.
            fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
            std::string wanted = platform::FoldCase(path.filename().string());
            bool found = false;
            // With the error_code overload a folder that cannot be opened gives an empty range
            // instead of an exception, and the lookup ends as not found.
            for (const auto& entry : fs::directory_iterator(folder, error)) {
                if (platform::FoldCase(entry.path().filename().string()) == wanted) {
                    path = entry.path();
                    found = true;
                    break;
                }
            }
            if (!found) return nullptr;
        }
        // On POSIX systems fopen can succeed on a directory opened for reading and fail just at
        // the first read, so directories are turned away here.
        if (fs::is_directory(path, error)) return nullptr;
        return std::fopen(path.c_str(), "rb");
    }

    bool backslashes_;
};

// Returns the exit status 2 so that a command can report and leave in one statement: return
// Fail(...).
int Fail(const std::string& what, const std::string& cause) {
    std::fprintf(stderr, "lumetrix-subs: %s: %s\n", what.c_str(), cause.c_str());
    return 2;
}

// Command-line options after the command's positional argument.
struct Options {
    std::string file;
    double fps = 0;
    // Kept apart from fps, as haveAt is from at, because 0 is the initial value and also something
    // the user can type; --at 0 is a valid time.
    bool haveFps = false;
    std::string lang;
    // Milliseconds; a negative number also passes the parser.
    int32_t at = 0;
    bool haveAt = false;
    int32_t width = 720;
    std::string face = "Arial";
    int32_t size = 30;
    int32_t weight = 500;
    int32_t charset = 0;
    bool opaque = false;
    // 0 is left, 1 center, 2 right; ParseOptions uses -1 briefly to signal an unknown word.
    int32_t align = 1;
    bool haveBackground = false;
    // Packed as 0xRRGGBB. The initial 0 also supplies the colour bytes of transparent pixels when
    // no background is given.
    uint32_t background = 0;
    std::string output;
    std::string home = DefaultSubtitleHome;
    // A set of bits, which Find may reduce before the search.
    int32_t source = SubSourceHome | SubSourceVideo;
};

// The whole text has to be a decimal number: "12x" fails because parsing stops at the x, and an
// empty text because nothing was consumed. On failure value keeps what it held, so a default
// survives.
bool ParseInt(const char* text, int32_t& value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// Tries names before numbers, so "russian" and "204" both give 204. In the return statements the
// comma operator stores the code first and then yields true.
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
                // The store converts with a float rate above 0; any other rate would leave
                // the frame numbers as they are.
                float rate = static_cast<float>(o.fps);
                ok = end != v && *end == '\0' && std::isfinite(rate) && rate > 0.0f;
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

// A text of the store as UTF-8: decoded as UTF-8 when the file was (a malformed byte of a marked
// file becoming U+FFFD, as the renderer draws it), else with the character set.
std::string StoreText(const SubtitleStore& store, const ByteString& text, int32_t charset) {
    std::string_view bytes(text.c_str(), static_cast<size_t>(text.length()));
    std::string utf8;
    for (char32_t c :
         store.utf8Text ? platform::DecodeUtf8(bytes) : platform::DecodeText(bytes, charset))
        platform::AppendUtf8(utf8, c);
    return utf8;
}

// Works on bytes, not characters. The loop variable is unsigned so that bytes from 0x80 up do not
// turn negative and fall under the control-character test; UTF-8 sequences therefore pass through
// unchanged.
void AppendJsonString(std::string& out, const std::string& utf8) {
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

// Loads the host file into the store: the result of LoadFile, -3 when there is no such file.
int LoadHostFile(SubtitleStore& store, const HostFiles& files, const Options& o) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(o.file, error)) return -3;
    // The store is handed the address of the caller's object, which must therefore stay alive
    // while the store opens files. It is set before LoadFile, which does the reading.
    store.files = &files;
    store.preferredLanguage = o.lang.c_str();
    int result = store.LoadFile(o.file.c_str());
    // The conversion needs loaded entries, so it waits for result 0. Render tests frameBased after
    // this function has returned.
    if (result == 0 && o.haveFps) store.FramesToMilliseconds(static_cast<float>(o.fps));
    return result;
}

// Prints a header object with the entry count, then one object per entry. A negative result ends
// with status 2 and no output; a positive one still prints the header and ends with 1.
int Dump(const Options& o) {
    SubtitleStore store;
    HostFiles files(false);
    int result = LoadHostFile(store, files, o);
    if (result == -3) return Fail(o.file, "no such file");
    if (result < 0) return Fail(o.file, "not a subtitle file in a known format, or unreadable");
    std::string line = "{\"file\":";
    AppendJsonString(line, o.file);
    line += ",\"format\":";
    AppendJsonString(line, store.formatName.c_str());
    // The std::string wrapper is needed because two C strings cannot be joined with +.
    line += std::string(",\"utf8\":") + (store.utf8Text ? "true" : "false");
    line += ",\"languages\":[";
    for (int32_t i = 0; i < store.languages.count(); ++i) {
        if (i) line += ',';
        // Language names are stored in the file's own encoding, like the entry texts, and take the
        // same way through StoreText.
        AppendJsonString(line, StoreText(store, *store.languages[i], o.charset));
    }
    line += "],\"selected\":" + std::to_string(store.selectedLanguage);
    line += ",\"delay\":" + std::to_string(store.delayMs);
    line += std::string(",\"frameBased\":") + (store.frameBased ? "true" : "false");
    line += ",\"entries\":" + std::to_string(store.entries.count()) + "}";
    std::puts(line.c_str());
    for (int32_t i = 0; i < store.entries.count(); ++i) {
        const SubtitleEntry& e = *store.entries[i];
        line = "{\"start\":" + std::to_string(e.startMs) + ",\"end\":" + std::to_string(e.endMs);
        // A picture entry is described by its size, as it has no text to print.
        if (e.kind == SubtitleEntry::KindPicture) {
            line += ",\"kind\":\"picture\",\"width\":" + std::to_string(e.picture->width) +
                    ",\"height\":" + std::to_string(e.picture->height) + "}";
        } else {
            line += ",\"kind\":\"text\",\"text\":";
            AppendJsonString(line, StoreText(store, e.text, o.charset));
            line += "}";
        }
        // A subtitle of several lines still takes one output line, because AppendJsonString has
        // escaped its line breaks.
        std::puts(line.c_str());
    }
    return result == 0 ? 0 : 1;
}

// The required options are checked before the file is touched. Status 2 marks bad input or a
// failed write, 1 a file that loaded but has nothing due at the given time.
int Render(const Options& o) {
    if (!o.haveAt) return Fail(o.file, "--at MS is required");
    if (o.output.empty()) return Fail(o.file, "-o OUT.png is required");
    SubtitleStore store;
    store.SetFont(o.face.c_str(), o.charset, o.size, o.weight, o.align, o.opaque ? 0 : 1);
    HostFiles files(false);
    int result = LoadHostFile(store, files, o);
    if (result == -3) return Fail(o.file, "no such file");
    if (result < 0) return Fail(o.file, "not a subtitle file in a known format, or unreadable");
    // Frame numbers cannot be compared with a time in milliseconds: frame 250 is at 10000 ms with
    // 25 frames a second, but at 8333 ms with 30.
    if (store.frameBased) return Fail(o.file, "frame-numbered subtitles: give --fps");
    if (store.RenderAt(o.at, o.at, o.width) != 0) {
        std::fprintf(stderr, "lumetrix-subs: %s: no subtitle due at %d ms\n", o.file.c_str(), o.at);
        return 1;
    }
    // The size belongs to the image RenderAt has just drawn, so it is read after that call has
    // succeeded.
    int32_t w = store.ImageWidth(), h = store.ImageHeight();
    // Four bytes a pixel, rows without padding: an image of 720 by 40 takes 115200 bytes. The cast
    // comes first so that the product is computed in size_t.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* row = store.ImageRow(y);
        for (int32_t x = 0; x < w; ++x) {
            // With w 720, the pixel at x 5 in row 2 starts at byte (2 * 720 + 5) * 4 = 5780.
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            uint32_t pixel = row[x];
            // A pixel of 0 counts as not drawn and takes the background colour. The casts keep the
            // low byte of each shift, so 336699 gives 0x33, 0x66 and 0x99; alpha is 255 with a
            // background and 0 without.
            if (pixel == 0) {
                p[0] = static_cast<uint8_t>(o.background >> 16);
                p[1] = static_cast<uint8_t>(o.background >> 8);
                p[2] = static_cast<uint8_t>(o.background);
                p[3] = o.haveBackground ? 255 : 0;
            } else {
                // The low byte serves for red, green and blue alike, so drawn pixels come out as
                // opaque greys; the higher bits are not used.
                p[0] = p[1] = p[2] = static_cast<uint8_t>(pixel & 0xFF);
                p[3] = 255;
            }
        }
    }
    std::string error;
    if (platform::text::WritePngRgba(o.output, w, h, rgba, error) != 0)
        return Fail(o.output == "-" ? "standard output" : o.output, error);
    // With the picture on standard output the size goes to the error stream.
    std::fprintf(o.output == "-" ? stderr : stdout, "%s: %dx%d\n",
                 o.output == "-" ? "standard output" : o.output.c_str(), w, h);
    return 0;
}

// A host path in the form the candidate search splits: its slashes as backslashes, and
// absolute, so that it has a directory part.
std::string SearchForm(const std::string& hostPath) {
    // In the folder /media, "clips/a.avi" becomes "\media\clips\a.avi". HostFiles, built with
    // true, turns the slashes back when it opens a name derived from this.
    std::error_code error;
    std::string absolute = std::filesystem::absolute(hostPath, error).string();
    // On an error absolute gives an empty path, so the name is then used as it was typed.
    if (error) absolute = hostPath;
    for (char& c : absolute)
        if (c == '/') c = '\\';
    return absolute;
}

// The name to show for a candidate: host paths with their slashes back.
std::string ShownName(const char* candidate) {
    std::string name = candidate;
    // A drive path belongs to the machine and keeps its backslashes, matching the split
    // HostFiles::Open makes.
    if (name.size() >= 2 && name[1] == ':') return name;
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// Lists the candidates first, then runs the real search with the same video, home and source, so
// that the index it reports can be applied to the list.
int Find(const Options& o) {
    std::string video = SearchForm(o.file), home = o.home;
    int32_t source = o.source;
    // The default home is a path of the machine and stays as it is; a directory given by the user
    // is a host path and needs the search form.
    if (home != DefaultSubtitleHome) {
        home = SearchForm(home);
    } else {
        // The machine's home directory holds nothing while the machine has not been set up;
        // it is left out rather than set up as a side effect.
        std::error_code error;
        // Clearing the home bit leaves the video directory if it was asked for: 3 becomes 2.
        if (!std::filesystem::exists(platform::MachineRoot() + "/drives", error))
            source &= ~SubSourceHome;
    }
    PointerArray<ByteString> candidates;
    SubtitleCandidates(video.c_str(), home.c_str(), source, candidates);
    SubtitleStore store;
    HostFiles files(true);
    store.files = &files;
    // Stays -1 unless the search sets it, and the loop below then marks the whole list as tried.
    int32_t loaded = -1;
    int result =
        LoadSubtitlesForVideo(store, video.c_str(), home.c_str(), source, o.lang.c_str(), &loaded);
    // The search stops at the file that loads; the names after it were not tried.
    for (int32_t i = 0; i < candidates.count(); ++i) {
        // With five candidates and loaded at 2, the first two are "tried", the third is "loaded"
        // and the last two are "later".
        const char* mark = loaded < 0 || i < loaded ? "tried  "
                           : i == loaded            ? "loaded "
                                                    : "later  ";
        std::printf("%s%s\n", mark, ShownName(candidates[i]->c_str()).c_str());
    }
    // Checked after the listing, so the user sees which names were tried even when none of them
    // loaded.
    if (result != 0) {
        std::fprintf(stderr, "lumetrix-subs: %s: no subtitle file found\n", o.file.c_str());
        return 1;
    }
    std::printf("format %s, %d entries\n", store.formatName.c_str(), store.entries.count());
    return 0;
}

}  // namespace

static int run(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(Usage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) return std::puts("lumetrix-subs 1.0"), 0;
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
    if (command == "dump") return Dump(options);
    if (command == "render") return Render(options);
    return Find(options);
}

// Output that did not reach standard output turns a success into a failure.
int main(int argc, char** argv) {
    return platform::FinishOutput("lumetrix-subs", run(argc, argv));
}
