/*
 * Shows a modal box with an icon, a text and one to three buttons, and returns the number of the
 * choice taken. The button set becomes a list of labels and results, the window is sized around
 * the measured text, and FLTK's event loop runs until a callback stores a result and raises the
 * ended flag. The callbacks write to locals through pointers, which holds because the function
 * stays in its loop until a choice is made. It has to run on the UI thread.
 */
#include "platform/ui/message_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/fltk_support.h"

namespace platform::ui {
namespace {

// The four icons, drawn: a red disc with a white cross, a yellow triangle with '!', and blue
// discs with 'i' and '?'.
class IconBox : public Fl_Widget {
  public:
    IconBox(int x, int y, int size, MessageIcon icon) : Fl_Widget(x, y, size, size), icon_(icon) {}
    void draw() override {
        int s = w(), X = x(), Y = y();
        const char* sign = "";
        Fl_Color signColour = FL_WHITE;
        switch (icon_) {
            case MessageIcon::Error:
                fl_color(fl_rgb_color(200, 30, 30));
                fl_pie(X, Y, s, s, 0, 360);
                fl_color(FL_WHITE);
                fl_line_style(FL_SOLID, std::max(2, s / 10));
                fl_line(X + s * 3 / 10, Y + s * 3 / 10, X + s * 7 / 10, Y + s * 7 / 10);
                fl_line(X + s * 7 / 10, Y + s * 3 / 10, X + s * 3 / 10, Y + s * 7 / 10);
                // The line style is shared drawing state; left set, it would thicken lines drawn
                // by other widgets.
                fl_line_style(0);
                return;
            case MessageIcon::Warning:
                fl_color(fl_rgb_color(240, 200, 0));
                fl_polygon(X + s / 2, Y, X + s, Y + s, X, Y + s);
                fl_color(FL_BLACK);
                fl_loop(X + s / 2, Y, X + s, Y + s, X, Y + s);
                sign = "!";
                signColour = FL_BLACK;
                break;
            case MessageIcon::Information:
                fl_color(fl_rgb_color(30, 80, 200));
                fl_pie(X, Y, s, s, 0, 360);
                sign = "i";
                break;
            case MessageIcon::Question:
                fl_color(fl_rgb_color(30, 80, 200));
                fl_pie(X, Y, s, s, 0, 360);
                sign = "?";
                break;
        }
        fl_color(signColour);
        fl_font(FL_HELVETICA_BOLD, s * 2 / 3);
        // The triangle is narrow at the top, so its sign is moved down: at 32 pixels by 32 / 6 =
        // 5, which leaves 27 pixels of height to centre in.
        int top = icon_ == MessageIcon::Warning ? Y + s / 6 : Y;
        fl_draw(sign, X, top, s, s - (top - Y), FL_ALIGN_CENTER, nullptr, 0);
    }

  private:
    MessageIcon icon_;
};

struct Choice {
    const char* label;
    int result;
};

}  // namespace

int MessageBox(std::string_view text, std::string_view caption, MessageIcon icon,
               MessageButtons buttons) {
    // Without a display the answer is 2, the Cancel result, even for button sets that have no
    // Cancel.
    if (!OpenDisplay()) return 2;
    std::vector<Choice> choices;
    // What Esc and the close box return: 2 where there is a Cancel button, otherwise OK's 1 or
    // No's 7.
    int escapeResult = 2;
    switch (buttons) {
        case MessageButtons::Ok:
            choices = {{"OK", 1}};
            escapeResult = 1;
            break;
        case MessageButtons::OkCancel:
            choices = {{"OK", 1}, {"Cancel", 2}};
            break;
        case MessageButtons::YesNo:
            choices = {{"&Yes", 6}, {"&No", 7}};
            escapeResult = 7;
            break;
        case MessageButtons::YesNoCancel:
            choices = {{"&Yes", 6}, {"&No", 7}, {"Cancel", 2}};
            break;
    }
    DialogUnits du = CurrentDialogUnits();
    std::string message = detail::Utf8(text), title = detail::Utf8(caption);
    fl_font(detail::DialogFont, detail::DialogFontSize);
    int textWidth = 0, textHeight = 0;
    // A starting width of 0 turns wrapping off: the text breaks only at its own line breaks and
    // the box grows as wide as the longest line.
    fl_measure(message.c_str(), textWidth, textHeight, 0);
    const int margin = du.toPixelsX(7), iconSize = 32, gap = du.toPixelsX(7);
    const int buttonWidth = du.toPixelsX(50), buttonHeight = du.toPixelsY(14);
    // The last button has no gap after it, so one gap is taken off. With buttons 75 wide and gaps
    // of 11, three take 3 * 86 - 11 = 247.
    const int buttonsWidth = static_cast<int>(choices.size()) * (buttonWidth + gap) - gap;
    int width = std::max(margin + iconSize + gap + textWidth + margin, buttonsWidth + 2 * margin);
    int bodyHeight = std::max(iconSize, textHeight);
    int height = margin + bodyHeight + margin + buttonHeight + margin;

    Fl_Double_Window window(width, height, title.c_str());
    window.xclass("MessageBox");
    window.set_modal();
    int result = 0;
    bool ended = false;
    struct Close {
        int* result;
        bool* ended;
        int value;
    };
    Close onClose{&result, &ended, escapeResult};
    window.callback(
        [](Fl_Widget*, void* data) {
            auto* c = static_cast<Close*>(data);
            *c->result = c->value;
            *c->ended = true;
        },
        &onClose);
    new IconBox(margin, margin, iconSize, icon);
    auto* body = new Fl_Box(margin + iconSize + gap, margin, textWidth, bodyHeight);
    // Without the shortcut flag an '&' in the message is drawn as it is, unlike in the button
    // labels.
    body->labeltype(detail::PlainLabel);
    body->labelfont(detail::DialogFont);
    body->labelsize(detail::DialogFontSize);
    body->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    body->label(message.c_str());
    std::vector<Close> onPress;
    // Each button's callback keeps the address of an element. Growing the vector would move the
    // elements and leave those pointers dangling, so all the space is taken beforehand.
    onPress.reserve(choices.size());
    int left = (width - buttonsWidth) / 2;
    for (const Choice& choice : choices) {
        bool first = &choice == &choices.front();
        auto* button = new detail::PushButton(left, height - margin - buttonHeight, buttonWidth,
                                              buttonHeight, first);
        button->label(choice.label);
        button->labelfont(detail::DialogFont);
        button->labelsize(detail::DialogFontSize);
        onPress.push_back({&result, &ended, choice.result});
        button->callback(
            [](Fl_Widget*, void* data) {
                auto* c = static_cast<Close*>(data);
                *c->result = c->value;
                *c->ended = true;
            },
            &onPress.back());
        if (first) button->take_focus();
        left += buttonWidth + gap;
    }
    window.end();
    int x, y, w, h;
    detail::WorkArea(x, y, w, h);
    window.position(x + (w - width) / 2, y + (h - height) / 2);
    window.show();
    while (!ended) Fl::wait();
    window.hide();
    Fl::check();
    return result;
}

}  // namespace platform::ui
