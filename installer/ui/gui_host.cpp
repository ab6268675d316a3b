#include "installer/ui/gui_host.h"

#include "installer/ui/dialog_templates.h"
#include "installer/ui/gradient.h"
#include "installer/ui/locate_thread.h"
#include "platform/ui/choosers.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/painted_window.h"

using namespace dialog_ids;
using platform::ui::Dialog;

namespace {

// The installer's icon, 32 x 32: a box in the gradient's start colour with a white arrow
// pointing into it.
platform::ui::Icon SetupIcon() {
    constexpr int Size = 32;
    // All bytes start at 0, so each pixel that put() does not touch stays fully transparent.
    platform::ui::Icon icon{Size, std::vector<uint8_t>(Size * Size * 4, 0)};
    auto put = [&](int x, int y, Rgb c) {
        // Pixels lie row by row, four bytes each: x 3, y 14 starts at (14 * 32 + 3) * 4 = 1804.
        uint8_t* p = &icon.rgba[static_cast<size_t>((y * Size + x) * 4)];
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        p[3] = 255;
    };
    const Rgb edge{96, 32, 16}, white{255, 255, 255};
    for (int y = 14; y < 30; ++y)
        for (int x = 3; x < 29; ++x)
            put(x, y, (y == 14 || y == 29 || x == 3 || x == 28) ? edge : GradientStart);
    // The shaft comes after the box and overwrites its top edge, so the order of the loops
    // matters.
    for (int y = 2; y < 20; ++y)
        for (int x = 13; x < 19; ++x) put(x, y, white);
    // The head narrows by one pixel on each side per row, from 14 pixels (9 to 22) in the first to
    // 2 (15 and 16) in the last.
    for (int row = 0; row < 7; ++row)
        for (int x = 9 + row; x < 23 - row; ++x) put(x, 18 + row, white);
    return icon;
}

}  // namespace

// Defined here so that the header gets by without the Dialog type.
struct GuiHost::Progress {
    Dialog dialog{ProgressTemplate()};
};

GuiHost::GuiHost() = default;
// Defaulted here and not in the header, because the unique_ptr members need the complete types to
// delete what they own.
GuiHost::~GuiHost() = default;

void GuiHost::showInitFailure(const std::string& text, const std::string& caption) {
    platform::ui::MessageBox(text, caption, platform::ui::MessageIcon::Error);
}

void GuiHost::openBackground(const std::string& caption) {
    background_ = std::make_unique<platform::ui::PaintedWindow>(caption, SetupIcon());
    int iconSize = background_->iconSize();
    // iconSize is captured by value, since the handler runs after openBackground has returned.
    background_->setPaintHandler([iconSize](platform::ui::Painter& painter, bool minimised) {
        if (minimised) {
            painter.drawIcon(CentredIconOffset(painter.width(), iconSize),
                             CentredIconOffset(painter.height(), iconSize));
            return;
        }
        // The colour table is built at the first paint and kept; the cells are computed anew for
        // the size of each paint.
        static const Gradient gradient;
        for (const GradientCell& cell : gradient.cells(painter.width(), painter.height()))
            painter.fillRect(cell.left, cell.top, cell.right, cell.bottom, cell.colour.red,
                             cell.colour.green, cell.colour.blue);
    });
    background_->showMaximised();
}

void GuiHost::closeBackground() {
    background_.reset();
    platform::ui::PumpEvents();
}

bool GuiHost::chooseLanguage(const LanguagePage& page, int& selected) {
    Dialog dialog(LanguageTemplate());
    for (const std::string& name : page.names) dialog.addListItem(LanguageList, name);
    dialog.setListSelection(LanguageList, 0);
    dialog.focusItem(LanguageList);
    int code = dialog.runModal();
    // Read on Cancel as well, so the caller must check the result before using the index.
    selected = dialog.listSelection(LanguageList);
    return code == Ok;
}

bool GuiHost::welcome(const WelcomePage& page) {
    Dialog dialog(WelcomeTemplate());
    dialog.setItemText(Text, page.title);
    dialog.setItemText(Ok, page.next);
    dialog.setItemText(Cancel, page.cancel);
    dialog.focusItem(Ok);
    return dialog.runModal() == Ok;
}

