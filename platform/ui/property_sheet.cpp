/*
 * Runs a modal property sheet on FLTK and hands its events to page procedures as Windows-style
 * messages. PropertySheet keeps a Sheet on its stack, builds the window, the tabs and one
 * PageWindow per header page, then pumps events until Sheet::ended is set or the window is gone. A
 * control's event goes from commandCallback through send and deliver to the page's procedure,
 * which works on the controls by id through the DialogWindow methods. A page's controls are made
 * when it is first shown, and until then made_ keeps messages from its procedure. FLTK holds bare
 * pointers to the callback data, the menu arrays and some labels, so these have to stay in place
 * while the widgets use them.
 */
#include "platform/ui/property_sheet.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Radio_Round_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Tabs.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/file_system.h"
#include "platform/shell/shell_execute.h"
#include "platform/text/draw_text.h"
#include "platform/text/font.h"
#include "platform/ui/choosers.h"
#include "platform/ui/dialog.h"
#include "platform/ui/fltk_support.h"

namespace platform::ui {
namespace {

using detail::Cp1252;
using detail::Utf8;

unsigned long RunningSheet = 0;  // the UI thread's own

// A list entry as the label of a menu item that the list's own array holds: drawing reads '&'
// as a mnemonic mark, so it is doubled.
std::string MenuLabel(std::string_view text) {
    // Working byte by byte is sound in UTF-8, where the byte of '&' is never part of a longer
    // character. "R&B" becomes "R&&B", which the menu draws as "R&B" again.
    std::string utf8 = Utf8(text), out;
    for (char c : utf8) {
        if (c == '&') out += '&';
        out += c;
    }
    return out;
}

// Orders list entries byte by byte. The casts matter because tolower is undefined for negative
// values, which accented cp1252 letters would give where char is signed. Entries that differ just
// in case count as equal.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Frames, labels and buttons draw their texts as they are, with '&' mnemonics.
void PlainText(Fl_Widget* w) {
    w->labeltype(detail::PlainLabel);
    w->labelfont(detail::DialogFont);
    w->labelsize(detail::DialogFontSize);
}

// An edit that takes only digits from the keyboard (pasted text is taken as it is).
class DigitInput : public Fl_Input {
  public:
    using Fl_Input::Fl_Input;
    int handle(int event) override {
        if (event == FL_KEYBOARD && !(Fl::event_state() & (FL_CTRL | FL_ALT))) {
            const char* typed = Fl::event_text();
            // Returning 1 marks the key as used, so the character is never inserted. Keys without
            // text, such as the arrows, and control characters such as Backspace (below 0x20 or
            // 0x7F) go on to Fl_Input, as do Ctrl and Alt combinations, so editing and shortcuts
            // keep working.
            if (typed && typed[0] >= 0x20 && typed[0] != 0x7F &&
                !(typed[0] >= '0' && typed[0] <= '9'))
                return 1;
        }
        return Fl_Input::handle(event);
    }
};

// A horizontal slider with a tick mark every `tickEvery` positions below the groove.
class TrackBar : public Fl_Slider {
  public:
    TrackBar(int x, int y, int w, int h) : Fl_Slider(x, y, w, h) {
        type(FL_HOR_NICE_SLIDER);
        box(FL_FLAT_BOX);
        // Whole steps, because positions are handed out as integers. The slider size below is a
        // fraction of the bar's width, not pixels.
        step(1);
        slider_size(0.08);
    }
    int tickEvery = 1;
    void draw() override {
        const int tickRoom = 5;
        draw_box(box(), x(), y(), w(), h(), color());
        Fl_Slider::draw(x(), y(), w(), h() - tickRoom);
        int span = static_cast<int>(maximum() - minimum());
        // A zero span would divide by zero in the loop below, and a tickEvery of zero or less
        // would never end it.
        if (span <= 0 || tickEvery <= 0) return;
        // This repeats the way FLTK sizes the knob, since the ticks must follow the travel of the
        // knob's centre, not the full width. With w 200 and h 25 the knob is max(16, 15) = 16, so
        // the ticks run from x + 8 over 184 pixels; in a span of 10, the tick for 5 lands at x + 8
        // + 92 = x + 100, the middle. A change to slider_size or to the slider type has to be
        // matched here.
        int knob = std::max(static_cast<int>(slider_size() * w() + 0.5), (h() - tickRoom) / 2 + 5);
        int left = x() + knob / 2, width = w() - knob;
        fl_color(active_r() ? FL_BLACK : fl_inactive(FL_BLACK));
        for (int v = 0; v <= span; v += tickEvery) {
            int px = left + v * width / span;
            fl_yxline(px, y() + h() - tickRoom + 1, y() + h() - 1);
        }
    }
};

// The sheet's OK: pressed by Enter, with the dark outline of a default button.
class DefaultButton : public Fl_Button {
  public:
    DefaultButton(int x, int y, int w, int h, const char* label) : Fl_Button(x, y, w, h, label) {}
    int handle(int event) override {
        if (event == FL_SHORTCUT && active_r() &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            do_callback();
            return 1;
        }
        return Fl_Button::handle(event);
    }
    void draw() override {
        Fl_Button::draw();
        fl_color(active_r() ? FL_BLACK : fl_inactive(FL_BLACK));
        fl_rect(x(), y(), w(), h());
    }
};

// The canvas of a WM_PAINT message. It takes rectangles relative to the page and adds the page's
// origin, because FLTK draws in window coordinates. Text is rendered by the platform's own text
// code into a buffer and copied to the screen as an opaque picture, so it covers whatever lay in
// the rectangle, and the background colour has to be the page's.
class FltkCanvas : public Canvas {
  public:
    FltkCanvas(int originX, int originY, Fl_Color background)
        : originX_(originX), originY_(originY), background_(background) {}
    void drawCentredText(std::string_view text, const Rect& r, const TextFont& f) override {
        if (r.width() <= 0 || r.height() <= 0) return;
        text::FontRequest request;
        request.face = f.face;
        request.weight = f.weight;
        // The sign picks the meaning, as in a Windows font height: -12 asks for an em height of
        // 12, while 16 asks for a cell height of 16.
        if (f.height < 0)
            request.emHeight = -f.height;
        else
            request.cellHeight = f.height;
        std::unique_ptr<text::Font> font = text::Font::Create(request);
        if (!font) return;
        // White glyphs on black give each pixel's coverage; the text is black over the page.
        std::vector<uint32_t> pixels(static_cast<size_t>(r.width()) * r.height(), 0);
        text::Image32 image{pixels.data(), r.width(), r.width(), r.height()};
        // Centres one line vertically: in a rectangle 40 high, a cell of 16 gets top 12 and bottom
        // 28. The Center format does the horizontal part.
        int top = (r.height() - font->cellHeight()) / 2;
        text::TextRect place{0, top, r.width(), top + font->cellHeight()};
        uint32_t format = text::TextFormat::Center | text::TextFormat::NoPrefix;
        text::DrawText(*font, text, place, format, &image);
        uchar br, bg, bb;
        Fl::get_color(background_, br, bg, bb);
        std::vector<uchar> rgb(pixels.size() * 3);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // The glyphs are white, so their channels are equal and the low byte alone serves as
            // the coverage. Coverage 0 leaves the background, 255 gives black, and 128 over a
            // channel of 200 gives 200 * 127 / 255 = 99.
            unsigned coverage = pixels[i] & 0xFF;
            rgb[3 * i] = static_cast<uchar>(br * (255 - coverage) / 255);
            rgb[3 * i + 1] = static_cast<uchar>(bg * (255 - coverage) / 255);
            rgb[3 * i + 2] = static_cast<uchar>(bb * (255 - coverage) / 255);
        }
        fl_draw_image(rgb.data(), originX_ + r.left, originY_ + r.top, r.width(), r.height(), 3);
    }

