// Row kernels of the frame transform: YUY2 pixel pairs to RGB32 and RGB565.
//
// The arithmetic, per source pixel with the U and V of its pair (BT.601 studio range in 16.16
// fixed point, arithmetic right shift, clamp table lookup):
//   yy    = (Y - 16) * 76309
//   blue  = clamp[(yy + 132252 * U - 16895488) >> 16]
//   green = clamp[(yy - 25625 * U - 53281 * V + 10132736) >> 16]
//   red   = clamp[(yy + 104595 * V - 13355392) >> 16]
// The shifted sums lie in -277..535, inside the clamp table's -320..575.
//
// There is one plain reference implementation and one vectorised implementation per
// instruction set (SSE2, AVX2, AVX2 with AVX-VNNI, AVX-512BW); all are bit-exact with the
// reference. The vectorised ones compute the clamp by saturation, so they are exact for the
// standard clamp table (0 below 0, the index in 0..255, 255 above), which is the only one the
// filter builds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumetrix {

// Converts `pairs` pixel pairs (4 source bytes each: Y0, U, Y1, V).
// Rgb32: 8 output bytes per pair, each pixel B, G, R, 0xFF.
// Rgb565: 4 output bytes per pair, each pixel a 16-bit word R5 G6 B5 (little-endian).
// `clamp` points at entry 0 of a table valid from -320 to 575.
using ConvertRowFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t pairs,
                              const uint8_t* clamp);

struct RowKernels {
    const char* name;
    ConvertRowFn toRgb32;
    ConvertRowFn toRgb565;
};

enum class KernelVariant { Reference, Sse2, Avx2, Avx2Vnni, Avx512 };

// Every variant, from the plainest to the widest (the order BestKernels prefers them in,
// from the end).
inline constexpr KernelVariant AllKernelVariants[] = {KernelVariant::Reference, KernelVariant::Sse2,
                                                      KernelVariant::Avx2, KernelVariant::Avx2Vnni,
                                                      KernelVariant::Avx512};

// The variant a name means: "reference", "sse2", "avx2", "avx2vnni" or "avx512" (the kernels'
// own names); nothing for any other name.
std::optional<KernelVariant> KernelVariantNamed(std::string_view name);

// A variant's kernels; null when the build or the processor does not have them.
const RowKernels* KernelsOf(KernelVariant variant);

// The widest kernels the processor runs.
const RowKernels& BestKernels();

// The kernels to start with, given the value of the environment variable LUMETRIX_KERNELS
// (null when it is not set): the set it names when the processor runs it, else the best.
// Lets a benchmark or a test run the whole transform with one set.
const RowKernels& KernelsForSetting(const char* setting);

// The kernels in use: KernelsForSetting(getenv("LUMETRIX_KERNELS")), chosen on first use.
const RowKernels& ActiveKernels();

// Test hook: makes `variant` the kernels in use. False (and nothing changed) when the processor
// cannot run it. Not for use while frames are being transformed.
bool ForceKernelVariant(KernelVariant variant);

// Each variant's kernels; null when the build or the processor does not have it.
const RowKernels& ReferenceKernels();
const RowKernels* Sse2Kernels();
const RowKernels* Avx2Kernels();
const RowKernels* Avx2VnniKernels();
const RowKernels* Avx512Kernels();

}  // namespace lumetrix
