/*
 * Picks the host directory that stands for the Windows machine, builds its tree of folders and
 * links, and gives the fixed Windows names of its main directories. A root set explicitly wins
 * over the environment, which is otherwise read again at each lookup. EnsureMachineRoot remembers
 * the last path it prepared, so a repeated call is cheap and a different root is laid out anew.
 * One mutex guards this process-wide state.
 */
#include "platform/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/machine_internal.h"
#include "platform/system_programs.h"

namespace platform {
namespace {

struct RootState {
    std::mutex mutex;
    std::string explicitRoot;  // set by SetMachineRoot
    std::string laidOut;       // the root EnsureMachineRoot last prepared
};

RootState& State() {
    static RootState state;  // process-wide: the machine this process runs on
    return state;
}

std::string DefaultRoot() {
    if (const char* env = std::getenv("PLATFORM_ROOT"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/toolkit/machine";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/toolkit/machine";
}

// Creates each prefix in turn: /a/b makes /a, then /a/b. EEXIST is accepted for a plain file too,
// so the final stat checks that the path really is a directory.
bool MakeDirs(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeLink(const std::string& target, const std::string& link) {
    struct stat st;
    // lstat does not follow the link, so even a dangling one counts as present and is kept.
    if (::lstat(link.c_str(), &st) == 0) return true;  // the user's own mapping stays
    return ::symlink(target.c_str(), link.c_str()) == 0 || errno == EEXIST;
}

int LayOut(const std::string& root) {
    const char* folders[] = {
        "/drives",
        "/drive_c/WINDOWS/SYSTEM32",
        "/drive_c/WINDOWS/TEMP",
        "/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs",
        "/drive_c/Program Files",
        "/mixers",
    };
    for (const char* folder : folders)
        if (!MakeDirs(root + folder)) return -1;
    if (!MakeLink("../drive_c", root + "/drives/c")) return -1;
    if (!MakeLink("/", root + "/drives/z")) return -1;
    return detail::LinkSystemPrograms(root + "/drive_c/WINDOWS/SYSTEM32");
}

}  // namespace

std::string MachineRoot() {
    RootState& s = State();
    std::lock_guard lock(s.mutex);
    return s.explicitRoot.empty() ? DefaultRoot() : s.explicitRoot;
}

// An empty path goes back to the default root, as DefaultRoot treats an empty PLATFORM_ROOT as
// unset.
void SetMachineRoot(const std::string& hostPath) {
    {
        RootState& s = State();
        std::lock_guard lock(s.mutex);
        s.explicitRoot = hostPath;
        s.laidOut.clear();
    }
    ::setenv("PLATFORM_ROOT", hostPath.c_str(), 1);
    detail::MachineRootChanged();
}

int EnsureMachineRoot() {
    // MachineRoot takes the same non-recursive mutex, so it must be called before the lock below.
    std::string root = MachineRoot();
    RootState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.laidOut == root) return 0;
    if (LayOut(root) != 0) return -1;
    // Set only after success, so a failed layout is tried again on the next call.
    s.laidOut = root;
    return 0;
}

std::string WindowsDirectory() {
    return "C:\\WINDOWS";
}
std::string SystemDirectory() {
    return "C:\\WINDOWS\\SYSTEM32";
}
std::string TempDirectory() {
    return "C:\\WINDOWS\\TEMP";
}
std::string CommonProgramsFolder() {
    return "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
}

}  // namespace platform
