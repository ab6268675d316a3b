#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/mixer/fenwave_fixture.h"

namespace {

using namespace fenwavetest;

// Runs the fenwave tool (a second host process on the same machine) and returns its status.
int Tool(const std::string& arguments) {
    return std::system((std::string(FENWAVE_TOOL) + " " + arguments + " >/dev/null").c_str());
}

struct Message {
    UINT message;
    DWORD id;
    bool operator==(const Message&) const = default;
};

void Collect(DWORD_PTR, UINT message, HMIXER, DWORD id, void* context) {
    static_cast<std::vector<Message>*>(context)->push_back({message, id});
}

TEST_F(FenwaveTest, AnotherProcessSeesAndChangesTheSameMixer) {
    Ids ids = start(11, 1);
    ASSERT_EQ(f.SetWaveOutVolume(1111, 2222), 0u);
    ASSERT_EQ(Tool("--card 11 --device 1 set waveout 30000 40000"), 0);
    uint32_t got[2] = {};
    ASSERT_EQ(f.GetWaveOutVolume(got, 0), 0u);
    EXPECT_EQ(got[0], 30000u);
    EXPECT_EQ(got[1], 40000u);

    uint32_t state = 9;
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    ASSERT_EQ(state, 1u);
    ASSERT_EQ(Tool("--card 11 --device 1 mute aux on"), 0);
    ASSERT_EQ(f.GetAuxMuteState(&state), 0u);
    EXPECT_EQ(state, 0u);
    ASSERT_EQ(Tool("--card 11 --device 1 set master 8"), 0);
    EXPECT_EQ(read(ids.masterVolume, 4), (std::vector<DWORD>(4, 34952)));
}

TEST_F(FenwaveTest, NotificationReachesTheHostsTargetAfterASet) {
    constexpr uint32_t kWindow = 77;
    std::vector<Message> messages;
    ASSERT_TRUE(RegisterMixerTarget(kWindow, Collect, &messages));
    Ids ids = start(1, 0, kWindow);
    ASSERT_EQ(f.SetWaveOutVolume(100, 200), 0u);
    EXPECT_EQ(DispatchMixerMessages(), 2);
    EXPECT_EQ(messages, (std::vector<Message>{{MM_MIXM_CONTROL_CHANGE, ids.waveOutVolume},
                                              {MM_MIXM_LINE_CHANGE, ids.waveOutLine}}));

    // A change made by another program reaches the target as well: silencing wave-out clears
    // its item of the speaker list (control 3 on the master line), then sets its mute.
    messages.clear();
    ASSERT_EQ(Tool("--card 1 --device 0 mute waveout on"), 0);
    EXPECT_EQ(DispatchMixerMessages(), 4);
    EXPECT_EQ(messages, (std::vector<Message>{{MM_MIXM_CONTROL_CHANGE, 3},
                                              {MM_MIXM_LINE_CHANGE, ids.masterLine},
                                              {MM_MIXM_CONTROL_CHANGE, ids.waveOutMute},
                                              {MM_MIXM_LINE_CHANGE, ids.waveOutLine}}));
    UnregisterMixerTarget(kWindow);
}

TEST_F(FenwaveTest, ToolReportsErrorsAndUsage) {
    EXPECT_EQ(Tool("--help"), 0);
    EXPECT_NE(Tool(""), 0);
    EXPECT_NE(Tool("--card 11 --device 1 set loudness 3"), 0);
    EXPECT_NE(Tool("--card 11 --device 9 status 2>/dev/null"), 0);
    EXPECT_NE(Tool("--library /nonexistent/lib.so status 2>/dev/null"), 0);
    EXPECT_EQ(Tool("--card 11 --device 1 status"), 0);
    EXPECT_EQ(Tool("cards"), 0);
}

}  // namespace
