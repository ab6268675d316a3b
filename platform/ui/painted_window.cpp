/*
 * Backs a program-painted window with a borderless FLTK double window. Each draw builds a
 * short-lived painter over the current client size and passes it to the stored handler, so
 * painting happens only inside draw and is requested through redraw. Caption text and icon pixels
 * are kept in the Impl because FLTK stores just the pointers it is given. Showing and hiding run
 * FLTK's event handling once before they return.
 */
#include "platform/ui/painted_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "platform/ui/fltk_support.h"

namespace platform::ui {
namespace {

class FltkPainter : public Painter {
  public:
    FltkPainter(int width, int height, Fl_RGB_Image* icon)
        : width_(width), height_(height), icon_(icon) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    void fillRect(int left, int top, int right, int bottom, uint8_t red, uint8_t green,
                  uint8_t blue) override {
        if (right <= left || bottom <= top) return;
        fl_color(red, green, blue);
        // FLTK takes a size, so the excluded edges subtract directly: left 10 and right 30 fill 20
        // columns, 10 to 29.
        fl_rectf(left, top, right - left, bottom - top);
    }
    void drawIcon(int left, int top) override {
        if (icon_) icon_->draw(left, top);
    }

  private:
    int width_, height_;
    Fl_RGB_Image* icon_;
};

}  // namespace

struct PaintedWindow::Impl : public Fl_Double_Window {
    Impl() : Fl_Double_Window(320, 200) {}
    void draw() override {
        FltkPainter painter(w(), h(), iconImage.get());
        // An iconified window is not drawn by the window system at all; `minimised` is true
        // only where a window system shows a minimised window's client area.
        if (paint) paint(painter, false);
    }
    void resize(int x, int y, int w, int h) override {
        Fl_Double_Window::resize(x, y, w, h);
        redraw();
    }
    std::function<void(Painter&, bool)> paint;
    std::unique_ptr<Fl_RGB_Image> iconImage;
    // The image points into this buffer without copying it, so the vector must not change while
    // iconImage lives.
    std::vector<uint8_t> iconPixels;
    std::string caption;
    int iconSize = 0;
};

PaintedWindow::PaintedWindow(std::string_view name, const Icon& icon)
    : impl_(std::make_unique<Impl>()) {
    impl_->iconSize = icon.size;
    // A picture of size 32 needs 32 * 32 * 4 = 4096 bytes. On a mismatch the window has no icon
    // and drawIcon does nothing, while iconSize still reports the given size.
    if (icon.size > 0 && icon.rgba.size() == static_cast<size_t>(icon.size * icon.size * 4)) {
        impl_->iconPixels = icon.rgba;
        impl_->iconImage =
            std::make_unique<Fl_RGB_Image>(impl_->iconPixels.data(), icon.size, icon.size, 4);
        impl_->icon(impl_->iconImage.get());
    }
    impl_->caption = detail::Utf8(name);
    impl_->label(impl_->caption.c_str());
    impl_->xclass(impl_->caption.c_str());
    impl_->border(0);
    // The window's constructor makes it FLTK's current group; without end() widgets created later
    // would become its children.
    impl_->end();
}

PaintedWindow::~PaintedWindow() {
    impl_->hide();
}

void PaintedWindow::setPaintHandler(std::function<void(Painter&, bool)> handler) {
    impl_->paint = std::move(handler);
    impl_->redraw();
}

void PaintedWindow::setCaption(std::string_view caption) {
    impl_->caption = detail::Utf8(caption);
    // The assignment may have moved the string's buffer, so the label is pointed at it again.
    impl_->label(impl_->caption.c_str());
}

void PaintedWindow::showMaximised() {
    int x, y, w, h;
    detail::WorkArea(x, y, w, h);
    impl_->resize(x, y, w, h);
    impl_->show();
    Fl::check();
}

void PaintedWindow::hide() {
    impl_->hide();
    Fl::check();
}

int PaintedWindow::iconSize() const {
    return impl_->iconSize;
}

unsigned long PaintedWindow::windowId() const {
    // FLTK gives a window its native id when it is shown; 0 stands for none.
    return impl_->shown() ? static_cast<unsigned long>(fl_xid(impl_.get())) : 0;
}

}  // namespace platform::ui
