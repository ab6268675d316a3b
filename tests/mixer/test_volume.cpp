#include <gtest/gtest.h>

#include "tests/mixer/fenwave_fixture.h"

namespace {

using namespace fenwavetest;

// Control IDs of the example cards (see the card files).
namespace analog {  // device 0
// The IDs belong to one card each: aux volume is 8 here but 7 on device 1. A test must use the
// namespace of the device it starts, or it reads some other control.
constexpr DWORD kMasterVolume = 1, kMasterMute = 2, kWaveVolume = 4, kAuxVolume = 8;
constexpr DWORD kRecVolume = 10, kRecMute = 11, kRecMux = 12, kAuxRecVolume = 15, kAuxRecMute = 16;
}  // namespace analog
namespace auxiliary {  // device 1: four-channel speakers, mono aux, wave-in without volume
// The speaker list is control 4 here, a number that on device 0 is the wave-out volume.
constexpr DWORD kMasterVolume = 2, kMasterMute = 3, kSpeakerMix = 4;
constexpr DWORD kWaveMute = 6, kAuxVolume = 7, kAuxMute = 8;
constexpr DWORD kRecMute = 9, kRecMux = 10, kAuxRecVolume = 12;
}  // namespace auxiliary
namespace recording {  // device 2: no speaker list, MIXER recording selector
// There is no speaker list or recording source volume to name on this card; tests for it go by the
// mutes and the recording selector.
constexpr DWORD kWaveMute = 4, kAuxMute = 6, kRecVolume = 7, kRecMix = 8, kAuxRecMute = 11;
}  // namespace recording

// The vectors hold one value per channel. The level is signed so that a case can pass a negative
// one.
struct RaiseCase {
    const char* name;
    std::vector<DWORD> before;
    int32_t level;
    std::vector<DWORD> after;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const RaiseCase& c, std::ostream* os) {
    *os << c.name;
}

class RaiseMasterTest : public FenwaveTest, public ::testing::WithParamInterface<RaiseCase> {};

// The target is the level times 4369. If any channel is below it, every channel is set to the
// target; otherwise none is touched. So with level 8, {30000, 40000} becomes {34952, 34952}, and
// the louder channel comes down, while {40000, 40000} stays.
TEST_P(RaiseMasterTest, RaisesNeverLowersAndUnmutes) {
    const RaiseCase& c = GetParam();
    start(1, 0);
    write(analog::kMasterVolume, 2, 0, c.before);
    // Muting first makes the final 0 meaningful, also in the cases where the volume does not
    // change.
    write(analog::kMasterMute, 1, 0, {1});
    ASSERT_EQ(f.SetMasterVol(c.level), 0u);
    EXPECT_EQ(read(analog::kMasterVolume, 2), c.after);
    EXPECT_EQ(read(analog::kMasterMute, 1), (std::vector<DWORD>{0}));
}

// Levels are held to 0..15 before scaling: 99 counts as 15 and gives 65535, and -3 counts as 0. A
// target of 0 has no channel below it, so those cases change the mute alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, RaiseMasterTest,
    ::testing::Values(RaiseCase{"BothAboveTargetUnchanged", {40000, 40000}, 8, {40000, 40000}},
                      RaiseCase{"OneBelowRaisesBoth", {30000, 40000}, 8, {34952, 34952}},
                      RaiseCase{"ExactlyAtTarget", {34952, 34952}, 8, {34952, 34952}},
                      RaiseCase{"LevelFifteenIsFullScale", {0, 65535}, 15, {65535, 65535}},
                      RaiseCase{"LevelZeroOnlyUnmutes", {0, 0}, 0, {0, 0}},
                      RaiseCase{"NegativeLevelCountsAsZero", {100, 100}, -3, {100, 100}},
                      RaiseCase{
                          "LevelAboveFifteenCountsAsFifteen", {100, 100}, 99, {65535, 65535}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FenwaveTest, RaiseCoversEveryChannelOfTheLine) {
    start(12, 1);  // speakers with four channels: 12000, 50000, 50000, 50000
    // The first channel, 12000, is below 34952, so the three at 50000 are set to 34952 with it.
    ASSERT_EQ(f.SetMasterVol(8), 0u);
    EXPECT_EQ(read(auxiliary::kMasterVolume, 4), (std::vector<DWORD>(4, 34952)));
    EXPECT_EQ(read(auxiliary::kMasterMute, 1), (std::vector<DWORD>{0}));
}

TEST_F(FenwaveTest, AuxVolumeLevels) {
    start(1, 0);
    // Levels whose product passes 32 bits stay at the top: 983058 would wrap to 8737.
    const std::pair<int32_t, DWORD> cases[] = {
        {0, 0},  {1, 0},      {2, 4369},       {16, 65535},
        {-5, 0}, {17, 65535}, {983058, 65535}, {INT32_MAX, 65535}};
    for (const auto& [level, value] : cases) {
        ASSERT_EQ(f.SetAuxVolume(level), 0u) << level;
        EXPECT_EQ(read(analog::kAuxVolume, 2), (std::vector<DWORD>{value, value})) << level;
        uint32_t got[2] = {};
        ASSERT_EQ(f.GetAuxVolume(got, 12345), 0u);
        EXPECT_EQ(got[0], value);
        EXPECT_EQ(got[1], value);
    }
}

TEST_F(FenwaveTest, MonoLineHasNoSecondChannel) {
    start(11, 1);  // the aux input is mono
    ASSERT_EQ(f.SetAuxVolume(16), 0u);
    // The array starts at 7 so that the 0 expected for the absent second channel must have been
    // written by the call.
    uint32_t got[2] = {7, 7};
    ASSERT_EQ(f.GetAuxVolume(got, 0), 0u);
    EXPECT_EQ(got[0], 65535u);
    EXPECT_EQ(got[1], 0u);
    // The single channel is read back alone, since this control has no other.
    EXPECT_EQ(read(auxiliary::kAuxVolume, 1), (std::vector<DWORD>{65535}));
}

// The raw setters take each channel by itself. A value outside 0..65535 becomes 30583, which is 7
// * 4369, and the other channel keeps its own: {65536, 12} gives {30583, 12}. Both ends of the
// range, 0 and 65535, pass unchanged.
TEST_F(FenwaveTest, RawVolumesOutOfRangeBecomeHalfScale) {
    start(1, 0);
    const struct {
        int32_t first, second;
        DWORD expectFirst, expectSecond;
    } cases[] = {
        {70000, -1, 30583, 30583},
        {0, 65535, 0, 65535},
        {65536, 12, 30583, 12},
        {30000, 40000, 30000, 40000},
        {INT32_MIN, INT32_MAX, 30583, 30583},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(f.SetWaveOutVolume(c.first, c.second), 0u);
        EXPECT_EQ(read(analog::kWaveVolume, 2), (std::vector<DWORD>{c.expectFirst, c.expectSecond}))
            << c.first << " " << c.second;
        uint32_t got[2] = {};
        ASSERT_EQ(f.GetWaveOutVolume(got, 0), 0u);
        EXPECT_EQ(got[0], c.expectFirst);
        // The same pairs go through the recording source's setter, which must treat them the same
        // way on its own control.
        ASSERT_EQ(f.SetWaveInAuxVolume(c.first, c.second), 0u);
        EXPECT_EQ(read(analog::kAuxRecVolume, 2),
                  (std::vector<DWORD>{c.expectFirst, c.expectSecond}));
        ASSERT_EQ(f.GetWaveInAuxVolume(got, 0), 0u);
        EXPECT_EQ(got[1], c.expectSecond);
    }
}

// With a speaker list, aux is audible only when its mute is 0 and its item is selected. The steps
// break one condition at a time and carry their state forward, so their order matters.
TEST_F(FenwaveTest, AuxAndWaveOutMuteWithASpeakerList) {
    start(12, 1);  // list: Microphone, Line In, Wave Out, CD Audio, LINE 2 (aux 4, wave 2)
    uint32_t state = 9;
    // Aux: mute control 0, item 4 selected.
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);
    // The mute control is already 0 here, so the state drops to 0 through the cleared item alone.
    ASSERT_EQ(f.SetAuxMuteOff(1), 0u);  // clears the item, and the mute control too
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
    // Selecting item 4 directly restores the first condition, so the mute set next is the sole
    // cause of the 0.
    write(auxiliary::kSpeakerMix, 1, 5, {0, 0, 0, 0, 1});
    write(auxiliary::kAuxMute, 1, 0, {1});
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u) << "muted though its item is selected";
    // Flag 0 clears the mute and the item stays selected, which makes both conditions hold again.
    ASSERT_EQ(f.SetAuxMuteOff(0), 0u);
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(read(auxiliary::kAuxMute, 1), (std::vector<DWORD>{0}));

