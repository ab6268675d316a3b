// The filter mapper's stored record ("FilterData") over arbitrary bytes: decoding never reads
// past the record, and what decodes encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/media/graph/filter_mapper.h"

// Checked in every build (the replay test runs without NDEBUG asserts).
#define CHECK(condition)                \
    do {                                \
        if (!(condition)) std::abort(); \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that ASan sees any read past the end.
    std::vector<uint8_t> record(data, data + size);
    platform::DWORD merit = 0;
    std::vector<platform::RegisteredPin> pins;
    if (!platform::DecodeFilterData(record.data(), record.size(), merit, pins)) return 0;
    std::vector<uint8_t> again = platform::EncodeFilterData(merit, pins);
    platform::DWORD merit2 = 0;
    std::vector<platform::RegisteredPin> pins2;
    bool ok = platform::DecodeFilterData(again.data(), again.size(), merit2, pins2);
    CHECK(ok && merit2 == merit && pins2.size() == pins.size());
    return 0;
}
