/*
 * Builds an FLTK window from a template of controls and steers clicks, Esc, Enter and posted
 * commands into one function, Impl::command. It calls the installed handler or, without one, ends
 * the dialog for ids 1 and 2. A modal run spins the event loop until the ended flag is set.
 * Controls are found by id in maps filled by the constructor, and a setter given an unknown id
 * changes nothing. The display must be open before a dialog is built, because the constructor
 * measures the font.
 */
#include "platform/ui/dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <atomic>
#include <map>

#include "platform/ui/fltk_support.h"

namespace platform::ui {
namespace {

using detail::Cp1252;
using detail::Utf8;

class LabelBox : public Fl_Box {
  public:
    LabelBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {
        labeltype(detail::PlainLabel);
        set_flag(SHORTCUT_LABEL);
    }
};

std::map<uint64_t, Dialog::Impl*>& LiveDialogs() {
    static std::map<uint64_t, Dialog::Impl*> live;  // the UI thread's own
    return live;
}
// Serials are not reused, so a command posted to a destroyed dialog cannot reach a newer one that
// happens to occupy the same address.
std::atomic<uint64_t> NextSerial{1};

}  // namespace

struct Dialog::Impl : public Fl_Double_Window {
    Impl(int w, int h) : Fl_Double_Window(w, h) {}