    // Wave-out: muted, item selected: reports 0 whatever the item says.
    ASSERT_EQ(read(auxiliary::kWaveMute, 1), (std::vector<DWORD>{1}));
    // Selects item 2 and clears aux's item 4, so the wave-out checks below start from a list
    // holding just their own item.
    write(auxiliary::kSpeakerMix, 1, 5, {0, 0, 1, 0, 0});
    ASSERT_EQ(f.GetWaveOutMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
    ASSERT_EQ(f.SetWaveOutMuteOff(0), 0u);
    EXPECT_EQ(read(auxiliary::kWaveMute, 1), (std::vector<DWORD>{0}));
    ASSERT_EQ(f.GetWaveOutMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);
    // 5 stands for any nonzero flag: it sets the mute and clears item 2, leaving the list empty.
    ASSERT_EQ(f.SetWaveOutMuteOff(5), 0u);
    EXPECT_EQ(read(auxiliary::kWaveMute, 1), (std::vector<DWORD>{1}));
    EXPECT_EQ(read(auxiliary::kSpeakerMix, 1, 5), (std::vector<DWORD>{0, 0, 0, 0, 0}));
}

// Device 2 shows how the two setters differ once no list is there: with flag 1 the aux one leaves
// its line audible, and the wave-out one mutes.
TEST_F(FenwaveTest, WithoutSpeakerListOnlyTheMuteControlsCount) {
    start(1, 2);
    uint32_t state = 9;
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);  // the card starts with aux muted
    // The aux setter always clears its mute control: audible even with a nonzero flag.
    ASSERT_EQ(f.SetAuxMuteOff(1), 0u);
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(read(recording::kAuxMute, 1), (std::vector<DWORD>{0}));
    // Unlike the aux setter above, this one writes the flag's meaning into the mute control, so
    // the state becomes 0.
    ASSERT_EQ(f.SetWaveOutMuteOff(1), 0u);
    ASSERT_EQ(f.GetWaveOutMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(read(recording::kWaveMute, 1), (std::vector<DWORD>{1}));
}

TEST_F(FenwaveTest, WaveInMasterRaisesAndUnmutesWhatIsThere) {
    start(1, 0);  // volume 10000, muted
    // 10000 is below 8 * 4369 = 34952, so both channels are raised, and the mute is cleared in the
    // same call.
    ASSERT_EQ(f.SetWaveInMasterVol(8), 0u);
    EXPECT_EQ(read(analog::kRecVolume, 2), (std::vector<DWORD>{34952, 34952}));
    EXPECT_EQ(read(analog::kRecMute, 1), (std::vector<DWORD>{0}));
}

TEST_F(FenwaveTest, WaveInMasterWithoutVolumeOnlyUnmutes) {
    start(11, 1);
    // The mute is set by hand so that clearing it is visible as the one effect of the call.
    write(auxiliary::kRecMute, 1, 0, {1});
    // The missing volume control is not an error: the call skips the raise and still returns 0.
    ASSERT_EQ(f.SetWaveInMasterVol(15), 0u);
    EXPECT_EQ(read(auxiliary::kRecMute, 1), (std::vector<DWORD>{0}));
}

TEST_F(FenwaveTest, WaveInMasterWithoutMuteOnlyRaises) {
    start(1, 2);  // 50000, 20000: one channel below the target, so both get it
    ASSERT_EQ(f.SetWaveInMasterVol(8), 0u);
    // The channel at 50000 ends lower than it began, because one channel below the target makes
    // the call write both.
    EXPECT_EQ(read(recording::kRecVolume, 2), (std::vector<DWORD>{34952, 34952}));
}

TEST_F(FenwaveTest, RadioAsRecordingSourceThroughAMux) {
    start(1, 0);  // MUX: Microphone, Line In, AUX, Auxiliary Out; the radio is item 2
    uint32_t state = 9;
    // For a recording source, 1 needs both the selection and an open mute, and at this point
    // neither is there.
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);  // not selected, and muted
    ASSERT_EQ(f.SetWaveInAuxMuteOff(0), 0u);
    // A MUX has one selected item at a time, so choosing item 2 leaves the other three at 0.
    EXPECT_EQ(read(analog::kRecMux, 1, 4), (std::vector<DWORD>{0, 0, 1, 0}));
    EXPECT_EQ(read(analog::kAuxRecMute, 1), (std::vector<DWORD>{0}));
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);
    // A nonzero flag keeps the radio selected in a MUX; only the mute control silences it.
    ASSERT_EQ(f.SetWaveInAuxMuteOff(1), 0u);
    EXPECT_EQ(read(analog::kRecMux, 1, 4), (std::vector<DWORD>{0, 0, 1, 0}));
    EXPECT_EQ(read(analog::kAuxRecMute, 1), (std::vector<DWORD>{1}));
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
    // From another selection, flag 1 selects the radio too.
    write(analog::kRecMux, 1, 4, {1, 0, 0, 0});
    // The flag decides the mute, not the selection: starting from Microphone, the call moves the
    // MUX to item 2 although it is asked to silence the radio.
    ASSERT_EQ(f.SetWaveInAuxMuteOff(1), 0u);
    EXPECT_EQ(read(analog::kRecMux, 1, 4), (std::vector<DWORD>{0, 0, 1, 0}));
}

