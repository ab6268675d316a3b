#include "installer/script/file_search.h"

#include <vector>

#include "platform/codepage.h"
#include "platform/file_system.h"

namespace {

// The search works in one path buffer of 1024 characters; a directory longer than 256
// characters is not entered, which bounds every path it builds below that buffer.
constexpr size_t MaxSearchDirectory = 256;

bool searchDirectory(const std::string& name, const std::string& directory,
                     const std::atomic<bool>& stop, std::string& found) {
    if (stop.load(std::memory_order_relaxed)) return false;
    if (directory.size() > MaxSearchDirectory) return false;
    // /proc and /sys alone hold more entries than a disk, and none of them is installed.
    if (platform::IsPseudoFileSystem(directory)) return false;
    std::vector<platform::FindEntry> entries;
    if (!platform::FindFiles(directory + "*", entries)) return false;
    for (const platform::FindEntry& entry : entries) {
        if (stop.load(std::memory_order_relaxed)) return false;
        if (platform::EqualsIgnoreCase(entry.name, name)) {
            found = directory + entry.name;
            return true;
        }
        if (!entry.isDirectory || entry.isLink || entry.name == "." || entry.name == "..") continue;
        if (searchDirectory(name, directory + entry.name + "\\", stop, found)) return true;
    }
    return false;
}

}  // namespace

bool SearchFile(const std::string& name, const std::string& startDirectory,
                const std::atomic<bool>& stop, std::string& found) {
    if (!startDirectory.empty()) return searchDirectory(name, startDirectory, stop, found);
    for (char drive = 'C'; drive <= 'Z'; ++drive) {
        std::string root = "C:\\";
        root[0] = drive;
        if (searchDirectory(name, root, stop, found)) return true;
    }
    return false;
}