  private:
    int originX_, originY_;
    Fl_Color background_;
};

struct Sheet;

// One page of a sheet: an FLTK group that holds the page's controls.
class PageWindow : public Fl_Group, public DialogWindow {
  public:
    PageWindow(Sheet* sheet, size_t index, int x, int y, int w, int h)
        : Fl_Group(x, y, w, h), sheet_(sheet), index_(index) {
        // An FLTK group becomes the current one when constructed and would adopt every widget made
        // after it. Closing it here makes the parent current again; createControls reopens the
        // page for its own widgets.
        end();
    }

    void draw() override;
    void send(uint32_t message, int id, int code) {
        WindowMessage m;
        m.message = message;
        m.id = id;
        m.code = code;
        deliver(m);
    }
    intptr_t deliver(const WindowMessage& m);

    void createControls(const PageTemplate& t) override;
    void setMessageHandler(MessageHandler handler) override { handler_ = std::move(handler); }
    // The handler is reached through here alone: deliver calls the page's procedure, not handler_.
    // Without a handler the answer is 0, the same as for a message nobody handled.
    intptr_t forward(const WindowMessage& m) override { return handler_ ? handler_(m) : 0; }
    void setUserData(intptr_t data) override { userData_ = data; }
    intptr_t userData() const override { return userData_; }
    void notifySheetChanged() override;

