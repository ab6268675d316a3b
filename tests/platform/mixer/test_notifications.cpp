/*
 * Checks how a changed mixer control is announced to handles that were opened with a callback
 * target. A set call queues a control-change and a line-change message for each listening handle,
 * and nothing reaches the callback until DispatchMixerMessages runs. The fixture registers one
 * target whose callback appends to a vector, and the tests compare that vector and the dispatch's
 * count with what they expect. Later tests look into the registry, where listeners and per-process
 * queues are kept, to see what remains after handles close or processes end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "tests/platform/mixer/mixer_fixture.h"

namespace {

using namespace mixertest;

// Holds the first four callback arguments of one delivery; the defaulted comparison lets whole
// vectors be compared, so order and number are checked along with the contents.
struct Received {
    DWORD_PTR target;
    UINT message;
    HMIXER mixer;
    DWORD id;
    bool operator==(const Received&) const = default;
};

// The context is the vector handed over at registration, so it has to outlive that registration;
// TearDown unregisters before the fixture's members are destroyed.
void Record(DWORD_PTR target, UINT message, HMIXER mixer, DWORD id, void* context) {
    static_cast<std::vector<Received>*>(context)->push_back({target, message, mixer, id});
}

class NotificationTest : public MixerTest {
  protected:
    void SetUp() override {
        writeCard("small.txt", kSmallCard);
        ASSERT_TRUE(RegisterMixerTarget(kTarget, Record, &received));
    }
    void TearDown() override { UnregisterMixerTarget(kTarget); }
    // Zero would not do here: a handle opened with target 0 gets no messages, and
    // RegisterMixerTarget refuses it.
    static constexpr DWORD_PTR kTarget = 0x4242;
    std::vector<Received> received;
};

TEST_F(NotificationTest, ChangeReachesEveryListeningHandle) {
    HMIXER listening = open(0, kTarget);
    HMIXER other = open(0, kTarget);
    HMIXER quiet = open(0, 0);
    EXPECT_EQ(DispatchMixerMessages(), 0);
    ASSERT_EQ(set(quiet, 5, 1, 0, {9}), MMSYSERR_NOERROR);  // the aux volume, line 0x00010000
    EXPECT_TRUE(received.empty()) << "messages are delivered by the dispatch only";
    // Two listening handles with two messages each make 4; the quiet handle made the change and
    // adds none.
    EXPECT_EQ(DispatchMixerMessages(), 4);
    std::vector<Received> expected{
        {kTarget, MM_MIXM_CONTROL_CHANGE, listening, 5},
        {kTarget, MM_MIXM_LINE_CHANGE, listening, 0x00010000},
        {kTarget, MM_MIXM_CONTROL_CHANGE, other, 5},
        {kTarget, MM_MIXM_LINE_CHANGE, other, 0x00010000},
    };
    // The two listeners' messages may interleave; each keeps its own order.
    auto of = [&](HMIXER h) {
        std::vector<Received> mine;
        for (const auto& r : received)
            if (r.mixer == h) mine.push_back(r);
        return mine;
    };
    EXPECT_EQ(of(listening), (std::vector<Received>{expected[0], expected[1]}));
    EXPECT_EQ(of(other), (std::vector<Received>{expected[2], expected[3]}));
    EXPECT_EQ(DispatchMixerMessages(), 0) << "each message is delivered once";
    mixerClose(other);
    mixerClose(quiet);
    mixerClose(listening);
}

TEST_F(NotificationTest, NoMessageWithoutAChangeOrAfterClose) {
    HMIXER h = open(0, kTarget);
    ASSERT_EQ(set(h, 5, 1, 0, {7}), MMSYSERR_NOERROR);  // the value it already has
    EXPECT_EQ(DispatchMixerMessages(), 0);
    ASSERT_EQ(mixerClose(h), MMSYSERR_NOERROR);
    // Another handle now really changes the value, from 7 to 8, so a listener left behind by the
    // closed handle would show up as a queued message.
    HMIXER quiet = open();
    ASSERT_EQ(set(quiet, 5, 1, 0, {8}), MMSYSERR_NOERROR);
    EXPECT_EQ(DispatchMixerMessages(), 0);
    mixerClose(quiet);
    EXPECT_TRUE(received.empty());
}

TEST_F(NotificationTest, ClosingTheLastListenerDropsWhatWaits) {
    HMIXER first = open(0, kTarget);
    HMIXER second = open(0, kTarget);
    ASSERT_EQ(set(first, 5, 1, 0, {1}), MMSYSERR_NOERROR);
    ASSERT_EQ(mixerClose(first), MMSYSERR_NOERROR);
    // The set queued two messages for each handle, and closing the first does not take its two
    // away.
    EXPECT_EQ(DispatchMixerMessages(), 4) << "a handle still listens: the queue stays";
    ASSERT_EQ(set(second, 5, 1, 0, {2}), MMSYSERR_NOERROR);
    // No dispatch runs between this set and this close, so the messages still waiting go with the
    // last listener.
    ASSERT_EQ(mixerClose(second), MMSYSERR_NOERROR);
    EXPECT_EQ(DispatchMixerMessages(), 0);
}

TEST_F(NotificationTest, UnregisteredTargetDropsItsMessages) {
    // The handle listens, but no callback is registered for its target yet.
    HMIXER h = open(0, 0x777);
    ASSERT_EQ(set(h, 2, 1, 0, {1}), MMSYSERR_NOERROR);
    EXPECT_EQ(DispatchMixerMessages(), 0);
    // Registering later does not bring back what was dropped.
    RegisterMixerTarget(0x777, Record, &received);
    EXPECT_EQ(DispatchMixerMessages(), 0);
    UnregisterMixerTarget(0x777);
    mixerClose(h);
    // Each call has one bad argument: a zero target with a good callback, then a nonzero target
    // without a callback.
    EXPECT_FALSE(RegisterMixerTarget(0, Record, nullptr));
    EXPECT_FALSE(RegisterMixerTarget(5, nullptr, nullptr));
}

TEST_F(NotificationTest, ChangeInAnotherProcessReachesThisOne) {
    HMIXER h = open(0, kTarget);
    // std::system returns once the helper has ended, so its messages are already queued when the
    // dispatch runs.
    ASSERT_EQ(std::system((std::string(MIXER_SET_HELPER) + " 0 1 321 654").c_str()), 0);
    EXPECT_EQ(DispatchMixerMessages(), 2);
    EXPECT_EQ(received, (std::vector<Received>{{kTarget, MM_MIXM_CONTROL_CHANGE, h, 1},
                                               {kTarget, MM_MIXM_LINE_CHANGE, h, 0xFFFF0000}}));
    mixerClose(h);
}

TEST_F(NotificationTest, ListenersOfEndedProcessesAreRemoved) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "System\\Mixers\\small\\Listeners", 0,
                              KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    // pid 0x7FFFFFF0 (far above any pid limit), handle 1, target 1.
    BYTE stale[20] = {0xF0, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(RegSetValueExA(key, "stale", REG_BINARY, stale, sizeof stale), ERROR_SUCCESS);
    // Opening a quiet handle and changing a control is enough to clear the stale entry; no
    // dispatch is needed.
    HMIXER h = open();
    ASSERT_EQ(set(h, 2, 1, 0, {1}), MMSYSERR_NOERROR);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "stale", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // 2147483632 is 0x7FFFFFF0 in decimal: no queue may remain for the ended process either.
    HKEY queue = nullptr;
    EXPECT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\MixerMessages\\2147483632", 0, KEY_READ, &queue),
        ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    mixerClose(h);
}

// Handles that listen come and go on one thread while another sets values, posting to them:
// once every handle is closed no queue of this process may be left, and while one listens its
// queue must be there.
TEST_F(NotificationTest, ListenersComingAndGoingWhileAnotherThreadPosts) {
    std::string queue = "System\\MixerMessages\\" + std::to_string(getpid());
    auto queueExists = [&] {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, queue.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    };
    std::atomic<bool> done{false};
    std::thread setter([&] {
        HMIXER quiet = open();
        // Taking i modulo 1000 makes each value differ from the one before, so every set has a
        // change to announce.
        for (DWORD i = 0; !done; ++i) set(quiet, 5, 1, 0, {i % 1000});
        mixerClose(quiet);
    });
    for (int i = 0; i < 40; ++i) {
        HMIXER first = open(0, kTarget);
        HMIXER second = open(0, kTarget);
        ASSERT_EQ(mixerClose(first), MMSYSERR_NOERROR);
        EXPECT_TRUE(queueExists()) << "a handle still listens";
        ASSERT_EQ(mixerClose(second), MMSYSERR_NOERROR);
        // How many messages get through depends on the timing of the two threads, so the count is
        // not checked.
        DispatchMixerMessages();
    }
    done = true;
    // The setter could still be posting until it is joined, so the final look at the queue has to
    // come after this.
    setter.join();
    EXPECT_FALSE(queueExists()) << "a post after the last close left a stale queue";
}

}  // namespace
