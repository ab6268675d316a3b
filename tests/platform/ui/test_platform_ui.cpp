// The GUI layer on the test run's X display (skipped without one): layout in dialog units,
// texts in and out in cp1252, list and enabled states, and commands posted from other threads.
#include <gtest/gtest.h>

#include <thread>

#include "platform/shell/shell_execute.h"
#include "platform/ui/dialog.h"
#include "tests/support/machine_root.h"

namespace {

using namespace platform::ui;

// A horizontal unit is a quarter of baseX and a vertical one an eighth of baseY: 50 * 6 / 4 is 75,
// and 14 * 13 / 8 is 22.75, which gives 23.
TEST(DialogUnits, RoundToTheNearestPixel) {
    DialogUnits units{6, 13};
    EXPECT_EQ(units.toPixelsX(4), 6);
    EXPECT_EQ(units.toPixelsX(50), 75);
    EXPECT_EQ(units.toPixelsX(23), 35);  // 34.5 rounds up
    EXPECT_EQ(units.toPixelsY(8), 13);
    EXPECT_EQ(units.toPixelsY(14), 23);  // 22.75
    EXPECT_EQ(units.toPixelsY(0), 0);
}

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no Dialog is built without a
        // display.
        if (!OpenDisplay()) GTEST_SKIP() << "no X display";
    }
    // Control 7 starts out disabled, and there is no control with id 2; tests below rely on both.
    static DialogTemplate sample() {
        return {"SampleDialog",
                "",
                false,
                200,
                100,
                {{1001, ControlKind::Edit, 10, 10, 100, 14, "start"},
                 {1002, ControlKind::Label, 10, 30, 100, 8, "&Label @ 100%"},
                 {1003, ControlKind::ListBox, 10, 40, 100, 40, ""},
                 {1, ControlKind::DefaultButton, 120, 80, 50, 14, "&OK"},
                 {7, ControlKind::Button, 60, 80, 50, 14, "&Other", Disabled}}};
    }
};

TEST_F(DialogTest, TheLayoutFollowsTheFontsBaseUnits) {
    DialogUnits units = CurrentDialogUnits();
    EXPECT_GT(units.baseX, 2);
    EXPECT_GT(units.baseY, units.baseX);
    Dialog dialog(sample());
    EXPECT_EQ(dialog.pixelWidth(), units.toPixelsX(200));
    EXPECT_EQ(dialog.pixelHeight(), units.toPixelsY(100));
}

TEST_F(DialogTest, TextsStayCp1252InsideAndStatesAreKept) {
    Dialog dialog(sample());
    EXPECT_EQ(dialog.itemText(1001), "start");
    dialog.setItemText(1001, "C:\\J\xe4tka\\\xf5");
    EXPECT_EQ(dialog.itemText(1001), "C:\\J\xe4tka\\\xf5");
    EXPECT_EQ(dialog.itemText(1002), "&Label @ 100%");
    EXPECT_FALSE(dialog.itemEnabled(7));
    dialog.enableItem(7, true);
    EXPECT_TRUE(dialog.itemEnabled(7));
    // -1 means that no row is selected; rows count from 0, so selecting 1 below picks "second".
    EXPECT_EQ(dialog.listSelection(1003), -1);
    dialog.addListItem(1003, "@first");
    dialog.addListItem(1003, "second");
    dialog.setListSelection(1003, 1);
    EXPECT_EQ(dialog.listSelection(1003), 1);
    EXPECT_EQ(dialog.itemText(4242), "");  // no such control
}

// The worker may post before runModal has started, and the command must still arrive. Ending with
// 42 rather than the command id shows that the result comes from end().
TEST_F(DialogTest, ACommandPostedFromAnotherThreadEndsTheModalLoop) {
    Dialog dialog(sample());
    int seen = 0;
    dialog.setCommandHandler([&](int id) {
        seen = id;
        if (id == 1) dialog.end(42);
    });
    std::thread worker([&dialog] { dialog.postCommand(1); });
    EXPECT_EQ(dialog.runModal(), 42);
    // The worker holds a reference to the dialog, so it must finish before the dialog goes out of
    // scope.
    worker.join();
    EXPECT_EQ(seen, 1);
}

// No handler is set here, so the built-in one must return the id as the result. Id 2 works
// although the sample has no such control.
TEST_F(DialogTest, TheDefaultHandlerEndsOnOkAndCancel) {
    for (int id : {1, 2}) {
        Dialog dialog(sample());
        std::thread worker([&dialog, id] { dialog.postCommand(id); });
        EXPECT_EQ(dialog.runModal(), id);
        worker.join();
    }
}

TEST_F(DialogTest, ACommandPostedToADialogThatHasGoneIsDropped) {
    auto dialog = std::make_unique<Dialog>(sample());
    bool called = false;
    dialog->setCommandHandler([&](int) { called = true; });
    dialog->postCommand(1);
    // The order matters: the dialog goes while its command is still waiting, and only then are
    // events pumped. Pumping first could deliver the command to a live dialog.
    dialog.reset();
    PumpEvents();
    EXPECT_FALSE(called);
}

}  // namespace
