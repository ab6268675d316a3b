// The property sheet's lists as a person uses them, under the test run's X display (skipped
// without one or without xdotool): the list is opened with the mouse, an entry is chosen with
// the arrow keys and Enter, and the page must get the entry that was chosen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/property_sheet.h"

namespace {

using namespace platform::ui;

constexpr int ListId = 100;

// Runs a shell command and answers its first line of output.
std::string FirstLine(const std::string& command) {
    std::string line;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, pipe)) line = buffer;
        pclose(pipe);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

struct ListCase {
    const char* name;
    PageControl kind;
    uint32_t style;
    std::vector<std::string> entries;
    // Down presses after the list opens: a drop list opens on its selection (the first
    // entry), a combo box's list on no entry.
    int downPresses;
    int wantIndex;
    std::string wantText;
};

void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

class PropertySheetList : public ::testing::TestWithParam<ListCase> {
  protected:
    void SetUp() override {
        if (!OpenDisplay()) GTEST_SKIP() << "no X display";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
    }
};

TEST_P(PropertySheetList, TheEntryChosenIsTheOneThePageGets) {
    const ListCase& c = GetParam();
    const std::string caption = std::string("List sheet ") + c.name;
    int chosenIndex = -2;
    std::string chosenText;

    SheetHeader header;
    header.caption = caption;
    header.applyButton = false;
    SheetPage page;
    page.title = "Page";
    page.dialog = {150, 60, {{ListId, c.kind, 10, 10, 120, 14, "", c.style}}};
    page.procedure = [&](DialogWindow& window, const WindowMessage& m) -> intptr_t {
        if (m.message == WM_INITDIALOG) {
            for (const std::string& entry : c.entries) window.addListItem(ListId, entry);
            window.setListSelection(ListId, 0);
        } else if (m.message == WM_COMMAND && m.id == ListId && m.code == CBN_SELCHANGE) {
            chosenIndex = window.listSelection(ListId);
            chosenText = window.text(ListId);
        }
        return 0;
    };
    header.pages.push_back(std::move(page));

    std::thread user([&] {
        const std::string window =
            FirstLine("xdotool search --sync --name '^" + caption + "$' 2>/dev/null | head -1");
        if (window.empty()) return;
        DialogUnits du = CurrentDialogUnits();
        // The list's arrow, inside the page below the tab row (see PropertySheet's layout).
        int x = du.toPixelsX(7) + 2 + du.toPixelsX(10 + 120) - 6;
        int y = du.toPixelsX(7) + du.toPixelsY(14) + 2 + du.toPixelsY(10 + 7);
        std::string keys;
        for (int i = 0; i < c.downPresses; ++i) keys += " Down";
        std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                     std::to_string(y) + " click 1 sleep 0.5 key" + keys +
                     " sleep 0.2 key Return sleep 0.5 2>/dev/null")
                        .c_str());
        // Cancel closes the sheet whatever happened.
        std::system(("xdotool key --window " + window + " Escape 2>/dev/null").c_str());
    });
    int result = PropertySheet(header);
    user.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(chosenIndex, c.wantIndex);
    EXPECT_EQ(chosenText, c.wantText);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PropertySheetList,
    ::testing::Values(
        // Two tracks of one language and a third: every entry stays in the list.
        ListCase{
            "drop", PageControl::DropList, 0, {"English", "English", "German"}, 2, 2, "German"},
        ListCase{"dropsecond",
                 PageControl::DropList,
                 0,
                 {"English", "English", "German"},
                 1,
                 1,
                 "English"},
        ListCase{"combo", PageControl::ComboBox, 0, {"Danish", "Danish", "Dutch"}, 3, 2, "Dutch"},
        ListCase{"sorted",
                 PageControl::ComboBox,
                 Sorted,
                 {"Verdana", "Arial", "arial", "Tahoma"},
                 4,
                 3,
                 "Verdana"},
        // Texts the menus would read as structure stay whole entries.
        ListCase{"marks", PageControl::DropList, 0, {"a/b", "_c", "d\\e", "f&g"}, 3, 3, "f&g"}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

}  // namespace
