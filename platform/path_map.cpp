/*
 * Translates names between Windows and host form in both directions, with the entries under the
 * machine root's drives directory as the drive table. Towards the host, a path is made absolute,
 * split into checked components and walked down from its drive, comparing each with what is on
 * disk. Towards Windows, links are resolved first and the drive is then chosen by comparing path
 * text. The two directions meet in the current directory, which is obtained as a Windows path and
 * completes names given without a drive. Nothing is cached here, so an answer reflects the disk at
 * the time of the call.
 */
#include "platform/path_map.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/machine.h"

namespace platform {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char LowerDrive(char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

// Bytes Windows refuses in a file name (wildcards included: they belong to patterns only).
bool IsValidComponent(std::string_view name) {
    for (char ch : name) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast the test below
        // would refuse accented cp1252 letters as control bytes.
        auto b = static_cast<uint8_t>(ch);
        if (b < 32) return false;
        switch (ch) {
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                return false;
            default:
                break;
        }
    }
    return true;
}

// lstat does not follow links, so a link whose target is gone still counts as existing and keeps
// its place in the path.
bool Exists(const std::string& hostPath) {
    struct stat st;
    return ::lstat(hostPath.c_str(), &st) == 0;
}

// The name under `hostDir` that spells `component` ignoring case, or empty.
std::string FindIgnoringCase(const std::string& hostDir, std::string_view component) {
    DIR* dir = ::opendir(hostDir.c_str());
    if (!dir) return {};
    // Both sides are compared as folded cp1252, because the component comes in cp1252 and the
    // directory entries in UTF-8.
    std::string wanted = FoldCase(component), found, spelled;
    while (dirent* e = ::readdir(dir)) {
        if (!Utf8ToCp1252(e->d_name, spelled)) continue;
        if (FoldCase(spelled) == wanted) {
            // The host's own spelling is returned, since the path must be built from it. If
            // several entries differ only in case, the first one readdir delivers wins.
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Splits the part of a Windows path after its drive into components, applying "." and "..";
// ".." at the root stays at the root.
bool Components(std::string_view rest, std::vector<std::string>& parts) {
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i])) ++i;
        size_t start = i;
        while (i < rest.size() && !IsSeparator(rest[i])) ++i;
        std::string_view name = rest.substr(start, i - start);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // This works on the text alone, before links are looked at: "\a\link\..\b" gives a, b
            // wherever link points.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (!IsValidComponent(name)) return false;
        parts.emplace_back(name);
    }
    return true;
}

// The path with its links resolved; empty when realpath fails, as it does when a component does
// not exist.
std::string Canonical(const std::string& hostPath) {
    char resolved[PATH_MAX];
    if (::realpath(hostPath.c_str(), resolved)) return resolved;
    return {};
}

}  // namespace

std::string CurrentDirectory() {
    char cwd[PATH_MAX];
    std::string windows;
    if (::getcwd(cwd, sizeof cwd) && ToWindowsPath(cwd, windows)) return windows;
    // Even on failure the result starts with a letter and a colon, which ToHostPath relies on when
    // it borrows the drive.
    return "C:\\";
}

constexpr std::string_view DirectHostPrefix = "\\\\?\\unix";

std::string HostPathAsWindowsPath(std::string_view hostPathIn) {
    std::string hostPath(hostPathIn);
    if (hostPath.empty() || hostPath[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) hostPath = std::string(cwd) + "/" + hostPath;
    }
    std::string out(DirectHostPrefix);
    for (char c : hostPath) out += c == '/' ? '\\' : c;
    return out;
}

