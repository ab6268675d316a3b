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

// An etched frame whose text interrupts its top line; with `mnemonic` an '&' in the text
// underlines the next letter. With `shrinkLongTitle` a text longer than the top line is drawn
// smaller (down to 9 pixels) so that it fits between the corners.
class GroupFrame : public Fl_Widget {
  public:
    GroupFrame(int x, int y, int w, int h, bool mnemonic, bool shrinkLongTitle)
        : Fl_Widget(x, y, w, h), shrinkLongTitle_(shrinkLongTitle) {
        labeltype(PlainLabel);
        if (mnemonic) set_flag(SHORTCUT_LABEL);
    }
    void draw() override {
        if (shrinkLongTitle_ && label() && *label()) {
            int size = labelsize(), tw = 0, th = 0;
            for (; size > 9; --size) {
                labelsize(size);
                tw = th = 0;
                measure_label(tw, th);
                if (tw + 16 <= w()) break;
            }
        }
        fl_font(labelfont(), labelsize());
        int half = fl_height() / 2;
        draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
        if (!label() || !*label()) return;
        int tw = 0, th = 0;
        measure_label(tw, th);
        int left = x() + 6;
        fl_color(color());
        fl_rectf(left, y(), tw + 4, th);
        draw_label(left + 2, y(), tw, th, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    }

  private:
    bool shrinkLongTitle_;
};

// cp1252 to UTF-8 for FLTK.
std::string Utf8(std::string_view cp1252);
// UTF-8 from FLTK to cp1252; characters outside it become '?'.
std::string Cp1252(std::string_view utf8);

// The screen's work area.
void WorkArea(int& x, int& y, int& width, int& height);

}  // namespace platform::ui::detail
