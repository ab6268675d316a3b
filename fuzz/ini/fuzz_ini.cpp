// Fuzzes the INI reader and writer on arbitrary files: reading never runs past its buffer, and
// a value just written reads back as written, whatever the rest of the file holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "platform/ini.h"

namespace {

std::string Get(const char* section, const char* key, const std::string& file,
                platform::DWORD size) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    platform::DWORD n =
        platform::GetPrivateProfileStringA(section, key, "none", buffer, size, file.c_str());
    if (n >= size || buffer[n] != '\0' || buffer[size] != 'x') std::abort();
    return std::string(buffer, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16 * 1024) return 0;
    const std::string file = fuzzfile::Write(data, size, "fuzz.ini");
    for (const char* section : {"Main", "main", "", "S"})
        for (const char* key : {"k", "Key", ""}) {
            Get(section, key, file, 63);
            Get(section, key, file, 1);
        }
    // The input's own first line as a section name (when it is one), so that sections the file
    // holds are written into, not only new ones.
    std::string section = "Fuzz";
    const char* text = reinterpret_cast<const char*>(data);
    if (size > 2 && text[0] == '[') {
        size_t end = 1;
        while (end < size && end < 20 && text[end] != ']' && text[end] != '\r' &&
               text[end] != '\n' && text[end] != '\0')
            ++end;
        if (end < size && text[end] == ']' && end > 1) section.assign(text + 1, end - 1);
    }
    if (section.find_first_not_of(" \t") == std::string::npos) return 0;
    if (!platform::WritePrivateProfileStringA(section.c_str(), "fuzzkey", "written", file.c_str()))
        std::abort();
    if (Get(section.c_str(), "fuzzkey", file, 63) != "written") std::abort();
    return 0;
}
