// The readers under fuzzing take files by Windows path: a fuzz input becomes a file in a
// machine root of the fuzzer's own, made on first use and removed at exit. A root that cannot
// be laid out or a file that cannot be written ends the run, so that no input goes untested.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/machine.h"

namespace fuzzfile {

inline std::string& Root() {
    static std::string root;
    return root;
}

// Writes the input to C:\<name> and returns that Windows path.
inline std::string Write(const uint8_t* data, size_t size, const char* name) {
    std::string& root = Root();
    if (root.empty()) {
        std::random_device random;
        root = (std::filesystem::temp_directory_path() /
                ("fuzz-" + std::to_string(random()) + std::to_string(random())))
                   .string();
        std::filesystem::create_directories(root);
        platform::SetMachineRoot(root);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Root(), ignored);
        });
        if (platform::EnsureMachineRoot() != 0) std::abort();
    }
    std::ofstream file(root + "/drive_c/" + name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) std::abort();
    return std::string("C:\\") + name;
}

}  // namespace fuzzfile
