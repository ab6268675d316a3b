#include <gtest/gtest.h>

#include "tests/mixer/fenwave_fixture.h"

namespace {

using namespace fenwavetest;

TEST_F(FenwaveTest, DiscoversTheLinesOfEachCard) {
    Ids a = start(1, 0);
    EXPECT_EQ(a.masterLine, 0xFFFF0000u);
    EXPECT_EQ(a.masterVolume, 1u);
    EXPECT_EQ(a.masterMute, 2u);
    EXPECT_EQ(a.auxLine, 0x00020000u);  // the analog source
    EXPECT_EQ(a.auxVolume, 8u);
    EXPECT_EQ(a.auxMute, 9u);
    EXPECT_EQ(a.waveOutLine, 0x00000000u);
    EXPECT_EQ(a.waveOutVolume, 4u);
    EXPECT_EQ(a.waveOutMute, 5u);
    EXPECT_EQ(a.waveInLine, 0xFFFF0001u);
    // The first auxiliary or analog source of the recording line: "AUX", not the auxiliary
    // one after it.
    EXPECT_EQ(a.waveInAuxLine, 0x00020001u);
    EXPECT_EQ(a.waveInAuxVolume, 15u);
}

struct ModelCase {
    const char* name;
    int model;
    uint32_t device;
    uint32_t auxLine;
    DWORD auxType;
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

class ModelTest : public FenwaveTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelTest, AuxLineFollowsTheModel) {
    const ModelCase& c = GetParam();
    Ids ids = start(c.model, c.device);
    EXPECT_EQ(ids.auxLine, c.auxLine);
    EXPECT_EQ(componentType(ids.auxLine), c.auxType);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ModelTest,
    ::testing::Values(
        ModelCase{"Model1", 1, 0, 0x00020000, MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
        ModelCase{"Model2", 2, 0, 0x00020000, MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
        ModelCase{"Model21", 21, 0, 0x00020000, MIXERLINE_COMPONENTTYPE_SRC_ANALOG},
        ModelCase{"Model11", 11, 1, 0x00010000, MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
        ModelCase{"Model12", 12, 1, 0x00010000, MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
        ModelCase{"Model21OnRecordingCard", 21, 2, 0x00010000, MIXERLINE_COMPONENTTYPE_SRC_ANALOG}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FenwaveTest, UnknownModelLooksUpNoAuxLine) {
    EXPECT_EQ(f.SetRadioCard(3), 0u);
    ASSERT_EQ(f.SetMixer(0), 0u);
    ASSERT_EQ(f.Open(0), 0u);
    uint32_t line = 0xAA, volume = 0xBB, mute = 0xCC;
    EXPECT_EQ(f.AuxInfo(&line, &volume, &mute), uint32_t(MIXERR_INVALLINE));
    EXPECT_EQ(line, 0xAAu);
    ASSERT_EQ(f.WaveInInfo(&line), 0u);
    EXPECT_EQ(f.WaveInAuxInfo(&line, &volume), uint32_t(MIXERR_INVALLINE));
    EXPECT_EQ(f.Close(), 0u);

    // Records keep what an earlier model found: the aux line stays the analog one.
    EXPECT_EQ(f.SetRadioCard(21), 0u);
    ASSERT_EQ(f.Open(0), 0u);
    ASSERT_EQ(f.AuxInfo(&line, &volume, &mute), 0u);
    EXPECT_EQ(f.SetRadioCard(99), 0u);
    line = 0;
    ASSERT_EQ(f.AuxInfo(&line, &volume, &mute), 0u);
    EXPECT_EQ(line, 0x00020000u);
    EXPECT_EQ(f.Close(), 0u);
}

struct GetMixerCase {
    const char* name;
    uint32_t manufacturer, product;
    uint32_t result;
    uint32_t waveOutVolume;  // tells which card was chosen: 4, 5 or 3
};

void PrintTo(const GetMixerCase& c, std::ostream* os) {
    *os << c.name;
}

class GetMixerTest : public FenwaveTest, public ::testing::WithParamInterface<GetMixerCase> {};

TEST_P(GetMixerTest, PicksTheFirstMatchingDevice) {
    const GetMixerCase& c = GetParam();
    ASSERT_EQ(f.GetMixer(c.manufacturer, c.product), c.result);
    if (c.result != 0) {
        EXPECT_EQ(f.Open(0), uint32_t(MMSYSERR_BADDEVICEID)) << "no mixer was chosen";
        return;
    }
    ASSERT_EQ(f.Open(0), 0u);
    uint32_t line, volume = 0, mute;
    ASSERT_EQ(f.WaveOutInfo(&line, &volume, &mute), 0u);
    EXPECT_EQ(volume, c.waveOutVolume);
    EXPECT_EQ(f.Close(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetMixerTest,
                         ::testing::Values(GetMixerCase{"AnyProductTakesTheFirst", 0xF1, 0, 0, 4},
                                           GetMixerCase{"ProductOfTheSecond", 0xF1, 0x22, 0, 5},
                                           GetMixerCase{"ProductOfTheFirst", 0xF1, 0x11, 0, 4},
                                           GetMixerCase{"OtherMaker", 0xF7, 0, 0, 3},
                                           GetMixerCase{"ProductNoDeviceHas", 0xF1, 0x99, 6, 0},
                                           GetMixerCase{"MakerNoDeviceHas", 0x42, 0, 6, 0},
                                           GetMixerCase{"ProductOfAnotherMaker", 0xF7, 0x22, 6, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FenwaveTest, NoMixerDevicesMeansNoDriver) {
    for (const auto& card : std::filesystem::directory_iterator(mixers()))
        std::filesystem::remove(card.path());
    EXPECT_EQ(f.GetMixer(0xF1, 0), uint32_t(MMSYSERR_NODRIVER));
    EXPECT_EQ(f.SetMixer(0), uint32_t(MMSYSERR_BADDEVICEID));
    EXPECT_EQ(f.Open(0), uint32_t(MMSYSERR_BADDEVICEID));
}

// Which item of the speaker list the aux and wave-out setters work on shows which items the
// model found: the setter with a nonzero flag clears exactly that item.
TEST_F(FenwaveTest, Model12FindsTheLastLineItemAndTheWaveItem) {
    start(12, 1);
    ASSERT_EQ(read(4, 1, 5), (std::vector<DWORD>{1, 0, 1, 0, 1}));
    ASSERT_EQ(f.SetAuxMuteOff(1), 0u);
    EXPECT_EQ(read(4, 1, 5), (std::vector<DWORD>{1, 0, 1, 0, 0})) << "LINE 2 is the later match";
    ASSERT_EQ(f.SetWaveOutMuteOff(1), 0u);
    EXPECT_EQ(read(4, 1, 5), (std::vector<DWORD>{1, 0, 0, 0, 0}));
    ASSERT_EQ(f.SetAuxMuteOff(0), 0u);
    EXPECT_EQ(read(4, 1, 5), (std::vector<DWORD>{1, 0, 0, 0, 1}));
}

TEST_F(FenwaveTest, Model1LeavesTheSpeakerItemsAtZero) {
    // The second card has no analog source, so only the wave-out side applies to model 1.
    choose(1, 1);
    uint32_t line, volume, mute;
    ASSERT_EQ(f.MasterInfo(&line, &volume, &mute), 0u);
    ASSERT_EQ(f.WaveOutInfo(&line, &volume, &mute), 0u);
    EXPECT_EQ(f.AuxInfo(&line, &volume, &mute), uint32_t(MIXERR_INVALLINE));
    ASSERT_EQ(f.SetWaveOutMuteOff(1), 0u);
    EXPECT_EQ(read(4, 1, 5), (std::vector<DWORD>{0, 0, 1, 0, 1}));
    ASSERT_EQ(f.SetWaveOutMuteOff(0), 0u);
    EXPECT_EQ(read(4, 1, 5), (std::vector<DWORD>{1, 0, 1, 0, 1}));
}

class AuxItemTest : public FenwaveTest, public ::testing::WithParamInterface<int> {};

// The recording MUX of the first card: Microphone, Line In, AUX, Auxiliary Out.
TEST_P(AuxItemTest, MuxItemAuxInCapitalsIsFoundButNotOneBeginningWithAux) {
    start(GetParam(), 0);
    write(12, 1, 4, {0, 0, 0, 1});
    ASSERT_EQ(f.SetWaveInAuxMuteOff(0), 0u);
    EXPECT_EQ(read(12, 1, 4), (std::vector<DWORD>{0, 0, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(Models, AuxItemTest, ::testing::Values(1, 2, 21));

TEST_F(FenwaveTest, Models11And12FindTheLastItemBeginningWithLine) {
    start(11, 1);
    // The twelve-item MUX of the second card: "Line Record" is 10, "Line 2 Record" 11.
    ASSERT_EQ(f.SetWaveInAuxMuteOff(0), 0u);
    std::vector<DWORD> expected(12, 0);
    expected[11] = 1;
    EXPECT_EQ(read(10, 1, 12), expected);
}

TEST_F(FenwaveTest, FailingInfoStopsAndLeavesLaterOutputsUnwritten) {
    writeCard("zz_novolume.txt",
              "mixer mid=0x99 pid=1 name=No Aux Volume\n"
              "destination type=speakers name=S\n"
              "source type=analog channels=1 name=Aux\n"
              "control type=mute name=Aux Mute\n");
    ASSERT_EQ(f.SetRadioCard(1), 0u);
    ASSERT_EQ(f.GetMixer(0x99, 0), 0u);
    ASSERT_EQ(f.Open(0), 0u);
    uint32_t line = 0xAA, volume = 0xBB, mute = 0xCC;
    EXPECT_EQ(f.AuxInfo(&line, &volume, &mute), uint32_t(MIXERR_INVALCONTROL));
    EXPECT_EQ(line, 0x00000000u);  // written before the failing control lookup
    EXPECT_EQ(volume, 0xBBu);
    EXPECT_EQ(mute, 0xCCu);
    // A speaker line without VOLUME and MUTE controls hands out the zeroed records' IDs, and
    // the volume call refuses them instead of naming control 0.
    EXPECT_EQ(f.MasterInfo(&line, &volume, &mute), 0u);
    EXPECT_EQ(volume, 0u);
    EXPECT_EQ(f.SetMasterVol(5), uint32_t(MIXERR_INVALCONTROL));
    // No recording destination at all.
    EXPECT_EQ(f.WaveInInfo(&line), uint32_t(MIXERR_INVALLINE));
    EXPECT_EQ(f.Close(), 0u);
}

}  // namespace
