#include "filter/picture/row_copy.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace lumetrix {
namespace {

#if defined(__x86_64__)
// Whether the string copy pays for rows of a cache-sized picture: it needs the enhanced form
// (ERMS: CPUID leaf 7, EBX bit 9) on an Intel processor, which writes whole lines without
// reading them even at row sizes. On an AMD Zen 5 with ERMS the string copy's start-up per row
// costs more than the vector copy's reads (720x576 into a bottom-up output against one
// frame-sized memcpy: 0.51-0.58 with the string copy, 0.67-0.71 with memcpy per row).
bool StringCopyPaysForRows() {
    if (!__builtin_cpu_is("intel")) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & (1u << 9)) != 0;
}

// The string copy from a 64-byte aligned output address: the head up to the next cache line
// goes by memcpy, so that the string copy starts on a line boundary of the output (measured
// 10% faster than starting it anywhere).
void StringCopy(uint8_t* dst, const uint8_t* src, size_t n) {
    const size_t head = (64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63;
    if (n <= head + 64) {
        std::memcpy(dst, src, n);
        return;
    }
    std::memcpy(dst, src, head);
    dst += head, src += head, n -= head;
    asm volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(n) : : "memory");
}
#endif

}  // namespace

void CopyPictureRows(uint8_t* dst, int64_t dstStep, const uint8_t* src, int64_t srcStep, size_t n,
                     int64_t rows, bool cacheSized) {
    if (n == 0) return;  // an empty picture may have no buffer at all
#if defined(__x86_64__)
    static const bool fastStrings = StringCopyPaysForRows();
    if (cacheSized && fastStrings) {
        for (int64_t r = 0; r < rows; ++r) StringCopy(dst + r * dstStep, src + r * srcStep, n);
        return;
    }
#else
    (void)cacheSized;
#endif
    for (int64_t r = 0; r < rows; ++r) std::memcpy(dst + r * dstStep, src + r * srcStep, n);
}

bool PictureRowsInSourceOrder() {
#if defined(__x86_64__)
    static const bool sourceOrder = __builtin_cpu_is("amd");
    return sourceOrder;
#else
    return false;
#endif
}

}  // namespace lumetrix