    // Sets the text without notifying the page, as FLTK's value setters run no callback. A drop
    // list has no free text, so it selects the first entry equal to the cp1252 text and keeps its
    // selection when none matches. An unknown id is ignored.
    void setText(int id, std::string_view text) override {
        Control* c = control(id);
        if (!c) return;
        std::string utf8 = Utf8(text);
        switch (c->kind) {
            case PageControl::Edit:
                static_cast<Fl_Input_*>(c->widget)->value(utf8.c_str());
                break;
            case PageControl::ComboBox:
                static_cast<Fl_Input_Choice*>(c->widget)->value(utf8.c_str());
                break;
            case PageControl::DropList: {
                for (size_t i = 0; i < c->items.size(); ++i)
                    if (c->items[i] == text) {
                        setListSelection(id, static_cast<int>(i));
                        break;
                    }
                break;
            }
            default:
                c->widget->copy_label(utf8.c_str());
                break;
        }
        damage(FL_DAMAGE_ALL);
        c->widget->redraw();
    }

    std::string text(int id) const override {
        const Control* c = control(id);
        if (!c) return {};
        switch (c->kind) {
            case PageControl::Edit:
                return Cp1252(static_cast<Fl_Input_*>(c->widget)->value());
            case PageControl::ComboBox: {
                const char* v = static_cast<Fl_Input_Choice*>(c->widget)->value();
                return v ? Cp1252(v) : std::string();
            }
            case PageControl::DropList: {
                int s = listSelection(id);
                return s >= 0 ? c->items[static_cast<size_t>(s)] : std::string();
            }
            default:
                return c->widget->label() ? Cp1252(c->widget->label()) : std::string();
        }
    }

    // Changes the state without sending BN_CLICKED. FLTK clears the other radio buttons when the
    // user clicks one, but not when value() is called, so this does it by hand, treating all radio
    // buttons with an id on the page as one group. The id has to be that of a check box, radio
    // button or push button, since the cast relies on it.
    void setChecked(int id, bool on) override {
        if (Control* c = control(id)) {
            if (c->kind == PageControl::RadioButton && on) {
                // One button of the group on: the others go off.
                for (auto& [otherId, other] : controls_)
                    if (other.kind == PageControl::RadioButton)
                        static_cast<Fl_Button*>(other.widget)->value(0);
            }
            static_cast<Fl_Button*>(c->widget)->value(on ? 1 : 0);
        }
    }
    bool checked(int id) const override {
        const Control* c = control(id);
        return c && (c->kind == PageControl::CheckBox || c->kind == PageControl::RadioButton) &&
               static_cast<Fl_Button*>(c->widget)->value() != 0;
    }
    void enable(int id, bool on) override {
        if (Control* c = control(id)) {
            if (on)
                c->widget->activate();
            else
                c->widget->deactivate();
        }
    }
    bool enabled(int id) const override {
        const Control* c = control(id);
        return c && c->widget->active();
    }

    void clearList(int id) override {
        Control* c = control(id);
        if (!c) return;
        c->items.clear();
        // The menu has to let go of its array first: its items point into labels and menuItems,
        // which are emptied next.
        if (Fl_Menu_* menu = menuOf(*c)) menu->clear();
        c->labels.clear();
        c->menuItems.clear();
        if (c->kind == PageControl::DropList) static_cast<Fl_Choice*>(c->widget)->redraw();
    }
    void addListItem(int id, std::string_view text) override {
        Control* c = control(id);
        Fl_Menu_* menu = c ? menuOf(*c) : nullptr;
        if (!menu) return;
        std::string item(text);
        size_t at = c->items.size();
        // upper_bound places a new entry behind those that compare equal, so duplicates keep the
        // order in which they were added. Adding "english" to "Dutch", "French" gives position 1.
        // An unsorted list appends.
        if (c->style & Sorted)
            at = static_cast<size_t>(
                std::upper_bound(c->items.begin(), c->items.end(), item, LessIgnoringCase) -
                c->items.begin());
        c->items.insert(c->items.begin() + static_cast<ptrdiff_t>(at), item);
        // The menu shows the list's own array of items: adding an entry by its text would
        // replace an entry of the same text (two tracks of one language) and lose the ones
        // after it.
        c->labels.insert(c->labels.begin() + static_cast<ptrdiff_t>(at), MenuLabel(item));
        // The array is rebuilt on each insertion because the insertion can move the strings in
        // labels and leave earlier c_str pointers dangling. The extra item at the end has a null
        // text, which is how FLTK finds the end of a menu. The array itself may have moved too, so
        // the menu is given its address again.
        c->menuItems.assign(c->labels.size() + 1, Fl_Menu_Item{});
        for (size_t i = 0; i < c->labels.size(); ++i) c->menuItems[i].text = c->labels[i].c_str();
        menu->menu(c->menuItems.data());
        // Giving a menu a new array makes its first item the current one, so the selection has to
        // be set again afterwards. A combo box's menu goes back to no current item, while a drop
        // list returns to the recorded selection, where -1 shows nothing.
        if (c->kind == PageControl::ComboBox)
            static_cast<Fl_Input_Choice*>(c->widget)->menubutton()->value(-1);
        else
            static_cast<Fl_Choice*>(c->widget)->value(c->selection);
    }
    int listCount(int id) const override {
        const Control* c = control(id);
        return c ? static_cast<int>(c->items.size()) : 0;
    }
    std::string listItem(int id, int index) const override {
        const Control* c = control(id);
        if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return {};
        return c->items[static_cast<size_t>(index)];
    }
    // Records the selection and shows it without sending CBN_SELCHANGE. An index outside the list
    // becomes -1. In a combo box a valid index also replaces the edit's text, while -1 leaves that
    // text alone. The recorded value must match the widget's, because commandCallback compares the
    // two to tell a real change.
    void setListSelection(int id, int index) override {
        Control* c = control(id);
        Fl_Menu_* menu = c ? menuOf(*c) : nullptr;
        if (!menu) return;
        if (index < 0 || index >= static_cast<int>(c->items.size())) index = -1;
        c->selection = index;
        if (c->kind == PageControl::DropList) {
            static_cast<Fl_Choice*>(c->widget)->value(index);
        } else {
            auto* combo = static_cast<Fl_Input_Choice*>(c->widget);
            combo->menubutton()->value(index);
            if (index >= 0) combo->value(Utf8(c->items[static_cast<size_t>(index)]).c_str());
        }
        c->widget->redraw();
    }
    int listSelection(int id) const override {
        const Control* c = control(id);
        return c ? c->selection : -1;
    }

