// Every vectorised row kernel against the reference, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "filter/picture/transform_kernels.h"
#include "tests/filter/picture/transform_test_support.h"

namespace lumetrix {
namespace {

struct Variant {
    const char* name;
    const RowKernels* kernels;
};

std::vector<Variant> Variants() {
    std::vector<Variant> v;
    for (KernelVariant variant : AllKernelVariants)
        if (const RowKernels* k = KernelsOf(variant); k != nullptr && k != &ReferenceKernels())
            v.push_back({k->name, k});
    return v;
}

class KernelTest : public ::testing::TestWithParam<Variant> {
  protected:
    // Converts `src` with the variant and with the reference and compares every output byte.
    void ExpectSame(const std::vector<uint8_t>& src, size_t offset, int32_t pairs) {
        const RowKernels& ref = ReferenceKernels();
        for (int format = 0; format < 2; ++format) {
            const size_t bytes = static_cast<size_t>(pairs) * (format == 0 ? 8 : 4);
            // One spare byte on each side catches a write outside the row.
            std::vector<uint8_t> a(bytes + 2, 0x5A), b(bytes + 2, 0x5A);
            ConvertRowFn fa =
                format == 0 ? GetParam().kernels->toRgb32 : GetParam().kernels->toRgb565;
            ConvertRowFn fb = format == 0 ? ref.toRgb32 : ref.toRgb565;
            fa(src.data() + offset, a.data() + 1, pairs, tables.view().clamp);
            fb(src.data() + offset, b.data() + 1, pairs, tables.view().clamp);
            ASSERT_EQ(a, b) << GetParam().name << (format == 0 ? " rgb32" : " rgb565") << ", "
                            << pairs << " pairs at offset " << offset;
        }
    }
    testing::StandardTables tables;
};

// Every Y, U and V value: for each (U, V), a row of the 256 Y values as 128 pairs.
TEST_P(KernelTest, EveryInputValue) {
    std::vector<uint8_t> row(128 * 4);
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v) {
            for (int i = 0; i < 128; ++i) {
                row[4 * i + 0] = static_cast<uint8_t>(2 * i);
                row[4 * i + 1] = static_cast<uint8_t>(u);
                row[4 * i + 2] = static_cast<uint8_t>(255 - 2 * i);
                row[4 * i + 3] = static_cast<uint8_t>(v);
            }
            ExpectSame(row, 0, 128);
            if (HasFatalFailure()) return;
        }
}

// Random rows of every length around the vector widths, at every alignment.
TEST_P(KernelTest, RandomRowsOfEveryLengthAndAlignment) {
    std::mt19937 random(7);
    std::vector<uint8_t> src(4 * 400 + 64);
    for (uint8_t& byte : src) byte = static_cast<uint8_t>(random());
    for (int32_t pairs = 0; pairs <= 70; ++pairs)
        for (size_t offset = 0; offset < 32; offset += 4) {
            ExpectSame(src, offset, pairs);
            if (HasFatalFailure()) return;
        }
    ExpectSame(src, 3, 200);
    for (int32_t pairs : {16, 31, 32, 33, 47, 64, 360}) ExpectSame(src, 4, pairs);
}

INSTANTIATE_TEST_SUITE_P(Simd, KernelTest, ::testing::ValuesIn(Variants()),
                         [](const auto& info) { return std::string(info.param.name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelTest);

TEST(KernelDispatch, ForcingSwitchesTheActiveKernels) {
    for (KernelVariant v : AllKernelVariants) {
        const RowKernels* k = KernelsOf(v);
        ASSERT_EQ(ForceKernelVariant(v), k != nullptr) << static_cast<int>(v);
        if (k != nullptr) {
            EXPECT_EQ(&ActiveKernels(), k);
        }
    }
    EXPECT_NE(KernelsOf(KernelVariant::Reference), nullptr);
}

// The setting names a set; a set the processor lacks, an unknown name or no setting at all
// leave the best.
TEST(KernelDispatch, SettingPicksTheNamedSetWhenTheProcessorRunsIt) {
    struct {
        const char* setting;
        const RowKernels* expected;
    } cases[] = {
        {nullptr, &BestKernels()},
        {"", &BestKernels()},
        {"AVX2", &BestKernels()},  // names are exact
        {"neon", &BestKernels()},
        {"reference", &ReferenceKernels()},
        {"sse2", Sse2Kernels() ? Sse2Kernels() : &BestKernels()},
        {"avx2", Avx2Kernels() ? Avx2Kernels() : &BestKernels()},
        {"avx2vnni", Avx2VnniKernels() ? Avx2VnniKernels() : &BestKernels()},
        {"avx512", Avx512Kernels() ? Avx512Kernels() : &BestKernels()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(&KernelsForSetting(c.setting), c.expected)
            << (c.setting ? c.setting : "(not set)");
    // Every set is known under its own name.
    for (KernelVariant v : AllKernelVariants)
        if (const RowKernels* k = KernelsOf(v)) {
            EXPECT_EQ(KernelVariantNamed(k->name), v);
        }
}

// The reference itself on the values that pin the arithmetic down.
TEST(ReferenceKernel, KnownColours) {
    testing::StandardTables tables;
    struct {
        uint8_t y0, u, y1, v;
        uint8_t bgr0[3], bgr1[3];
    } cases[] = {
        {16, 128, 235, 128, {0, 0, 0}, {255, 255, 255}},
        {81, 90, 81, 240, {0, 0, 254}, {0, 0, 254}},
        {145, 54, 145, 34, {1, 255, 0}, {1, 255, 0}},
    };
    for (const auto& c : cases) {
        uint8_t src[4] = {c.y0, c.u, c.y1, c.v};
        uint8_t out[8];
        ReferenceKernels().toRgb32(src, out, 1, tables.view().clamp);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[i], c.bgr0[i]) << "component " << i;
            EXPECT_EQ(out[4 + i], c.bgr1[i]) << "component " << i;
        }
        EXPECT_EQ(out[3], 0xFF);
        EXPECT_EQ(out[7], 0xFF);
    }
    // RGB565 of the red above (second pixel of the pair).
    uint8_t src[4] = {235, 90, 81, 240};
    uint8_t out[4];
    ReferenceKernels().toRgb565(src, out, 1, tables.view().clamp);
    uint16_t words[2];
    std::memcpy(words, out, 4);
    EXPECT_EQ(words[1], 0xF800);  // red 254 -> 0xF8 << 8, green 0, blue 0
}

}  // namespace
}  // namespace lumetrix
