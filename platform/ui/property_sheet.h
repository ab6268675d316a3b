// A property sheet (PropertySheetA): a modal window with one tab per page and the buttons OK,
// Cancel and, unless left out, Apply.
//
// A page's window is made when its tab is first shown: the template's controls are built, then
// the page's procedure gets WM_INITDIALOG with the page's parameter. Leaving a tab sends
// PSN_KILLACTIVE to its page; showing one sends PSN_SETACTIVE. OK sends PSN_KILLACTIVE to the
// page shown and then PSN_APPLY to every page whose window exists, in page order; Apply does
// the same without closing (it is usable after a page called notifySheetChanged). Cancel, Esc
// and the close box send PSN_RESET to those pages. When the sheet closes, every page whose
// window exists gets WM_DESTROY, its window's last message. Every other message of a page
// (commands, track-bar moves, painting) goes to its procedure as well.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog_window.h"

namespace platform::ui {

struct SheetPage {
    std::string title;  // the tab's text
    PageTemplate dialog;
    // The page's dialog procedure; `window` stays valid until the sheet closes.
    std::function<intptr_t(DialogWindow& window, const WindowMessage& message)> procedure;
    intptr_t param = 0;  // handed over with WM_INITDIALOG
};

struct SheetHeader {
    std::string caption;
    bool applyButton = true;
    std::vector<SheetPage> pages;
    int startPage = 0;
};

// Runs the sheet: 1 after OK, 0 after Cancel, -1 when there is no display or no page.
int PropertySheet(const SheetHeader& header);

// The window system's id of the sheet that runs now (0 when none), for tests and tools.
unsigned long RunningSheetWindow();

}  // namespace platform::ui