    void setTrackRange(int id, int minimum, int maximum, int tickEvery) override {
        if (Control* c = control(id); c && c->kind == PageControl::TrackBar) {
            auto* bar = static_cast<TrackBar*>(c->widget);
            bar->bounds(minimum, maximum);
            bar->tickEvery = tickEvery;
            bar->redraw();
        }
    }
    void setTrackPosition(int id, int position) override {
        if (Control* c = control(id); c && c->kind == PageControl::TrackBar) {
            auto* bar = static_cast<TrackBar*>(c->widget);
            // The position is held within the current bounds, so setTrackRange has to come first:
            // with FLTK's initial range of 0 to 1, a position of 5 would end up as 1.
            bar->value(bar->clamp(position));
            bar->redraw();
        }
    }
    int trackPosition(int id) const override {
        const Control* c = control(id);
        if (!c || c->kind != PageControl::TrackBar) return 0;
        return static_cast<int>(static_cast<TrackBar*>(c->widget)->value() + 0.5);
    }

    // FLTK places widgets relative to the window, while pages count from their own corner. For a
    // page at (9, 9), a control at (30, 40) of 50 by 20 gives left 21, top 31, right 71 and bottom
    // 51; right and bottom are excluded.
    Rect itemRect(int id) const override {
        const Control* c = control(id);
        if (!c) return {};
        Fl_Widget* w = c->widget;
        return {w->x() - x(), w->y() - y(), w->x() - x() + w->w(), w->y() - y() + w->h()};
    }
    int pixelsPerInchY() const override {
        float h = 96, v = 96;
        Fl::screen_dpi(h, v, 0);
        // A virtual screen reports what its made-up size gives; anything odd counts as 96.
        return v >= 48 && v <= 480 ? static_cast<int>(v + 0.5f) : 96;
    }

    int messageBox(std::string_view text, std::string_view caption, MessageIcon icon) override {
        return MessageBox(text, caption, icon);
    }
    bool chooseOpenFile(std::string_view description, std::string_view patterns, size_t maxPath,
                        std::string& windowsPath) override;
    int shellExecute(std::string_view verb, std::string_view file) override {
        if (verb != "open") return 31;  // no other verb has a handler here
        return ShellOpen(file);
    }

    // What the page knows of one control that has an id. The widget belongs to the FLTK group,
    // which deletes it. In a list, items, labels and menuItems run in parallel, so an index means
    // the same entry in each, and menuItems is one longer for its end mark. The selection is an
    // index into items, or -1 for none.
    struct Control {
        PageControl kind;
        Fl_Widget* widget;
        uint32_t style;
        std::vector<std::string> items;  // list entries as cp1252
        int selection = -1;
        std::vector<std::string> labels;      // the entries as menu labels
        std::vector<Fl_Menu_Item> menuItems;  // the menu's items, ended by an empty one
    };

  private:
    Control* control(int id) {
        auto found = controls_.find(id);
        return found == controls_.end() ? nullptr : &found->second;
    }
    const Control* control(int id) const {
        auto found = controls_.find(id);
        return found == controls_.end() ? nullptr : &found->second;
    }
    // Gives null for kinds without a list, which lets the list methods ignore a wrong id.
    static Fl_Menu_* menuOf(Control& c) {
        if (c.kind == PageControl::DropList) return static_cast<Fl_Choice*>(c.widget);
        if (c.kind == PageControl::ComboBox)
            return static_cast<Fl_Input_Choice*>(c.widget)->menubutton();
        return nullptr;
    }
    static void commandCallback(Fl_Widget* w, void* data);

