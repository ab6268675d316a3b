#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/ui/dialog.h"
#include "platform/ui/fltk_support.h"

namespace platform::ui {
namespace detail {

Fl_Labeltype PlainLabel = FL_FREE_LABELTYPE;

namespace {

void drawPlainLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
    fl_font(label->font, label->size);
    fl_color(static_cast<Fl_Color>(label->color));
    fl_draw(label->value, x, y, w, h, align, label->image, 0);
}

void measurePlainLabel(const Fl_Label* label, int& w, int& h) {
    fl_font(label->font, label->size);
    fl_measure(label->value, w, h, 0);
}

}  // namespace

std::string Utf8(std::string_view cp1252) {
    return Cp1252ToUtf8(cp1252);
}

std::string Cp1252(std::string_view utf8) {
    std::string out;
    if (Utf8ToCp1252(utf8, out)) return out;
    // Character by character: whatever cp1252 cannot hold becomes '?'.
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        size_t length = 1;
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        std::string one;
        out += Utf8ToCp1252(utf8.substr(i, length), one) ? one : std::string("?");
        i += length;
    }
    return out;
}

void WorkArea(int& x, int& y, int& width, int& height) {
    Fl::screen_work_area(x, y, width, height, 0);
}

}  // namespace detail

namespace {

// FLTK now calls back into this copy of the layer (the label type's drawing) and holds state
// that lives as long as the display: when the copy is part of a module (the filter's pages in
// a player, or in rundll32), the module stays loaded until the process ends, so that neither
// the callbacks nor that state can go away under the display.
void PinThisCopy() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&PinThisCopy), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// FLTK allocates for the life of the process when it is loaded (its static objects) and never
// frees that: unloading it again with a module that brought it in would drop those blocks. So
// FLTK, once loaded, stays loaded; the module itself may still go.
__attribute__((constructor)) void PinFltk() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Fl::check), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

bool OpenDisplay() {
    static int state = 0;  // 0 untried, 1 open, -1 none; the UI thread's own
    if (state != 0) return state > 0;
    state = -1;
    // Another copy of this layer in the process (a module's, beside its host's) may have opened
    // FLTK's display already: it is shared, not opened twice.
    if (fl_display) {
        PinThisCopy();
        Fl::set_labeltype(detail::PlainLabel, detail::drawPlainLabel, detail::measurePlainLabel);
        FL_NORMAL_SIZE = detail::DialogFontSize;
        state = 1;
        return true;
    }
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return false;
    // FLTK ends the program when it cannot open the display, so the display is opened here
    // and handed to it.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    fl_open_display(display);
    PinThisCopy();
    Fl::lock();  // makes Fl::awake usable from other threads
    // The leading blank is FLTK's mark for the regular style of the face.
    Fl::set_font(detail::DialogFont, " Arial");
    Fl::set_labeltype(detail::PlainLabel, detail::drawPlainLabel, detail::measurePlainLabel);
    FL_NORMAL_SIZE = detail::DialogFontSize;
    Fl::visible_focus(1);
    state = 1;
    return true;
}

void PumpEvents() {
    Fl::check();
}

DialogUnits CurrentDialogUnits() {
    DialogUnits units;
    fl_font(detail::DialogFont, detail::DialogFontSize);
    // The average width of the 52 letters, rounded, as the dialog manager measures a font.
    double letters = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    units.baseX = (static_cast<int>(letters) / 26 + 1) / 2;
    units.baseY = fl_height();
    if (units.baseX < 1) units.baseX = 1;
    if (units.baseY < 1) units.baseY = 1;
    return units;
}

}  // namespace platform::ui
