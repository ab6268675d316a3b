/*
 * Turns the state of a test machine into plain text, so that two states can be compared as
 * strings. The registry side walks down from four root keys and prints a key's values before its
 * subkeys, with data in hex so that binary values stay readable. The file side lists a host folder
 * recursively and sorts the lines. Both sides just read, so a snapshot can be taken before and
 * after the code under test.
 */
#include "tests/installer/script/machine_snapshot.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/registry.h"
#include "tests/support/machine_root.h"

namespace scripttest {
namespace {

std::string hex(const std::vector<platform::BYTE>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (platform::BYTE b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void dumpKey(platform::HKEY key, const std::string& path, std::string& out) {
    out += "[" + path + "]\n";
    std::string name;
    for (platform::DWORD i = 0;; ++i) {
        platform::DWORD type = 0;
        std::vector<platform::BYTE> data;
        if (platform::RegEnumValueA(key, i, name, &type, &data) != platform::ERROR_SUCCESS) break;
        out += "  \"" + name + "\" " + std::to_string(type) + " " + hex(data) + "\n";
    }
    for (platform::DWORD i = 0;; ++i) {
        if (platform::RegEnumKeyExA(key, i, name) != platform::ERROR_SUCCESS) break;
        platform::HKEY child = nullptr;
        // A subkey that cannot be opened is left out with all below it, and the walk goes on with
        // the next index.
        if (platform::RegOpenKeyExA(key, name.c_str(), 0, platform::KEY_READ, &child) !=
            platform::ERROR_SUCCESS)
            continue;
        // The recursive call has its own name buffer, and the child handle stays open until its
        // whole subtree is written.
        dumpKey(child, path + "\\" + name, out);
        platform::RegCloseKey(child);
    }
}

}  // namespace

std::string RegistrySnapshot() {
    std::string out;
    const platform::HKEY roots[] = {platform::HKEY_CLASSES_ROOT, platform::HKEY_CURRENT_USER,
                                    platform::HKEY_LOCAL_MACHINE, platform::HKEY_USERS};
    for (platform::HKEY root : roots) dumpKey(root, platform::RootName(root), out);
    return out;
}

std::string TreeSnapshot(const std::string& hostRoot) {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(hostRoot)) {
        std::string relative = std::filesystem::relative(entry.path(), hostRoot).string();
        if (entry.is_directory())
            lines.push_back(relative + "/");
        else
            lines.push_back(relative + " = " + testsupport::ReadHostFile(entry.path().string()));
    }
    // The directory iterator promises no order, so unsorted lines could differ between two equal
    // trees.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

}  // namespace scripttest
