#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/codepage.h"
#include "platform/path_map.h"

namespace platform {
namespace {

// Errors without a case of their own, such as EACCES, become Failed. Call it before anything else
// can change errno.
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
    // The separator stays with the directory, so "C:\*.txt" gives "C:\" and not the bare drive. A
    // pattern that ends in a separator leaves `last` empty, which FindFiles rejects.
    directory = std::string(pattern.substr(0, cut + 1));
    last = pattern.substr(cut + 1);
}

// A plain file that no one may write: what the read-only attribute is on Windows, where such
// a file can be neither overwritten nor deleted, whoever asks (an administrator too).
bool IsReadOnlyFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

bool IsDriveRoot(const std::string& hostDir) {
    char resolved[PATH_MAX];
    if (!::realpath(hostDir.c_str(), resolved)) return false;
    // A drive root is the target of one of the machine's drive links.
    std::string windows;
    // A root in Windows form has exactly three characters, as in "C:\".
    return ToWindowsPath(resolved, windows) && windows.size() == 3;
}

// Matches the pattern from `pi` against the name from `ni`, ignoring case. Both must be used up
// together, apart from the trailing dot forms handled below.
bool MatchFrom(std::string_view p, size_t pi, std::string_view n, size_t ni) {
    while (pi < p.size()) {
        char c = p[pi];
        if (c == '*') {
            while (pi < p.size() && p[pi] == '*') ++pi;
            if (pi == p.size()) return true;
            // Tries every tail of the name, the empty one included. For "a*c" and "abc" the rest
            // "c" fails at "bc" and matches at "c".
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
    // Drops the Windows text flag, so "rt" opens as "r" and line ends are not translated.
    for (const char* m = mode; *m; ++m)
        if (*m != 't') hostMode += *m;
    struct stat st;
    bool exists = ::stat(host.c_str(), &st) == 0;
    // On Linux, fopen can open a directory for reading and only the later reads fail, so
    // directories are refused here.
    if (exists && S_ISDIR(st.st_mode)) return nullptr;
    // What is read as a file must be one or a named pipe: a device may never end
    // (Z:\dev\zero), while a pipe ends when its writer closes it. Writing to a device stays
    // possible (Z:\dev\null).
    if (exists && mode[0] == 'r' && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return nullptr;
    return std::fopen(host.c_str(), hostMode.c_str());
}

// Opens a file for writing without ever writing through a symbolic link at the last component: the
// link is removed and its target stays untouched. An existing ordinary file is truncated in place.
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
    // fdopen takes over the descriptor only when it succeeds; without this close a failure would
    // leak it.
    if (!file) ::close(fd);
    return file;
}

std::FILE* CreateReplacementFile(std::string_view windowsPath) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) return nullptr;
    // Through a link to the file it names.
    char resolved[PATH_MAX];
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
        ::realpath(host.c_str(), resolved))
        host = resolved;
    bool exists = ::lstat(host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return nullptr;
    // A device, or a dangling link (the file it names is made): written as they are.
    if (exists && !S_ISREG(st.st_mode)) return std::fopen(host.c_str(), "wb");
    mode_t mode = 0666;  // as fopen makes a file, less the umask
    if (exists) {
        if (::access(host.c_str(), W_OK) != 0 || IsReadOnlyFile(st)) return nullptr;
        mode = st.st_mode & 07777;
        // A folder that may not be changed while the file may: written in place, as before.
        if (::unlink(host.c_str()) != 0) return std::fopen(host.c_str(), "wb");
    }
    // O_EXCL and O_NOFOLLOW: whatever appears at the name meanwhile is not written into.
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    if (exists) ::fchmod(fd, mode);  // the bits the umask took away
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

bool IsTerminal(std::FILE* stream) {
    return stream && ::isatty(::fileno(stream)) == 1;
}

bool IsPseudoFileSystem(std::string_view windowsDirectory) {
    std::string host;
    if (!ToHostPath(windowsDirectory, host)) return false;
    struct statfs fs;
    // A path that cannot be examined, for instance a missing one, counts as not pseudo.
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
    // stat follows links, so a link whose target is gone counts as missing and gives true. Other
    // errors, such as a denied directory, give false.
    if (::stat(host.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

FileResult CreateDirectory(std::string_view windowsPath) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) return FileResult::Failed;
    // Creates one level only: a missing parent gives NotFound. The process umask can take bits
    // away from 0755.
    if (::mkdir(host.c_str(), 0755) == 0) return FileResult::Ok;
    return FromErrno(errno);
}

FileResult RemoveDirectory(std::string_view windowsPath) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) return FileResult::Failed;
    struct stat st;
    // lstat looks at the link itself, so a link to a directory is refused. A missing path falls
    // through to rmdir, which reports NotFound.
    if (::lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return FileResult::Failed;
    if (::rmdir(host.c_str()) == 0) return FileResult::Ok;
    // POSIX allows either EEXIST or ENOTEMPTY for a directory with content; FromErrno alone would
    // report the first as AlreadyExists.
    return errno == EEXIST ? FileResult::NotEmpty : FromErrno(errno);
}

FileResult DeleteFile(std::string_view windowsPath) {
    std::string host;
    if (!ToHostPath(windowsPath, host)) return FileResult::Failed;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return FromErrno(errno);
    if (S_ISDIR(st.st_mode) || IsReadOnlyFile(st)) return FileResult::Failed;
    return ::unlink(host.c_str()) == 0 ? FileResult::Ok : FromErrno(errno);
}

FileResult MoveFile(std::string_view fromWindowsPath, std::string_view toWindowsPath) {
    std::string from, to;
    if (!ToHostPath(fromWindowsPath, from) || !ToHostPath(toWindowsPath, to))
        return FileResult::Failed;
    // rename replaces an existing target file without asking, and it cannot cross file systems:
    // that ends as Failed.
    return std::rename(from.c_str(), to.c_str()) == 0 ? FileResult::Ok : FromErrno(errno);
}

// Copies each read bit to the matching execute bit: 0644 becomes 0755 and 0640 becomes 0750.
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
    // Follows links, so a link with a missing target does not exist here.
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
        // A Windows drive root lists no "." or ".." entries, while the host directory behind it
        // does.
        if (root && (hostName == "." || hostName == "..")) continue;
        // Names that code page 1252 cannot express are left out. The pattern is compared with the
        // converted name, so "?" stands for one character and not one UTF-8 byte.
        if (!Utf8ToCp1252(hostName, name) || !WildcardMatch(last, name)) continue;
        std::string full = hostDir + "/" + e->d_name;
        struct stat link, target;
        // An entry may vanish between readdir and lstat; it is skipped and the listing goes on.
        if (::lstat(full.c_str(), &link) != 0) continue;
        FindEntry entry;
        entry.name = name;
        entry.isLink = S_ISLNK(link.st_mode);
        // Type and size come from a link's target; a broken link is still listed, with its own
        // data.
        const struct stat& st =
            (entry.isLink && ::stat(full.c_str(), &target) == 0) ? target : link;
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.size = entry.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // readdir gives no useful order. Names that differ only in case compare equal and may come in
    // either order.
    std::sort(entries.begin(), entries.end(), [](const FindEntry& a, const FindEntry& b) {
        return FoldCase(a.name) < FoldCase(b.name);
    });
    // No match and an unreadable directory both give false with an empty list.
    return !entries.empty();
}

std::string RunningProgramPath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    // readlink adds no terminator, which is why one byte of the buffer was held back.
    buffer[n] = '\0';
    std::string windows;
    return ToWindowsPath(buffer, windows) ? windows : std::string();
}

}  // namespace platform
