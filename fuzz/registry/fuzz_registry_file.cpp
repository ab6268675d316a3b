// Fuzzes the .reg reader on arbitrary bytes, applied to an empty registry; whatever it made must
// come back exactly through the .reg writer and the reader again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/registry/fuzz_machine.h"
#include "platform/registry_file.h"
#include "platform/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16 * 1024) return 0;
    FreshFuzzRegistry();
    std::string error;
    platform::ImportRegFile(std::string(reinterpret_cast<const char*>(data), size), error);
    std::string before = DumpAll();
    std::vector<std::string> files;
    std::string problem;
    for (platform::HKEY root : {platform::HKEY_CLASSES_ROOT, platform::HKEY_CURRENT_USER,
                                platform::HKEY_LOCAL_MACHINE, platform::HKEY_USERS}) {
        files.emplace_back();
        platform::LONG rc = platform::ExportRegFile(root, "", files.back(), problem);
        if (rc == platform::ERROR_INVALID_PARAMETER) return 0;  // a name with a line break
        if (rc != platform::ERROR_SUCCESS) abort();
    }
    FreshFuzzRegistry();
    for (const std::string& file : files)
        if (!platform::ImportRegFile(file, error)) abort();
    if (DumpAll() != before) abort();
    return 0;
}
