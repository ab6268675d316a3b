// setvane-pack: builds, lists and unpacks payload archives, and runs the installer's gzip codec
// on single files or pipes. Host paths from the command line become Windows paths before the
// archive or FileStream sees them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_stream.h"
#include "installer/archive/gzip_codec.h"
#include "installer/archive/payload_archive.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path_map.h"

namespace {

const char* const kUsage =
    "usage: setvane-pack COMMAND ...\n"
    "  create ARCHIVE FILE|FOLDER...   write an archive that holds FILE... and every file below\n"
    "                                  FOLDER..., named relative to it (ARCHIVE is replaced)\n"
    "  append PROGRAM OUT FILE...      copy PROGRAM to OUT, append an archive of FILE... and\n"
    "                                  mark OUT executable\n"
    "  list ARCHIVE                    print each member: name, size, packed size, offset\n"
    "  extract ARCHIVE [MEMBER] [-C DIR | --stdout]\n"
    "                                  unpack one member or all into DIR (default: .), or\n"
    "                                  one member to standard output\n"
    "  gzip [-1..-9] [--zip] [-k] [-c] [-d] [-t] [FILE | IN OUT]\n"
    "                                  compress FILE to FILE.gz (FILE.zip with --zip) and\n"
    "                                  remove FILE unless -k; -c to standard output; -d\n"
    "                                  decompress; -t test; IN OUT: IN to OUT, both kept;\n"
    "                                  no file: standard input to output; default -9\n"
    "  gunzip [-k] [-c] [-t] [--zip] [FILE | IN OUT]\n"
    "                                  decompress every gzip member (or one ZIP entry):\n"
    "                                  FILE.gz to FILE, the same options as gzip -d\n"
    "A file named - is standard input or output. Exit status: 0 success, 1 failure, 2 usage.\n";

const char* currentCommand = "";

int usage() {
    std::fprintf(stderr, "setvane-pack: usage error in '%s' (see setvane-pack --help)\n",
                 currentCommand);
    return 2;
}

int failure(const std::string& file, const std::string& cause) {
    std::fprintf(stderr, "setvane-pack: %s: %s\n", file.c_str(), cause.c_str());
    return 1;
}

// Paths on the command line are host files: they are opened as they are (any bytes the host
// allows), with no machine root behind them.
bool windowsPath(const std::string& host, std::string& windows) {
    windows = platform::HostPathAsWindowsPath(host);
    return true;
}

// Whole file (or stdin for "-") into bytes; empty cause on success.
std::string readAll(const std::string& host, std::vector<unsigned char>& bytes) {
    bytes.clear();
    if (host == "-") {
        unsigned char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        return std::ferror(stdin) ? "cannot read standard input" : "";
    }
    std::string win;
    if (!windowsPath(host, win)) return "no Windows name for this path";
    FileStream f;
    if (f.open(win.c_str(), "rb") != 0) return "cannot open for reading";
    int64_t size = f.size();
    if (size < 0) return "cannot take the size";
    if (size > INT32_MAX) return "larger than 2 GiB";
    bytes.resize(static_cast<size_t>(size));
    if (size > 0 && f.read(bytes.data(), bytes.size(), 1) != 1) return "cannot read";
    return "";
}

std::string writeAll(const std::string& host, const void* bytes, size_t length) {
    if (host == "-") {
        if (length && std::fwrite(bytes, length, 1, stdout) != 1)
            return "cannot write standard output";
        return std::fflush(stdout) == 0 ? "" : "cannot write standard output";
    }
    std::string win;
    if (!windowsPath(host, win)) return "no Windows name for this path";
    FileStream f;
    if (f.open(win.c_str(), "wb") != 0) return "cannot create";
    if (length && f.write(bytes, length, 1) != 1) return "cannot write (disk full?)";
    if (f.close() != 0) return "cannot write (disk full?)";
    return "";
}

// One file as a member: `name` (cp1252, backslashes between folders) or, when empty, the
// file's own name.
int addFile(PayloadArchive& archive, const std::string& host, const std::string& name) {
    std::string win;
    if (!windowsPath(host, win)) return failure(host, "no Windows name for this path");
    FileStream probe;
    if (probe.open(win.c_str(), "rb") != 0) return failure(host, "cannot open for reading");
    probe.close();
    if (archive.addMember(win.c_str(), nullptr, 0, name.empty() ? nullptr : name.c_str()) != 0)
        return failure(host, "path or member name longer than 255 bytes");
    const char* added = archive.entryAt(archive.entryCount() - 1).name;
    for (int j = 0; j + 1 < archive.entryCount(); ++j)
        if (std::strcmp(archive.entryAt(j).name, added) == 0)
            return failure(host, std::string("a member named ") + added + " is already added");
    return 0;
}

// FILE adds one member under its own name; a FOLDER adds every file below it, in name
// order, named by its path relative to the folder (folders separated by backslashes). The
// output may lie below a FOLDER: it is then one of the inputs, and refused as such; the file
// being written under a temporary name beside it is passed over.
int addFiles(PayloadArchive& archive, char** files, int count, const char* output,
             const std::string& temporary) {
    for (int i = 0; i < count; ++i) {
        std::error_code error;
        if (!std::filesystem::is_directory(files[i], error)) {
            std::string name;
            if (!platform::Utf8ToCp1252(std::filesystem::path(files[i]).filename().string(), name))
                return failure(files[i], "name the archive cannot hold");
            if (int rc = addFile(archive, files[i], name)) return rc;
            continue;
        }
        std::vector<std::filesystem::path> found;
        for (auto it = std::filesystem::recursive_directory_iterator(files[i], error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            if (it->is_regular_file()) found.push_back(it->path());
        if (error) return failure(files[i], "cannot list the folder");
        std::sort(found.begin(), found.end());
        for (const std::filesystem::path& file : found) {
            if (std::filesystem::equivalent(file, temporary, error)) continue;
            if (std::filesystem::equivalent(file, output, error))
                return failure(file.string(), std::string("is also the output ") + output);
            std::string relative = file.lexically_relative(files[i]).generic_string(), name;
            // The archive holds cp1252 names with backslashes between folders: a name that
            // has no such form, or that would leave the folder on extraction, is refused.
            if (relative.find('\\') != std::string::npos || !platform::Utf8ToCp1252(relative, name))
                return failure(file.string(), "name the archive cannot hold");
            std::replace(name.begin(), name.end(), '/', '\\');
            if (int rc = addFile(archive, file.string(), name)) return rc;
        }
    }
    return 0;
}

// An output that is one of the inputs (the same file under any name) is refused: gzip opens its
// output before it reads its input, and would truncate it first; create and append would pack
// the file they replace into its own replacement.
int refuseOutputAmongInputs(const char* output, char** inputs, int count) {
    std::error_code error;
    if (!std::filesystem::exists(output, error)) return 0;
    for (int i = 0; i < count; ++i)
        if (std::filesystem::equivalent(output, inputs[i], error))
            return failure(inputs[i], std::string("is also the output ") + output);
    return 0;
}

// The output of create and append is written beside it under a temporary name and takes the
// output's name only when it is whole: a member that cannot be read or a full disk leave the
// file that was there before as it was, and nothing half written.
class TemporaryOutput {
  public:
    // Empty when the temporary file is made, else the cause.
    std::string make(const std::string& output) {
        std::string name = output + ".XXXXXX";
        int fd = ::mkstemp(name.data());
        if (fd < 0) return std::string("cannot create: ") + std::strerror(errno);
        // The permissions a file created by the user's umask would have.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
        host_ = name;
        windows_ = platform::HostPathAsWindowsPath(host_);
        return "";
    }
    ~TemporaryOutput() {
        if (!host_.empty()) std::remove(host_.c_str());
    }
    const std::string& host() const { return host_; }
    const std::string& windows() const { return windows_; }
    // Gives the file the output's name; empty on success, else the cause.
    std::string commit(const std::string& output) {
        if (std::rename(host_.c_str(), output.c_str()) != 0)
            return std::string("cannot replace: ") + std::strerror(errno);
        host_.clear();
        return "";
    }

  private:
    std::string host_, windows_;
};

int create(int argc, char** argv) {
    if (argc < 1) return usage();
    if (int rc = refuseOutputAmongInputs(argv[0], argv + 1, argc - 1)) return rc;
    if (argv[0] == std::string("-")) return failure(argv[0], "the archive must be a file");
    TemporaryOutput output;
    if (std::string cause = output.make(argv[0]); !cause.empty()) return failure(argv[0], cause);
    {
        PayloadArchive archive(output.windows().c_str(), ArchiveCreate);
        if (int rc = addFiles(archive, argv + 1, argc - 1, argv[0], output.host())) return rc;
        if (archive.writeArchive() != 0)
            return failure(argv[0], "cannot write the archive (or read a member)");
    }
    if (std::string cause = output.commit(argv[0]); !cause.empty()) return failure(argv[0], cause);
    return 0;
}

int append(int argc, char** argv) {
    if (argc < 2) return usage();
    if (int rc = refuseOutputAmongInputs(argv[1], argv, 1)) return rc;
    if (int rc = refuseOutputAmongInputs(argv[1], argv + 2, argc - 2)) return rc;
    std::vector<unsigned char> program;
    std::string cause = readAll(argv[0], program);
    if (!cause.empty()) return failure(argv[0], cause);
    if (argv[1] == std::string("-")) return failure(argv[1], "the installer must be a file");
    TemporaryOutput output;
    if (cause = output.make(argv[1]); !cause.empty()) return failure(argv[1], cause);
    cause = writeAll(output.host(), program.data(), program.size());
    if (!cause.empty()) return failure(argv[1], cause);
    {
        PayloadArchive archive(output.windows().c_str(), ArchiveAppend);
        if (int rc = addFiles(archive, argv + 2, argc - 2, argv[1], output.host())) return rc;
        if (archive.writeArchive() != 0)
            return failure(argv[1], "cannot append the archive (or read a member)");
    }
    // An installer is a program: it starts with a double click or from the shell.
    if (platform::MakeExecutable(output.windows()) != platform::FileResult::Ok)
        return failure(argv[1], "cannot mark the installer executable");
    if (cause = output.commit(argv[1]); !cause.empty()) return failure(argv[1], cause);
    return 0;
}

bool openForReading(const char* host, std::string& win, int& rc) {
    rc = 0;
    if (!windowsPath(host, win)) {
        rc = failure(host, "no Windows name for this path");
        return false;
    }
    FileStream f;
    if (f.open(win.c_str(), "rb") != 0) {
        rc = failure(host, "cannot open for reading");
        return false;
    }
    return true;
}

int list(int argc, char** argv) {
    if (argc != 1) return usage();
    std::string win;
    int rc;
    if (!openForReading(argv[0], win, rc)) return rc;
    PayloadArchive archive(win.c_str(), ArchiveRead);
    // Any file ends in 4 bytes that may point into it: only a directory that holds together
    // (every entry, data in order inside the file) is listed.
    if (!archive.directoryPlausible())
        return failure(argv[0], "no payload archive (or a damaged one)");
    std::printf("archive start %d, %d members\n", archive.archiveStart(), archive.entryCount());
    for (int32_t i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& e = archive.entryAt(i);
        // Names are cp1252 in the archive; the terminal gets them as the host spells them.
        std::printf("%12d %12d %12d  %s\n", e.unpackedSize, e.packedSize, e.dataOffset,
                    platform::Cp1252ToUtf8(e.name).c_str());
    }
    return 0;
}

// Why a member name cannot be extracted, or "" when it can: it must stay inside the folder
// (relative folders separated by backslashes, none empty, "." or "..") and be a file name
// Windows allows (none of : * ? " < > | or control bytes).
std::string unsafeName(const char* name) {
    for (const char* p = name; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32 || std::strchr(":*?\"<>|", *p))
            return "member name is not a valid file name";
    if (std::strchr(name, '/')) return "member name would leave the folder";
    std::string_view rest(name);
    for (;;) {
        size_t cut = rest.find('\\');
        std::string_view part = rest.substr(0, cut);
        if (part.empty() || part == "." || part == "..")
            return "member name would leave the folder";
        if (cut == std::string_view::npos) return "";
        rest.remove_prefix(cut + 1);
    }
}

// Creates the folder and every missing parent, as `tar -C` users expect of an output folder.
bool makeFolders(const std::string& windowsFolder) {
    std::string host;
    if (!platform::ToHostPath(windowsFolder, host)) return false;
    std::error_code error;
    std::filesystem::create_directories(host, error);
    return std::filesystem::is_directory(host, error);
}

int extract(int argc, char** argv) {
    if (argc < 1) return usage();
    const char* member = nullptr;
    std::string folder = ".";
    bool toStdout = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--stdout")) {
            toStdout = true;
        } else if (!std::strcmp(argv[i], "-C") && i + 1 < argc) {
            folder = argv[++i];
        } else if (!member && argv[i][0] != '-') {
            member = argv[i];
        } else {
            return usage();
        }
    }
    if (toStdout && !member) return failure(argv[0], "--stdout needs one MEMBER");
    std::string win;
    int rc;
    if (!openForReading(argv[0], win, rc)) return rc;
    PayloadArchive archive(win.c_str(), ArchiveRead);
    if (!archive.directoryPlausible())
        return failure(argv[0], "no payload archive (or a damaged one)");
    // MEMBER is typed as the host spells names (UTF-8), as create took the files' names and
    // list prints them; the archive holds cp1252. A text that is no UTF-8 is taken as it is.
    std::string memberName;
    if (member && !platform::Utf8ToCp1252(member, memberName)) memberName = member;
    if (member) member = memberName.c_str();
    if (member && archive.findMember(member) < 0)
        return failure(argv[0], "no member named " + platform::Cp1252ToUtf8(member));
    std::string folderWin;
    if (!toStdout && !windowsPath(folder, folderWin))
        return failure(folder, "no Windows name for this path");
    if (!toStdout && !makeFolders(folderWin)) return failure(folder, "cannot create the folder");
    for (int32_t i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& e = archive.entryAt(i);
        if (member && std::strcmp(e.name, member) != 0) continue;
        if (archive.findMember(e.name) != i) continue;  // a later duplicate is unreachable
        std::string hostName = platform::Cp1252ToUtf8(e.name);
        std::string what = argv[0] + std::string(": ") + hostName;
        // Streamed in pieces: memory follows the data, not the sizes the directory claims.
        PayloadArchive::StreamResult result;
        std::string destination = "-";
        if (toStdout) {
            result = archive.streamMember(e.name, [](const void* bytes, size_t length) {
                return std::fwrite(bytes, length, 1, stdout) == 1 ? 0 : -1;
            });
            if (result == PayloadArchive::StreamOk && std::fflush(stdout) != 0)
                result = PayloadArchive::StreamWriteFailed;
        } else {
            if (std::string why = unsafeName(e.name); !why.empty()) return failure(what, why);
            destination = folder + "/" + hostName;
            // Member names are cp1252; the folder is a host path, so the name goes in as the
            // host spells it.
            std::string memberPath = folderWin + "\\" + hostName;
            std::string memberFolder = memberPath;
            memberFolder.resize(memberFolder.rfind('\\'));
            if (!makeFolders(memberFolder)) return failure(destination, "cannot create its folder");
            // A link already in the folder under that name is replaced, never written through.
            std::FILE* out = platform::CreateFileReplacingLink(memberPath);
            if (!out) return failure(destination, "cannot create");
            result = archive.streamMember(e.name, [out](const void* bytes, size_t length) {
                return std::fwrite(bytes, length, 1, out) == 1 ? 0 : -1;
            });
            if (std::fclose(out) != 0 && result == PayloadArchive::StreamOk)
                result = PayloadArchive::StreamWriteFailed;
        }
        if (result == PayloadArchive::StreamDamaged)
            return failure(what, "damaged member (cannot decode)");
        if (result == PayloadArchive::StreamWriteFailed)
            return failure(destination, "cannot write (disk full?)");
        if (member) break;
    }
    return 0;
}

// IN to OUT ("-": standard input or output) with the encoder, streamed.
int compressFile(const std::string& in, const std::string& out, int level, bool zip) {
    // Streamed at every level: the input in pieces of 1 MiB, the output through a buffer of
    // 64 KiB, so memory stays bounded whatever the size of the file (the one-call form of the
    // archive writer holds both whole and is limited to what an int32_t can count).
    std::FILE* input = in == "-" ? stdin : std::fopen(in.c_str(), "rb");
    if (!input) return failure(in, "cannot open for reading");
    std::FILE* output = out == "-" ? stdout : std::fopen(out.c_str(), "wb");
    if (!output) {
        if (input != stdin) std::fclose(input);
        return failure(out, "cannot create");
    }
    std::vector<unsigned char> pending;
    pending.reserve(65536);
    bool writeFailed = false;
    auto sink = [&](int b) {
        pending.push_back(static_cast<unsigned char>(b));
        if (pending.size() == 65536) {
            writeFailed =
                writeFailed || std::fwrite(pending.data(), pending.size(), 1, output) != 1;
            pending.clear();
        }
        return writeFailed ? -1 : 0;
    };
    std::string cause, where = in;
    if (gzipOpen(sink, zip ? ContainerZip : ContainerGzip, level) != 0) {
        cause = codecErrorText(codecLastError());
    } else {
        std::vector<unsigned char> piece(1 << 20);
        for (size_t n; cause.empty() && (n = std::fread(piece.data(), 1, piece.size(), input)) > 0;)
            if (gzipWrite(piece.data(), static_cast<int32_t>(n)) < 0)
                cause = codecErrorText(codecLastError());
        if (cause.empty() && std::ferror(input)) cause = "cannot read";
        if (gzipFinish() < 0 && cause.empty()) cause = codecErrorText(codecLastError());
    }
    if (input != stdin) std::fclose(input);
    if (cause.empty() && !pending.empty() &&
        std::fwrite(pending.data(), pending.size(), 1, output) != 1)
        writeFailed = true;
    if (std::fflush(output) != 0) writeFailed = true;
    if (output != stdout && std::fclose(output) != 0) writeFailed = true;
    if (writeFailed) cause = "cannot write (disk full?)", where = out;
    return cause.empty() ? 0 : failure(where, cause);
}

// A ZIP local header whose sizes are left to a ZIP64 extra field (0xFFFFFFFF, or the extra
// field of id 1): the codec reads 32-bit sizes only and would report a size mismatch.

bool isZip64(const std::vector<unsigned char>& b) {
    auto u16 = [&b](size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
    auto u32 = [&u16](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    if (b.size() < 30 || u32(0) != 0x04034B50u) return false;
    if (u32(18) == 0xFFFFFFFFu || u32(22) == 0xFFFFFFFFu) return true;
    size_t extra = 30 + u16(26), end = extra + u16(28);
    for (size_t at = extra; at + 4 <= end && at + 4 <= b.size(); at += 4 + u16(at + 2))
        if (u16(at) == 1) return true;
    return false;
}

// Every member of IN decoded to OUT ("-": standard input or output; empty: tested only).
int decompressFile(const std::string& in, const std::string& out) {
    std::vector<unsigned char> packed;
    std::string cause = readAll(in, packed);
    if (!cause.empty()) return failure(in, cause);
    // Every member in turn, as gzip does; the output grows as data arrives, so memory follows
    // the real data, never the size a trailer claims. A ZIP file holds one entry.
    if (isZip64(packed)) return failure(in, "ZIP64 entries are not supported");
    std::vector<unsigned char> bytes;
    size_t used = 0;
    ByteSource source = [&packed, &used]() { return used < packed.size() ? packed[used++] : -1; };
    for (bool first = true;; first = false) {
        bool isZip = packed.size() - used >= 2 && packed[used] == 'P' && packed[used + 1] == 'K';
        if (gunzipOpen(source, first ? ContainerAuto : ContainerGzip) != 0)
            return failure(in, codecErrorText(codecLastError()));
        for (;;) {
            size_t at = bytes.size();
            bytes.resize(at + 65536);
            int n = gunzipRead(bytes.data() + at, 65536);
            if (n < 0) {
                int code = codecLastError();
                gunzipClose();
                return failure(in, codecErrorText(code));
            }
            bytes.resize(at + static_cast<size_t>(n));
            if (n < 65536) break;
        }
        if (gunzipClose() != 0) return failure(in, codecErrorText(codecLastError()));
        // The gzip decoder reads no further than the member's trailer, so `used` is where the
        // next member begins.
        if (isZip || used == packed.size()) break;
        if (packed.size() - used < 2 || packed[used] != 0x1F || packed[used + 1] != 0x8B)
            return failure(in, "trailing garbage after the compressed data");
    }
    if (out.empty()) return 0;  // testing only
    cause = writeAll(out, bytes.data(), bytes.size());
    return cause.empty() ? 0 : failure(out, cause);
}

// gzip and gunzip as gzip's users expect them:
//   FILE          FILE.gz (FILE.zip with --zip), and FILE removed unless -k; gunzip the reverse
//   IN OUT        the older form: IN to OUT, both kept ("-" for standard input or output)
//   none, or -    standard input to standard output
//   -c            to standard output, FILE kept;  -d  decompress;  -t  test, write nothing
// Compressed data is never written to a terminal.
int gzipCommand(int argc, char** argv, bool decompress) {
    int level = 9;
    bool zip = false, keep = false, toStdout = false, test = false;
    std::vector<std::string> files;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] >= '1' && a[1] <= '9' && !a[2]) {
            level = a[1] - '0';
        } else if (!std::strcmp(a, "--zip")) {
            zip = true;
        } else if (a[0] == '-' && a[1] && a[1] != '-') {
            for (const char* f = a + 1; *f; ++f) {
                if (*f == 'k')
                    keep = true;
                else if (*f == 'c')
                    toStdout = true;
                else if (*f == 'd')
                    decompress = true;
                else if (*f == 't')
                    test = decompress = true;
                else
                    return usage();
            }
        } else if (a[0] == '-' && a[1]) {
            return usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.size() > 2 || (files.size() == 2 && (toStdout || test))) return usage();
    std::string in = files.empty() ? "-" : files[0], out;
    bool replaces = false;  // FILE becomes FILE.gz (or back), and goes unless -k
    if (test) {
        out = "";
    } else if (files.size() == 2) {
        out = files[1];
    } else if (in == "-" || toStdout) {
        out = "-";
    } else if (decompress) {
        std::string suffix = zip ? ".zip" : ".gz";
        if (in.size() <= suffix.size() ||
            in.compare(in.size() - suffix.size(), suffix.size(), suffix) != 0)
            return failure(in, "unknown suffix (not " + suffix + "); use -c or name the output");
        out = in.substr(0, in.size() - suffix.size());
        replaces = true;
    } else {
        out = in + (zip ? ".zip" : ".gz");
        replaces = true;
    }
    if (replaces) {
        std::error_code error;
        if (std::filesystem::exists(out, error)) return failure(out, "already exists");
    }
    // The encoder streams: it truncates OUT before it has read IN, so IN OUT naming one file
    // (under any name) would leave nothing of it. The decoder reads IN whole first.
    if (!decompress && in != "-" && out != "-" && !out.empty()) {
        char* inputs[] = {files[0].data()};
        if (int rc = refuseOutputAmongInputs(out.c_str(), inputs, 1)) return rc;
    }
    if (!decompress && out == "-" && platform::IsTerminal(stdout))
        return failure("-", "compressed data not written to a terminal (use a file or a pipe)");
    int rc = decompress ? decompressFile(in, out) : compressFile(in, out, level, zip);
    if (rc != 0) {
        if (replaces) std::remove(out.c_str());
        return rc;
    }
    if (replaces && !keep && std::remove(in.c_str()) != 0) return failure(in, "cannot remove");
    return 0;
}

}  // namespace

static int run(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string command = argv[1];
    currentCommand = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::puts("setvane-pack 1.0");
        return 0;
    }
    int n = argc - 2;
    char** rest = argv + 2;
    if (command == "create") return create(n, rest);
    if (command == "append") return append(n, rest);
    if (command == "list") return list(n, rest);
    if (command == "extract") return extract(n, rest);
    if (command == "gzip") return gzipCommand(n, rest, false);
    if (command == "gunzip") return gzipCommand(n, rest, true);
    return usage();
}

// Output that did not reach standard output turns a success into a failure.
int main(int argc, char** argv) {
    return platform::FinishOutput("setvane-pack", run(argc, argv));
}
