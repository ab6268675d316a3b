// setvane-pack: builds, lists and unpacks payload archives, and runs the installer's gzip codec
// on single files or pipes. Host paths from the command line become Windows paths before the
// archive or FileStream sees them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_stream.h"
#include "installer/archive/gzip_codec.h"
#include "installer/archive/payload_archive.h"
#include "platform/file_system.h"
#include "platform/path_map.h"

namespace {

const char* const kUsage =
    "usage: setvane-pack COMMAND ...\n"
    "  create ARCHIVE FILE...          write an archive that holds FILE... (ARCHIVE is replaced)\n"
    "  append PROGRAM OUT FILE...      copy PROGRAM to OUT and append an archive of FILE...\n"
    "  list ARCHIVE                    print each member: name, size, packed size, offset\n"
    "  extract ARCHIVE [MEMBER] [-C DIR | --stdout]\n"
    "                                  unpack one member or all into DIR (default: .), or\n"
    "                                  one member to standard output\n"
    "  gzip [-1..-9] [--zip] [IN [OUT]]  compress IN (or stdin) to OUT (or stdout); default -9\n"
    "  gunzip [IN [OUT]]               decompress one gzip member (or ZIP entry)\n"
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

bool windowsPath(const std::string& host, std::string& windows) {
    return platform::ToWindowsPath(host, windows);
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
    if (f.flush() != 0) return "cannot write (disk full?)";
    return "";
}

int addFiles(PayloadArchive& archive, char** files, int count) {
    for (int i = 0; i < count; ++i) {
        std::string win;
        if (!windowsPath(files[i], win)) return failure(files[i], "no Windows name for this path");
        FileStream probe;
        if (probe.open(win.c_str(), "rb") != 0) return failure(files[i], "cannot open for reading");
        probe.close();
        if (archive.addMember(win.c_str()) != 0)
            return failure(files[i], "path longer than 255 bytes");
        const char* name = archive.entryAt(archive.entryCount() - 1).name;
        for (int j = 0; j + 1 < archive.entryCount(); ++j)
            if (std::strcmp(archive.entryAt(j).name, name) == 0)
                return failure(files[i],
                               std::string("a member named ") + name + " is already added");
    }
    return 0;
}

int create(int argc, char** argv) {
    if (argc < 1) return usage();
    std::string win;
    if (!windowsPath(argv[0], win)) return failure(argv[0], "no Windows name for this path");
    PayloadArchive archive(win.c_str(), ArchiveCreate);
    if (int rc = addFiles(archive, argv + 1, argc - 1)) return rc;
    if (archive.writeArchive() != 0)
        return failure(argv[0], "cannot write the archive (or read a member)");
    return 0;
}

int append(int argc, char** argv) {
    if (argc < 2) return usage();
    std::vector<unsigned char> program;
    std::string cause = readAll(argv[0], program);
    if (!cause.empty()) return failure(argv[0], cause);
    if (argv[1] == std::string("-")) return failure(argv[1], "the installer must be a file");
    cause = writeAll(argv[1], program.data(), program.size());
    if (!cause.empty()) return failure(argv[1], cause);
    std::string win;
    windowsPath(argv[1], win);
    PayloadArchive archive(win.c_str(), ArchiveAppend);
    if (int rc = addFiles(archive, argv + 2, argc - 2)) return rc;
    if (archive.writeArchive() != 0)
        return failure(argv[1], "cannot append the archive (or read a member)");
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
    // An empty archive-only file is fine; a file without a directory is not one, nor an
    // archive-only file whose directory announces members of which none can be read. A
    // directory damaged further on lists the entries it holds.
    bool readable =
        archive.hasDirectory() && !(archive.entryCount() == 0 && archive.archiveStart() == 0 &&
                                    archive.announcedCount() != 0);
    if (!readable) return failure(argv[0], "no payload archive (or a damaged one)");
    std::printf("archive start %d, %d members\n", archive.archiveStart(), archive.entryCount());
    for (int32_t i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& e = archive.entryAt(i);
        std::printf("%12d %12d %12d  %s\n", e.unpackedSize, e.packedSize, e.dataOffset, e.name);
    }
    return 0;
}

// A member name that stays inside the folder it is extracted to.
bool safeName(const char* name) {
    if (!*name || !std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
    return !std::strpbrk(name, "\\/:");
}

// Creates the folder and every missing parent, as `tar -C` users expect of an output folder.
bool makeFolders(const std::string& windowsFolder) {
    for (size_t cut = windowsFolder.find('\\', 3);; cut = windowsFolder.find('\\', cut + 1)) {
        std::string part = windowsFolder.substr(0, cut);
        platform::FileResult r = platform::CreateDirectory(part);
        if (r != platform::FileResult::Ok && r != platform::FileResult::AlreadyExists) return false;
        if (cut == std::string::npos) break;
    }
    return platform::IsDirectory(windowsFolder);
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
    if (member && archive.findMember(member) < 0)
        return failure(argv[0], std::string("no member named ") + member);
    std::string folderWin;
    if (!toStdout && !windowsPath(folder, folderWin))
        return failure(folder, "no Windows name for this path");
    if (!toStdout && !makeFolders(folderWin)) return failure(folder, "cannot create the folder");
    for (int32_t i = 0; i < archive.entryCount(); ++i) {
        const ArchiveEntry& e = archive.entryAt(i);
        if (member && std::strcmp(e.name, member) != 0) continue;
        if (archive.findMember(e.name) != i) continue;  // a later duplicate is unreachable
        std::string what = argv[0] + std::string(": ") + e.name;
        if (toStdout) {
            std::vector<unsigned char> bytes(
                static_cast<size_t>(e.unpackedSize < 0 ? 0 : e.unpackedSize) + 1);
            if (e.unpackedSize < 0 ||
                archive.extractMember(e.name, ExtractToMemory{bytes.data(), bytes.size()}) != 0)
                return failure(what, "damaged member (cannot decode)");
            std::string cause = writeAll("-", bytes.data(), bytes.size() - 1);
            if (!cause.empty()) return failure("-", cause);
        } else {
            if (!safeName(e.name)) return failure(what, "member name would leave the folder");
            std::string dest = folderWin + "\\" + e.name;
            if (archive.extractMember(e.name, ExtractToFile{dest.c_str()}) != 0)
                return failure(what, "damaged member or cannot write " + folder + "/" + e.name);
        }
        if (member) break;
    }
    return 0;
}

int gzip(int argc, char** argv) {
    int level = 9;
    bool zip = false;
    std::vector<std::string> files;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-' && a[1] >= '1' && a[1] <= '9' && !a[2]) {
            level = a[1] - '0';
        } else if (!std::strcmp(a, "--zip")) {
            zip = true;
        } else if (a[0] == '-' && a[1]) {
            return usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.size() > 2) return usage();
    std::string in = files.size() > 0 ? files[0] : "-", out = files.size() > 1 ? files[1] : "-";
    std::vector<unsigned char> bytes;
    std::string cause = readAll(in, bytes);
    if (!cause.empty()) return failure(in, cause);
    std::vector<unsigned char> packed;
    if (level == 9 && !zip) {
        packed.resize(2 * bytes.size() + 1024);
        int32_t n = gzipCompress(bytes.data(), static_cast<int32_t>(bytes.size()), packed.data(),
                                 static_cast<int32_t>(packed.size()));
        if (n < 0) return failure(in, codecErrorText(codecLastError()));
        packed.resize(static_cast<size_t>(n));
    } else {
        auto sink = [&packed](int b) {
            packed.push_back(static_cast<unsigned char>(b));
            return 0;
        };
        if (gzipOpen(sink, zip ? ContainerZip : ContainerGzip, level) != 0 ||
            gzipWrite(bytes.data(), static_cast<int32_t>(bytes.size())) < 0 || gzipFinish() < 0)
            return failure(in, codecErrorText(codecLastError()));
    }
    cause = writeAll(out, packed.data(), packed.size());
    return cause.empty() ? 0 : failure(out, cause);
}

int gunzip(int argc, char** argv) {
    if (argc > 2) return usage();
    std::string in = argc > 0 ? argv[0] : "-", out = argc > 1 ? argv[1] : "-";
    std::vector<unsigned char> packed;
    std::string cause = readAll(in, packed);
    if (!cause.empty()) return failure(in, cause);
    // A gzip member records its size (mod 2^32) in its last 4 bytes: try the one-call decode
    // with that size first, and stream when it does not fit (ZIP members, other sizes).
    std::vector<unsigned char> bytes;
    if (packed.size() >= 18) {
        size_t n = packed.size();
        uint32_t isize = uint32_t(packed[n - 4]) | uint32_t(packed[n - 3]) << 8 |
                         uint32_t(packed[n - 2]) << 16 | uint32_t(packed[n - 1]) << 24;
        if (isize < INT32_MAX && isize / 1032 <= n) {
            bytes.resize(isize);
            if (gzipDecompress(packed.data(), static_cast<int32_t>(n), bytes.data(),
                               static_cast<int32_t>(isize)) == 0 &&
                gzipDecodedSize() == static_cast<int32_t>(isize)) {
                cause = writeAll(out, bytes.data(), bytes.size());
                return cause.empty() ? 0 : failure(out, cause);
            }
        }
    }
    size_t used = 0;
    ByteSource source = [&packed, &used]() { return used < packed.size() ? packed[used++] : -1; };
    bytes.clear();
    if (gunzipOpen(source, ContainerAuto) != 0)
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
    cause = writeAll(out, bytes.data(), bytes.size());
    return cause.empty() ? 0 : failure(out, cause);
}

}  // namespace

int main(int argc, char** argv) {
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
    int n = argc - 2;
    char** rest = argv + 2;
    if (command == "create") return create(n, rest);
    if (command == "append") return append(n, rest);
    if (command == "list") return list(n, rest);
    if (command == "extract") return extract(n, rest);
    if (command == "gzip") return gzip(n, rest);
    if (command == "gunzip") return gunzip(n, rest);
    return usage();
}
