#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/path_map.h"

namespace platform {
namespace {

FileResult FromErrno(int error) {
    switch (error) {
        case EEXIST:
            return FileResult::AlreadyExists;
        case ENOENT:
            return FileResult::NotFound;
        case ENOTEMPTY:
            return FileResult::NotEmpty;
        default:
            return FileResult::Failed;
    }
}

// The directory part and the last component of a Windows pattern.
void SplitPattern(std::string_view pattern, std::string& directory, std::string& last) {
    size_t cut = pattern.find_last_of("\\/");
    if (cut == std::string_view::npos) {
        // "C:*.txt" names the drive's current directory, which is its root here.
        if (pattern.size() >= 2 && pattern[1] == ':') {
            directory = std::string(pattern.substr(0, 2)) + "\\";
            last = pattern.substr(2);
        } else {
            directory = ".";
            last = pattern;
        }
        return;
    }
    directory = std::string(pattern.substr(0, cut + 1));
    last = pattern.substr(cut + 1);
}

bool IsDriveRoot(const std::string& hostDir) {
    char resolved[PATH_MAX];
    if (!::realpath(hostDir.c_str(), resolved)) return false;
    // A drive root is the target of one of the machine's drive links.
    std::string windows;
    return ToWindowsPath(resolved, windows) && windows.size() == 3;
}

bool MatchFrom(std::string_view p, size_t pi, std::string_view n, size_t ni) {
    while (pi < p.size()) {
        char c = p[pi];
        if (c == '*') {
            while (pi < p.size() && p[pi] == '*') ++pi;
            if (pi == p.size()) return true;
            for (size_t k = ni; k <= n.size(); ++k)
                if (MatchFrom(p, pi, n, k)) return true;
            return false;
        }
        if (ni == n.size()) {
            // Past the end of the name, "." and ".*" still match: "*.*" takes names without a
            // dot, "name." takes "name".
            if (c == '.' && (pi + 1 == p.size() || (pi + 2 == p.size() && p[pi + 1] == '*')))
                return true;
            return false;
        }
        if (c != '?' && FoldCase(static_cast<uint8_t>(c)) != FoldCase(static_cast<uint8_t>(n[ni])))
            return false;
        ++pi, ++ni;
    }
    return ni == n.size();
}

}  // namespace

std::FILE* OpenFile(std::string_view windowsPath, const char* mode) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) return nullptr;
    std::string hostMode;
    for (const char* m = mode; *m; ++m)
        if (*m != 't') hostMode += *m;
    struct stat st;
    bool exists = ::stat(host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return nullptr;
    // What is read as a file must be one or a named pipe: a device may never end
    // (Z:\dev\zero), while a pipe ends when its writer closes it. Writing to a device stays
    // possible (Z:\dev\null).
    if (exists && mode[0] == 'r' && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return nullptr;
    return std::fopen(host.c_str(), hostMode.c_str());
}

std::FILE* CreateFileReplacingLink(std::string_view windowsPath) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) return nullptr;
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(host.c_str()) != 0)
        return nullptr;
    // O_NOFOLLOW: a link made between the unlink and the open makes the open fail.
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

namespace {

// A name for the replacement of `target` in its folder, of this process's own.
std::string ReplacementName(const std::string& folder, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    return folder + "." + name + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter++) + ".new";
}

// Gives the unnamed file `fd` the name `name` (which must not exist yet).
bool LinkUnnamed(int fd, const std::string& name) {
    // By the descriptor itself where the process may (AT_EMPTY_PATH), else through /proc.
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

bool BeginFileReplacement(std::string_view windowsPath, FileReplacement& replacement) {
    replacement = {};
    std::string host;
    if (!ToHostPath(windowsPath, host)) return false;
    // Through a link to the file it names; a dangling link is replaced itself.
    char resolved[PATH_MAX];
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::realpath(host.c_str(), resolved))
        host = resolved;
    bool exists = ::stat(host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return false;
    if (exists && !S_ISREG(st.st_mode)) {
        replacement.file = std::fopen(host.c_str(), "wb");
        replacement.direct = true;
        return replacement.file != nullptr;
    }
    if (exists && ::access(host.c_str(), W_OK) != 0) return false;

    size_t slash = host.rfind('/');
    std::string folder = slash == std::string::npos ? "./" : host.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    // The new file has no name until it is complete, so a program killed while writing it
    // leaves nothing behind. Where the folder's file system cannot make one, it is written
    // under a hidden name of its own from the start.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    replacement.unnamed = fd >= 0;
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            replacement.temporary = ReplacementName(folder, name);
            fd = ::open(replacement.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        0666);
            if (fd < 0 && errno != EEXIST) break;
        }
    }
    if (fd < 0) return false;
    if (exists) ::fchmod(fd, st.st_mode & 07777);
    replacement.file = ::fdopen(fd, "wb");
    if (!replacement.file) {
        ::close(fd);
        if (!replacement.unnamed) ::unlink(replacement.temporary.c_str());
        return false;
    }
    replacement.folder = folder;
    replacement.target = host;
    return true;
}