TEST_F(FenwaveTest, RadioAsRecordingSourceThroughAMuxWithoutMute) {
    start(11, 1);  // no mute on the recording source: the selection alone counts
    uint32_t state = 9;
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
    ASSERT_EQ(f.SetWaveInAuxMuteOff(0), 0u);
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);
    // Item 11 is the last one beginning with "Line", the item model 11 takes as the radio.
    EXPECT_EQ(read(auxiliary::kRecMux, 1, 12)[11], 1u);
    // Selecting the source leaves its volume at the card's own 1000.
    EXPECT_EQ(read(auxiliary::kAuxRecVolume, 1), (std::vector<DWORD>{1000}));
}

TEST_F(FenwaveTest, RadioAsRecordingSourceThroughAMixer) {
    start(1, 2);  // MIXER: Microphone (1), aux (0), Wave (1); "aux" equals Aux ignoring case
    uint32_t state = 9;
    ASSERT_EQ(f.SetWaveInAuxMuteOff(0), 0u);
    // A MIXER selector allows several items at once, so just the radio's item goes from 0 to 1 and
    // the two others keep their 1.
    EXPECT_EQ(read(recording::kRecMix, 1, 3), (std::vector<DWORD>{1, 1, 1}));
    EXPECT_EQ(read(recording::kAuxRecMute, 1), (std::vector<DWORD>{0}));
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);
    ASSERT_EQ(f.SetWaveInAuxMuteOff(1), 0u);
    // Here the nonzero flag does clear the radio's item, which a MUX would not allow, and sets the
    // mute as well.
    EXPECT_EQ(read(recording::kRecMix, 1, 3), (std::vector<DWORD>{1, 0, 1}));
    EXPECT_EQ(read(recording::kAuxRecMute, 1), (std::vector<DWORD>{1}));
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
    // Selected but muted, and unmuted but not selected, are both silent.
    write(recording::kRecMix, 1, 3, {0, 1, 0});
    // The item is selected again, but the mute is still 1 from the call before, so the source
    // stays silent.
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
}

