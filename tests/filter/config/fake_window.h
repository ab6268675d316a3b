// A DialogWindow without a display: each control is a record of what a page set, and what the
// test sets plays the user. Message boxes, the file chooser and the shell are recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/dialog_window.h"

namespace lumetrix::testing {

// Setters write into the controls map and create a record on first use. Getters go through at(),
// so reading an id that was never set gives default values and adds nothing to the map. No setter
// calls the handler: a test changes a control silently and then uses command() or scroll() to make
// the page react.
class FakeWindow : public platform::ui::DialogWindow {
  public:
    struct Control {
        std::string text;
        bool checked = false;
        bool enabled = true;
        std::vector<std::string> items;
        // -1 means nothing is selected, which is also the state after clearList().
        int selection = -1;
        int minimum = 0, maximum = 100, tickEvery = 1, position = 0;
    };
    struct Box {
        std::string text, caption;
        platform::ui::MessageIcon icon;
    };

    void createControls(const platform::ui::PageTemplate& t) override {
        // Template entries with id 0 get no record. Only the text is taken, so a record that
        // already exists keeps its other state.
        for (const auto& c : t.controls)
            if (c.id) controls[c.id].text = c.text;
    }
    void setMessageHandler(MessageHandler h) override { handler = std::move(h); }
    intptr_t forward(const platform::ui::WindowMessage& m) override {
        return handler ? handler(m) : 0;
    }
    void setUserData(intptr_t data) override { user = data; }
    intptr_t userData() const override { return user; }
    void notifySheetChanged() override { ++sheetChanges; }

    void setText(int id, std::string_view text) override {
        Control& c = controls[id];
        c.text = std::string(text);
    }
    std::string text(int id) const override {
        const Control& c = at(id);
        // A drop list (a control with entries and no text of its own) reads its selection.
        if (c.text.empty() && c.selection >= 0 && c.selection < static_cast<int>(c.items.size()))
            return c.items[static_cast<size_t>(c.selection)];
        return c.text;
    }
    void setChecked(int id, bool on) override { controls[id].checked = on; }
    bool checked(int id) const override { return at(id).checked; }
    void enable(int id, bool on) override { controls[id].enabled = on; }
    bool enabled(int id) const override { return at(id).enabled; }
    void clearList(int id) override {
        controls[id].items.clear();
        // The old index would otherwise point into the next set of entries.
        controls[id].selection = -1;
    }
    void addListItem(int id, std::string_view text) override {
        controls[id].items.emplace_back(text);
    }
    int listCount(int id) const override { return static_cast<int>(at(id).items.size()); }
    std::string listItem(int id, int index) const override {
        const Control& c = at(id);
        return index >= 0 && index < static_cast<int>(c.items.size())
                   ? c.items[static_cast<size_t>(index)]
                   : std::string();
    }
    void setListSelection(int id, int index) override {
        Control& c = controls[id];
        // Fill the list before selecting. With four entries, indexes 0 to 3 are kept, while 4 or
        // -1 gives -1.
        c.selection = index >= 0 && index < static_cast<int>(c.items.size()) ? index : -1;
    }
    int listSelection(int id) const override { return at(id).selection; }
    void setTrackRange(int id, int minimum, int maximum, int tickEvery) override {
        Control& c = controls[id];
        // The stored position is not clamped again here, so the range has to be set before the
        // position.
        c.minimum = minimum;
        c.maximum = maximum;
        c.tickEvery = tickEvery;
    }
    void setTrackPosition(int id, int position) override {
        Control& c = controls[id];
        // With a range of 0 to 20, 25 becomes 20 and -3 becomes 0.
        c.position = std::min(std::max(position, c.minimum), c.maximum);
    }
    int trackPosition(int id) const override { return at(id).position; }
    // Every control reports the same rectangle, whatever its id.
    platform::ui::Rect itemRect(int) const override { return {10, 20, 110, 60}; }
    int pixelsPerInchY() const override { return 96; }

    int messageBox(std::string_view text, std::string_view caption,
                   platform::ui::MessageIcon icon) override {
        boxes.push_back({std::string(text), std::string(caption), icon});
        return 1;
    }
    bool chooseOpenFile(std::string_view description, std::string_view patterns, size_t maxPath,
                        std::string& path) override {
        chooserDescription = std::string(description);
        chooserPatterns = std::string(patterns);
        chooserMaxPath = maxPath;
        // An empty chosenFile plays the user cancelling: path stays untouched, but the request is
        // already recorded. maxPath is recorded and not enforced.
        if (chosenFile.empty()) return false;
        path = chosenFile;
        return true;
    }
    int shellExecute(std::string_view verb, std::string_view file) override {
        opened.push_back(std::string(verb) + " " + std::string(file));
        return shellResult;
    }

    // The user: a command from a control, a track bar moved.
    void command(int id, int code) {
        platform::ui::WindowMessage m;
        m.message = platform::ui::WM_COMMAND;
        m.id = id;
        m.code = code;
        handler(m);
    }
    void scroll(int id, int position) {
        // The position is stored before the message goes out, so the page reads the new value
        // while handling it.
        setTrackPosition(id, position);
        platform::ui::WindowMessage m;
        m.message = platform::ui::WM_HSCROLL;
        m.id = id;
        handler(m);
    }

    std::map<int, Control> controls;
    MessageHandler handler;
    intptr_t user = 0;
    int sheetChanges = 0;
    std::vector<Box> boxes;
    std::vector<std::string> opened;
    // ShellExecute reports success with values above 32, so by default opening a file succeeds.
    int shellResult = 42;
    std::string chosenFile, chooserDescription, chooserPatterns;
    size_t chooserMaxPath = 0;

  private:
    const Control& at(int id) const {
        // One shared default record lets a const getter return a reference for an unknown id. Such
        // a control reads as enabled, unchecked and empty.
        static const Control none;
        auto found = controls.find(id);
        return found == controls.end() ? none : found->second;
    }
};

}  // namespace lumetrix::testing
