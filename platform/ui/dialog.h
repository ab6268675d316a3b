// Dialogs laid out like dialog resources: a template of controls placed in dialog units, run
// modally (or shown modeless) with their texts, states and commands set by control id.
//
// Dialog units follow the font, as on Windows: a horizontal unit is a quarter of the average
// character width, a vertical one an eighth of the character height, so a layout keeps its
// proportions with any font and screen. Every text is cp1252 (the system's code page) and is
// converted to UTF-8 where it is drawn. In button, group-box and label texts '&' marks the
// mnemonic letter, drawn underlined and pressed with the letter (or Alt and the letter); "&&"
// is a literal '&'. Nothing else in a text is special.
//
// Commands: a button click delivers its id. Esc and the window's close box deliver 2 (cancel);
// Enter presses the default button, or delivers 1 when the dialog has none. The default command
// handler ends the dialog with the id for 1 and 2 and ignores others.
//
// Everything runs on the thread that opened the display (the UI thread), except postCommand.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// Opens the display once per process; false when there is none. Every other operation of this
// layer needs it to have succeeded.
bool OpenDisplay();
// Lets pending drawing and input through without waiting (a long task on the UI thread calls it
// between its steps so that its window keeps painting).
void PumpEvents();

// The font's base units in pixels: average character width and character height.
struct DialogUnits {
    int baseX = 6, baseY = 13;
    int toPixelsX(int units) const { return (units * baseX + 2) / 4; }
    int toPixelsY(int units) const { return (units * baseY + 4) / 8; }
};
DialogUnits CurrentDialogUnits();

enum class ControlKind {
    GroupBox,  // an etched frame with its text in the top line
    Label,     // static text
    Edit,      // one-line text field
    Button,
    DefaultButton,  // pressed by Enter
    ListBox,        // one selectable entry
    ProgressBar,    // 0..100
};

enum ControlStyle : uint32_t {
    AlignLeft = 0,
    AlignCentre = 1 << 0,
    MultiLine = 1 << 1,  // a label that wraps at its width and keeps line breaks
    Disabled = 1 << 2,
    NoSelect = 1 << 3,    // a list box whose items cannot be selected
    Scrollbars = 1 << 4,  // a list box with vertical and horizontal scroll bars
    Clip = 1 << 5,        // a label cut at its edges; without it a one-line text that the
                          // layout meant to fit may pass its width by a few pixels
};

struct ControlTemplate {
    int id;  // 0 for controls the program never refers to
    ControlKind kind;
    int x, y, width, height;  // dialog units
    std::string text;
    uint32_t style = 0;
};

struct DialogTemplate {
    std::string name;     // the window's name for the window system (task lists, test tools)
    std::string caption;  // the title bar text; with `titleBar` false no title bar is shown
    bool titleBar = false;
    int width, height;  // dialog units
    std::vector<ControlTemplate> controls;
};

class Dialog {
  public:
    explicit Dialog(const DialogTemplate& dialogTemplate);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    using CommandHandler = std::function<void(int id)>;
    // Replaces the default handler (see above).
    void setCommandHandler(CommandHandler handler);

    void setItemText(int id, std::string_view text);
    std::string itemText(int id) const;  // an edit field's text, a control's label
    void enableItem(int id, bool enabled);
    bool itemEnabled(int id) const;
    void addListItem(int id, std::string_view text);
    int listSelection(int id) const;  // -1 when none
    void setListSelection(int id, int index);
    void setProgress(int id, int percent);
    void setCaption(std::string_view caption);
    // Puts the keyboard focus on a control.
    void focusItem(int id);

    // Shows the dialog centred on the screen, above the other windows of the program, and
    // runs the event loop until end(); the code given to end().
    int runModal();
    // Modeless: shown until hide() (the caller keeps events flowing with PumpEvents).
    void show();
    void hide();
    void end(int code);

    // Delivers command `id` to the handler on the UI thread; callable from any thread. A
    // command posted to a dialog that has gone is dropped.
    void postCommand(int id);

    // Pixel size and the window system's id of the window (0 while it is not shown).
    int pixelWidth() const;
    int pixelHeight() const;
    unsigned long windowId() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
