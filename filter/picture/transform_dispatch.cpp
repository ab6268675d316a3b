// Chooses the row kernels once, the widest the processor runs; tests may force any variant.
#include <atomic>

#include "filter/picture/transform_kernels.h"

namespace lumetrix {
namespace {

const RowKernels* Best() {
    if (const RowKernels* k = Avx512Kernels()) return k;
    if (const RowKernels* k = Avx2Kernels()) return k;
    if (const RowKernels* k = Sse2Kernels()) return k;
    return &ReferenceKernels();
}

// The one process-wide choice. Relaxed ordering is enough: every value it can hold points at
// a constant table.
std::atomic<const RowKernels*>& Chosen() {
    static std::atomic<const RowKernels*> chosen{Best()};
    return chosen;
}

}  // namespace

const RowKernels& ActiveKernels() {
    return *Chosen().load(std::memory_order_relaxed);
}

bool ForceKernelVariant(KernelVariant variant) {
    const RowKernels* k = variant == KernelVariant::Reference ? &ReferenceKernels()
                          : variant == KernelVariant::Sse2    ? Sse2Kernels()
                          : variant == KernelVariant::Avx2    ? Avx2Kernels()
                                                              : Avx512Kernels();
    if (k == nullptr) return false;
    Chosen().store(k, std::memory_order_relaxed);
    return true;
}

}  // namespace lumetrix
