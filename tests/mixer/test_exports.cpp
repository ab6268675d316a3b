#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>

#include "tests/mixer/fenwave_fixture.h"

namespace {

using namespace fenwavetest;

// A 32-bit integer or a pointer to 32-bit integers: what every argument of the interface is.
template <typename T>
constexpr bool kThirtyTwoBit = (std::is_integral_v<T> && sizeof(T) == 4) ||
                               (std::is_pointer_v<T> &&
                                std::is_integral_v<std::remove_pointer_t<T>> &&
                                sizeof(std::remove_pointer_t<T>) == 4);

// The primary template has no definition, so a type other than a plain function pointer stops the
// build. A noexcept function would stop it too, because noexcept is part of the function type and
// the specialization does not match it.
template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    static constexpr size_t arguments = sizeof...(A);
    // Folding && over an empty pack gives true, so for a function without arguments, such as
    // fenMixerClose, the return type alone decides.
    static constexpr bool thirtyTwoBit = (kThirtyTwoBit<A> && ...) && kThirtyTwoBit<R>;
    // Stricter than the test above: an int32_t or a pointer to uint32_t would pass as 32-bit but
    // is not accepted as a result code.
    static constexpr bool returnsResult = std::is_same_v<R, uint32_t>;
};

// One row of the header's side of the comparison, holding plain values so that functions of
// different types fit in one array.
struct Export {
    const char* name;
    size_t arguments;
    bool thirtyTwoBit;
    bool returnsResult;
};

// #f turns the function's name into the text to compare. decltype does not evaluate its operand,
// so building a row neither calls the function nor needs its definition when linking.
#define FENWAVE_EXPORT(f)                                                                    \
    Export {                                                                                 \
#f, Signature < decltype(&f)> ::arguments, Signature < decltype(&f)> ::thirtyTwoBit, \
            Signature < decltype(&f)> ::returnsResult                                        \
    }

// The interface as the header declares it...
const Export kDeclared[] = {
    FENWAVE_EXPORT(fenSetRadioCard),
    FENWAVE_EXPORT(fenGetMixer),
    FENWAVE_EXPORT(fenSetMixer),
    FENWAVE_EXPORT(fenMixerOpen),
    FENWAVE_EXPORT(fenMixerClose),
    FENWAVE_EXPORT(fenMixerGetMasterVolInfo),
    FENWAVE_EXPORT(fenMixerGetAuxInfo),
    FENWAVE_EXPORT(fenMixerGetWaveOutInfo),
    FENWAVE_EXPORT(fenMixerGetWaveInInfo),
    FENWAVE_EXPORT(fenMixerGetWaveInAuxInfo),
    FENWAVE_EXPORT(fenMixerSetMasterVol),
    FENWAVE_EXPORT(fenMixerGetAuxVolume),
    FENWAVE_EXPORT(fenMixerSetAuxVolume),
    FENWAVE_EXPORT(fenMixerGetAuxMuteState),
    FENWAVE_EXPORT(fenMixerSetAuxMuteOff),
    FENWAVE_EXPORT(fenMixerGetWaveOutVolume),
    FENWAVE_EXPORT(fenMixerSetWaveOutVolume),
    FENWAVE_EXPORT(fenMixerGetWaveOutMuteState),
    FENWAVE_EXPORT(fenMixerSetWaveOutMuteOff),
    FENWAVE_EXPORT(fenMixerSetWaveInMasterVol),
    FENWAVE_EXPORT(fenMixerGetWaveInAuxVolume),
    FENWAVE_EXPORT(fenMixerSetWaveInAuxVolume),
    FENWAVE_EXPORT(fenMixerGetWaveInAuxMuteState),
    FENWAVE_EXPORT(fenMixerSetWaveInAuxMuteOff),
};

// ...and as the interface is defined: name and argument count.
const std::pair<const char*, size_t> kDefined[] = {
    {"fenSetRadioCard", 1},
    {"fenGetMixer", 2},
    {"fenSetMixer", 1},
    {"fenMixerOpen", 1},
    {"fenMixerClose", 0},
    {"fenMixerGetMasterVolInfo", 3},
    {"fenMixerGetAuxInfo", 3},
    {"fenMixerGetWaveOutInfo", 3},
    {"fenMixerGetWaveInInfo", 1},
    {"fenMixerGetWaveInAuxInfo", 2},
    {"fenMixerSetMasterVol", 1},
    {"fenMixerGetAuxVolume", 2},
    {"fenMixerSetAuxVolume", 1},
    {"fenMixerGetAuxMuteState", 1},
    {"fenMixerSetAuxMuteOff", 1},
    {"fenMixerGetWaveOutVolume", 2},
    {"fenMixerSetWaveOutVolume", 2},
    {"fenMixerGetWaveOutMuteState", 1},
    {"fenMixerSetWaveOutMuteOff", 1},
    {"fenMixerSetWaveInMasterVol", 1},
    {"fenMixerGetWaveInAuxVolume", 2},
    {"fenMixerSetWaveInAuxVolume", 2},
    {"fenMixerGetWaveInAuxMuteState", 1},
    {"fenMixerSetWaveInAuxMuteOff", 1},
};