bool FinishFileReplacement(FileReplacement& replacement) {
    if (!replacement.file) return false;
    if (replacement.direct) {
        bool ok = std::fclose(replacement.file) == 0;
        replacement = {};
        return ok;
    }
    bool ok = std::fflush(replacement.file) == 0;
    if (ok && replacement.unnamed) {
        // Named next to the target, then renamed over it: a rename replaces, a link does not.
        int fd = ::fileno(replacement.file);
        std::string name = replacement.target.substr(replacement.folder.size());
        ok = false;
        for (int attempt = 0; attempt < 100 && !ok; ++attempt) {
            replacement.temporary = ReplacementName(replacement.folder, name);
            ok = LinkUnnamed(fd, replacement.temporary);
            if (!ok && errno != EEXIST) break;
        }
        replacement.unnamed = !ok;
    }
    ok = std::fclose(replacement.file) == 0 && ok;
    replacement.file = nullptr;
    ok = ok && std::rename(replacement.temporary.c_str(), replacement.target.c_str()) == 0;
    if (!ok && !replacement.unnamed) ::unlink(replacement.temporary.c_str());
    replacement = {};
    return ok;
}

void AbandonFileReplacement(FileReplacement& replacement) {
    if (replacement.file) std::fclose(replacement.file);
    if (!replacement.direct && !replacement.unnamed && !replacement.temporary.empty())
        ::unlink(replacement.temporary.c_str());
    replacement = {};
}

bool IsTerminal(std::FILE* stream) {
    return stream && ::isatty(::fileno(stream)) == 1;
}

bool IsPseudoFileSystem(std::string_view windowsDirectory) {
    std::string host;
    if (!ToHostPath(windowsDirectory, host)) return false;
    struct statfs fs;
    if (::statfs(host.c_str(), &fs) != 0) return false;
    // The kernel's views of itself: process, device and control tables, not stored files.
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x9fa0:      // proc
        case 0x62656572:  // sysfs
        case 0x1cd1:      // devpts
        case 0x64626720:  // debugfs
        case 0x74726163:  // tracefs
        case 0x27e0eb:    // cgroup
        case 0x63677270:  // cgroup2
        case 0x73636673:  // securityfs
        case 0xcafe4a11:  // bpf
        case 0x6165676c:  // pstore
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
        case 0x19800202:  // mqueue
        case 0x42494e4d:  // binfmt_misc
            return true;
        default:
            return false;
    }
}

bool IsRegularFileOrMissing(std::string_view windowsPath) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) return false;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

FileResult CreateDirectory(std::string_view windowsPath) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) return FileResult::Failed;
    if (::mkdir(host.c_str(), 0755) == 0) return FileResult::Ok;
    return FromErrno(errno);
}

FileResult RemoveDirectory(std::string_view windowsPath) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) return FileResult::Failed;
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return FileResult::Failed;
    if (::rmdir(host.c_str()) == 0) return FileResult::Ok;
    return errno == EEXIST ? FileResult::NotEmpty : FromErrno(errno);
}

FileResult DeleteFile(std::string_view windowsPath) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) return FileResult::Failed;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return FromErrno(errno);
    if (S_ISDIR(st.st_mode)) return FileResult::Failed;
    return ::unlink(host.c_str()) == 0 ? FileResult::Ok : FromErrno(errno);
}

FileResult MoveFile(std::string_view fromWindowsPath, std::string_view toWindowsPath) {
    std::string from, to;
    if (!ToHostPath(fromWindowsPath, from) || !ToHostPath(toWindowsPath, to))
        return FileResult::Failed;
    return std::rename(from.c_str(), to.c_str()) == 0 ? FileResult::Ok : FromErrno(errno);
}

FileResult MakeExecutable(std::string_view windowsPath) {
    std::string host;
    struct stat st;
    if (!ToHostPath(windowsPath, host)) return FileResult::Failed;
    if (::stat(host.c_str(), &st) != 0) return FromErrno(errno);
    if (!S_ISREG(st.st_mode)) return FileResult::Failed;
    // Execute for everyone who may read it.
    mode_t mode = st.st_mode | ((st.st_mode & 0444) >> 2);
    return ::chmod(host.c_str(), mode) == 0 ? FileResult::Ok : FromErrno(errno);
}

bool PathExists(std::string_view windowsPath) {
    std::string host;
    struct stat st;
    return ToHostPath(windowsPath, host) && ::stat(host.c_str(), &st) == 0;
}

bool IsDirectory(std::string_view windowsPath) {
    std::string host;
    struct stat st;
    return ToHostPath(windowsPath, host) && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    return MatchFrom(pattern, 0, name, 0);
}

bool FindFiles(std::string_view pattern, std::vector<FindEntry>& entries) {
    entries.clear();
    std::string directory, last;
    SplitPattern(pattern, directory, last);
    std::string hostDir;
    if (last.empty() || !ToHostPath(directory, hostDir)) return false;
    DIR* dir = ::opendir(hostDir.c_str());
    if (!dir) return false;
    bool root = IsDriveRoot(hostDir);
    std::string name;
    while (dirent* e = ::readdir(dir)) {
        std::string_view hostName = e->d_name;
        if (root && (hostName == "." || hostName == "..")) continue;
        if (!Utf8ToCp1252(hostName, name) || !WildcardMatch(last, name)) continue;
        std::string full = hostDir + "/" + e->d_name;
        struct stat link, target;
        if (::lstat(full.c_str(), &link) != 0) continue;
        FindEntry entry;
        entry.name = name;
        entry.isLink = S_ISLNK(link.st_mode);
        const struct stat& st =
            (entry.isLink && ::stat(full.c_str(), &target) == 0) ? target : link;
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.size = entry.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const FindEntry& a, const FindEntry& b) {
        return FoldCase(a.name) < FoldCase(b.name);
    });
    return !entries.empty();
}

std::string RunningProgramPath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    buffer[n] = '\0';
    std::string windows;
    return ToWindowsPath(buffer, windows) ? windows : std::string();
}

}  // namespace platform
