/*
 * Keeps symbolic links in the system directory pointing at the tools. For each table entry
 * toolPath works out the target; a link that already matches is kept, a differing one is replaced,
 * so the call can be repeated.
 */
#include "platform/system_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform::detail {
namespace {

struct SystemProgram {
    const char* entry;  // the name in the system directory
    const char* tool;   // the tool's program name
};

constexpr SystemProgram Programs[] = {
    {"rundll32.exe", "rundll32"},
    {"regsvr32.exe", "regsvr32"},
};

std::string toolPath(const char* tool) {
    // An empty variable counts as unset. An empty result makes LinkSystemPrograms skip the entry.
    if (const char* dir = std::getenv("PLATFORM_TOOLS_DIR"); dir && *dir)
        return std::string(dir) + "/" + tool;
#ifdef TOOLKIT_TOOLS_DIR
    return std::string(TOOLKIT_TOOLS_DIR) + "/" + tool + "/" + tool;
#else
    return {};
#endif
}

}  // namespace

int LinkSystemPrograms(const std::string& systemDirectory) {
    for (const SystemProgram& program : Programs) {
        std::string target = toolPath(program.tool);
        if (target.empty()) continue;
        std::string link = systemDirectory + "/" + program.entry;
        struct stat st;
        // lstat examines the link itself, so one whose target is gone is still found and replaced.
        if (::lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) continue;  // the machine's own file
            char current[4096];
            ssize_t n = ::readlink(link.c_str(), current, sizeof current - 1);
            if (n >= 0 && std::string(current, static_cast<size_t>(n)) == target) continue;
            ::unlink(link.c_str());
        }
        // An entry that another process created since the lstat is accepted.
        if (::symlink(target.c_str(), link.c_str()) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

}  // namespace platform::detail
