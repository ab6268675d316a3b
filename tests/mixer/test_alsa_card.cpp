// The 24 exports on a host sound card: the simulated ALSA card of the platform tests, with
// the library's own copy of the mixer layer reaching it through alsa-lib.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/registry.h"
#include "tests/mixer/fenwave_fixture.h"
#include "tests/platform/mixer/alsa_fixture.h"

namespace {

using namespace fenwavetest;
using alsatest::TestCardEnvironment;
using Raw = std::vector<long>;

// The card is simulated, but the library reaches it through its usual alsa-lib path. Tests set up
// and inspect the card from outside with card->change and raw, so a wrong conversion in the
// library cannot hide behind its own read-back.
class FenwaveAlsaTest : public FenwaveTest {
  protected:
    // The order matters: the card is built on the machine path of the base fixture, and the device
    // number is asked for only once the card exists.
    void SetUp() override {
        FenwaveTest::SetUp();
        card = std::make_unique<TestCardEnvironment>(machine.hostPath());
        device = TestCardEnvironment::Device();
    }
    // Gives the values as the card holds them, one per channel: steps for a volume, 1 for a switch
    // that lets sound through, the item number for Input Source.
    Raw raw(const char* control) const { return card->raw()[control]; }

    std::unique_ptr<TestCardEnvironment> card;
    UINT device = 0;
};

struct ModelCase {
    const char* name;
    int model;
    DWORD auxType;
    long radioSource;  // the item of Input Source (Mic, Line, Aux) the model takes for the radio
};

class FenwaveAlsaModelTest : public FenwaveAlsaTest,
                             public ::testing::WithParamInterface<ModelCase> {};

TEST_P(FenwaveAlsaModelTest, EveryExportWorksOnTheCard) {
    const ModelCase& c = GetParam();
    Ids ids = start(c.model, device);
    // The model decides how the radio's playback line is looked up: as an analog source for 1, as
    // an auxiliary one for 11. Both end on the card's Line element, as the calls below show, and
    // the recording line is analog for either.
    EXPECT_EQ(componentType(ids.auxLine), c.auxType);
    EXPECT_EQ(componentType(ids.waveInAuxLine), DWORD(MIXERLINE_COMPONENTTYPE_SRC_ANALOG));
    EXPECT_NE(ids.masterMute, 0u);

    // Master at -20.25 dB (6366) is raised to level 8 (34952): the nearest step is 80
    // (-5.25 dB, 35803), and unmuted.
    card->change("Master Playback Switch", "0,0");
    ASSERT_EQ(f.SetMasterVol(8), 0u);
    EXPECT_EQ(raw("Master Playback Volume"), (Raw{80, 80}));
    EXPECT_EQ(raw("Master Playback Switch"), (Raw{1, 1}));
    // Both channels already lie above step 80, the one level 8 would give, so even this unequal
    // pair must stay as it is.
    card->change("Master Playback Volume", "81,87");
    ASSERT_EQ(f.SetMasterVol(8), 0u);
    EXPECT_EQ(raw("Master Playback Volume"), (Raw{81, 87})) << "never lowered";

    // 9 is a value no read below expects, so an output that is left unwritten shows up.
    uint32_t v[2] = {9, 9}, state = 9;
    // Aux levels run from 1 to 16, not from 0 as the master's do: 16 is the top step 31, and 1 is
    // silence, read back as 0.
    ASSERT_EQ(f.SetAuxVolume(16), 0u);
    EXPECT_EQ(raw("Line Playback Volume"), (Raw{31, 31}));
    ASSERT_EQ(f.SetAuxVolume(1), 0u);
    ASSERT_EQ(f.GetAuxVolume(v, 0), 0u);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0u);
    // The card has no speaker list: the aux mute is always cleared.
    ASSERT_EQ(f.SetAuxMuteOff(1), 0u);
    EXPECT_EQ(raw("Line Playback Switch"), (Raw{1, 1}));
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);

    // 0x7777 is 7/15 of the scale, exactly step 119 of 255.
    ASSERT_EQ(f.SetWaveOutVolume(70000, 0), 0u);
    // 70000 is above 65535 and is replaced by 0x7777; it is neither cut to 65535 nor wrapped to
    // 4464. The other channel keeps its own value, 0.
    EXPECT_EQ(raw("PCM Playback Volume"), (Raw{119, 0}));
    ASSERT_EQ(f.GetWaveOutVolume(v, 0), 0u);
    EXPECT_EQ(v[0], 30583u);
    EXPECT_EQ(v[1], 0u);
    // Flag and state run in opposite directions: a nonzero flag mutes, while the state read back
    // is 1 for an audible line and 0 for a muted one.
    ASSERT_EQ(f.SetWaveOutMuteOff(1), 0u);
    EXPECT_EQ(raw("PCM Playback Switch"), (Raw{0, 0}));
    ASSERT_EQ(f.GetWaveOutMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
    ASSERT_EQ(f.SetWaveOutMuteOff(0), 0u);
    ASSERT_EQ(f.GetWaveOutMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);

    // Recording is switched off first to show that setting the level also switches it on.
    card->change("Capture Switch", "0,0");
    ASSERT_EQ(f.SetWaveInMasterVol(15), 0u);
    EXPECT_EQ(raw("Capture Volume"), (Raw{63, 63}));
    EXPECT_EQ(raw("Capture Switch"), (Raw{1, 1}));

    ASSERT_EQ(f.SetWaveInAuxVolume(0, 65535), 0u);
    // Volume 0 lands on step 4 here and still reads back as 0, so a raw step of this control is
    // not proportional to the volume.
    EXPECT_EQ(raw("Line Capture Volume"), (Raw{4, 19}));
    ASSERT_EQ(f.GetWaveInAuxVolume(v, 0), 0u);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 65535u);
    ASSERT_EQ(f.SetWaveInAuxMuteOff(1), 0u);
    EXPECT_EQ(raw("Line Capture Switch"), (Raw{0, 0}));
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
    // Mic, item 0, is the radio source of neither model. An unmute that only turned the switch on
    // and left the source alone would therefore fail the check below.
    card->change("Input Source", "0");
    ASSERT_EQ(f.SetWaveInAuxMuteOff(0), 0u);
    EXPECT_EQ(raw("Line Capture Switch"), (Raw{1, 1}));
    EXPECT_EQ(raw("Input Source")[0], c.radioSource);
    ASSERT_EQ(f.GetWaveInAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Models, FenwaveAlsaModelTest,
    ::testing::Values(ModelCase{"AnalogAux", 1, MIXERLINE_COMPONENTTYPE_SRC_ANALOG, 2},
                      ModelCase{"AuxiliaryAux", 11, MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct Message {
    UINT message;
    DWORD id;
    bool operator==(const Message&) const = default;
};

// The context is the vector given to RegisterMixerTarget, so that vector has to outlive the
// registration.
void Collect(DWORD_PTR, UINT message, HMIXER, DWORD id, void* context) {
    static_cast<std::vector<Message>*>(context)->push_back({message, id});
}

TEST_F(FenwaveAlsaTest, ChangeByAmixerReachesTheHostsTarget) {
    constexpr uint32_t kWindow = 91;
    std::vector<Message> messages;
    ASSERT_TRUE(RegisterMixerTarget(kWindow, Collect, &messages));
    Ids ids = start(1, device, kWindow);
    ASSERT_EQ(TestCardEnvironment::Amixer("cset name='PCM Playback Volume' 51,51"), 0);
    // The library's card thread posts the change; this host's dispatch delivers it.
    for (int tries = 0; tries < 500 && messages.size() < 2; ++tries) {
        DispatchMixerMessages();
        // At most 500 waits of 10 ms bound the loop to about five seconds; a message that never
        // comes then fails the comparison below instead of hanging the test.
        if (messages.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One volume change gives two messages in a fixed order, first the control's and then its
    // line's.
    EXPECT_EQ(messages, (std::vector<Message>{{MM_MIXM_CONTROL_CHANGE, ids.waveOutVolume},
                                              {MM_MIXM_LINE_CHANGE, ids.waveOutLine}}));
    uint32_t v[2] = {};
    ASSERT_EQ(f.GetWaveOutVolume(v, 0), 0u);
    EXPECT_EQ(v[0], 13107u);  // 51 of 255 is a fifth
    UnregisterMixerTarget(kWindow);
}

// A host that unloads the library (or ends) with the mixer still open: the card's thread ends
// before what it posts through goes, and the handle's listener goes too, so that later changes
// are queued for this process no more.
TEST_F(FenwaveAlsaTest, UnloadedWithTheMixerOpenTheLibraryClosesIt) {
    constexpr uint32_t kWindow = 92;
    std::vector<Message> messages;
    ASSERT_TRUE(RegisterMixerTarget(kWindow, Collect, &messages));
    start(1, device, kWindow);
    // This host's dispatch does not pump the library's card: its thread posts the change.
    ASSERT_EQ(TestCardEnvironment::Amixer("cset name='PCM Playback Volume' 51,51"), 0);
    for (int tries = 0; tries < 500 && messages.size() < 2; ++tries) {
        DispatchMixerMessages();
        if (messages.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Having both messages proves that the card's thread was running and posting before the
    // unload.
    ASSERT_EQ(messages.size(), 2u);
    unloadOpen();

    // Listener names begin with the process ID and a dot. The dot keeps process 12 from matching
    // an entry of process 123.
    std::string mine = std::to_string(getpid()) + ".";
    HKEY key = nullptr;
    // A missing Listeners key passes as well, since then nobody is listening.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\Mixers\\alsa.default\\Listeners", 0, KEY_READ,
                      &key) == ERROR_SUCCESS) {
        std::string name;
        DWORD type = 0;
        for (DWORD i = 0; RegEnumValueA(key, i, name, &type, nullptr) == ERROR_SUCCESS; ++i)
            EXPECT_NE(name.compare(0, mine.size(), mine), 0) << "listener left: " << name;
        RegCloseKey(key);
    }
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            ("System\\MixerMessages\\" + std::to_string(getpid())).c_str(), 0,
                            KEY_READ, &key),
              ERROR_SUCCESS)
        << "the queue of this process is left";
    UnregisterMixerTarget(kWindow);
}

TEST_F(FenwaveAlsaTest, CardThatGoesAwayGivesNoDriver) {
    start(1, device);
    card->change("gone", "1");
    uint32_t v[2] = {};
    // The handle was opened while the card was there, so the result is 6 (MMSYSERR_NODRIVER), not
    // the 5 a closed mixer gives.
    EXPECT_EQ(f.GetWaveOutVolume(v, 0), 6u);
    EXPECT_EQ(f.SetMasterVol(3), 6u);
    EXPECT_EQ(f.SetWaveOutMuteOff(0), 6u);
    EXPECT_EQ(f.SetMixer(device), 2u) << "the card is no longer a device";
}

// Choosing the device still succeeds without permission; the refusal comes only from Open, as 3
// (MMSYSERR_NOTENABLED).
TEST_F(FenwaveAlsaTest, PermissionFailureIsNotEnabled) {
    card->change("deny", "1");
    EXPECT_EQ(f.SetRadioCard(1), 0u);
    EXPECT_EQ(f.SetMixer(device), 0u);
    EXPECT_EQ(f.Open(0), 3u);
}

TEST_F(FenwaveAlsaTest, MissingElementsGiveInvalidLineOrControl) {
    // Set before the mixer is chosen and opened, so that the library meets a card without these
    // two elements.
    setenv("TESTCARD_OMIT", "PCM,Master Playback Switch", 1);
    choose(1, device);
    uint32_t line = 0, volume = 0, mute = 7;
    EXPECT_EQ(f.MasterInfo(&line, &volume, &mute), 0u);
    EXPECT_EQ(mute, 0u) << "no mute control on the master line";
    // The call fails with 1025 (MIXERR_INVALCONTROL) for want of a mute control, yet the volume
    // has already gone up to step 87: an error does not mean that nothing changed.
    EXPECT_EQ(f.SetMasterVol(15), 1025u);
    EXPECT_EQ(raw("Master Playback Volume"), (Raw{87, 87})) << "the raise comes first";
    // Without PCM there is no wave-out line (1024, MIXERR_INVALLINE), so no volume control is on
    // record and the read below gives 1025.
    EXPECT_EQ(f.WaveOutInfo(&line, &volume, &mute), 1024u);
    uint32_t v[2] = {};
    EXPECT_EQ(f.GetWaveOutVolume(v, 0), 1025u);
}

TEST_F(FenwaveAlsaTest, ToolDrivesTheSoundCard) {
    int status = -1;
    std::string out = ToolOutput("--alsa cards", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("alsa default: \"Test Card\""), std::string::npos) << out;
    EXPECT_NE(out.find("master Master, waveout PCM, aux Line, wavein Capture"), std::string::npos)
        << out;
    out =
        ToolOutput("--alsa --card=11 --device=" + std::to_string(device) + " set master 8", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("(level 8 of 15)  audible yes"), std::string::npos) << out;
    EXPECT_EQ(raw("Master Playback Volume"), (Raw{80, 80}));
    // Options are accepted both as --card=11 and as --card 1. "mute waveout on" silences the line,
    // so its playback switch goes to 0.
    out = ToolOutput("--alsa --card 1 --device " + std::to_string(device) + " mute waveout on",
                     status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(raw("PCM Playback Switch"), (Raw{0, 0}));

    card->change("deny", "1");
    out = ToolOutput("--alsa --device " + std::to_string(device) + " status", status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("fenMixerOpen: error 3 (not enabled: no permission"), std::string::npos)
        << out;
    // Listing the cards needs no successful open: a refused card is reported in the output.
    out = ToolOutput("--alsa cards", status);
    EXPECT_NE(out.find("cannot be opened"), std::string::npos) << out;
}

}  // namespace
