/*
 * Drives the Windows mixer calls from start to end over card files that each test writes through
 * the fixture. A valid card becomes a device, a device is opened to a handle, and the handle or
 * the device ID then leads to lines, controls and values. A card has to be written before it can
 * be opened, since without one there is no device 0. Control values live in the registry under the
 * card and not in the handle, so other handles and other processes see the same state. Besides the
 * results, the tests pin down which error code answers which wrong argument.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/platform/mixer/mixer_fixture.h"

namespace {

using namespace mixertest;

// Starts with no card at all and adds files while running, so the device count has to follow the
// directory instead of being fixed at the first call.
TEST_F(MixerTest, DevicesAreTheValidCardsInNameOrder) {
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    MIXERCAPSA caps{};
    EXPECT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_BADDEVICEID);

    writeCard("b.txt", kSmallCard);
    // Replaces the single character after "pid=", which turns 6 into 9. That gives two otherwise
    // equal cards a field that tells them apart.
    writeCard("a.txt", std::string(kSmallCard).replace(std::strlen("mixer mid=5 pid="), 1, "9"));
    // A mixer statement without a destination is refused by the parser, so this file yields no
    // device, though it is still listed below with its error.
    writeCard("broken.txt", "mixer mid=1 pid=1 name=X\n");
    // The content is valid, so only the file name can keep it out of both the device count and the
    // list.
    writeCard("ignored.cfg", kSmallCard);
    ASSERT_EQ(mixerGetNumDevs(), 2u);

    ASSERT_EQ(mixerGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wPid, 9);  // a.txt comes first
    ASSERT_EQ(mixerGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wMid, 5);
    EXPECT_EQ(caps.wPid, 6);
    EXPECT_EQ(caps.vDriverVersion, 0x0102u);
    EXPECT_STREQ(caps.szPname, "Small");
    EXPECT_EQ(caps.cDestinations, 2u);
    EXPECT_EQ(mixerGetDevCapsA(2, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mixerGetDevCapsA(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);

    // A short record gets only what fits.
    MIXERCAPSA partial{};
    // A marker in the second field: the call below passes a size of 2, which covers wMid alone, so
    // the marker must survive.
    partial.wPid = 0xFFFF;
    ASSERT_EQ(mixerGetDevCapsA(1, &partial, 2), MMSYSERR_NOERROR);
    EXPECT_EQ(partial.wMid, 5);
    EXPECT_EQ(partial.wPid, 0xFFFF);

    auto cards = ListMixerCards();
    // Three entries for two devices: the list also reports the card that failed to parse, while
    // the .cfg file does not appear.
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_TRUE(cards[0].valid);
    // The device ID in the list is the number the mixer calls take, so a.txt is 0 and b.txt is 1.
    EXPECT_EQ(cards[1].deviceId, 1u);
    EXPECT_FALSE(cards[2].valid);
    EXPECT_NE(cards[2].hostPath.find("broken.txt"), std::string::npos);
    EXPECT_EQ(cards[2].error, "the card has no destination");
}

TEST_F(MixerTest, OpenAndCloseResults) {
    writeCard("small.txt", kSmallCard);
    HMIXER h = nullptr;
    // Each call in this group breaks one argument, and the last check shows that no failed open
    // wrote to the handle.
    EXPECT_EQ(mixerOpen(nullptr, 0, 0, 0, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(mixerOpen(&h, 1, 0, 0, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(mixerOpen(&h, 0, 0, 0, 0x00030000 /* CALLBACK_FUNCTION */), MMSYSERR_INVALFLAG);
    EXPECT_EQ(mixerOpen(&h, 0, 0, 0, 0x1), MMSYSERR_INVALFLAG);
    // The flag asks for the mixer behind a wave-out device. The kind is known but has no mixer
    // here, hence "no driver" and not "invalid flag".
    EXPECT_EQ(mixerOpen(&h, 0, 0, 0, MIXER_OBJECTF_WAVEOUT), MMSYSERR_NODRIVER);
    // With this flag the number is read as a handle, so 0 is no longer device 0 and fails as a
    // handle.
    EXPECT_EQ(mixerOpen(&h, 0, 0, 0, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(h, nullptr);

    h = open();
    ASSERT_NE(h, nullptr);
    HMIXER second = open();
    // Two opens of one device give distinct handles, and closing the first must leave the second
    // open for the close at the end of the test.
    EXPECT_NE(second, h);
    // Capabilities by handle as well as by ID.
    MIXERCAPSA caps{};
    EXPECT_EQ(mixerGetDevCapsA(reinterpret_cast<UINT_PTR>(h), &caps, sizeof caps),
              MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wMid, 5);
    EXPECT_EQ(mixerClose(h), MMSYSERR_NOERROR);
    // The handle is dropped at the first close, so a second one is refused instead of reaching
    // freed state.
    EXPECT_EQ(mixerClose(h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerClose(nullptr), MMSYSERR_INVALHANDLE);
    // A closed handle names nothing, with or without MIXER_OBJECTF_HMIXER.
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    EXPECT_EQ(mixerGetLineInfoA(obj(h), &line, MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerGetLineInfoA(obj(h), &line, MIXER_OBJECTF_HMIXER), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerClose(second), MMSYSERR_NOERROR);
}

// The high word of a line ID is the source and the low word the destination, with 0xFFFF in the
// high word for the destination itself. So 0x00010000 is source 1 of destination 0, and 0xFFFF0001
// is destination 1.
TEST_F(MixerTest, LineInfoQueries) {
    writeCard("small.txt", kSmallCard);
    HMIXER h = open();
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    // For this query the component type is the only search key. The record is then overwritten
    // with the line found, including its IDs.
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
    ASSERT_EQ(mixerGetLineInfoA(obj(h), &line, MIXER_GETLINEINFOF_COMPONENTTYPE), MMSYSERR_NOERROR);
    EXPECT_EQ(line.dwLineID, 0x00010000u);
    EXPECT_EQ(line.dwDestination, 0u);
    EXPECT_EQ(line.dwSource, 1u);
    EXPECT_EQ(line.fdwLine, MIXERLINE_LINEF_ACTIVE | MIXERLINE_LINEF_SOURCE);
    EXPECT_EQ(line.cChannels, 1u);
    EXPECT_EQ(line.cConnections, 0u);
    EXPECT_EQ(line.cControls, 2u);
    EXPECT_STREQ(line.szName, "Aux");
    EXPECT_STREQ(line.Target.szPname, "Small");
    // The answer fills the caller's record in place, and the size field has to come through intact
    // because the same record is passed again below.
    EXPECT_EQ(line.cbStruct, sizeof line);

    // By device ID, with the object flags of a mixer.
    line.dwDestination = 1;
    ASSERT_EQ(mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(0), &line,
                                MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_NOERROR);
    EXPECT_EQ(line.dwLineID, 0xFFFF0001u);
    EXPECT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    EXPECT_EQ(line.cConnections, 1u);
    EXPECT_EQ(line.fdwLine, MIXERLINE_LINEF_ACTIVE);
    EXPECT_EQ(line.Target.dwType, MIXERLINE_TARGETTYPE_WAVEIN);

    // The record still holds the previous answer, so both selectors are set anew before asking for
    // a source.
    line.dwDestination = 0;
    line.dwSource = 0;
    ASSERT_EQ(mixerGetLineInfoA(obj(h), &line, MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
    line.dwLineID = 0x00000001;  // source 0 of destination 1
    ASSERT_EQ(mixerGetLineInfoA(obj(h), &line, MIXER_GETLINEINFOF_LINEID), MMSYSERR_NOERROR);
    EXPECT_STREQ(line.szName, "Mic");
    // The search by target uses the type in the Target part of the record, and the wave-out source
    // of destination 0 answers to it.
    line.Target.dwType = MIXERLINE_TARGETTYPE_WAVEOUT;
    ASSERT_EQ(mixerGetLineInfoA(obj(h), &line, MIXER_GETLINEINFOF_TARGETTYPE), MMSYSERR_NOERROR);
    EXPECT_EQ(line.dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);

    // Each row gives the four selector fields and the flags. They separate a valid question
    // without an answer (MIXERR_INVALLINE) from a bad question: a component type that exists but
    // is not on the card gives the first, while 0x0500 is no type at all and gives
    // MMSYSERR_INVALPARAM.
    struct Case {
        const char* what;
        DWORD destination, source, lineId, componentType, flags;
        MMRESULT expected;
    } cases[] = {
        {"destination past the end", 2, 0, 0, 0, MIXER_GETLINEINFOF_DESTINATION, MIXERR_INVALLINE},
        {"source past the end", 1, 1, 0, 0, MIXER_GETLINEINFOF_SOURCE, MIXERR_INVALLINE},
        {"unknown line ID", 0, 0, 0x00050000, 0, MIXER_GETLINEINFOF_LINEID, MIXERR_INVALLINE},
        {"type the card lacks", 0, 0, 0, MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY,
         MIXER_GETLINEINFOF_COMPONENTTYPE, MIXERR_INVALLINE},
        {"no such component type", 0, 0, 0, 0x0500, MIXER_GETLINEINFOF_COMPONENTTYPE,
         MMSYSERR_INVALPARAM},
        {"unknown query", 0, 0, 0, 0, 0x5, MMSYSERR_INVALFLAG},
        {"stray flag bit", 0, 0, 0, 0, 0x100, MMSYSERR_INVALFLAG},
        {"wave-out object", 0, 0, 0, 0, MIXER_OBJECTF_WAVEOUT, MMSYSERR_NODRIVER},
        {"no such object kind", 0, 0, 0, 0, 0x60000000, MMSYSERR_INVALFLAG},
    };
    for (const auto& c : cases) {
        MIXERLINEA l{};
        l.cbStruct = sizeof l;
        l.dwDestination = c.destination;
        l.dwSource = c.source;
        l.dwLineID = c.lineId;
        l.dwComponentType = c.componentType;
        EXPECT_EQ(mixerGetLineInfoA(obj(h), &l, c.flags), c.expected) << c.what;
    }
    MIXERLINEA small{};
    // One byte short of the full record is enough to be refused. Flags of 0 mean the destination
    // query, so nothing else is wrong with the call.
    small.cbStruct = sizeof small - 1;
    EXPECT_EQ(mixerGetLineInfoA(obj(h), &small, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(mixerGetLineInfoA(obj(h), nullptr, 0), MMSYSERR_INVALPARAM);
    // The value 1 is neither an open handle nor the ID of a device, as only device 0 exists. This
    // call answers with a handle error, where mixerOpen gives a bad device ID for the same number.
    EXPECT_EQ(mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(1), &line, 0), MMSYSERR_INVALHANDLE);
    mixerClose(h);
}

// Control IDs start at 1 and run on across the lines of the card: 1 to 3 belong to destination 0,
// 6 to its source "Aux", and 7 to destination 1. Zero and 8 therefore name nothing.
TEST_F(MixerTest, LineControls) {
    writeCard("small.txt", kSmallCard);
    HMIXER h = open();
    // Records larger than ours are filled at their own stride.
    struct Wide {
        MIXERCONTROLA control;
        char extra[12];
    } wide[3];
    // Fills the records with a known byte, so that a write beyond the MIXERCONTROLA part of a
    // record can be seen in extra.
    std::memset(wide, 0x55, sizeof wide);
    MIXERLINECONTROLSA q{};
    q.cbStruct = sizeof q;
    q.dwLineID = 0xFFFF0000;
    q.cControls = 3;
    // Tells the call how far apart the records are. If it stepped by its own record size, wide[1]
    // and wide[2] would hold shifted data and the type checks would fail.
    q.cbmxctrl = sizeof(Wide);
    q.pamxctrl = &wide[0].control;
    ASSERT_EQ(mixerGetLineControlsA(obj(h), &q, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
    EXPECT_EQ(wide[0].control.dwControlID, 1u);
    EXPECT_EQ(wide[0].control.dwControlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(wide[0].control.Bounds.dwMaximum, 1000u);
    EXPECT_EQ(wide[0].control.Metrics.cSteps, 1000u);
    EXPECT_STREQ(wide[0].control.szShortName, "Master Volume C");  // the first 15 bytes
    EXPECT_STREQ(wide[0].control.szName, "Master Volume Control Long");
    EXPECT_EQ(wide[1].control.dwControlType, MIXERCONTROL_CONTROLTYPE_MUTE);
    // Uniform means one value for the whole line and not one per channel, which is why the switch
    // is read with one channel elsewhere.
    EXPECT_EQ(wide[1].control.fdwControl, MIXERCONTROL_CONTROLF_UNIFORM);
    EXPECT_EQ(wide[2].control.dwControlType, MIXERCONTROL_CONTROLTYPE_MIXER);
    EXPECT_EQ(wide[2].control.cMultipleItems, 2u);
    EXPECT_EQ(wide[2].control.fdwControl,
              MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE);
    // The call steps over the extra bytes but does not write to them.
    EXPECT_EQ(wide[0].extra[0], 0x55);

    MIXERCONTROLA one{};
    q.cControls = 1;
    q.cbmxctrl = sizeof one;
    q.pamxctrl = &one;
    q.dwLineID = 0x00010000;
    // This field shares its storage with dwControlID, so only one of the two is meaningful at a
    // time and the flags decide which.
    q.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
    ASSERT_EQ(mixerGetLineControlsA(obj(h), &q, MIXER_GETLINECONTROLSF_ONEBYTYPE),
              MMSYSERR_NOERROR);
    EXPECT_EQ(one.dwControlID, 6u);
    q.dwControlID = 7;
    // The lookup by control ID does not need the line. It is set to 0 here so that the check below
    // proves the call wrote back the line that owns control 7.
    q.dwLineID = 0;
    ASSERT_EQ(mixerGetLineControlsA(obj(h), &q, MIXER_GETLINECONTROLSF_ONEBYID), MMSYSERR_NOERROR);
    EXPECT_EQ(q.dwLineID, 0xFFFF0001u);
    EXPECT_EQ(one.dwControlType, MIXERCONTROL_CONTROLTYPE_MUX);

    struct Case {
        const char* what;
        DWORD lineId, idOrType, count, size, flags;
        MMRESULT expected;
    } cases[] = {
        {"all: count differs", 0xFFFF0000, 0, 2, sizeof one, MIXER_GETLINECONTROLSF_ALL,
         MMSYSERR_INVALPARAM},
        {"all: line without controls", 0x00000001, 0, 0, sizeof one, MIXER_GETLINECONTROLSF_ALL,
         MMSYSERR_INVALPARAM},
        {"all: unknown line", 0x00030000, 0, 1, sizeof one, MIXER_GETLINECONTROLSF_ALL,
         MIXERR_INVALLINE},
        {"record too small", 0xFFFF0000, 0, 3, sizeof one - 4, MIXER_GETLINECONTROLSF_ALL,
         MMSYSERR_INVALPARAM},
        {"by type: line lacks it", 0x00000000, MIXERCONTROL_CONTROLTYPE_MUTE, 1, sizeof one,
         MIXER_GETLINECONTROLSF_ONEBYTYPE, MIXERR_INVALCONTROL},
        {"by type: two records", 0x00010000, MIXERCONTROL_CONTROLTYPE_MUTE, 2, sizeof one,
         MIXER_GETLINECONTROLSF_ONEBYTYPE, MMSYSERR_INVALPARAM},
        {"by ID: zero", 0, 0, 1, sizeof one, MIXER_GETLINECONTROLSF_ONEBYID, MIXERR_INVALCONTROL},
        {"by ID: past the end", 0, 8, 1, sizeof one, MIXER_GETLINECONTROLSF_ONEBYID,
         MIXERR_INVALCONTROL},
        {"unknown query", 0, 0, 1, sizeof one, 3, MMSYSERR_INVALFLAG},
    };
    for (const auto& c : cases) {
        // Room for three records, the largest count in the table. They are not filled in
        // beforehand, as each call should be refused and nothing reads them.
        MIXERCONTROLA records[3];
        MIXERLINECONTROLSA r{};
        r.cbStruct = sizeof r;
        r.dwLineID = c.lineId;
        // Also sets the control type, since both names refer to the same storage. That lets one
        // column of the table serve both kinds of query.
        r.dwControlID = c.idOrType;
        r.cControls = c.count;
        r.cbmxctrl = c.size;
        r.pamxctrl = records;
        EXPECT_EQ(mixerGetLineControlsA(obj(h), &r, c.flags), c.expected) << c.what;
    }
    // The rest of the request is still the valid lookup of control 7 from above, so the null
    // pointer is the sole cause of the refusal.
    q.pamxctrl = nullptr;
    EXPECT_EQ(mixerGetLineControlsA(obj(h), &q, MIXER_GETLINECONTROLSF_ONEBYID),
              MMSYSERR_INVALPARAM);
    mixerClose(h);
}

// The arguments of the helper calls are control, channels and items, with items left out or 0 for
// controls that are not lists. Values come back channel by channel, with the items of one channel
// next to each other. The steps build on each other, since each set changes what the next one
// starts from.
TEST_F(MixerTest, ValuesOfFadersSwitchesAndLists) {
    writeCard("small.txt", kSmallCard);
    HMIXER h = open();
    EXPECT_EQ(values(h, 1, 2), (std::vector<DWORD>{100, 200}));
    EXPECT_EQ(values(h, 1, 1), (std::vector<DWORD>{100}));  // as if uniform: the first channel
    EXPECT_EQ(values(h, 6, 1), (std::vector<DWORD>{1}));
    EXPECT_EQ(values(h, 3, 1, 2), (std::vector<DWORD>{1, 0}));

    // Faders are clamped to their bounds; one channel sets all.
    ASSERT_EQ(set(h, 1, 2, 0, {5000, 300}), MMSYSERR_NOERROR);
    EXPECT_EQ(values(h, 1, 2), (std::vector<DWORD>{1000, 300}));
    // One value for a two-channel fader is copied to both channels.
    ASSERT_EQ(set(h, 1, 1, 0, {42}), MMSYSERR_NOERROR);
    EXPECT_EQ(values(h, 1, 2), (std::vector<DWORD>{42, 42}));
    // Switches and multiple-select lists store 0 or 1.
    ASSERT_EQ(set(h, 2, 1, 0, {7}), MMSYSERR_NOERROR);
    EXPECT_EQ(values(h, 2, 1), (std::vector<DWORD>{1}));
    ASSERT_EQ(set(h, 3, 1, 2, {0, 9}), MMSYSERR_NOERROR);
    EXPECT_EQ(values(h, 3, 1, 2), (std::vector<DWORD>{0, 1}));
    // A uniform control asked for on every channel shows its one value on each.
    EXPECT_EQ(values(h, 3, 2, 2), (std::vector<DWORD>{0, 1, 0, 1}));

    // A single-select list keeps exactly one item: the newly selected one wins.
    EXPECT_EQ(values(h, 7, 1, 3), (std::vector<DWORD>{0, 1, 0}));
    // Item 1 was already selected, so of the two ones item 2 is the new one and takes over.
    ASSERT_EQ(set(h, 7, 1, 3, {0, 1, 1}), MMSYSERR_NOERROR);
    EXPECT_EQ(values(h, 7, 1, 3), (std::vector<DWORD>{0, 0, 1}));
    // Now item 2 is the old selection and item 0 the new one. This shows that the choice depends
    // on what changed and not on the position in the list.
    ASSERT_EQ(set(h, 7, 1, 3, {1, 0, 1}), MMSYSERR_NOERROR);
    EXPECT_EQ(values(h, 7, 1, 3), (std::vector<DWORD>{1, 0, 0}));
    ASSERT_EQ(set(h, 7, 1, 3, {1, 0, 0}), MMSYSERR_NOERROR);  // keeps its selection
    EXPECT_EQ(values(h, 7, 1, 3), (std::vector<DWORD>{1, 0, 0}));
    // Clearing every item would leave nothing selected, so the call fails and the stored selection
    // stays as it was.
    EXPECT_EQ(set(h, 7, 1, 3, {0, 0, 0}), MIXERR_INVALVALUE);
    EXPECT_EQ(values(h, 7, 1, 3), (std::vector<DWORD>{1, 0, 0}));

    // Values belong to the card, not the handle.
    HMIXER other = open();
    EXPECT_EQ(values(other, 1, 2), (std::vector<DWORD>{42, 42}));
    mixerClose(other);
    mixerClose(h);
}

TEST_F(MixerTest, ListTexts) {
    writeCard("small.txt", kSmallCard);
    HMIXER h = open();
    MIXERCONTROLDETAILS_LISTTEXTA texts[3];
    // The fields in order are the size, control 7, one channel, three items, the size of one text
    // record and the buffer.
    MIXERCONTROLDETAILS d{sizeof d, 7, 1, 3, sizeof texts[0], texts};
    ASSERT_EQ(mixerGetControlDetailsA(obj(h), &d, MIXER_GETCONTROLDETAILSF_LISTTEXT),
              MMSYSERR_NOERROR);
    EXPECT_STREQ(texts[0].szName, "Mic");
    EXPECT_EQ(texts[0].dwParam1, 0x00000001u);  // the source of that name
    EXPECT_EQ(texts[0].dwParam2, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
    EXPECT_STREQ(texts[1].szName, "Aux");
    EXPECT_EQ(texts[1].dwParam1, 0u);  // no source of that name on the recording line
    EXPECT_STREQ(texts[2].szName, "Wave");
    // Control 1 is a fader, which has no items and so no texts to give. The item count is cleared
    // so that the control itself is what gets refused.
    d.dwControlID = 1;
    d.cMultipleItems = 0;
    EXPECT_EQ(mixerGetControlDetailsA(obj(h), &d, MIXER_GETCONTROLDETAILSF_LISTTEXT),
              MMSYSERR_INVALPARAM);
    d.dwControlID = 7;
    d.cMultipleItems = 3;
    // Four bytes are enough for a value but not for a text record, so the minimum element size
    // depends on the query.
    d.cbDetails = sizeof(DWORD);
    EXPECT_EQ(mixerGetControlDetailsA(obj(h), &d, MIXER_GETCONTROLDETAILSF_LISTTEXT),
              MMSYSERR_INVALPARAM);
    mixerClose(h);
}

// Runs each bad request through both the get and the set call and expects the same code from the
// two, so their checks have to stay in step.
TEST_F(MixerTest, DetailsRefusedShapes) {
    writeCard("small.txt", kSmallCard);
    HMIXER h = open();
    // Zeros differ from the initial 100 and 200 of control 1, so a set that stored something
    // before failing would show in the last check.
    DWORD buffer[8] = {};
    // Most rows use control 1, a fader on a two-channel line, where 1 or 2 channels and no items
    // are the valid shape. Control 7 is a list of three items, so an item count of 2 does not fit
    // it. Flags of 0 select the plain value query, and 2 lies beyond the known ones.
    struct Case {
        const char* what;
        DWORD control, channels, items, size;
        void* data;
        DWORD flags;
        MMRESULT expected;
    } cases[] = {
        {"control 0", 0, 1, 0, 4, buffer, 0, MIXERR_INVALCONTROL},
        {"control past the end", 8, 1, 0, 4, buffer, 0, MIXERR_INVALCONTROL},
        {"channels neither 1 nor the line's", 1, 3, 0, 4, buffer, 0, MMSYSERR_INVALPARAM},
        {"no channels", 1, 0, 0, 4, buffer, 0, MMSYSERR_INVALPARAM},
        {"items on a fader", 1, 2, 2, 4, buffer, 0, MMSYSERR_INVALPARAM},
        {"item count differs", 7, 1, 2, 4, buffer, 0, MMSYSERR_INVALPARAM},
        {"element too small", 1, 2, 0, 2, buffer, 0, MMSYSERR_INVALPARAM},
        {"no buffer", 1, 2, 0, 4, nullptr, 0, MMSYSERR_INVALPARAM},
        {"unknown query", 1, 2, 0, 4, buffer, 2, MMSYSERR_INVALFLAG},
    };
    for (const auto& c : cases) {
        MIXERCONTROLDETAILS d{sizeof d, c.control, c.channels, c.items, c.size, c.data};
        EXPECT_EQ(mixerGetControlDetailsA(obj(h), &d, c.flags), c.expected) << "get " << c.what;
        EXPECT_EQ(mixerSetControlDetails(obj(h), &d, c.flags), c.expected) << "set " << c.what;
    }
    // A valid request apart from the flag below, so the custom query is recognised but not
    // supported, unlike the unknown query in the table.
    MIXERCONTROLDETAILS d{sizeof d, 1, 2, 0, 4, buffer};
    EXPECT_EQ(mixerSetControlDetails(obj(h), &d, MIXER_SETCONTROLDETAILSF_CUSTOM),
              MMSYSERR_NOTSUPPORTED);
    d.cbStruct = sizeof d - 1;
    EXPECT_EQ(mixerGetControlDetailsA(obj(h), &d, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(mixerSetControlDetails(obj(h), nullptr, 0), MMSYSERR_INVALPARAM);
    // Nothing of the refused sets was stored.
    EXPECT_EQ(values(h, 1, 2), (std::vector<DWORD>{100, 200}));
    mixerClose(h);
}

TEST_F(MixerTest, ValuesPersistInTheRegistryAndIgnoreOddSizes) {
    writeCard("small.txt", kSmallCard);
    HMIXER h = open();
    ASSERT_EQ(set(h, 1, 2, 0, {11, 22}), MMSYSERR_NOERROR);
    mixerClose(h);
    // A new handle (as a new process would) reads what was stored.
    h = open();
    EXPECT_EQ(values(h, 1, 2), (std::vector<DWORD>{11, 22}));
    // The card gained a channel: the stored value no longer fits and the initial one counts.
    std::string wider = kSmallCard;
    // Puts channels=3 between the line type and its name, because a name extends to the end of the
    // line and would swallow anything after it.
    wider.replace(wider.find("speakers name"), std::strlen("speakers"), "speakers channels=3");
    // The two values must go as well: the parser takes one value or one per channel, and two for
    // three channels would make the card invalid.
    wider.replace(wider.find("value=100,200"), std::strlen("value=100,200"), "value=100");
    writeCard("small.txt", wider);
    HMIXER reopened = open();
    // The stored pair 11, 22 does not match three channels and is dropped as a whole, not
    // stretched. The single initial value of 100 then fills all three.
    EXPECT_EQ(values(reopened, 1, 3), (std::vector<DWORD>{100, 100, 100}));
    mixerClose(reopened);
    mixerClose(h);
}

// Another program may store anything under a card's values; what is read back stays within
// the control's bounds.
struct StoredCase {
    const char* name;
    // The control ID also serves as the name of the registry value, and the other two give the
    // shape in which it is read back.
    DWORD control, channels, items;
    // What is written to the registry, and what the mixer must return for it.
    std::vector<DWORD> stored, read;
};
// Control 1 is bounded at 1000, so 0xFFFFFFFF reads as 1000. The value 0x80000000 has only its top
// bit set and must still count as selected. A single-select list without exactly one selection
// falls back to the card's initial state of 0, 1, 0. That differs from a set call, which settles
// two selections by taking the newly selected one.
const StoredCase kStored[] = {
    {"FaderAboveItsMaximumIsTheMaximum", 1, 2, 0, {0xFFFFFFFF, 1000}, {1000, 1000}},
    {"FaderInRangeIsKept", 1, 2, 0, {0, 999}, {0, 999}},
    {"SwitchOtherThanZeroIsOn", 2, 1, 0, {7}, {1}},
    {"ListItemsOtherThanZeroAreSelected", 3, 1, 2, {0, 0x80000000}, {0, 1}},
    {"MuxWithTwoSelectedIsItsInitialState", 7, 1, 3, {1, 1, 0}, {0, 1, 0}},
    {"MuxWithNoneSelectedIsItsInitialState", 7, 1, 3, {0, 0, 0}, {0, 1, 0}},
    {"MuxWithOneSelectedIsKept", 7, 1, 3, {0, 0, 5}, {0, 0, 1}},
};

// Writes to the registry directly, past the mixer calls, so that values no set call would store
// can be tried.
TEST_F(MixerTest, StoredValuesAreBroughtIntoTheControlsBounds) {
    writeCard("small.txt", kSmallCard);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\Mixers\\small\\Values", 0,
                              KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    // Opened once before the loop while the stored bytes change between reads, so the mixer has to
    // look at the registry at each read.
    HMIXER h = open();
    for (const auto& c : kStored) {
        // The stored form is binary, with four bytes per value and the lowest byte first: 1000, or
        // 0x3E8, becomes E8 03 00 00.
        std::vector<BYTE> bytes;
        for (DWORD v : c.stored)
            for (int i = 0; i < 4; ++i) bytes.push_back(BYTE(v >> (8 * i)));
        std::string name = std::to_string(c.control);
        ASSERT_EQ(RegSetValueExA(key, name.c_str(), REG_BINARY, bytes.data(), DWORD(bytes.size())),
                  ERROR_SUCCESS);
        EXPECT_EQ(values(h, c.control, c.channels, c.items), c.read) << c.name;
    }
    RegCloseKey(key);
    mixerClose(h);
}

TEST_F(MixerTest, SecondProcessSeesAndChangesTheSameMixer) {
    writeCard("small.txt", kSmallCard);
    HMIXER h = open();
    // Stored before the other process runs and checked after it, to show that setting one control
    // there leaves the others alone.
    ASSERT_EQ(set(h, 5, 1, 0, {123}), MMSYSERR_NOERROR);
    // The arguments that follow the path are the device, the control and then the values.
    std::string helper = MIXER_SET_HELPER;
    // The helper sets a control in a process of its own; its exit status is the mixer's
    // result.
    EXPECT_EQ(std::system((helper + " 0 1 600 700").c_str()), 0);
    // Read through the handle opened before the child ran, so the change has to arrive without
    // reopening.
    EXPECT_EQ(values(h, 1, 2), (std::vector<DWORD>{600, 700}));
    EXPECT_EQ(std::system((helper + " 0 7 0 0 1").c_str()), 0);
    EXPECT_EQ(values(h, 7, 1, 3), (std::vector<DWORD>{0, 0, 1}));
    EXPECT_EQ(values(h, 5, 1), (std::vector<DWORD>{123}));
    // A refused set in the child reports the code and changes nothing.
    EXPECT_NE(std::system((helper + " 0 99 1").c_str()), 0);
    mixerClose(h);
}

}  // namespace