TEST_F(FenwaveTest, RadioAsRecordingSourceWithNeitherSelectorNorMute) {
    // The recording source gets a volume but no mute, and the recording line no selector, so the
    // mute calls have nothing to work on.
    writeCard("zz_plain.txt",
              "mixer mid=0x99 pid=1 name=Plain\n"
              "destination type=speakers name=S\n"
              "control type=volume name=V\n"
              "control type=mute name=M\n"
              "source type=waveout name=W\n"
              "control type=volume name=WV\n"
              "control type=mute name=WM\n"
              "source type=analog name=A\n"
              "control type=volume name=AV\n"
              "control type=mute name=AM\n"
              "destination type=wavein name=R\n"
              "control type=volume name=RV\n"
              "source type=analog name=A\n"
              "control type=volume name=RAV\n");
    // The added card is device 3; the three example cards keep the numbers 0 to 2.
    start(1, 3);
    uint32_t state = 9;
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);  // nothing can keep it from being recorded
    EXPECT_EQ(f.SetWaveInAuxMuteOff(0), 0u);
    // Silencing would need a selector or a mute, so it is refused, while flag 0 succeeds because
    // the source is audible already.
    EXPECT_EQ(f.SetWaveInAuxMuteOff(1), uint32_t(MMSYSERR_NOTSUPPORTED));
    // The wave-in line has no mute: the raise alone is done.
    EXPECT_EQ(f.SetWaveInMasterVol(1), 0u);
}

// The master setter reads the volume before it touches the mute, so a failed read must end the
// call with the mute as it was.
TEST_F(FenwaveTest, FailedVolumeReadLeavesTheMuteControl) {
    start(1, 0);
    write(analog::kMasterMute, 1, 0, {1});
    // The card loses its master volume control while the host runs: the read fails.
    std::string text = testsupport::ReadHostFile(mixers() + "analog_mux.txt");
    writeCard("analog_mux.txt", "mixer mid=1 pid=1 name=Gone\ndestination type=line name=L\n");
    // Closing and reopening takes up the replaced card, while the records filled by start still
    // hold the old control IDs. The next call therefore asks for a volume control that is gone.
    ASSERT_EQ(f.Close(), 0u);
    ASSERT_EQ(f.Open(0), 0u);
    EXPECT_EQ(f.SetMasterVol(15), uint32_t(MIXERR_INVALCONTROL));
    // The card must be restored before the read, since the replacement has no mute control to look
    // at.
    writeCard("analog_mux.txt", text);
    EXPECT_EQ(read(analog::kMasterMute, 1), (std::vector<DWORD>{1}));
}

}  // namespace
