// The YUV4MPEG2 header and frame reader over arbitrary bytes: every frame it returns has exactly
// the size the header implies and packs into a YUY2 buffer of that picture (ASan checks the
// bounds); the reader never asks for more memory than the input holds plus one read buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/media/filters/y4m_reader.h"

// Checked in every build (the replay test runs without NDEBUG asserts).
#define CHECK(condition)                \
    do {                                \
        if (!(condition)) std::abort(); \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pos = 0;
    // Reads come in uneven pieces so that lines and frames cross buffer refills.
    platform::Y4mReader reader([&](void* buffer, size_t n) {
        size_t take = std::min({n, size - pos, size_t(1) + (pos * 7919) % 5000});
        std::memcpy(buffer, data + pos, take);
        pos += take;
        return take;
    });
    std::string error;
    if (!reader.ReadHeader(error)) {
        CHECK(!error.empty());
        return 0;
    }
    const platform::Y4mHeader& h = reader.Header();
    uint64_t frameBytes = platform::Y4mFrameBytes(h);
    CHECK(frameBytes <= platform::kY4mMaxFrameBytes);
    CHECK(h.width > 0 && h.height > 0);
    std::vector<uint8_t> frame, yuy2;
    for (int i = 0; i < 64; ++i) {
        platform::Y4mReader::Result r = reader.ReadFrame(frame, error);
        if (r != platform::Y4mReader::Result::Frame) {
            CHECK(r == platform::Y4mReader::Result::End || !error.empty());
            break;
        }
        CHECK(frame.size() == frameBytes && frameBytes <= size);
        // Exactly the padded rows, so that ASan sees a write past the last one.
        yuy2.resize(platform::Yuy2Stride(h.width) * size_t(h.height));
        platform::PackY4mToYuy2(h, frame.data(), yuy2.data(), (i & 1) != 0);
    }
    return 0;
}
