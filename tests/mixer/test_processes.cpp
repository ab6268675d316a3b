#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/mixer/fenwave_fixture.h"

namespace {

using namespace fenwavetest;

// Runs the fenwave tool (a second host process on the same machine) and returns its status.
int Tool(const std::string& arguments) {
    // The result is std::system's, so callers compare it with 0 alone: on Linux an exit status of
    // 2 comes back as 512. Standard output is dropped, while error text still reaches the test
    // log.
    return std::system((std::string(FENWAVE_TOOL) + " " + arguments + " >/dev/null").c_str());
}

// The parts of a message the tests check. The defaulted comparison lets whole vectors be compared,
// which checks the order of messages as well as their content.
struct Message {
    UINT message;
    DWORD id;
    bool operator==(const Message&) const = default;
};

// The context is the vector given to RegisterMixerTarget, so that vector must outlive the
// registration. The window value and mixer handle are ignored.
void Collect(DWORD_PTR, UINT message, HMIXER, DWORD id, void* context) {
    static_cast<std::vector<Message>*>(context)->push_back({message, id});
}

TEST_F(FenwaveTest, AnotherProcessSeesAndChangesTheSameMixer) {
    Ids ids = start(11, 1);
    // Known values go in first, so the 30000 and 40000 read later can come only from the tool.
    ASSERT_EQ(f.SetWaveOutVolume(1111, 2222), 0u);
    ASSERT_EQ(Tool("--card 11 --device 1 set waveout 30000 40000"), 0);
    uint32_t got[2] = {};
    ASSERT_EQ(f.GetWaveOutVolume(got, 0), 0u);
    EXPECT_EQ(got[0], 30000u);
    EXPECT_EQ(got[1], 40000u);

    uint32_t state = 9;
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    // The aux input must start audible, otherwise the 0 expected after muting would prove nothing.
    ASSERT_EQ(state, 1u);
    ASSERT_EQ(Tool("--card 11 --device 1 mute aux on"), 0);
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
    ASSERT_EQ(Tool("--card 11 --device 1 set master 8"), 0);
    // Level 8 is 8 * 4369 = 34952, and it reaches all four channels of this card's speakers.
    EXPECT_EQ(read(ids.masterVolume, 4), (std::vector<DWORD>(4, 34952)));
}

TEST_F(FenwaveTest, NotificationReachesTheHostsTargetAfterASet) {
    constexpr uint32_t kWindow = 77;
    std::vector<Message> messages;
    // The target is registered before start passes the same window number on with the open mixer.
    ASSERT_TRUE(RegisterMixerTarget(kWindow, Collect, &messages));
    Ids ids = start(1, 0, kWindow);
    ASSERT_EQ(f.SetWaveOutVolume(100, 200), 0u);
    // One set of two channels gives two messages, a control change followed by its line change,
    // not a pair for each channel.
    EXPECT_EQ(DispatchMixerMessages(), 2);
    EXPECT_EQ(messages, (std::vector<Message>{{MM_MIXM_CONTROL_CHANGE, ids.waveOutVolume},
                                              {MM_MIXM_LINE_CHANGE, ids.waveOutLine}}));

    // A change made by another program reaches the target as well: silencing wave-out clears
    // its item of the speaker list (control 3 on the master line), then sets its mute.
    messages.clear();
    ASSERT_EQ(Tool("--card 1 --device 0 mute waveout on"), 0);
    // Two controls are written, the speaker list and the mute, and each brings its own pair of
    // messages.
    EXPECT_EQ(DispatchMixerMessages(), 4);
    EXPECT_EQ(messages, (std::vector<Message>{{MM_MIXM_CONTROL_CHANGE, 3},
                                              {MM_MIXM_LINE_CHANGE, ids.masterLine},
                                              {MM_MIXM_CONTROL_CHANGE, ids.waveOutMute},
                                              {MM_MIXM_LINE_CHANGE, ids.waveOutLine}}));
    // The registration holds a pointer to the local vector, so it ends before the vector does.
    UnregisterMixerTarget(kWindow);
}

// A host that opens again (another window, or another mixer chosen) without closing first:
// the library holds one handle, so the earlier one is closed and its target hears no more; once
// closed, no handle of the library listens.
TEST_F(FenwaveTest, OpeningAgainClosesTheEarlierHandle) {
    constexpr uint32_t kFirst = 78, kSecond = 79;
    std::vector<Message> first, second;
    ASSERT_TRUE(RegisterMixerTarget(kFirst, Collect, &first));
    ASSERT_TRUE(RegisterMixerTarget(kSecond, Collect, &second));
    Ids ids = start(1, 0, kFirst);
    ASSERT_EQ(f.Open(kSecond), 0u);
    ASSERT_EQ(f.SetWaveOutVolume(100, 200), 0u);
    DispatchMixerMessages();
    EXPECT_TRUE(first.empty()) << first.size() << " messages to the first target";
    EXPECT_EQ(second, (std::vector<Message>{{MM_MIXM_CONTROL_CHANGE, ids.waveOutVolume},
                                            {MM_MIXM_LINE_CHANGE, ids.waveOutLine}}));

    ASSERT_EQ(f.Close(), 0u);
    second.clear();
    write(ids.waveOutVolume, 2, 0, {300, 400});
    EXPECT_EQ(DispatchMixerMessages(), 0);
    EXPECT_TRUE(first.empty() && second.empty());
    EXPECT_EQ(f.Close(), 5u);
    ASSERT_EQ(f.Open(kSecond), 0u);  // and it opens again after a close
    UnregisterMixerTarget(kFirst);
    UnregisterMixerTarget(kSecond);
}

// The tool's exit status (0 done, 1 a mixer call or the library failed, 2 bad usage) and a
// piece of what it prints, stdout and stderr together.
struct ToolCase {
    const char* name;
    const char* arguments;
    int status;
    // Looked for anywhere in the output, so the rest of the wording is free to change.
    const char* says;
};
// The rows run in order against one set of cards. StatusWithEqualsAndOptionsAfter expects level 2
// on device 1 and must come before SetShowsTheNewLevel, which raises that device to 8. In
// NegativeAfterTheOptionsEnd the leading "--" makes -1 a value to range-check instead of an
// option.
const ToolCase kToolCases[] = {
    {"Help", "--help", 0, "Exit status: 0 done"},
    {"Version", "--version", 0, "fenwave 1."},
    {"NoCommand", "", 2, "no command"},
    {"UnknownLine", "--card 11 --device 1 set loudness 3", 2, "unknown line loudness"},
    {"UnknownModel", "--card 3 status", 2, "unknown card model 3 (known: 1, 2, 11, 12, 21"},
    {"MasterAboveItsRange", "--card 11 set master 16", 2, "16 is outside 0..15"},
    {"AuxBelowItsRange", "--card 11 set aux 0", 2, "0 is outside 1..16"},
    {"WaveOutAboveItsRange", "set waveout 1 65536", 2, "65536 is outside 0..65535"},
    {"NegativeAfterTheOptionsEnd", "-- set waveinaux -1 5", 2, "-1 is outside 0..65535"},
    {"NotANumber", "set wavein loud", 2, "\"loud\" is not a number (0..15)"},
    {"OptionWithoutItsValue", "status --device", 2, "--device needs a value"},
    {"UnknownOption", "--loud status", 2, "unknown option --loud"},
    {"ProductWithoutMaker", "--product 34 status", 2, "--product needs --maker"},
    {"MakerAndProduct", "--card 11 --maker 241 --product 34 status", 0, "(level 2 of 15)"},
    {"NoSuchMaker", "--maker 9 status", 1, "fenGetMixer: error 6"},
    {"NoSuchDevice", "--card 11 --device 9 status", 1, "bad device ID"},
    {"NoLibrary", "--library /nonexistent/lib.so status", 1, "cannot load"},
    {"StatusWithEqualsAndOptionsAfter", "status --card=11 --device=1", 0,
     "(level 2 of 15)  audible no"},
    {"SetShowsTheNewLevel", "--card 11 --device 1 set master 8", 0, "(level 8 of 15)"},
    {"Cards", "cards", 0, "device 2: "},
};

TEST_F(FenwaveTest, ToolReportsErrorsAndUsage) {
    for (const auto& c : kToolCases) {
        // No row expects -1, so a run that never delivers a status fails the comparison.
        int status = -1;
        std::string out = ToolOutput(c.arguments, status);
        EXPECT_EQ(status, c.status) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.name << "\n" << out;
    }
}

TEST_F(FenwaveTest, ToolSaysWhereCardFilesGo) {
    // Removes the directory itself, not just its files, so the tool must cope with a missing path.
    std::filesystem::remove_all(mixers());
    int status = -1;
    std::string out = ToolOutput("status", status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("no mixers: put card files"), std::string::npos) << out;
    // The path ends in a separator; dropping it lets the text match whether or not the tool prints
    // one.
    EXPECT_NE(out.find(mixers().substr(0, mixers().size() - 1)), std::string::npos) << out;
}

}  // namespace
