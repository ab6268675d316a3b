// A failure message kept per thread, as the last-error calls keep it.
//
// It holds its text in place and has no destructor, on purpose. A thread_local object with a
// destructor keeps the shared object it lives in loaded until its thread ends (the C++ runtime
// must still be able to run the destructor then), and the platform code is linked into the
// libraries that hosts load and free again: after one failure such a library would stay in
// memory through FreeLibrary, and the next LoadLibrary would hand out its old state.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

class FailureText {
  public:
    // Keeps `text`, cut to the capacity (at a character boundary of UTF-8 text).
    void Set(std::string_view text) {
        size_t n = text.size() < Capacity ? text.size() : Capacity;
        if (n < text.size())
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        std::memcpy(text_, text.data(), n);
        size_ = n;
    }
    bool Empty() const { return size_ == 0; }
    std::string Text() const { return std::string(text_, size_); }

    static constexpr size_t Capacity = 1024;

  private:
    char text_[Capacity];
    size_t size_ = 0;
};

static_assert(std::is_trivially_destructible_v<FailureText>);

}  // namespace platform