    int handle(int event) override {
        // With a default button in the template, Enter is left to that button's own handling.
        // While it is disabled, Enter therefore does not turn into command 1.
        if (event == FL_SHORTCUT && !hasDefault &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            command(1);
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }

    // An installed handler replaces the default completely: 1 and 2 then end the dialog only if
    // the handler calls end().
    void command(int id) {
        if (handler)
            handler(id);
        else if (id == 1 || id == 2)
            finish(id);
    }
    // Only records the result and the flag, so it can be called from inside a callback; runModal
    // sees them once Fl::wait returns and hides the window itself.
    void finish(int code) {
        result = code;
        ended = true;
    }
    Fl_Widget* item(int id) const {
        auto found = items.find(id);
        return found == items.end() ? nullptr : found->second;
    }

    const uint64_t serial = NextSerial++;
    std::map<int, Fl_Widget*> items;
    std::map<int, ControlKind> kinds;
    CommandHandler handler;
    bool hasDefault = false;
    bool ended = false;
    int result = 0;
    // FLTK keeps the label pointer, not the text, so the string must live here as long as the
    // window shows it.
    std::string caption;
};

namespace {

struct PostedCommand {
    uint64_t serial;
    int id;
};

void deliverPosted(void* data) {
    auto* posted = static_cast<PostedCommand*>(data);
    auto found = LiveDialogs().find(posted->serial);
    // This function owns the record, which is freed whether or not the dialog still exists; the id
    // is copied first because the command runs after that.
    int id = posted->id;
    delete posted;
    if (found != LiveDialogs().end()) found->second->command(id);
}

}  // namespace

Dialog::Dialog(const DialogTemplate& t) {
    DialogUnits du = CurrentDialogUnits();
    impl_ = std::make_unique<Impl>(du.toPixelsX(t.width), du.toPixelsY(t.height));
    Impl& w = *impl_;
    w.caption = Utf8(t.titleBar ? t.caption : t.name);
    w.label(w.caption.c_str());
    w.xclass(t.name.c_str());
    w.border(t.titleBar ? 1 : 0);
    // A dialog without a title bar still stands out from what lies below by its raised frame.
    if (!t.titleBar) w.box(FL_UP_BOX);
    w.set_modal();
    // FLTK calls this for the close box and for Esc. It replaces the default action of hiding the
    // window, so a handler can refuse to close.
    w.callback([](Fl_Widget*, void* self) { static_cast<Impl*>(self)->command(2); }, &w);
    w.begin();
    for (const ControlTemplate& c : t.controls) {
        int x = du.toPixelsX(c.x), y = du.toPixelsY(c.y);
        int cw = du.toPixelsX(c.width), ch = du.toPixelsY(c.height);
        Fl_Widget* widget = nullptr;
        switch (c.kind) {
            case ControlKind::GroupBox:
                widget = new detail::GroupFrame(x, y, cw, ch, true, false);
                break;
            case ControlKind::Label: {
                auto* box = new LabelBox(x, y, cw, ch);
                Fl_Align align = FL_ALIGN_INSIDE | FL_ALIGN_TOP;
                if (c.style & Clip) align |= FL_ALIGN_CLIP;
                if (!(c.style & AlignCentre)) align |= FL_ALIGN_LEFT;
                if (c.style & MultiLine) align |= FL_ALIGN_WRAP;
                box->align(align);
                widget = box;
                break;
            }
            case ControlKind::Edit: {
                auto* input = new Fl_Input(x, y, cw, ch);
                input->textfont(detail::DialogFont);
                input->textsize(detail::DialogFontSize);
                input->value(Utf8(c.text).c_str());
                widget = input;
                break;
            }
            case ControlKind::Button:
            case ControlKind::DefaultButton: {
                bool isDefault = c.kind == ControlKind::DefaultButton;
                auto* button = new detail::PushButton(x, y, cw, ch, isDefault);
                if (isDefault) w.hasDefault = true;
                int id = c.id;
                button->callback(
                    [](Fl_Widget* b, void* data) {
                        // The cast holds because every button is a direct child of the Impl
                        // window. The id travels inside the data pointer itself, so nothing has to
                        // be allocated or freed.
                        auto* dialog = static_cast<Impl*>(b->window());
                        dialog->command(static_cast<int>(reinterpret_cast<intptr_t>(data)));
                    },
                    reinterpret_cast<void*>(static_cast<intptr_t>(id)));
                widget = button;
                break;
            }
            case ControlKind::ListBox: {
                Fl_Browser* list = (c.style & NoSelect) ? new Fl_Browser(x, y, cw, ch)
                                                        : new Fl_Hold_Browser(x, y, cw, ch);
                list->format_char(0);  // items are shown as they are
                list->textfont(detail::DialogFont);
                list->textsize(detail::DialogFontSize);
                list->color(FL_WHITE);
                list->has_scrollbar((c.style & Scrollbars) ? Fl_Browser_::BOTH
                                                           : Fl_Browser_::VERTICAL);
                widget = list;
                break;
            }
            case ControlKind::ProgressBar: {
                auto* bar = new Fl_Progress(x, y, cw, ch);
                bar->minimum(0);
                bar->maximum(100);
                bar->value(0);
                bar->box(FL_DOWN_BOX);
                bar->color(FL_BACKGROUND_COLOR);
                bar->selection_color(fl_rgb_color(0, 0, 128));
                widget = bar;
                break;
            }
        }
        widget->labelfont(detail::DialogFont);
        widget->labelsize(detail::DialogFontSize);
        // An edit already took its text as its value; the template text of lists and progress bars
        // is not used. The label is copied because the converted string is a temporary.
        if (c.kind != ControlKind::Edit && c.kind != ControlKind::ListBox &&
            c.kind != ControlKind::ProgressBar)
            widget->copy_label(Utf8(c.text).c_str());
        if (c.style & Disabled) widget->deactivate();
        // If two controls share an id, both are shown but the later one takes the map entry, so
        // setters reach only that one.
        if (c.id != 0) {
            w.items[c.id] = widget;
            w.kinds[c.id] = c.kind;
        }
    }
    w.end();
    LiveDialogs()[w.serial] = &w;
}

Dialog::~Dialog() {
    // Leaving the registry first makes commands still queued for this dialog find nothing and be
    // dropped.
    LiveDialogs().erase(impl_->serial);
    impl_->hide();
}

void Dialog::setCommandHandler(CommandHandler handler) {
    impl_->handler = std::move(handler);
}

void Dialog::setItemText(int id, std::string_view text) {
    Fl_Widget* widget = impl_->item(id);
    if (!widget) return;
    if (impl_->kinds[id] == ControlKind::Edit)
        static_cast<Fl_Input*>(widget)->value(Utf8(text).c_str());
    else
        widget->copy_label(Utf8(text).c_str());
    // The parent repaints too: a shorter text leaves the old one's pixels otherwise.
    if (widget->parent()) widget->parent()->damage(FL_DAMAGE_ALL);
    widget->redraw();
}

std::string Dialog::itemText(int id) const {
    Fl_Widget* widget = impl_->item(id);
    if (!widget) return {};
    if (impl_->kinds.at(id) == ControlKind::Edit)
        return Cp1252(static_cast<Fl_Input*>(widget)->value());
    return widget->label() ? Cp1252(widget->label()) : std::string();
}

void Dialog::enableItem(int id, bool enabled) {
    if (Fl_Widget* widget = impl_->item(id)) {
        if (enabled)
            widget->activate();
        else
            widget->deactivate();
    }
}

bool Dialog::itemEnabled(int id) const {
    Fl_Widget* widget = impl_->item(id);
    return widget && widget->active();
}

// The cast is unchecked: the id must belong to a list box.
void Dialog::addListItem(int id, std::string_view text) {
    if (Fl_Widget* widget = impl_->item(id))
        static_cast<Fl_Browser*>(widget)->add(Utf8(text).c_str());
}

int Dialog::listSelection(int id) const {
    Fl_Widget* widget = impl_->item(id);
    if (!widget) return -1;
    return static_cast<Fl_Browser*>(widget)->value() - 1;
}

void Dialog::setListSelection(int id, int index) {
    if (Fl_Widget* widget = impl_->item(id)) static_cast<Fl_Browser*>(widget)->value(index + 1);
}

void Dialog::setProgress(int id, int percent) {
    if (Fl_Widget* widget = impl_->item(id)) {
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
        static_cast<Fl_Progress*>(widget)->value(static_cast<float>(percent));
    }
}

void Dialog::setCaption(std::string_view caption) {
    impl_->caption = Utf8(caption);
    impl_->label(impl_->caption.c_str());
}

void Dialog::focusItem(int id) {
    if (Fl_Widget* widget = impl_->item(id)) widget->take_focus();
}

void Dialog::show() {
    int x, y, w, h;
    detail::WorkArea(x, y, w, h);
    impl_->position(x + (w - impl_->w()) / 2, y + (h - impl_->h()) / 2);
    impl_->show();
    Fl::check();
}

void Dialog::hide() {
    impl_->hide();
}

int Dialog::runModal() {
    // Cleared before show(), whose Fl::check can already deliver a command that ends the dialog;
    // clearing it later would lose that end and leave the loop waiting.
    impl_->ended = false;
    show();
    while (!impl_->ended) Fl::wait();
    impl_->hide();
    Fl::check();
    return impl_->result;
}

void Dialog::end(int code) {
    impl_->finish(code);
}

void Dialog::postCommand(int id) {
    // The record passes to deliverPosted, which frees it. Only the constant serial is read from
    // the dialog, but the Dialog object must still exist during this call.
    Fl::awake(&deliverPosted, new PostedCommand{impl_->serial, id});
}

int Dialog::pixelWidth() const {
    return impl_->w();
}
int Dialog::pixelHeight() const {
    return impl_->h();
}
unsigned long Dialog::windowId() const {
    return impl_->shown() ? static_cast<unsigned long>(fl_xid(impl_.get())) : 0;
}

}  // namespace platform::ui