// Compares the tables index by index. For example, row 1 must be fenGetMixer with 2 arguments on
// both sides; a function added to one table needs its row at the same place in the other.
TEST(FenwaveExports, HeaderMatchesTheInterface) {
    // The sizes are asserted first because the loop indexes both arrays up to 23 and would read
    // past the end of a shorter one.
    ASSERT_EQ(std::size(kDeclared), 24u);
    ASSERT_EQ(std::size(kDefined), 24u);
    for (size_t i = 0; i < 24; ++i) {
        // The names are C strings, so their text is compared, not their addresses.
        EXPECT_STREQ(kDeclared[i].name, kDefined[i].first);
        EXPECT_EQ(kDeclared[i].arguments, kDefined[i].second) << kDefined[i].first;
        EXPECT_TRUE(kDeclared[i].thirtyTwoBit) << kDefined[i].first;
        EXPECT_TRUE(kDeclared[i].returnsResult) << kDefined[i].first;
    }
}

TEST_F(FenwaveTest, LibraryExportsEveryFunctionByName) {
    std::string windows;
    // The build supplies the library as a host path, while LoadLibrary is given the Windows form
    // of it.
    ASSERT_TRUE(ToWindowsPath(FENWAVE_LIBRARY, windows));
    HMODULE second = LoadLibrary(windows);
    ASSERT_NE(second, nullptr);
    // EXPECT lets the loop go on after a miss, so one run names each missing export.
    for (const auto& [name, arguments] : kDefined)
        EXPECT_NE(GetProcAddress(second, name), nullptr) << name;
    FreeLibrary(second);
}

// Every call that needs the open mixer, or a record an Info function fills, fails with a mixer
// error instead of acting on zeroed records; a null output is refused.
struct EarlyCall {
    const char* name;
    // The lambdas below capture the test's output variables by reference, so a call that writes
    // too early is seen in them afterwards.
    std::function<uint32_t(const Fenwave&)> call;
    // Expected result with no mixer open: 5 is MMSYSERR_INVALHANDLE, and 11 is MMSYSERR_INVALPARAM
    // for a null output.
    uint32_t beforeOpen;
    // 1024 is MIXERR_INVALLINE and 1025 is MIXERR_INVALCONTROL. The null-output rows stay at 11 in
    // both passes, so that refusal does not depend on the mixer's state.
    uint32_t beforeInfo;  // mixer open, no Info function run
};

