// The registry fuzzers' machine: one temporary machine root for the whole run, emptied before
// every input, so that each input meets an empty registry.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/registry_text.h"

// The root, removed when the run ends.
struct FuzzMachine {
    std::filesystem::path root;
    FuzzMachine() {
        std::random_device random;
        root = std::filesystem::temp_directory_path() /
               ("registry-fuzz-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(root);
        platform::SetMachineRoot(root.string());
    }
    ~FuzzMachine() {
        platform::SetMachineRoot((root / "gone").string());  // closes the registry
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

inline void FreshFuzzRegistry() {
    static FuzzMachine machine;
    for (platform::HKEY root : {platform::HKEY_CLASSES_ROOT, platform::HKEY_CURRENT_USER,
                                platform::HKEY_LOCAL_MACHINE, platform::HKEY_USERS})
        platform::RegDeleteTreeA(root, nullptr);
}

// The whole registry in the exact text form.
inline std::string DumpAll() {
    std::string out;
    for (platform::HKEY root : {platform::HKEY_CLASSES_ROOT, platform::HKEY_CURRENT_USER,
                                platform::HKEY_LOCAL_MACHINE, platform::HKEY_USERS})
        if (platform::DumpRegistryKey(root, "", true, out) != platform::ERROR_SUCCESS) abort();
    return out;
}
