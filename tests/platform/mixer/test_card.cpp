/*
 * Feeds card descriptions as text to ParseMixerCard and checks both outcomes: the tree it builds
 * from good text, and the message it returns for bad text. The order of statements makes the tree,
 * so a source belongs to the destination before it, a control to the line declared last, and an
 * item to the list control before it. Accepted text is checked field by field in the plain tests,
 * while the refusals run as one parameterised test over a table of BadCard values. The last test
 * parses the card files found on disk, so a change to the grammar must keep them valid too.
 */
#include "platform/mixer/card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/mixer/mixer.h"
#include "tests/support/machine_root.h"

namespace {

using namespace platform;

constexpr const char* kHeader = "mixer mid=1 pid=2 name=Card\n";

// One text covers each statement type, and the ASSERT checks on sizes come before the indexing
// that relies on them.
TEST(MixerCard, ParsesEveryStatement) {
    // The first three lines end in CR LF and the last has no line end at all, so both forms have
    // to parse. The comment line and the line of blanks must add nothing to the card.
    const char* text =
        "# a comment\r\n"
        "  \r\n"
        "mixer mid=0x10 pid=7 version=0x0203 name=Test  Card  \r\n"
        "destination type=speakers channels=4 name=Speakers\n"
        "control type=volume min=100 max=0x1000 steps=16 value=200,300,400,500 name=Vol\n"
        "control type=mute value=1 name=Mute\n"
        "control type=mixer name=Mix\n"
        "item value=1 name=Line In\n"
        "item name=Wave\n"
        "source type=analog channels=1 name=Aux\n"
        "control type=treble value=9 name=Treble\n"
        "destination type=wavein name=Rec\n"
        "control type=mux name=Select\n"
        "item name=A\n"
        "item name=B";
    MixerCard card;
    std::string error;
    ASSERT_TRUE(ParseMixerCard(text, card, error)) << error;
    EXPECT_EQ(card.mid, 0x10);
    EXPECT_EQ(card.pid, 7);
    EXPECT_EQ(card.version, 0x0203u);
    // A name runs to the end of its line: the two inner spaces stay, while the trailing spaces and
    // the carriage return are dropped.
    EXPECT_EQ(card.name, "Test  Card");
    ASSERT_EQ(card.destinations.size(), 2u);
    const auto& speakers = card.destinations[0];
    EXPECT_EQ(speakers.line.componentType, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    EXPECT_EQ(speakers.line.channels, 4u);
    // Three, not four: the treble control follows the source statement and so belongs to that
    // source instead of the speakers.
    ASSERT_EQ(speakers.line.controls.size(), 3u);
    const auto& volume = speakers.line.controls[0];
    EXPECT_EQ(volume.controlType, MIXERCONTROL_CONTROLTYPE_VOLUME);
    EXPECT_EQ(volume.minimum, 100u);
    EXPECT_EQ(volume.maximum, 0x1000u);
    EXPECT_EQ(volume.steps, 16u);
    // The destination has four channels, so the list gives four values, one for each in order.
    EXPECT_EQ(volume.initial, (std::vector<uint32_t>{200, 300, 400, 500}));
    // A switch holds a single value even though its line has four channels.
    EXPECT_EQ(speakers.line.controls[1].initial, (std::vector<uint32_t>{1}));
    // For a list control the initial values come from its items: "Line In" has value=1 and "Wave",
    // which gives none, counts as 0.
    EXPECT_EQ(speakers.line.controls[2].initial, (std::vector<uint32_t>{1, 0}));
    ASSERT_EQ(speakers.sources.size(), 1u);
    EXPECT_EQ(speakers.sources[0].componentType, MIXERLINE_COMPONENTTYPE_SRC_ANALOG);
    // One value here, because the source declares channels=1. On a two-channel line the same text
    // would give two.
    EXPECT_EQ(speakers.sources[0].controls[0].initial, (std::vector<uint32_t>{9}));
    const auto& rec = card.destinations[1];
    EXPECT_EQ(rec.line.channels, 2u);  // the default
    // A mux with nothing selected selects its first item.
    EXPECT_EQ(rec.line.controls[0].initial, (std::vector<uint32_t>{1, 0}));
}

// Neither control states everything, so this fixes what the parser fills in. The destination has
// no channels= either and gets two, which is why both initial lists have two entries.
TEST(MixerCard, DefaultsOfFaders) {
    MixerCard card;
    std::string error;
    ASSERT_TRUE(ParseMixerCard(std::string(kHeader) + "destination type=speakers name=S\n"
                                                      "control type=volume min=5 name=V\n"
                                                      "control type=bass value=7 name=B\n",
                               card, error))
        << error;
    const auto& v = card.destinations[0].line.controls[0];
    EXPECT_EQ(v.maximum, 65535u);
    // Without steps= the count is the width of the range: 65535 - 5 = 65530.
    EXPECT_EQ(v.steps, 65530u);
    // Without value= a fader starts at its minimum, here 5, on each channel.
    EXPECT_EQ(v.initial, (std::vector<uint32_t>{5, 5}));
    // A single value is spread over the channels, so 7 becomes 7, 7. Any other count that differs
    // from the channels is refused, as WrongValueCount shows.
    EXPECT_EQ(card.destinations[0].line.controls[1].initial, (std::vector<uint32_t>{7, 7}));
}

struct BadCard {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    // A std::string and not a pointer, so that a text can carry a NUL byte in its middle.
    std::string text;
    const char* error;  // expected part of the message
};

// GoogleTest finds this through the namespace of BadCard and uses it when it prints a parameter.
// Without it the output would show the raw bytes of the struct.
void PrintTo(const BadCard& c, std::ostream* os) {
    *os << c.name;
}

class MixerCardErrors : public ::testing::TestWithParam<BadCard> {};

TEST_P(MixerCardErrors, RefusedWithLineAndCause) {
    MixerCard card;
    std::string error;
    EXPECT_FALSE(ParseMixerCard(GetParam().text, card, error));
    // Matches a fragment, so the rest of a message may be reworded freely. Fragments that begin
    // with "line N" also fix the line number reported.
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

const std::string kDest = std::string(kHeader) + "destination type=speakers name=S\n";
// One character over the limit for line names, which is 63. The next string does the same for the
// device name, with its limit of 31.
const std::string k64(64, 'n');
const std::string k32(32, 'n');

std::string Repeat(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixerCardErrors,
    ::testing::Values(
        BadCard{"Empty", "", "no \"mixer\""}, BadCard{"NoDestination", kHeader, "no destination"},
        BadCard{"StatementBeforeMixer", "destination type=speakers name=S\n", "line 1: the first"},
        BadCard{"SecondMixer", kDest + kHeader, "line 3: a second"},
        BadCard{"MissingPid", "mixer mid=1 name=C\ndestination type=line name=S\n", "pid="},
        BadCard{"MidTooLarge", "mixer mid=0x10000 pid=1 name=C\n", "at most 0xFFFF"},
        BadCard{"NumberOverflow", "mixer mid=1 pid=1 version=4294967296 name=C\n", "bad number"},
        BadCard{"HexWithoutDigits", "mixer mid=0x pid=1 name=C\n", "bad number"},
        BadCard{"DeviceNameTooLong", "mixer mid=1 pid=1 name=" + k32 + "\n", "longer than 31"},
        BadCard{"LineNameTooLong", std::string(kHeader) + "destination type=line name=" + k64,
                "longer than 63"},
        BadCard{"MissingName", std::string(kHeader) + "destination type=line\n", "missing name"},
        BadCard{"UnknownStatement", kDest + "knob name=K\n", "line 3: unknown statement"},
        BadCard{"UnknownField", kDest + "control type=mute colour=red name=M\n", "unknown field"},
        BadCard{"FieldTwice", kDest + "control type=mute type=mute name=M\n", "given twice"},
        BadCard{"NotKeyValue", kDest + "control mute name=M\n", "expected key=value"},
        BadCard{"SourceTypeAsDestination",
                std::string(kHeader) + "destination type=waveout name=W\n", "unknown line type"},
        BadCard{"SourceFirst", std::string(kHeader) + "source type=waveout name=W\n",
                "before any destination"},
        BadCard{"ControlFirst", std::string(kHeader) + "control type=mute name=M\n",
                "before any line"},
        BadCard{"UnknownControl", kDest + "control type=fader name=F\n", "unknown control type"},
        BadCard{"ZeroChannels", std::string(kHeader) + "destination type=line channels=0 name=S\n",
                "channels must be 1 to 8"},
        BadCard{"NineChannels", std::string(kHeader) + "destination type=line channels=9 name=S\n",
                "channels must be 1 to 8"},
        BadCard{"MinAboveMax", kDest + "control type=volume min=9 max=8 name=V\n", "min= above"},
        BadCard{"ValueOutOfBounds", kDest + "control type=volume max=10 value=11 name=V\n",
                "outside the control's bounds"},
        BadCard{"WrongValueCount", kDest + "control type=volume value=1,2,3 name=V\n",
                "one per channel"},
        BadCard{"SwitchTwoValues", kDest + "control type=mute value=0,1 name=M\n", "one value"},
        BadCard{"SwitchValueTwo", kDest + "control type=mute value=2 name=M\n", "outside"},
        BadCard{"BoundsOnSwitch", kDest + "control type=mute max=1 name=M\n", "unknown field"},
        BadCard{"ListWithValue", kDest + "control type=mux value=1 name=X\n", "from its items"},
        BadCard{"ListWithoutItems", kDest + "control type=mixer name=X\n", "has no items"},
        BadCard{"ListWithoutItemsAtEnd",
                kDest + "control type=mixer name=X\nsource type=line name=L\n",
                "line 4: list control \"X\" has no items"},
        BadCard{"ItemOutsideList", kDest + "item name=A\n", "outside a mixer or mux"},
        BadCard{"ItemAfterOtherControl",
                kDest + "control type=mux name=X\nitem name=A\n"
                        "control type=mute name=M\nitem name=B\n",
                "line 6: \"item\" outside"},
        BadCard{"ItemValueTwo", kDest + "control type=mixer name=X\nitem value=2 name=A\n",
                "0 or 1"},
        BadCard{"MuxTwoSelected",
                kDest + "control type=mux name=X\nitem value=1 name=A\n"
                        "item value=1 name=B\n",
                "more than one item selected"},
        BadCard{"NulByte", kDest + std::string("control type=mute name=M\0x\n", 27), "NUL byte"},
        BadCard{"TooManyItems", kDest + "control type=mixer name=X\n" + Repeat("item name=I\n", 65),
                "more than 64 items"},
        BadCard{"TooManyControls", kDest + Repeat("control type=mute name=M\n", 65),
                "more than 64 controls"},
        BadCard{"TooManyDestinations",
                std::string(kHeader) + Repeat("destination type=line name=D\n", 33),
                "more than 32 destinations"},
        BadCard{"TooManySources", kDest + Repeat("source type=line name=L\n", 65),
                "more than 64 sources"},
        BadCard{"TooLarge", kDest + Repeat("# " + std::string(1000, 'x') + "\n", 70),
                "larger than 64 KiB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MixerCard, ShippedCardsParse) {
    int count = 0;
    // Takes every entry of the directory whatever its extension, so anything else put there is
    // parsed as a card as well.
    for (const auto& entry : std::filesystem::directory_iterator(MIXER_CARDS_DIR)) {
        MixerCard card;
        std::string error;
        EXPECT_TRUE(ParseMixerCard(testsupport::ReadHostFile(entry.path().string()), card, error))
            << entry.path() << ": " << error;
        ++count;
    }
    // Keeps the test from passing on an empty directory, where the loop body would not run. Adding
    // or removing a card means changing this number.
    EXPECT_EQ(count, 3);
}

}  // namespace