    Sheet* sheet_;
    size_t index_;
    std::map<int, Control> controls_;
    MessageHandler handler_;
    intptr_t userData_ = 0;
    bool created_ = false;
};

// Tells commandCallback which control of which page an event came from. FLTK keeps the bare
// pointer, so Sheet::callbackData holds each one in its own allocation, whose address stays the
// same while that vector grows.
struct CallbackData {
    PageWindow* page;
    int id;
};

// The sheet's window: Enter presses OK wherever the focus is, except on a push button, which
// Enter presses itself (a check box's toggle is the space bar's).
class SheetWindow : public Fl_Double_Window {
  public:
    SheetWindow(int w, int h) : Fl_Double_Window(w, h) {}
    Fl_Button* ok = nullptr;
    int handle(int event) override {
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && ok &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            // Check boxes and radio buttons are Fl_Button objects as well, so they are ruled out
            // by their FLTK base classes and Enter goes to OK for them. The same happens when
            // nothing has the focus or the focused button is disabled. With the focus on Cancel,
            // Enter cancels.
            auto* focused = dynamic_cast<Fl_Button*>(Fl::focus());
            bool pushButton = focused && !dynamic_cast<Fl_Light_Button*>(focused) &&
                              !dynamic_cast<Fl_Round_Button*>(focused) && focused->active_r();
            (pushButton ? focused : ok)->do_callback();
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }
};

// The state that the window, the pages and the button callbacks share during one PropertySheet
// call. The header is borrowed and must outlive the sheet; the pages and buttons are owned by the
// window through FLTK. The vectors pages and made_ are indexed like header->pages.
struct Sheet {
    const SheetHeader* header = nullptr;
    std::unique_ptr<SheetWindow> window;
    Fl_Tabs* tabs = nullptr;
    std::vector<PageWindow*> pages;
    std::vector<bool> made_;
    Fl_Button* apply = nullptr;
    int current = -1;
    bool ended = false;
    int result = 0;
    std::vector<std::unique_ptr<CallbackData>> callbackData;

