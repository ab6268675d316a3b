/*
 * Checks ALSA volumes against the Windows-style mixer calls, first as bare conversions and then
 * through a simulated test card. The conversion tests map raw steps and hundredths of a decibel to
 * the 0..65535 fader scale and back. The card tests open the card as a mixer device, find a line
 * by its component type, take a control id from that line, and read or write the control by that
 * id. What the mixer did is compared with the card's raw elements, and changes made directly on
 * the card must in turn show up through the mixer. Change messages wait in a queue until a
 * dispatch hands them to the function registered for the target given at open.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/mixer/alsa_volume.h"
#include "platform/registry.h"
#include "tests/platform/mixer/alsa_fixture.h"
#include "tests/platform/mixer/mixer_fixture.h"

namespace {

using namespace platform;
using namespace platform::mixer_detail;
using alsatest::TestCardEnvironment;

// The conversions alone, at the ends of the ranges and where they round.
struct LinearCase {
    // Printed when a row fails, since the rows run in one loop inside a single test.
    const char* name;
    // The raw value comes first, then the two ends of its range, both inclusive.
    long raw, min, max;
    uint32_t fader;
};
// A raw value reads as (raw - min) * 65535 / (max - min), rounded to nearest: 0 in -10..10 is 10 *
// 65535 / 20 = 32767.5, so 32768. A range holding a single value would divide by zero, and is
// expected to read as full scale instead.
const LinearCase kLinear[] = {
    {"BottomIsZero", 0, 0, 255, 0},
    {"TopIsFullScale", 255, 0, 255, 65535},
    {"OffsetBottom", 4, 4, 19, 0},
    {"OffsetTop", 19, 4, 19, 65535},
    {"NegativeRange", -10, -10, 10, 0},
    {"MiddleOfANegativeRange", 0, -10, 10, 32768},  // 32767.5 rounds up
    {"Step117Of255", 117, 0, 255, 30069},           // 30068.8
    {"SingleValueRange", 3, 3, 3, 65535},
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so one run shows all the
// wrong conversions.
TEST(AlsaVolume, LinearReads) {
    for (const auto& c : kLinear) EXPECT_EQ(LinearToFader(c.raw, c.min, c.max), c.fader) << c.name;
}

TEST(AlsaVolume, LinearWritesRoundTripEveryStep) {
    // Every raw step of a range no wider than the fader scale reads as its own value.
    for (long max : {1L, 15L, 31L, 87L, 255L, 65535L}) {
        // The increment is at least 1, because max / 300 is 0 for the short ranges and the loop
        // would never end. Ranges up to 255 are walked step by step; 65535 is sampled at every
        // 218th value to keep the test quick.
        for (long raw = 0; raw <= max; raw += std::max(1L, max / 300))
            ASSERT_EQ(FaderToLinear(LinearToFader(raw, 0, max), 0, max), raw) << max;
    }
    // The bottom of the fader must give the range's own minimum, 4, and not 0.
    EXPECT_EQ(FaderToLinear(0, 4, 19), 4);
    EXPECT_EQ(FaderToLinear(65535, 4, 19), 19);
    // One raw step of 0..255 is 65535 / 255 = 257 fader units, so 30000 / 257 = 116.7 goes to step
    // 117.
    EXPECT_EQ(FaderToLinear(30000, 0, 255), 117);  // 116.7
    EXPECT_EQ(FaderToLinear(70000, 0, 255), 255) << "beyond the scale is the top";
    // With min equal to max any fader position gives that one value, here 3 for a fader of 5.
    EXPECT_EQ(FaderToLinear(5, 3, 3), 3);
}

// Levels are in hundredths of a decibel, and the second argument is the level that counts as full
// scale. The fader is 65535 * 10^((level - top) / 2000): -2000 against 0 gives 6553.5, rounded to
// 6554.
TEST(AlsaVolume, Decibels) {
    EXPECT_EQ(DecibelsToFader(0, 0), 65535u);
    EXPECT_EQ(DecibelsToFader(1200, 1200), 65535u) << "the top of a scale above 0 dB";
    EXPECT_EQ(DecibelsToFader(-600, 0), 32845u);  // 10^(-0.3) = 0.50119
    EXPECT_EQ(DecibelsToFader(-2000, 0), 6554u);  // a tenth
    EXPECT_EQ(DecibelsToFader(-6450, 0), 39u);    // the test card's lowest audible step
    // -9999999 is the value ALSA uses for a muted step; it must come out as exactly 0 and not as a
    // faint level.
    EXPECT_EQ(DecibelsToFader(-9999999, 0), 0u);  // muted
    EXPECT_EQ(FaderToDecibels(65535, 0), 0);
    EXPECT_EQ(FaderToDecibels(32768, 0), -602);
    // The inverse adds the top back: 6554 is a tenth of full scale, or -2000, and with a top of
    // 300 that makes -1700.
    EXPECT_EQ(FaderToDecibels(6554, 300), -1700);
}

// The test card through the mixer calls.
class AlsaMixerTest : public testsupport::MachineTest {
  protected:
    // The base class builds the machine root before this member, so its path is ready for the
    // card, and the card is torn down before the root.
    AlsaMixerTest() : card(machine.hostPath()) {}

    // A non-zero target opens a handle that gets change messages; 0 opens a silent one. A failed
    // open is recorded but does not stop the test, and the handle returned is then whatever the
    // call left in h, null at the start.
    HMIXER open(DWORD_PTR target = 0) {
        HMIXER h = nullptr;
        EXPECT_EQ(mixerOpen(&h, TestCardEnvironment::Device(), target, 0,
                            target ? CALLBACK_WINDOW : CALLBACK_NULL),
                  MMSYSERR_NOERROR);
        return h;
    }
    static HMIXEROBJ obj(HMIXER h) { return reinterpret_cast<HMIXEROBJ>(h); }
    // Clears the caller's structure first, so a structure used for an earlier query carries
    // nothing over. The search is by component type alone, so of several lines with the same type
    // it finds just one.
    static MMRESULT line(HMIXER h, DWORD componentType, MIXERLINEA& out) {
        out = MIXERLINEA{};
        out.cbStruct = sizeof out;
        out.dwComponentType = componentType;
        return mixerGetLineInfoA(obj(h), &out, MIXER_GETLINEINFOF_COMPONENTTYPE);
    }
    // Asks for one control by its type on one line. The structure sizes must be filled in, as the
    // mixer API uses them to tell which layout the caller has.
    static MMRESULT control(HMIXER h, DWORD lineId, DWORD type, MIXERCONTROLA& out) {
        out = MIXERCONTROLA{};
        MIXERLINECONTROLSA q{};
        q.cbStruct = sizeof q;
        q.dwLineID = lineId;
        q.dwControlType = type;
        q.cControls = 1;
        q.cbmxctrl = sizeof out;
        q.pamxctrl = &out;
        return mixerGetLineControlsA(obj(h), &q, MIXER_GETLINECONTROLSF_ONEBYTYPE);
    }
    // The control of that type on the first line of that component type.
    DWORD controlId(HMIXER h, DWORD componentType, DWORD type, DWORD* channels = nullptr) {
        MIXERLINEA l;
        MIXERCONTROLA c;
        EXPECT_EQ(line(h, componentType, l), MMSYSERR_NOERROR);
        EXPECT_EQ(control(h, l.dwLineID, type, c), MMSYSERR_NOERROR);
        if (channels) *channels = l.cChannels;
        return c.dwControlID;
    }
    static MMRESULT get(HMIXER h, DWORD id, DWORD channels, std::vector<DWORD>& values) {
        // The filler 0xDEAD makes a channel the mixer did not write stand out in a comparison.
        values.assign(channels, 0xDEAD);
        MIXERCONTROLDETAILS d{sizeof d, id, channels, 0, sizeof(DWORD), values.data()};
        return mixerGetControlDetailsA(obj(h), &d, MIXER_GETCONTROLDETAILSF_VALUE);
    }
    // The vector's length is the channel count passed on, so a one-element vector is the short
    // form that sets all channels to the same value. It is taken by value because the details
    // structure needs a writable pointer.
    static MMRESULT set(HMIXER h, DWORD id, std::vector<DWORD> values) {
        MIXERCONTROLDETAILS d{sizeof d, id, DWORD(values.size()), 0, sizeof(DWORD), values.data()};
        return mixerSetControlDetails(obj(h), &d, MIXER_SETCONTROLDETAILSF_VALUE);
    }

    TestCardEnvironment card;
};

TEST_F(AlsaMixerTest, TheCardIsADeviceWithItsElementsPerLine) {
    UINT device = TestCardEnvironment::Device();
    // The host may have sound cards of its own, so the test card is looked up as the last entry of
    // the list and not by a fixed position.
    auto cards = ListAlsaMixers();
    ASSERT_FALSE(cards.empty());
    const AlsaMixerInfo& info = cards.back();
    EXPECT_EQ(info.device, "default");
    EXPECT_EQ(info.name, "Test Card");
    EXPECT_EQ(info.openError, MMSYSERR_NOERROR);
    EXPECT_EQ(info.master, "Master");
    EXPECT_EQ(info.waveOut, "PCM");
    EXPECT_EQ(info.aux, "Line") << "Line is preferred to Video";
    EXPECT_EQ(info.waveIn, "Capture");
    EXPECT_EQ(info.waveInSelector, "Input Source");

    MIXERCAPSA caps{};
    ASSERT_EQ(mixerGetDevCapsA(device, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.szPname, "Test Card");
    EXPECT_EQ(caps.wMid, 0xFFFF);
    EXPECT_EQ(caps.wPid, 0x100);
    EXPECT_EQ(caps.cDestinations, 2u);

    HMIXER h = open();
    struct Expected {
        DWORD type;
        const char* name;
        DWORD channels, controls;
    };
    // The same Line element appears under two component types, auxiliary and analog, each with its
    // own line. The recording line has three controls, one of them the input selector.
    const Expected lines[] = {
        {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, "Master", 2, 2},
        {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "PCM", 2, 2},
        {MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, "Line", 2, 2},
        {MIXERLINE_COMPONENTTYPE_SRC_ANALOG, "Line", 2, 2},
        {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Capture", 2, 3},
    };
    for (const auto& e : lines) {
        MIXERLINEA l;
        ASSERT_EQ(line(h, e.type, l), MMSYSERR_NOERROR) << e.name;
        EXPECT_STREQ(l.szName, e.name);
        EXPECT_EQ(l.cChannels, e.channels) << e.name;
        EXPECT_EQ(l.cControls, e.controls) << e.name;
    }
    // The recording destination has the radio's capture part as its one source.
    MIXERLINEA source{};
    // This source is also of the analog type, so a search by type could return the playback line
    // instead. Destination 1 with source 0 names it without doubt, and source 1 must then be
    // refused as there is no second source.
    source.cbStruct = sizeof source;
    source.dwDestination = 1;
    source.dwSource = 0;
    ASSERT_EQ(mixerGetLineInfoA(obj(h), &source, MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_EQ(source.dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_ANALOG);
    EXPECT_STREQ(source.szName, "Line");
    source.dwSource = 1;
    EXPECT_EQ(mixerGetLineInfoA(obj(h), &source, MIXER_GETLINEINFOF_SOURCE), MIXERR_INVALLINE);
    mixerClose(h);
}

// Each fader at the ends of its element's range, both ways: the dB-scaled master, the linear
// PCM and the recording radio whose range starts at 4.
struct EndCase {
    const char* name;
    DWORD lineType;
    // The recording source shares its component type with a playback line, so it is reached by its
    // index; its lineType of 0 is not used.
    int source;  // -1: the line found by type; else that source of the recording destination
    const char* element;
    long min, max;
};
const EndCase kEnds[] = {
    {"MasterInDecibels", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, -1, "Master Playback Volume", 0, 87},
    {"PcmLinear", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, -1, "PCM Playback Volume", 0, 255},
    {"RecordingRadioFrom4", 0, 0, "Line Capture Volume", 4, 19},
};

TEST_F(AlsaMixerTest, FadersHoldAtTheEndsOfTheirRanges) {
    HMIXER h = open();
    for (const auto& c : kEnds) {
        SCOPED_TRACE(c.name);
        DWORD id = 0;
        if (c.source < 0) {
            id = controlId(h, c.lineType, MIXERCONTROL_CONTROLTYPE_VOLUME);
        } else {
            MIXERLINEA l{};
            l.cbStruct = sizeof l;
            l.dwDestination = 1;
            l.dwSource = DWORD(c.source);
            ASSERT_EQ(mixerGetLineInfoA(obj(h), &l, MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
            MIXERCONTROLA ctl;
            ASSERT_EQ(control(h, l.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, ctl),
                      MMSYSERR_NOERROR);
            id = ctl.dwControlID;
        }
        std::vector<DWORD> v;
        // Opposite ends on the two channels show up a swap or a mix of left and right. For the
        // recording source, 0 must land on raw 4 and 65535 on raw 19.
        ASSERT_EQ(set(h, id, {0, 65535}), MMSYSERR_NOERROR);
        // Reads the element on the card itself, so an error made the same way in the write and the
        // read-back cannot hide.
        EXPECT_EQ(card.raw()[c.element], (std::vector<long>{c.min, c.max}));
        ASSERT_EQ(get(h, id, 2, v), MMSYSERR_NOERROR);
        EXPECT_EQ(v, (std::vector<DWORD>{0, 65535}));
        // One channel asked for sets both.
        ASSERT_EQ(set(h, id, {65535}), MMSYSERR_NOERROR);
        EXPECT_EQ(card.raw()[c.element], (std::vector<long>{c.max, c.max}));
        // The raw ends written by another program read as the ends of the scale.
        card.change(c.element, std::to_string(c.min) + "," + std::to_string(c.max));
        ASSERT_EQ(get(h, id, 2, v), MMSYSERR_NOERROR);
        EXPECT_EQ(v, (std::vector<DWORD>{0, 65535}));
    }
    mixerClose(h);
}

// Covers writes that fall between two steps. The read-back then gives the value of the step
// chosen, not the value written, so a caller must not expect its own number again.
TEST_F(AlsaMixerTest, FadersRoundToTheNearestStep) {
    HMIXER h = open();
    DWORD master =
        controlId(h, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME);
    DWORD pcm = controlId(h, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME);
    std::vector<DWORD> v;
    // Half scale is -6.02 dB: between steps 78 (-6.75 dB, 30128) and 79 (-6.00 dB, 32845),
    // and 79 is nearer.
    ASSERT_EQ(set(h, master, {32768, 39}), MMSYSERR_NOERROR);
    EXPECT_EQ(card.raw()["Master Playback Volume"], (std::vector<long>{79, 1}));
    ASSERT_EQ(get(h, master, 2, v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, (std::vector<DWORD>{32845, 39})) << "step 1 is -64.50 dB; step 0 is muted";
    // Between the muted bottom (0) and step 1 (39) the nearer one wins.
    ASSERT_EQ(set(h, master, {19, 20}), MMSYSERR_NOERROR);
    EXPECT_EQ(card.raw()["Master Playback Volume"], (std::vector<long>{0, 1}));

    // 129 / 257 is just over half a step, so it goes up to step 1 and reads back as 257.
    ASSERT_EQ(set(h, pcm, {30000, 129}), MMSYSERR_NOERROR);
    EXPECT_EQ(card.raw()["PCM Playback Volume"], (std::vector<long>{117, 1}));
    ASSERT_EQ(get(h, pcm, 2, v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, (std::vector<DWORD>{30069, 257}));
    mixerClose(h);
}

TEST_F(AlsaMixerTest, RecordingSelectorIsAMuxOfTheEnumeratedItems) {
    HMIXER h = open();
    DWORD mux = controlId(h, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_MUX);
    MIXERLINEA l;
    MIXERCONTROLA c;
    ASSERT_EQ(line(h, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, l), MMSYSERR_NOERROR);
    ASSERT_EQ(control(h, l.dwLineID, MIXERCONTROL_CONTROLTYPE_MUX, c), MMSYSERR_NOERROR);
    ASSERT_EQ(c.cMultipleItems, 3u);
    MIXERCONTROLDETAILS_LISTTEXTA texts[3] = {};
    // A list control is read with one channel and three items, and the text buffer must hold one
    // entry per item.
    MIXERCONTROLDETAILS d{sizeof d, mux, 1, 3, sizeof texts[0], texts};
    ASSERT_EQ(mixerGetControlDetailsA(obj(h), &d, MIXER_GETCONTROLDETAILSF_LISTTEXT),
              MMSYSERR_NOERROR);
    EXPECT_STREQ(texts[0].szName, "Mic");
    EXPECT_STREQ(texts[1].szName, "Line");
    EXPECT_STREQ(texts[2].szName, "Aux");

    // Reads the selection afresh on each call. The filler 9 is neither 0 nor 1, so an item left
    // unwritten fails the comparison.
    auto items = [&] {
        std::vector<DWORD> v(3, 9);
        MIXERCONTROLDETAILS q{sizeof q, mux, 1, 3, sizeof(DWORD), v.data()};
        EXPECT_EQ(mixerGetControlDetailsA(obj(h), &q, MIXER_GETCONTROLDETAILSF_VALUE),
                  MMSYSERR_NOERROR);
        return v;
    };
    EXPECT_EQ(items(), (std::vector<DWORD>{1, 0, 0}));
    // Item 0 is already selected and stays set, while item 2 is new. The mixer has to compare with
    // the current state to pick 2; taking the first set item would leave the input unchanged.
    std::vector<DWORD> pick{1, 0, 1};  // the newly selected item wins
    MIXERCONTROLDETAILS s{sizeof s, mux, 1, 3, sizeof(DWORD), pick.data()};
    ASSERT_EQ(mixerSetControlDetails(obj(h), &s, MIXER_SETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    EXPECT_EQ(card.raw()["Input Source"][0], 2);
    // A selection made outside the mixer must be seen by the next read, so the mixer may not
    // answer from a remembered value.
    ASSERT_EQ(TestCardEnvironment::Amixer("cset name='Input Source' Line"), 0);
    EXPECT_EQ(items(), (std::vector<DWORD>{0, 1, 0}));
    mixerClose(h);
}

// A mute is the inverse of the card's playback switches: mute 1 writes 0 to both, and mute 0
// writes 1 to both.
TEST_F(AlsaMixerTest, MutesAreTheSwitchesTurnedOff) {
    HMIXER h = open();
    DWORD mute = controlId(h, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_MUTE);
    std::vector<DWORD> v;
    ASSERT_EQ(get(h, mute, 1, v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, (std::vector<DWORD>{0})) << "both switches on";
    ASSERT_EQ(set(h, mute, {1}), MMSYSERR_NOERROR);
    EXPECT_EQ(card.raw()["PCM Playback Switch"], (std::vector<long>{0, 0}));
    // With just one switch on, the line can still be heard, so the mute reads 0 for both channels
    // and not 1 for the silent one.
    card.change("PCM Playback Switch", "0,1");
    ASSERT_EQ(get(h, mute, 2, v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, (std::vector<DWORD>{0, 0})) << "one channel on is audible";
    ASSERT_EQ(set(h, mute, {0}), MMSYSERR_NOERROR);
    EXPECT_EQ(card.raw()["PCM Playback Switch"], (std::vector<long>{1, 1}));
    mixerClose(h);
}

// One delivered message, reduced to the parts the tests compare. The defaulted equality lets whole
// vectors be compared, which also checks the order and the number of messages.
struct Received {
    UINT message;
    DWORD id;
    bool operator==(const Received&) const = default;
};

// The context is the vector given at registration. It has no lock, so it suits a test that
// dispatches on its own thread.
void Record(DWORD_PTR, UINT message, HMIXER, DWORD id, void* context) {
    static_cast<std::vector<Received>*>(context)->push_back({message, id});
}

TEST_F(AlsaMixerTest, ChangeByAmixerReachesTheListener) {
    constexpr DWORD_PTR kTarget = 0x51;
    std::vector<Received> received;
    ASSERT_TRUE(RegisterMixerTarget(kTarget, Record, &received));
    HMIXER h = open(kTarget);
    MIXERLINEA waveOut;
    ASSERT_EQ(line(h, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, waveOut), MMSYSERR_NOERROR);
    DWORD pcm = controlId(h, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME);
    // Opening the handle and looking up controls must queue nothing, or the counts below would be
    // off.
    EXPECT_EQ(DispatchMixerMessages(), 0);

    ASSERT_EQ(TestCardEnvironment::Amixer("cset name='PCM Playback Volume' 100,100"), 0);
    // One change gives two messages, first the control and then the line it belongs to. Both
    // channels changed, yet there is a single pair.
    EXPECT_EQ(DispatchMixerMessages(), 2);
    EXPECT_EQ(received, (std::vector<Received>{{MM_MIXM_CONTROL_CHANGE, pcm},
                                               {MM_MIXM_LINE_CHANGE, waveOut.dwLineID}}));
    std::vector<DWORD> v;
    ASSERT_EQ(get(h, pcm, 2, v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, (std::vector<DWORD>(2, LinearToFader(100, 0, 255))));

    // The handle's own change is told as well, once.
    received.clear();
    DWORD mute = controlId(h, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_MUTE);
    ASSERT_EQ(set(h, mute, {1}), MMSYSERR_NOERROR);
    EXPECT_EQ(DispatchMixerMessages(), 2);
    EXPECT_EQ(received, (std::vector<Received>{{MM_MIXM_CONTROL_CHANGE, mute},
                                               {MM_MIXM_LINE_CHANGE, waveOut.dwLineID}}));
    // The card also reports writes made through the mixer, so a second dispatch makes sure no
    // second pair follows.
    EXPECT_EQ(DispatchMixerMessages(), 0);
    mixerClose(h);
    UnregisterMixerTarget(kTarget);
}

// Counts deliveries atomically, because the dispatching thread calls it while the test thread
// holds the counter.
void Count(DWORD_PTR, UINT, HMIXER, DWORD, void* context) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

// Several threads each open a listening handle on the card, change and read its controls and
// close it again, while another thread delivers the messages: every card thread ends with its
// handle, and what one handle writes the others read back whole.
TEST_F(AlsaMixerTest, HandlesOpenedChangedAndClosedFromSeveralThreads) {
    constexpr DWORD_PTR kTarget = 0x53;
    std::atomic<int> delivered{0};
    ASSERT_TRUE(RegisterMixerTarget(kTarget, Count, &delivered));
    std::atomic<bool> done{false};
    std::thread host([&] {
        while (!done.load()) {
            DispatchMixerMessages();
            std::this_thread::yield();
        }
    });
    struct Target {
        DWORD component, type;
    };
    const Target targets[] = {
        {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME},
        {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERCONTROL_CONTROLTYPE_VOLUME},
        {MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_MUTE},
    };
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t)
        users.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                HMIXER h = nullptr;
                // Rounds 1 and 3 listen; rounds 0 and 2 pass the same target with CALLBACK_NULL.
                // Listening and silent handles are thus open side by side. A failed ASSERT here
                // leaves just this thread's function, not the test.
                ASSERT_EQ(mixerOpen(&h, TestCardEnvironment::Device(), kTarget, 0,
                                    round % 2 ? CALLBACK_WINDOW : CALLBACK_NULL),
                          MMSYSERR_NOERROR);
                DWORD channels = 0;
                // Shifting by the thread number puts the three threads on different controls in
                // the same round: in round 0 thread 1 has the master volume, in round 1 the mute.
                const Target& target = targets[(t + round) % 3];
                const DWORD id = controlId(h, target.component, target.type, &channels);
                const DWORD n = target.type == MIXERCONTROL_CONTROLTYPE_MUTE ? 1 : channels;
                for (int i = 0; i < 5; ++i) {
                    // Mutes alternate between 0 and 1. Volumes go up in 50s, offset by the thread:
                    // thread 1 at i = 2 uses step 101, a fader value of 101 * 257 = 25957.
                    const DWORD value = target.type == MIXERCONTROL_CONTROLTYPE_MUTE
                                            ? DWORD(i & 1)
                                            : DWORD(LinearToFader((i * 50 + t) % 256, 0, 255));
                    EXPECT_EQ(set(h, id, std::vector<DWORD>(n, value)), MMSYSERR_NOERROR);
                    std::vector<DWORD> v;
                    // The values read are not compared, as another thread may have written the
                    // same control in between; the call just has to succeed.
                    EXPECT_EQ(get(h, id, n, v), MMSYSERR_NOERROR);
                }
                EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);
            }
        });
    // The order matters: the users finish while messages are still being dispatched, then the
    // dispatcher is told to stop and joined. After that nothing can call Count, so the target can
    // be unregistered and the counter may go out of scope.
    for (auto& u : users) u.join();
    done = true;
    host.join();
    UnregisterMixerTarget(kTarget);
    EXPECT_GT(delivered.load(), 0);
    // A write sets every channel: whichever came last, the channels agree.
    HMIXER h = open();
    for (const Target& target : targets) {
        // Mutes were written with a single value, so there are no separate channel values to
        // compare.
        if (target.type == MIXERCONTROL_CONTROLTYPE_MUTE) continue;
        DWORD channels = 0;
        const DWORD id = controlId(h, target.component, target.type, &channels);
        std::vector<DWORD> v;
        ASSERT_EQ(get(h, id, channels, v), MMSYSERR_NOERROR);
        for (DWORD c = 1; c < channels; ++c) EXPECT_EQ(v[c], v[0]) << target.component;
    }
    mixerClose(h);
}

TEST_F(AlsaMixerTest, ChangeReachesTheQueueWithoutADispatchPumpingTheCard) {
    // The card's own thread waits on its poll descriptors and posts: a host whose copy of the
    // mixer layer is not the one that opened the card still gets the messages.
    constexpr DWORD_PTR kTarget = 0x52;
    // No function is registered for this target and the test never dispatches, so the messages
    // stay in the queue where they can be counted.
    HMIXER h = open(kTarget);
    ASSERT_EQ(TestCardEnvironment::Amixer("cset name='Master Playback Volume' 0,0"), 0);
    HKEY queue = nullptr;
    // The queue is a registry key named after the process id, with one value per waiting message.
    std::string key = "System\\MixerMessages\\" + std::to_string(getpid());
    DWORD count = 0;
    // Polls for up to 500 * 10 ms, about five seconds, and stops once both messages are there. The
    // count starts from 0 on each pass because it doubles as the index of the value to read.
    for (int tries = 0; tries < 500 && count < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = 0;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &queue) == ERROR_SUCCESS) {
            std::string name;
            DWORD type = 0;
            while (RegEnumValueA(queue, count, name, &type, nullptr) == ERROR_SUCCESS) ++count;
            RegCloseKey(queue);
        }
    }
    EXPECT_EQ(count, 2u);
    mixerClose(h);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &queue),
              ERROR_FILE_NOT_FOUND)
        << "closing the last listener drops what waits";
}

TEST_F(AlsaMixerTest, CardThatGoesAwayGivesNoDriver) {
    HMIXER h = open();
    DWORD pcm = controlId(h, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, MIXERCONTROL_CONTROLTYPE_VOLUME);
    // The card vanishes while a handle is open. Reads and writes must then report a missing
    // driver, but the close must still succeed so that the caller can let go of the handle.
    card.change("gone", "1");
    std::vector<DWORD> v;
    EXPECT_EQ(get(h, pcm, 2, v), MMSYSERR_NODRIVER);
    EXPECT_EQ(set(h, pcm, {1, 2}), MMSYSERR_NODRIVER);
    EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);
    // The device count must drop along with the card list, so both are asked again after the
    // change.
    EXPECT_EQ(mixerGetNumDevs(), UINT(ListAlsaMixers().size()));
    for (const auto& info : ListAlsaMixers()) EXPECT_NE(info.device, "default");
}

TEST_F(AlsaMixerTest, PermissionFailureIsNotEnabled) {
    // The device number is taken before access is refused, so it stays that of a card that could
    // be listed normally.
    UINT device = TestCardEnvironment::Device();
    card.change("deny", "1");
    auto cards = ListAlsaMixers();
    ASSERT_FALSE(cards.empty());
    EXPECT_EQ(cards.back().device, "default") << "a card that may not be opened stays listed";
    EXPECT_EQ(cards.back().openError, MMSYSERR_NOTENABLED);
    // Leaving off the first letter matches the word with or without a capital.
    EXPECT_NE(cards.back().error.find("ermission"), std::string::npos) << cards.back().error;
    HMIXER h = nullptr;
    EXPECT_EQ(mixerOpen(&h, device, 0, 0, 0), MMSYSERR_NOTENABLED);
    MIXERCAPSA caps{};
    // The capabilities can still be read although opening fails, so a program can show the card's
    // name.
    EXPECT_EQ(mixerGetDevCapsA(device, &caps, sizeof caps), MMSYSERR_NOERROR);
}

TEST_F(AlsaMixerTest, MissingElementsLeaveTheirLinesOrControlsOut) {
    // Must be set before the handle is opened, as the lines are built from the elements found.
    // Without the PCM element its whole line is missing; without the Master switch the line stays
    // and loses just its mute, leaving one control.
    setenv("TESTCARD_OMIT", "PCM,Master Playback Switch", 1);
    HMIXER h = open();
    MIXERLINEA l;
    EXPECT_EQ(line(h, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, l), MIXERR_INVALLINE);
    ASSERT_EQ(line(h, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, l), MMSYSERR_NOERROR);
    EXPECT_EQ(l.cControls, 1u);
    MIXERCONTROLA c;
    EXPECT_EQ(control(h, l.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, c), MIXERR_INVALCONTROL);
    EXPECT_EQ(ListAlsaMixers().back().waveOut, "");
    mixerClose(h);
}

TEST_F(AlsaMixerTest, SettingsOverrideTheElementsAndIds) {
    UINT device = TestCardEnvironment::Device();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\Mixers\\alsa.default\\Settings", 0,
                              KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    // The names are tried in order and the first one the card has is used. The size stored
    // includes the closing zero, 12 bytes here, as REG_SZ data should.
    const char aux[] = "Radio;Video";
    ASSERT_EQ(RegSetValueExA(key, "Aux", REG_SZ, reinterpret_cast<const BYTE*>(aux), sizeof aux),
              ERROR_SUCCESS);
    DWORD pid = 0x1234;
    ASSERT_EQ(RegSetValueExA(key, "ProductID", REG_DWORD, reinterpret_cast<BYTE*>(&pid), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);

    MIXERCAPSA caps{};
    ASSERT_EQ(mixerGetDevCapsA(device, &caps, sizeof caps), MMSYSERR_NOERROR);
    // The setting takes the place of 0x100, the product id the card reports without it.
    EXPECT_EQ(caps.wPid, 0x1234);
    HMIXER h = open();
    MIXERLINEA l;
    ASSERT_EQ(line(h, MIXERLINE_COMPONENTTYPE_SRC_ANALOG, l), MMSYSERR_NOERROR);
    EXPECT_STREQ(l.szName, "Video") << "the card has no Radio";
    EXPECT_EQ(l.cChannels, 1u) << "Video is mono";
    DWORD volume =
        controlId(h, MIXERLINE_COMPONENTTYPE_SRC_ANALOG, MIXERCONTROL_CONTROLTYPE_VOLUME);
    ASSERT_EQ(set(h, volume, {65535}), MMSYSERR_NOERROR);
    // Full scale lands on 100, the top of this element's own range, in its only channel.
    EXPECT_EQ(card.raw()["Video Playback Volume"][0], 100);
    // Video cannot record: the recording destination has no radio source.
    MIXERLINEA recording{};
    recording.cbStruct = sizeof recording;
    recording.dwDestination = 1;
    ASSERT_EQ(mixerGetLineInfoA(obj(h), &recording, MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_NOERROR);
    // The playback side can use an element that the recording side cannot, so the destination
    // stays but has no sources.
    EXPECT_EQ(recording.cConnections, 0u);
    mixerClose(h);
}

TEST_F(AlsaMixerTest, KindsChooseTheDevices) {
    testsupport::WriteHostFile(machine.hostPath() + "/mixers/small.txt", mixertest::kSmallCard);
    // Walks the device ids from 0 and asks for the count again on each turn, so the names come in
    // id order.
    auto names = [] {
        std::vector<std::string> out;
        for (UINT id = 0; id < mixerGetNumDevs(); ++id) {
            MIXERCAPSA caps{};
            EXPECT_EQ(mixerGetDevCapsA(id, &caps, sizeof caps), MMSYSERR_NOERROR);
            out.push_back(caps.szPname);
        }
        return out;
    };
    // The card file is already written, but this first list must not hold it: the combined list
    // below is expected to be exactly one longer.
    auto alsa = names();
    ASSERT_FALSE(alsa.empty());
    EXPECT_EQ(alsa.back(), "Test Card");
    setenv("PLATFORM_MIXERS", "simulated", 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"Small"}));
    // With the variable removed, both kinds are listed.
    unsetenv("PLATFORM_MIXERS");
    auto both = names();
    ASSERT_EQ(both.size(), alsa.size() + 1);
    EXPECT_EQ(both.front(), "Small") << "card files come first";
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\Mixers", 0, KEY_ALL_ACCESS, &key, nullptr),
        ERROR_SUCCESS);
    // The registry value makes the same kind of choice as the variable. It is written while the
    // variable is unset, so the result can only come from the registry.
    const char kinds[] = "alsa";
    ASSERT_EQ(
        RegSetValueExA(key, "Kinds", REG_SZ, reinterpret_cast<const BYTE*>(kinds), sizeof kinds),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(names(), alsa);
}

}  // namespace
