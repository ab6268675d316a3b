// Chooses the row kernels once: the set LUMETRIX_KERNELS names, or the widest the processor
// runs; tests may force any variant.
#include <atomic>
#include <cstdlib>
#include <iterator>

#include "filter/picture/transform_kernels.h"

namespace lumetrix {
namespace {

struct Named {
    std::string_view name;
    KernelVariant variant;
};
constexpr Named Names[] = {{"reference", KernelVariant::Reference},
                           {"sse2", KernelVariant::Sse2},
                           {"avx2", KernelVariant::Avx2},
                           {"avx2vnni", KernelVariant::Avx2Vnni},
                           {"avx512", KernelVariant::Avx512}};

// The one process-wide choice. Relaxed ordering is enough: every value it can hold points at
// a constant table.
std::atomic<const RowKernels*>& Chosen() {
    static std::atomic<const RowKernels*> chosen{
        &KernelsForSetting(std::getenv("LUMETRIX_KERNELS"))};
    return chosen;
}

}  // namespace

std::optional<KernelVariant> KernelVariantNamed(std::string_view name) {
    for (const Named& n : Names)
        if (n.name == name) return n.variant;
    return std::nullopt;
}

const RowKernels* KernelsOf(KernelVariant variant) {
    switch (variant) {
        case KernelVariant::Reference:
            return &ReferenceKernels();
        case KernelVariant::Sse2:
            return Sse2Kernels();
        case KernelVariant::Avx2:
            return Avx2Kernels();
        case KernelVariant::Avx2Vnni:
            return Avx2VnniKernels();
        case KernelVariant::Avx512:
            return Avx512Kernels();
    }
    return nullptr;
}

const RowKernels& BestKernels() {
    // AllKernelVariants ends with the widest; the reference, first, is always there.
    for (auto v = std::rbegin(AllKernelVariants); v != std::rend(AllKernelVariants); ++v)
        if (const RowKernels* k = KernelsOf(*v)) return *k;
    return ReferenceKernels();
}

const RowKernels& KernelsForSetting(const char* setting) {
    if (setting != nullptr)
        if (std::optional<KernelVariant> v = KernelVariantNamed(setting))
            if (const RowKernels* k = KernelsOf(*v)) return *k;
    return BestKernels();
}

const RowKernels& ActiveKernels() {
    return *Chosen().load(std::memory_order_relaxed);
}

bool ForceKernelVariant(KernelVariant variant) {
    const RowKernels* k = KernelsOf(variant);
    if (k == nullptr) return false;
    Chosen().store(k, std::memory_order_relaxed);
    return true;
}

}  // namespace lumetrix