    // The one way to a page's procedure. A page that was never shown has no controls to read, so
    // it gets no message at all, PSN_APPLY and WM_DESTROY included, and the answer is 0.
    intptr_t deliver(size_t index, const WindowMessage& m) {
        const SheetPage& page = header->pages[index];
        return page.procedure && made_[index] ? page.procedure(*pages[index], m) : 0;
    }
    // The procedure's answer is dropped, so a page cannot hold back a page change, an apply or a
    // cancel by what it returns.
    void notify(size_t index, int code) {
        WindowMessage m;
        m.message = WM_NOTIFY;
        m.code = code;
        deliver(index, m);
    }
    // Brings a page to the front, building it on its first visit: controls, then WM_INITDIALOG,
    // then PSN_SETACTIVE. Later visits send PSN_SETACTIVE alone. The page left behind is not told
    // here; the tabs' callback sends its PSN_KILLACTIVE beforehand.
    void showPage(int index) {
        auto i = static_cast<size_t>(index);
        if (!made_[i]) {
            // Set before anything else, because deliver would otherwise swallow the WM_INITDIALOG
            // below and whatever the controls send while it is handled.
            made_[i] = true;
            pages[i]->createControls(header->pages[i].dialog);
            WindowMessage init;
            init.message = WM_INITDIALOG;
            init.param = header->pages[i].param;
            deliver(i, init);
        }
        current = index;
        tabs->value(pages[i]);
        notify(i, PSN_SETACTIVE);
        window->redraw();
    }
    // Saves for both OK and Apply. The page in front is told that it is being left before any page
    // is asked to save, then the pages visited so far save in tab order. The Apply button is
    // disabled last, so a page that reports a change while saving does not leave it enabled.
    void applyAll() {
        if (current >= 0) notify(static_cast<size_t>(current), PSN_KILLACTIVE);
        for (size_t i = 0; i < pages.size(); ++i)
            if (made_[i]) notify(i, PSN_APPLY);
        if (apply) apply->deactivate();
    }
    // Ends the sheet with 0 for Cancel or 1 for OK; only a cancel tells the visited pages to
    // reset. Nothing is destroyed here, since this runs inside a widget's callback: setting ended
    // lets the loop in PropertySheet stop and tidy up.
    void close(int code) {
        if (code == 0)
            for (size_t i = 0; i < pages.size(); ++i)
                if (made_[i]) notify(i, PSN_RESET);
        result = code;
        ended = true;
    }
};

// The page's procedure paints after the controls, so its text lies on top of them, and the clip
// keeps it inside the page. The canvas lives for this one message, so a procedure must not keep
// the pointer.
void PageWindow::draw() {
    Fl_Group::draw();
    FltkCanvas canvas(x(), y(), color());
    fl_push_clip(x(), y(), w(), h());
    WindowMessage m;
    m.message = WM_PAINT;
    m.canvas = &canvas;
    deliver(m);
    fl_pop_clip();
}

intptr_t PageWindow::deliver(const WindowMessage& m) {
    return sheet_->deliver(index_, m);
}

void PageWindow::notifySheetChanged() {
    // The pointer is null in a sheet without an Apply button. An edited control does not enable
    // Apply by itself; the page has to call this.
    if (sheet_->apply) sheet_->apply->activate();
}

// Turns an FLTK callback into the message a Windows dialog would get for that kind of control. For
// lists the new selection is recorded before sending, so that the procedure already reads it
// through listSelection.
void PageWindow::commandCallback(Fl_Widget* w, void* data) {
    auto* d = static_cast<CallbackData*>(data);
    PageWindow* page = d->page;
    Control* c = page->control(d->id);
    if (!c) return;
    switch (c->kind) {
        case PageControl::TrackBar:
            page->send(WM_HSCROLL, d->id, 0);
            break;
        case PageControl::Edit:
            page->send(WM_COMMAND, d->id, EN_CHANGE);
            break;
        case PageControl::DropList: {
            int v = static_cast<Fl_Choice*>(w)->value();
            // Picking the entry that is already selected is no change and sends nothing.
            if (v != c->selection) {
                c->selection = v;
                page->send(WM_COMMAND, d->id, CBN_SELCHANGE);
            }
            break;
        }
        case PageControl::ComboBox: {
            auto* combo = static_cast<Fl_Input_Choice*>(c->widget);
            // Both inner parts of the combo box, the menu button and the input, report here with
            // the same data, so the widget tells a pick from typing.
            if (w == combo->menubutton()) {
                // An entry was picked: it becomes the edit's text.
                int v = combo->menubutton()->value();
                if (v >= 0 && v < static_cast<int>(c->items.size())) {
                    // FLTK's own callback would have copied the pick into the input, but
                    // createControls replaced it. The text comes from items because the menu's
                    // label has each '&' doubled.
                    combo->value(Utf8(c->items[static_cast<size_t>(v)]).c_str());
                    c->selection = v;
                    page->send(WM_COMMAND, d->id, CBN_SELCHANGE);
                }
            } else {
                page->send(WM_COMMAND, d->id, CBN_EDITCHANGE);
            }
            break;
        }
        default:
            page->send(WM_COMMAND, d->id, BN_CLICKED);
            break;
    }
}

void PageWindow::createControls(const PageTemplate& t) {
    // An empty template does not count as created, so a page without controls in its header can
    // still be filled by a later call, for instance while it handles WM_INITDIALOG. Once controls
    // exist, further calls do nothing.
    if (created_ || t.controls.empty()) return;
    created_ = true;
    DialogUnits du = CurrentDialogUnits();
    // Widgets constructed from here to end() become children of the page, which then draws and
    // deletes them.
    begin();
    for (const PageControlTemplate& c : t.controls) {
        int cx = x() + du.toPixelsX(c.x), cy = y() + du.toPixelsY(c.y);
        int cw = du.toPixelsX(c.width), ch = du.toPixelsY(c.height);
        Fl_Widget* widget = nullptr;
        std::string utf8 = Utf8(c.text);
        switch (c.kind) {
            case PageControl::GroupBox:
                widget = new detail::GroupFrame(cx, cy, cw, ch, false, true);
                PlainText(widget);
                widget->copy_label(utf8.c_str());
                break;
            case PageControl::Label: {
                auto* box = new Fl_Box(cx, cy, cw, ch);
                PlainText(box);
                Fl_Align align = FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP;
                align |= (c.style & Centred) ? FL_ALIGN_CENTER : (FL_ALIGN_LEFT | FL_ALIGN_TOP);
                box->align(align);
                box->copy_label(utf8.c_str());
                widget = box;
                break;
            }
            case PageControl::CheckBox:
            case PageControl::RadioButton: {
                Fl_Button* b = c.kind == PageControl::CheckBox
                                   ? static_cast<Fl_Button*>(new Fl_Check_Button(cx, cy, cw, ch))
                                   : new Fl_Radio_Round_Button(cx, cy, cw, ch);
                PlainText(b);
                b->copy_label(utf8.c_str());
                widget = b;
                break;
            }
            case PageControl::Button: {
                auto* b = new Fl_Button(cx, cy, cw, ch);
                PlainText(b);
                b->copy_label(utf8.c_str());
                widget = b;
                break;
            }
            case PageControl::Edit: {
                Fl_Input_* input = nullptr;
                // ReadOnly wins over Digits when both are set. The template's text is set through
                // value(), which bypasses the digit filter.
                if (c.style & ReadOnly)
                    input = new Fl_Output(cx, cy, cw, ch);
                else if (c.style & Digits)
                    input = new DigitInput(cx, cy, cw, ch);
                else
                    input = new Fl_Input(cx, cy, cw, ch);
                input->textfont(detail::DialogFont);
                input->textsize(detail::DialogFontSize);
                // Reports each change as it is typed rather than when the edit loses the focus, so
                // EN_CHANGE follows every edit.
                input->when(FL_WHEN_CHANGED);
                if (c.style & ReadOnly) input->color(FL_BACKGROUND_COLOR);
                input->value(utf8.c_str());
                widget = input;
                break;
            }
            case PageControl::DropList: {
                auto* choice = new Fl_Choice(cx, cy, cw, ch);
                choice->textfont(detail::DialogFont);
                choice->textsize(detail::DialogFontSize);
                choice->down_box(FL_BORDER_BOX);
                widget = choice;
                break;
            }
            case PageControl::ComboBox: {
                auto* combo = new Fl_Input_Choice(cx, cy, cw, ch);
                combo->textfont(detail::DialogFont);
                combo->textsize(detail::DialogFontSize);
                combo->menubutton()->textfont(detail::DialogFont);
                combo->menubutton()->textsize(detail::DialogFontSize);
                combo->input()->when(FL_WHEN_CHANGED);
                widget = combo;
                break;
            }
            case PageControl::TrackBar:
                widget = new TrackBar(cx, cy, cw, ch);
                break;
        }
        if (c.style & Hidden) widget->hide();
        // A control with id 0 is drawn but cannot be looked up and reports nothing. When an id
        // occurs twice, lookups find the later control.
        if (c.id != 0) {
            controls_[c.id] = Control{c.kind, widget, c.style, {}, -1, {}, {}};
            auto data = std::make_unique<CallbackData>(CallbackData{this, c.id});
            if (c.kind == PageControl::ComboBox) {
                auto* combo = static_cast<Fl_Input_Choice*>(widget);
                combo->menubutton()->callback(commandCallback, data.get());
                combo->input()->callback(commandCallback, data.get());
            } else if (c.kind != PageControl::GroupBox && c.kind != PageControl::Label) {
                widget->callback(commandCallback, data.get());
            }
            sheet_->callbackData.push_back(std::move(data));
        }
    }
    end();
    redraw();
}

bool PageWindow::chooseOpenFile(std::string_view description, std::string_view patterns,
                                size_t maxPath, std::string& windowsPath) {
    std::string windows;
    if (!ChooseFile("Open", description, patterns, false, windows)) return false;
    // The limit leaves room for an ending zero: with maxPath 260, a path of 259 bytes passes and
    // one of 260 is refused. On each refusal windowsPath keeps its old value.
    if (windows.size() >= maxPath) return false;
    // The file must exist: a typed name of a file that is not there is refused.
    if (!PathExists(windows) || IsDirectory(windows)) return false;
    windowsPath = windows;
    return true;
}

}  // namespace