bool ToHostPath(std::string_view windowsPath, std::string& hostPath) {
    if (windowsPath.substr(0, DirectHostPrefix.size()) == DirectHostPrefix &&
        windowsPath.size() > DirectHostPrefix.size() &&
        windowsPath[DirectHostPrefix.size()] == '\\') {
        hostPath.clear();
        for (char c : windowsPath.substr(DirectHostPrefix.size())) hostPath += c == '\\' ? '/' : c;
        return true;
    }
    if (EnsureMachineRoot() != 0) return false;
    std::string absolute;
    if (windowsPath.size() >= 2 && IsDriveLetter(windowsPath[0]) && windowsPath[1] == ':') {
        // Only the text after the colon is split later, so "C:a" is read from the drive root just
        // like "C:\a".
        absolute = windowsPath;
    } else if (windowsPath.size() >= 2 && IsSeparator(windowsPath[0]) &&
               IsSeparator(windowsPath[1])) {
        return false;  // UNC names have no place on this machine
    } else if (!windowsPath.empty() && IsSeparator(windowsPath[0])) {
        absolute = CurrentDirectory().substr(0, 2) + std::string(windowsPath);
    } else {
        // In a drive root this yields a doubled backslash, which Components skips as an empty
        // name.
        absolute = CurrentDirectory() + "\\" + std::string(windowsPath);
    }

    std::string drive = MachineRoot() + "/drives/" + LowerDrive(absolute[0]);
    if (!Exists(drive)) return false;
    std::vector<std::string> parts;
    if (!Components(std::string_view(absolute).substr(2), parts)) return false;

    std::string host = drive;
    bool resolving = true;  // false once a component does not exist: the rest is as written
    for (const std::string& part : parts) {
        std::string utf8 = Cp1252ToUtf8(part);
        if (resolving) {
            std::string exact = host + "/" + utf8;
            // Trying the exact name first saves a directory scan and settles which file is meant
            // when names differ only in case.
            if (Exists(exact)) {
                host = exact;
                continue;
            }
            std::string spelled = FindIgnoringCase(host, part);
            if (!spelled.empty()) {
                host += "/" + spelled;
                continue;
            }
            // With only "data" on disk, "C:\Data\new\F.txt" becomes "data/new/F.txt" below the
            // drive: the first part takes the host's spelling, the others stay as given.
            resolving = false;
        }
        host += "/" + utf8;
    }
    hostPath = host;
    return true;
}

bool ToWindowsPath(std::string_view hostPathIn, std::string& windowsPath) {
    if (EnsureMachineRoot() != 0) return false;
    std::string hostPath(hostPathIn);
    if (hostPath.empty() || hostPath[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return false;
        hostPath = std::string(cwd) + "/" + hostPath;
    }
    // Resolve links in the part that exists, keep the rest as written.
    std::string existing = hostPath, tail;
    std::string canonical;
    while (true) {
        canonical = Canonical(existing);
        if (!canonical.empty()) break;
        size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos || existing.empty()) return false;
        // Moves the last component to the tail until the rest resolves: for "/srv/x/new/f" with
        // only "/srv/x" present, the tail ends as "/new/f".
        tail = existing.substr(slash) + tail;
        existing = existing.substr(0, slash);
        if (existing.empty()) existing = "/";
    }
    std::string full = (canonical == "/" ? std::string() : canonical) + tail;
    if (full.empty()) full = "/";

    // The drive whose target is the longest prefix of the path; the first letter on a tie.
    std::string bestRest;
    char bestLetter = 0;
    size_t bestLength = 0;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        // Drive targets are resolved like the path itself, otherwise the two could not be compared
        // as text.
        std::string target = Canonical(MachineRoot() + "/drives/" + letter);
        if (target.empty()) continue;
        std::string prefix = target == "/" ? "" : target;
        // The slash test keeps "/srv/data2" out of a drive on "/srv/data". A target of "/" has an
        // empty prefix, so the same test works for it.
        bool inside = full == target || (full.compare(0, prefix.size(), prefix) == 0 &&
                                         full.size() > prefix.size() && full[prefix.size()] == '/');
        if (!inside) continue;
        // With c on "/srv/c" and z on "/", "/srv/c/a" scores 7 against 1 and becomes "C:\a". The
        // strict comparison leaves a tie with the earlier letter.
        if (bestLetter == 0 || prefix.size() + 1 > bestLength) {
            bestLetter = letter;
            bestLength = prefix.size() + 1;
            bestRest = full.size() > prefix.size() ? full.substr(prefix.size()) : "";
        }
    }
    if (!bestLetter) return false;
    std::string rest;
    if (!Utf8ToCp1252(bestRest, rest)) return false;
    for (char& c : rest)
        if (c == '/') c = '\\';
    if (rest.empty() || rest[0] != '\\') rest = "\\" + rest;
    windowsPath = std::string(1, static_cast<char>(bestLetter - 32)) + ":" + rest;
    // A path not yet on disk can keep its closing slash in the tail; it is dropped here, but the
    // three characters of "C:\" stay whole.
    if (windowsPath.size() > 3 && windowsPath.back() == '\\') windowsPath.pop_back();
    return true;
}

}  // namespace platform
