// A machine root with mixer cards, and short forms of the mixer calls for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/mixer/mixer.h"
#include "tests/support/machine_root.h"

namespace mixertest {

using namespace platform;

// A small card: device 0 of a root that holds only it.
//   speakers (2 ch): 1 volume 0..1000, 2 mute, 3 mixer {Wave, Aux}
//     source waveout (2 ch) "Wave": 4 volume
//     source analog (1 ch) "Aux": 5 volume, 6 mute
//   wavein (2 ch): 7 mux {Mic, Aux, Wave}
//     source microphone (1 ch) "Mic": no controls
constexpr const char* kSmallCard =
    "mixer mid=5 pid=6 version=0x0102 name=Small\n"
    "destination type=speakers name=Speakers\n"
    "control type=volume max=1000 value=100,200 name=Master Volume Control Long\n"
    "control type=mute name=Mute\n"
    "control type=mixer name=Mix\n"
    "item value=1 name=Wave\n"
    "item name=Aux\n"
    "source type=waveout name=Wave\n"
    "control type=volume name=Wave Volume\n"
    "source type=analog channels=1 name=Aux\n"
    "control type=volume value=7 name=Aux Volume\n"
    "control type=mute value=1 name=Aux Mute\n"
    "destination type=wavein name=Recording\n"
    "control type=mux name=Select\n"
    "item name=Mic\n"
    "item value=1 name=Aux\n"
    "item name=Wave\n"
    "source type=microphone channels=1 name=Mic\n";

class MixerTest : public testsupport::MachineTest {
  protected:
    // Only the card files are devices here, whatever sound cards the host has; the helper
    // processes the tests start inherit the choice.
    MixerTest() { setenv("PLATFORM_MIXERS", "simulated", 1); }
    std::string mixers() const { return machine.hostPath() + "/mixers/"; }
    void writeCard(const std::string& file, const std::string& text) {
        testsupport::WriteHostFile(mixers() + file, text);
    }
    HMIXER open(UINT device = 0, DWORD_PTR target = 0) {
        HMIXER h = nullptr;
        EXPECT_EQ(mixerOpen(&h, device, target, 0, target ? CALLBACK_WINDOW : CALLBACK_NULL),
                  MMSYSERR_NOERROR);
        return h;
    }
    static HMIXEROBJ obj(HMIXER h) { return reinterpret_cast<HMIXEROBJ>(h); }

    static MMRESULT get(HMIXER h, DWORD control, DWORD channels, DWORD items,
                        std::vector<DWORD>& values) {
        values.assign(size_t(channels) * (items ? items : 1), 0xDEAD);
        MIXERCONTROLDETAILS d{sizeof d, control, channels, items, sizeof(DWORD), values.data()};
        return mixerGetControlDetailsA(obj(h), &d, MIXER_GETCONTROLDETAILSF_VALUE);
    }
    static std::vector<DWORD> values(HMIXER h, DWORD control, DWORD channels, DWORD items = 0) {
        std::vector<DWORD> v;
        EXPECT_EQ(get(h, control, channels, items, v), MMSYSERR_NOERROR);
        return v;
    }
    static MMRESULT set(HMIXER h, DWORD control, DWORD channels, DWORD items,
                        std::vector<DWORD> values) {
        MIXERCONTROLDETAILS d{sizeof d, control, channels, items, sizeof(DWORD), values.data()};
        return mixerSetControlDetails(obj(h), &d, MIXER_SETCONTROLDETAILSF_VALUE);
    }
};

}  // namespace mixertest
