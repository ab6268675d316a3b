// Fuzzes the reader of the registry's exact text form on arbitrary text, applied to an empty
// registry; the dump of what it made must load back to the same dump.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/registry/fuzz_machine.h"
#include "platform/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16 * 1024) return 0;
    FreshFuzzRegistry();
    std::string error;
    platform::ImportRegistryText(std::string(reinterpret_cast<const char*>(data), size), error);
    std::string before = DumpAll();
    FreshFuzzRegistry();
    if (!platform::ImportRegistryText(before, error)) abort();
    if (DumpAll() != before) abort();
    return 0;
}