// Returns 1 for OK, 0 for Cancel or a closed window, and -1 when there are no pages or no display.
// The call blocks until the sheet ends, yet other windows' events are still handled meanwhile.
int PropertySheet(const SheetHeader& header) {
    if (header.pages.empty() || !OpenDisplay()) return -1;
    DialogUnits du = CurrentDialogUnits();
    int pageW = 0, pageH = 0;
    for (const SheetPage& p : header.pages) {
        // The sheet takes the largest width and the largest height among the pages, so each fits
        // and the window keeps its size when the tab changes.
        pageW = std::max(pageW, du.toPixelsX(p.dialog.width));
        pageH = std::max(pageH, du.toPixelsY(p.dialog.height));
    }
    const int margin = du.toPixelsX(7), tabH = du.toPixelsY(14), buttonW = du.toPixelsX(50),
              buttonH = du.toPixelsY(14), gap = du.toPixelsX(4);
    // The extra 4 is a 2-pixel rim on each side between the tab frame and the page, matching the +
    // 2 in the pages' positions below.
    int width = pageW + 2 * margin + 4;
    int height = margin + tabH + pageH + 4 + margin + buttonH + margin;

    Sheet sheet;
    sheet.header = &header;
    sheet.made_.assign(header.pages.size(), false);
    std::string caption = Utf8(header.caption);
    sheet.window = std::make_unique<SheetWindow>(width, height);
    SheetWindow& w = *sheet.window;
    // FLTK keeps this pointer rather than a copy, so the caption string has to live as long as the
    // window shows it.
    w.label(caption.c_str());
    w.xclass("PropertySheet");
    w.set_modal();
    // The close box and Esc both run the window's callback and count as Cancel. Without it FLTK
    // would just hide the window and the pages would get no PSN_RESET.
    w.callback([](Fl_Widget*, void* s) { static_cast<Sheet*>(s)->close(0); }, &sheet);
    w.begin();
    sheet.tabs = new Fl_Tabs(margin, margin, pageW + 4, tabH + pageH + 4);
    std::vector<std::string> titles;
    // The list is filled completely before any label points into it, since a growing vector could
    // move the strings.
    for (const SheetPage& p : header.pages) titles.push_back(Utf8(p.title));
    for (size_t i = 0; i < header.pages.size(); ++i) {
        auto* page = new PageWindow(&sheet, i, margin + 2, margin + tabH + 2, pageW, pageH);
        page->labelfont(detail::DialogFont);
        page->labelsize(detail::DialogFontSize);
        page->label(titles[i].c_str());
        sheet.pages.push_back(page);
        sheet.tabs->add(page);
    }
    sheet.tabs->end();
    sheet.tabs->when(FL_WHEN_CHANGED);
    // By the time this runs, FLTK has already switched the visible tab. The old page gets
    // PSN_KILLACTIVE first, then showPage builds or activates the new one. A click on the current
    // tab sends nothing.
    sheet.tabs->callback(
        [](Fl_Widget* t, void* s) {
            auto* self = static_cast<Sheet*>(s);
            Fl_Widget* chosen = static_cast<Fl_Tabs*>(t)->value();
            for (size_t i = 0; i < self->pages.size(); ++i) {
                if (self->pages[i] != chosen || static_cast<int>(i) == self->current) continue;
                if (self->current >= 0)
                    self->notify(static_cast<size_t>(self->current), PSN_KILLACTIVE);
                self->showPage(static_cast<int>(i));
            }
        },
        &sheet);

    int buttons = header.applyButton ? 3 : 2;
    // Aligns the row with the right margin. With width 400, margin 10, three buttons of 75 and
    // gaps of 6, it starts at 400 - 10 - 225 - 12 = 153 and the last button ends at 390.
    int bx = width - margin - buttons * buttonW - (buttons - 1) * gap;
    int by = height - margin - buttonH;
    auto* ok = new DefaultButton(bx, by, buttonW, buttonH, "OK");
    auto* cancel = new Fl_Button(bx + buttonW + gap, by, buttonW, buttonH, "Cancel");
    w.ok = ok;
    for (Fl_Button* b : {static_cast<Fl_Button*>(ok), cancel}) {
        b->labelfont(detail::DialogFont);
        b->labelsize(detail::DialogFontSize);
    }
    ok->callback(
        [](Fl_Widget*, void* s) {
            auto* self = static_cast<Sheet*>(s);
            self->applyAll();
            self->close(1);
        },
        &sheet);
    cancel->callback([](Fl_Widget*, void* s) { static_cast<Sheet*>(s)->close(0); }, &sheet);
    if (header.applyButton) {
        sheet.apply = new Fl_Button(bx + 2 * (buttonW + gap), by, buttonW, buttonH, "&Apply");
        PlainText(sheet.apply);
        // Apply starts disabled until a page reports a change. The button has to exist before the
        // first showPage, so that a page can already enable it from WM_INITDIALOG.
        sheet.apply->deactivate();
        sheet.apply->callback([](Fl_Widget*, void* s) { static_cast<Sheet*>(s)->applyAll(); },
                              &sheet);
    }
    w.end();

    int ax, ay, aw, ah;
    detail::WorkArea(ax, ay, aw, ah);
    w.position(ax + (aw - width) / 2, ay + (ah - height) / 2);
    int start = header.startPage >= 0 && header.startPage < static_cast<int>(header.pages.size())
                    ? header.startPage
                    : 0;
    for (PageWindow* p : sheet.pages) p->hide();
    // The first page is built before the window is shown, so it appears with its controls filled.
    // During that page's WM_INITDIALOG, RunningSheetWindow does not yet name this sheet.
    sheet.showPage(start);
    w.show();
    Fl::check();
    // A page's procedure may open another sheet, which runs its own loop inside this one.
    // Restoring the old value afterwards makes the outer sheet the running one again, or gives 0
    // when there is none.
    unsigned long previous = RunningSheet;
    RunningSheet = static_cast<unsigned long>(fl_xid(&w));
    while (!sheet.ended && w.shown()) Fl::wait();
    RunningSheet = previous;
    // WM_DESTROY goes out while the widgets still exist, so procedures can read their controls one
    // last time. It follows the PSN_APPLY or PSN_RESET sent by the buttons.
    for (size_t i = 0; i < sheet.pages.size(); ++i) {
        WindowMessage destroy;
        destroy.message = WM_DESTROY;
        sheet.deliver(i, destroy);
    }
    w.hide();
    // Lets FLTK process the hiding now, as the caller may not return to an event loop soon.
    Fl::check();
    return sheet.result;
}

// Gives the window system's id of the innermost running sheet, or 0 when none runs.
unsigned long RunningSheetWindow() {
    return RunningSheet;
}

}  // namespace platform::ui
