// The directory reader and extraction on an arbitrary file: no crash, no read past a buffer,
// and every member that extracts has exactly its recorded size followed by a NUL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "installer/archive/payload_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzfile::Write(data, size, "fuzz.arc");
    PayloadArchive archive(path.c_str(), ArchiveRead);
    // A plausible directory never holds an entry whose data lies outside the file.
    if (archive.directoryPlausible())
        for (int32_t i = 0; i < archive.entryCount(); ++i)
            if (archive.entryAt(i).dataOffset < 0 ||
                static_cast<int64_t>(archive.entryAt(i).dataOffset) +
                        archive.entryAt(i).packedSize >
                    static_cast<int64_t>(size))
                std::abort();
    for (int32_t i = 0; i < archive.entryCount() && i < 8; ++i) {
        const ArchiveEntry& e = archive.entryAt(i);
        if (e.unpackedSize < 0 || e.unpackedSize > (1 << 20)) continue;
        if (archive.findMember(e.name) != i)
            continue;  // a later entry of the same name is unreachable
        std::vector<char> buf(static_cast<size_t>(e.unpackedSize) + 1, 'q');
        bool extracted =
            archive.extractMember(e.name, ExtractToMemory{buf.data(), buf.size()}) == 0;
        if (extracted && buf.back() != '\0') std::abort();
        // The streaming form agrees with the memory form on every member both accept.
        std::string streamed;
        auto result = archive.streamMember(e.name, [&streamed](const void* bytes, size_t n) {
            streamed.append(static_cast<const char*>(bytes), n);
            return 0;
        });
        if (extracted && result == PayloadArchive::StreamOk &&
            streamed != std::string(buf.data(), buf.size() - 1))
            std::abort();
        archive.extractMember(e.name, ExtractToFile{"C:\\fuzz.out"});
    }
    return 0;
}
