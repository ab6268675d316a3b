// A page's dialog window as the code behind it sees it: controls addressed by id, the window
// messages it receives, and the services that take an owner window (message boxes, the file
// chooser, the shell). The property sheets of this layer give pages such a window; tests give
// page logic a fake one, so nothing here names a widget toolkit.
//
// Texts are cp1252. Messages and notification codes carry the values their Windows namesakes
// have, so that code written against those reads the same here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/message_box.h"

namespace platform::ui {

// Messages a page receives.
inline constexpr uint32_t WM_DESTROY = 0x0002;  // the window goes: its last message
inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_HSCROLL = 0x0114;

// WM_COMMAND notification codes.
inline constexpr int BN_CLICKED = 0;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int EN_CHANGE = 0x0300;

// WM_NOTIFY codes of a property sheet.
inline constexpr int PSN_SETACTIVE = -200;
inline constexpr int PSN_KILLACTIVE = -201;
inline constexpr int PSN_APPLY = -202;
inline constexpr int PSN_RESET = -203;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// A font to paint with. A negative height is the character height (the em) in pixels, a
// positive one the cell height, as with a GDI font.
struct TextFont {
    std::string face = "Arial";
    int height = -16;
    int weight = 400;
    bool antialiased = true;
};

// What WM_PAINT hands a page: drawing over the page after its controls are drawn.
class Canvas {
  public:
    virtual ~Canvas() = default;
    // One line of text centred horizontally and vertically in `rect` (page coordinates), black
    // on a transparent background.
    virtual void drawCentredText(std::string_view text, const Rect& rect, const TextFont& font) = 0;
};

struct WindowMessage {
    uint32_t message = 0;
    int id = 0;                // WM_COMMAND, WM_HSCROLL: the control
    int code = 0;              // WM_COMMAND: the notification; WM_NOTIFY: the PSN_ code
    intptr_t param = 0;        // WM_INITDIALOG: the page record's parameter
    Canvas* canvas = nullptr;  // WM_PAINT
};

// The controls a page template can hold.
enum class PageControl {
    GroupBox,  // an etched frame, its text in the top line
    Label,     // static text
    CheckBox,
    RadioButton,  // the radio buttons of one page form one group
    Edit,         // one-line text
    Button,
    DropList,  // a list that drops down, one entry selected
    ComboBox,  // an edit field with a list that drops down
    TrackBar,  // a horizontal slider with tick marks
};

enum PageControlStyle : uint32_t {
    Digits = 1 << 0,    // an edit that takes only the digits 0..9 from the keyboard
    ReadOnly = 1 << 1,  // an edit the user cannot change
    Sorted = 1 << 2,    // a combo box that keeps its entries in order, ignoring case
    Hidden = 1 << 3,    // not shown (its rectangle still serves painting)
    Centred = 1 << 4,   // a label's text centred
};

struct PageControlTemplate {
    int id;  // 0 for controls that nothing refers to
    PageControl kind;
    int x, y, width, height;  // dialog units
    std::string text;
    uint32_t style = 0;
};

struct PageTemplate {
    int width = 0, height = 0;  // dialog units
    std::vector<PageControlTemplate> controls;
};

class DialogWindow {
  public:
    virtual ~DialogWindow() = default;

    // Builds the template's controls into the window (once; an empty template builds nothing).
    virtual void createControls(const PageTemplate& dialog) = 0;
    // Every message of the window goes to the procedure of the sheet's page record first. A
    // procedure that hosts an object's page (a frame) hands the others on with forward() to
    // the handler the object set here.
    using MessageHandler = std::function<intptr_t(const WindowMessage&)>;
    virtual void setMessageHandler(MessageHandler handler) = 0;
    // The handler's result, or 0 when there is none.
    virtual intptr_t forward(const WindowMessage& message) = 0;
    // A value the window keeps for its owner (the window's user data).
    virtual void setUserData(intptr_t data) = 0;
    virtual intptr_t userData() const = 0;
    // Tells the sheet that the page holds changes (the Apply button becomes usable).
    virtual void notifySheetChanged() = 0;

    // Edits, combo boxes' edit fields, labels and buttons; a drop list's text is its
    // selected entry's.
    virtual void setText(int id, std::string_view text) = 0;
    virtual std::string text(int id) const = 0;
    virtual void setChecked(int id, bool checked) = 0;
    virtual bool checked(int id) const = 0;
    virtual void enable(int id, bool enabled) = 0;
    virtual bool enabled(int id) const = 0;

    // Drop lists and combo boxes.
    virtual void clearList(int id) = 0;
    virtual void addListItem(int id, std::string_view text) = 0;
    virtual int listCount(int id) const = 0;
    virtual std::string listItem(int id, int index) const = 0;
    virtual void setListSelection(int id, int index) = 0;  // -1: none
    virtual int listSelection(int id) const = 0;           // -1: none

    // Track bars: range, tick spacing, position.
    virtual void setTrackRange(int id, int minimum, int maximum, int tickEvery) = 0;
    virtual void setTrackPosition(int id, int position) = 0;
    virtual int trackPosition(int id) const = 0;

    // A control's rectangle in page pixels.
    virtual Rect itemRect(int id) const = 0;
    virtual int pixelsPerInchY() const = 0;

    // Services owned by this window.
    virtual int messageBox(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
    // The open-file dialog with one filter entry ("description", "*.a;*.b"): true and the
    // chosen file's Windows path (shorter than `maxPath` characters).
    virtual bool chooseOpenFile(std::string_view description, std::string_view patterns,
                                size_t maxPath, std::string& windowsPath) = 0;
    // ShellExecute: the result above 32 on success.
    virtual int shellExecute(std::string_view verb, std::string_view file) = 0;
};

}  // namespace platform::ui