TEST_F(FenwaveTest, CallsBeforeOpenOrInfoFailCleanly) {
    // Distinct marker values: if a call writes to an output, the marker is gone.
    uint32_t a = 0xAAAA, b = 0xBBBB, c = 0xCCCC, two[2] = {0xDDDD, 0xEEEE};
    const EarlyCall calls[] = {
        {"Close", [](auto& f) { return f.Close(); }, 5, 0},
        {"MasterInfo", [&](auto& f) { return f.MasterInfo(&a, &b, &c); }, 5, 0},
        {"AuxInfo (no model)", [&](auto& f) { return f.AuxInfo(&a, &b, &c); }, 5, 1024},
        {"WaveInAuxInfo before WaveInInfo", [&](auto& f) { return f.WaveInAuxInfo(&a, &b); }, 5,
         1024},
        {"SetMasterVol", [](auto& f) { return f.SetMasterVol(8); }, 5, 1025},
        {"GetAuxVolume", [&](auto& f) { return f.GetAuxVolume(two, 0); }, 5, 1025},
        {"SetAuxVolume", [](auto& f) { return f.SetAuxVolume(8); }, 5, 1025},
        {"GetAuxMuteState", [&](auto& f) { return f.GetAuxMuteState(&a); }, 5, 1025},
        {"SetAuxMuteOff", [](auto& f) { return f.SetAuxMuteOff(0); }, 5, 1025},
        {"GetWaveOutVolume", [&](auto& f) { return f.GetWaveOutVolume(two, 0); }, 5, 1025},
        {"SetWaveOutVolume", [](auto& f) { return f.SetWaveOutVolume(1, 2); }, 5, 1025},
        {"GetWaveOutMuteState", [&](auto& f) { return f.GetWaveOutMuteState(&a); }, 5, 1025},
        {"SetWaveOutMuteOff", [](auto& f) { return f.SetWaveOutMuteOff(0); }, 5, 1025},
        {"SetWaveInMasterVol", [](auto& f) { return f.SetWaveInMasterVol(8); }, 5, 1024},
        {"GetWaveInAuxVolume", [&](auto& f) { return f.GetWaveInAuxVolume(two, 0); }, 5, 1025},
        {"SetWaveInAuxVolume", [](auto& f) { return f.SetWaveInAuxVolume(1, 2); }, 5, 1025},
        {"GetWaveInAuxMuteState", [&](auto& f) { return f.GetWaveInAuxMuteState(&a); }, 5, 1024},
        {"SetWaveInAuxMuteOff", [](auto& f) { return f.SetWaveInAuxMuteOff(0); }, 5, 1024},
        {"MasterInfo without outputs", [&](auto& f) { return f.MasterInfo(&a, nullptr, &c); }, 11,
         11},
        {"GetAuxMuteState without output", [](auto& f) { return f.GetAuxMuteState(nullptr); }, 11,
         11},
    };
    // Open needs a chosen mixer.
    EXPECT_EQ(f.Open(0), uint32_t(MMSYSERR_BADDEVICEID));
    for (const auto& call : calls) {
        // The comparison is by text, so renaming the row in the table would bring Close back into
        // the loop. Its result before opening is checked after the loop instead.
        if (std::strcmp(call.name, "Close") == 0) continue;  // closing here would be no test
        EXPECT_EQ(call.call(f), call.beforeOpen) << call.name;
    }
    EXPECT_EQ(f.Close(), 5u);
    // Nothing was written to the outputs.
    EXPECT_EQ(a, 0xAAAAu);
    EXPECT_EQ(two[0], 0xDDDDu);

    // Choosing device 0 is what makes the same Open(0) succeed that gave MMSYSERR_BADDEVICEID
    // above.
    ASSERT_EQ(f.SetMixer(0), 0u);
    ASSERT_EQ(f.Open(0), 0u);
    for (const auto& call : calls) {
        // Close would end the open state this pass needs, and MasterInfo would succeed and fill
        // the master records that the later rows expect to be empty.
        if (std::strcmp(call.name, "Close") == 0 || std::strcmp(call.name, "MasterInfo") == 0)
            continue;
        EXPECT_EQ(call.call(f), call.beforeInfo) << call.name;
    }
    // The volume getters still fail before writing, although the mixer is now open.
    EXPECT_EQ(two[0], 0xDDDDu);
    // The mixer's values are untouched.
    EXPECT_EQ(read(1, 2), (std::vector<DWORD>{40000, 40000}));
    // Control 12 is the four-item recording selector. Its first item is still the selected one, so
    // the SetWaveInAuxMuteOff row did not move the selection.
    EXPECT_EQ(read(12, 1, 4), (std::vector<DWORD>{1, 0, 0, 0}));
    // The aux mute state also needs the master Info function to have looked for the speaker
    // list.
    ASSERT_EQ(f.SetRadioCard(1), 0u);
    // The same call gave 1024 in the table; setting model 1 is what lets it find the aux line.
    ASSERT_EQ(f.AuxInfo(&a, &b, &c), 0u);
    // With both records empty the result was 1025. Now that the aux record is filled it is 1024,
    // so the missing aux control is noticed before the missing master line.
    EXPECT_EQ(f.GetAuxMuteState(&a), uint32_t(MIXERR_INVALLINE));
    EXPECT_EQ(f.SetAuxMuteOff(0), uint32_t(MIXERR_INVALLINE));
    // Running the master Info function is the single step between the refusal above and the
    // success below.
    ASSERT_EQ(f.MasterInfo(&a, &b, &c), 0u);
    EXPECT_EQ(f.GetAuxMuteState(&a), 0u);
    EXPECT_EQ(f.Close(), 0u);
    // A closed mixer's handle is refused by the mixer.
    EXPECT_EQ(f.MasterInfo(&a, &b, &c), 5u);
    // A second Close gives the same code as a Close before any Open.
    EXPECT_EQ(f.Close(), 5u);
}

// A host that frees the library and loads it again gets it afresh: no mixer chosen, no model,
// no records of the earlier run. (Reading a control whose value was never stored fails inside
// the platform's registry, which once kept the library loaded through FreeLibrary.)
TEST_F(FenwaveTest, LoadedAgainTheLibraryStartsAfresh) {
    start(21, 0);
    uint32_t line = 0, volume = 0, mute = 0;
    ASSERT_EQ(f.GetAuxMuteState(&mute), 0u);
    reload();
    EXPECT_EQ(f.Open(0), uint32_t(MMSYSERR_BADDEVICEID));
    ASSERT_EQ(f.SetMixer(0), 0u);
    ASSERT_EQ(f.Open(0), 0u);
    EXPECT_EQ(f.AuxInfo(&line, &volume, &mute), uint32_t(MIXERR_INVALLINE));
    EXPECT_EQ(f.Close(), 0u);
}

}  // namespace