bool GuiHost::askDirectory(const DirectoryPage& page, std::string& directory) {
    Dialog dialog(DirectoryTemplate());
    dialog.setItemText(DirectoryFrame, page.prompt);
    dialog.setItemText(DirectoryEdit, directory);
    dialog.setItemText(Ok, page.next);
    dialog.setItemText(Cancel, page.cancel);
    dialog.setCommandHandler([&](int id) {
        if (id == Browse) {
            // A cancelled browser, or a folder without a Windows name, leaves the field.
            std::string chosen = dialog.itemText(DirectoryEdit);
            // The browser starts from what the field holds now, including the user's edits, and
            // not from the original proposal.
            if (platform::ui::ChooseFolder(page.browseTitle, chosen))
                dialog.setItemText(DirectoryEdit, chosen);
        } else if (id == Ok) {
            // The caller's string is written on Next only; after Cancel it still holds the
            // proposal.
            directory = dialog.itemText(DirectoryEdit);
            dialog.end(Ok);
        } else if (id == Cancel) {
            dialog.end(Cancel);
        }
    });
    dialog.focusItem(DirectoryEdit);
    return dialog.runModal() == Ok;
}

void GuiHost::openProgress(const std::string& title) {
    progress_ = std::make_unique<Progress>();
    progress_->dialog.setItemText(Frame, title);
    // The run cannot be cancelled: Esc and the close box do nothing.
    progress_->dialog.setCommandHandler([](int) {});
    progress_->dialog.show();
}

void GuiHost::showProgress(const std::string& text, int percent) {
    // A report that arrives while no progress dialog is open is dropped.
    if (!progress_) return;
    if (!text.empty()) progress_->dialog.setItemText(Text, text);
    progress_->dialog.setProgress(ProgressBar, percent);
    // The dialog has no modal loop of its own, so pending events are handled here, between two
    // steps of the script.
    platform::ui::PumpEvents();
}

void GuiHost::closeProgress() {
    progress_.reset();
    platform::ui::PumpEvents();
}

FinishChoice GuiHost::finish(const FinishPage& page) {
    Dialog dialog(FinishTemplate());
    dialog.setItemText(Text, page.text);
    dialog.enableItem(Registration, page.registrationEnabled);
    dialog.setItemText(Details, page.details);
    dialog.setItemText(Registration, page.registration);
    dialog.setItemText(Ok, page.ok);
    dialog.setCommandHandler([&](int id) {
        // The details open as a nested modal dialog. This branch does not call end(), so the
        // result dialog is still there afterwards.
        if (id == Details) {
            Dialog details(DetailsTemplate());
            details.setCaption(page.detailsCaption);
            for (const std::string& line : page.detailsLines)
                details.addListItem(DetailsList, line);
            details.runModal();
        } else if (id == Registration || id == Ok || id == Cancel) {
            dialog.end(id);
        }
    });
    dialog.focusItem(Ok);
    // Every other way out, Cancel included, counts as Ok, since the result cannot be refused.
    return dialog.runModal() == Registration ? FinishChoice::Registration : FinishChoice::Ok;
}

void GuiHost::search(const SearchPage& page, LocateThread& worker) {
    Dialog dialog(SearchTemplate());
    dialog.setItemText(Text, page.message);
    dialog.setItemText(Cancel, page.cancel);
    // Cancel only asks the worker to stop; the worker's post alone closes the dialog. It comes
    // as a command of its own: Enter delivers OK too (the dialog has no default button), and
    // ending on that would leave the worker searching, and about to post to a dialog that has
    // gone, while the caller reads its result.
    constexpr int WorkerDone = 0x8000;
    dialog.setCommandHandler([&](int id) {
        if (id == Cancel) worker.cancel();
        if (id == WorkerDone) dialog.end(Ok);
    });
    worker.start([&dialog] { dialog.postCommand(WorkerDone); });
    dialog.runModal();
}
