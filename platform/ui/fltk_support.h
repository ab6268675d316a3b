// Internal to platform/ui: what the FLTK-backed files share.
#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>

#include <string>
#include <string_view>

namespace platform::ui::detail {

// The face and pixel size of every dialog text: the font slot that OpenDisplay binds to the
// fontconfig name "Arial" (a metric-compatible sans face where Arial itself is missing), at
// about the size of an 8-point dialog font at 96 dots per inch.
constexpr Fl_Font DialogFont = FL_FREE_FONT;
constexpr int DialogFontSize = 12;

// A label type that draws the text as it is (FLTK's own reads '@' as a symbol), with '&'
// mnemonics. Registered by OpenDisplay.
extern Fl_Labeltype PlainLabel;

// A push button with a plain '&' label; the default one is pressed by Enter and wears a dark
// outline.
class PushButton : public Fl_Button {
  public:
    PushButton(int x, int y, int w, int h, bool isDefault)
        : Fl_Button(x, y, w, h), isDefault_(isDefault) {
        labeltype(PlainLabel);
        set_flag(SHORTCUT_LABEL);
    }
    int handle(int event) override {
        if (isDefault_ && event == FL_SHORTCUT && active_r() &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            do_callback();
            return 1;
        }
        return Fl_Button::handle(event);
    }
    void draw() override {
        Fl_Button::draw();
        // The default button wears a dark outline, as dialog managers draw it.
        if (isDefault_) {
            fl_color(active_r() ? FL_BLACK : fl_inactive(FL_BLACK));
            fl_rect(x(), y(), w(), h());
        }
    }
    bool isDefault() const { return isDefault_; }

  private:
    bool isDefault_;
};

// cp1252 to UTF-8 for FLTK.
std::string Utf8(std::string_view cp1252);
// UTF-8 from FLTK to cp1252; characters outside it become '?'.
std::string Cp1252(std::string_view utf8);

// The screen's work area.
void WorkArea(int& x, int& y, int& width, int& height);

}  // namespace platform::ui::detail
