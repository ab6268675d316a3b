// The search dialog's hand-off with its worker thread (also run under ThreadSanitizer): the
// result is read only after the worker's post, Cancel only sets the stop flag, and the dialog's
// loop ends on the post alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "installer/ui/locate_thread.h"
#include "tests/support/machine_root.h"

namespace {

class SearchTest : public testsupport::MachineTest {
  protected:
    // The search dialog's loop: start, optionally cancel after `cancelAfter`, wait for the OK.
    bool runDialog(LocateThread& worker, int cancelAfterMs = -1) {
        Mailbox ok;
        std::atomic<bool> posted{false};
        worker.start([&] {
            posted = true;
            ok.post();
        });
        if (cancelAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
            worker.cancel();
            // Cancel does not end the dialog by itself: the loop goes on until the OK.
        }
        ok.wait();
        EXPECT_TRUE(posted);
        return worker.found();
    }
    std::atomic<bool> stop{false};
};

TEST_F(SearchTest, FindsAFileIgnoringCaseAndKeepsTheSpelling) {
    testsupport::WriteHostFile(machine.driveC() + "/A/B/Some.Dll", "x");
    LocateThread worker("some.dll", "C:\\", stop);
    EXPECT_TRUE(runDialog(worker));
    EXPECT_EQ(worker.result(), "C:\\A\\B\\Some.Dll");
}

TEST_F(SearchTest, NothingFoundGivesNoResult) {
    testsupport::WriteHostFile(machine.driveC() + "/A/other.txt", "x");
    LocateThread worker("missing.dll", "C:\\", stop);
    EXPECT_FALSE(runDialog(worker));
    EXPECT_EQ(worker.result(), "");
}

TEST_F(SearchTest, StartClearsAStopLeftFromBefore) {
    testsupport::WriteHostFile(machine.driveC() + "/here.txt", "x");
    stop = true;
    LocateThread worker("here.txt", "C:\\", stop);
    EXPECT_TRUE(runDialog(worker));
}

// Without a start directory the search walks every drive, Z: being the host's whole file
// system: a long search. Cancel stops it at the next directory, with no result.
TEST_F(SearchTest, CancelDuringALongSearchEndsWithNoResult) {
    for (int delay : {0, 1, 30}) {
        SCOPED_TRACE(delay);
        LocateThread worker("no-such-file-anywhere.toolkit-test", "", stop);
        EXPECT_FALSE(runDialog(worker, delay));
        EXPECT_EQ(worker.result(), "");
        EXPECT_TRUE(stop);
    }
}

TEST_F(SearchTest, ACancelAfterTheHitKeepsTheResult) {
    testsupport::WriteHostFile(machine.driveC() + "/quick.txt", "x");
    LocateThread worker("quick.txt", "C:\\", stop);
    Mailbox ok;
    worker.start([&] { ok.post(); });
    ok.wait();
    worker.cancel();  // too late: the search is over
    EXPECT_TRUE(worker.found());
    EXPECT_EQ(worker.result(), "C:\\quick.txt");
}

TEST_F(SearchTest, TheWorkerIsJoinedWhenTheDialogGoes) {
    // Destroying the dialog's worker object right after the OK waits for the thread's last
    // steps; under ThreadSanitizer a missing join or a late write shows as a race.
    for (int i = 0; i < 20; ++i) {
        auto worker = std::make_unique<LocateThread>("x", "C:\\", stop);
        Mailbox ok;
        worker->start([&] { ok.post(); });
        ok.wait();
        worker.reset();
    }
}

}  // namespace
