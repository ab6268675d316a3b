#include "platform/ini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/path_map.h"

namespace platform {
namespace {

std::string IniPath(const char* fileName) {
    std::string name = fileName ? fileName : "";
    if (name.find_first_of("\\/:") == std::string::npos) return WindowsDirectory() + "\\" + name;
    return name;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The file as lines without their line ends; a missing file is empty. A UTF-8 byte-order mark
// at the start is not part of the first line: it goes to `mark`, for the write to put back.
std::vector<std::string> ReadLines(const std::string& path, std::string* mark = nullptr) {
    std::vector<std::string> lines;
    std::FILE* f = OpenFile(path, "rb");
    if (!f) return lines;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
    if (!lines.empty() && std::string_view(lines[0]).substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        lines[0].erase(0, kUtf8Mark.size());
        if (mark) *mark = kUtf8Mark;
    }
    return lines;
}

// Writers of the INI files of one folder take turns: each reads the file, changes its copy
// and replaces the file, so two at once would lose one's change. The lock is the folder's
// own (flock), held from the read to the rename; a holder that does not let go within 10 s
// fails the write rather than hanging it.
class FolderLock {
  public:
    // `host`: the file's own host path (TargetOf), so that a write through a link and one by
    // the file's own name take the same lock.
    explicit FolderLock(const std::string& host) {
        size_t slash = host.rfind('/');
        std::string folder = slash == std::string::npos ? "." : host.substr(0, slash + 1);
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            // A file system without locks: the write goes ahead unlocked, as it always did.
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) break;
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() > deadline) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        locked_ = true;
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // lets go of the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Whether the write may go ahead: the lock is held, or the file system has no locks. False
    // when the folder is missing (the write then fails on its own) or stayed locked.
    bool held() const { return locked_; }

  private:
    int fd_ = -1;
    bool locked_ = false;
};

// The host path of the file a write replaces: through links, the file they name. False when the
// Windows path cannot be mapped.
bool TargetOf(const std::string& windowsPath, std::string& target) {
    if (!ToHostPath(windowsPath, target)) return false;
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved)) target = resolved;
    return true;
}

// "[name]" gives name; any other line gives false.
bool SectionName(std::string_view line, std::string_view& name) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[') return false;
    size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

// "key=value" gives both (trimmed); comments and other lines give false.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

// Writes `mark` and the lines to a temporary file beside `target` (TargetOf: through a link the
// file it names is replaced) and renames it over the target, so a reader sees the old file or the
// new one whole, and the file keeps its permission bits. Called under the folder's lock, which
// makes the temporary name the writer's own.
bool WriteLines(const std::string& target, const std::string& mark,
                const std::vector<std::string>& lines) {
    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    mode_t mode = exists ? (st.st_mode & 07777) : 0666;  // a new file: as fopen, less the umask
    std::string temporary = target + ".tmp~";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    if (exists) ::fchmod(fd, mode);  // the bits the umask took away
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    bool ok = std::fwrite(mark.data(), 1, mark.size(), f) == mark.size();
    for (const std::string& line : lines) {
        ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
        ok = ok && std::fwrite("\r\n", 1, 2, f) == 2;
    }
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName) {
    if (!buffer || size == 0) return 0;
    std::string result = defaultValue ? defaultValue : "";
    if (section && key) {
        // Names are matched without the blanks around them, as the file's own are read.
        const std::string_view wantedSection = Trim(section), wantedKey = Trim(key);
        bool inSection = false;
        for (const std::string& line : ReadLines(IniPath(fileName))) {
            std::string_view name, k, v;
            if (SectionName(line, name)) {
                inSection = EqualsIgnoreCase(name, wantedSection);
            } else if (inSection && KeyValue(line, k, v) && EqualsIgnoreCase(k, wantedKey)) {
                // A value between a pair of the same quotes is read without them, as the
                // Windows profile functions do ("a b" and 'a b' both read a b).
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') &&
                    v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                result = v;
                break;
            }
        }
    }
    DWORD n = static_cast<DWORD>(std::min<size_t>(result.size(), size - 1));
    std::memcpy(buffer, result.data(), n);
    buffer[n] = '\0';
    return n;
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
    if (!section || !fileName || !*fileName) return 0;
    std::string path = IniPath(fileName);
    // The new file replaces the old one by renaming: never a device or a pipe in its place.
    if (!IsRegularFileOrMissing(path)) return 0;
    std::string target;
    if (!TargetOf(path, target)) return 0;
    FolderLock lock(target);
    if (!lock.held()) return 0;
    // Names without the blanks around them, as the file's own are read: a name written with
    // them could not be found again.
    const std::string_view wantedSection = Trim(section);
    const std::string_view wantedKey = key ? Trim(key) : std::string_view();
    std::string mark;
    std::vector<std::string> lines = ReadLines(path, &mark), out;
    bool inSection = false, sectionSeen = false, done = false;
    size_t sectionEnd = 0;  // index in `out` after the last line of the section
    for (const std::string& line : lines) {
        std::string_view name, k, v;
        if (SectionName(line, name)) {
            inSection = EqualsIgnoreCase(name, wantedSection);
            if (inSection) sectionSeen = true;
            if (inSection && !key) continue;  // dropping the whole section
        } else if (inSection) {
            if (!key) continue;
            if (!done && KeyValue(line, k, v) && EqualsIgnoreCase(k, wantedKey)) {
                done = true;
                if (value) out.push_back(std::string(k) + "=" + value);
                sectionEnd = out.size();
                continue;
            }
        }
        out.push_back(line);
        if (inSection && !Trim(line).empty()) sectionEnd = out.size();
    }
    if (key && value && !done) {
        std::string entry = std::string(wantedKey) + "=" + value;
        if (sectionSeen) {
            out.insert(out.begin() + static_cast<long>(sectionEnd), entry);
        } else {
            out.push_back("[" + std::string(wantedSection) + "]");
            out.push_back(entry);
        }
    }
    return WriteLines(target, mark, out) ? 1 : 0;
}

}  // namespace platform
