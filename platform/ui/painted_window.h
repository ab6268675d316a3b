// A top-level window that the program paints itself (a background window, a preview), with an
// icon for the window system and a maximised state. Painting goes through a Painter that fills
// rectangles and draws the window's icon, in client coordinates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::ui {

// An icon picture: `size` x `size` RGBA pixels, rows top first.
struct Icon {
    int size = 0;
    std::vector<uint8_t> rgba;
};

class Painter {
  public:
    virtual ~Painter() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Fills the rectangle; right and bottom are excluded. Empty rectangles draw nothing.
    virtual void fillRect(int left, int top, int right, int bottom, uint8_t red, uint8_t green,
                          uint8_t blue) = 0;
    virtual void drawIcon(int left, int top) = 0;
};

class PaintedWindow {
  public:
    PaintedWindow(std::string_view name, const Icon& icon);
    ~PaintedWindow();
    PaintedWindow(const PaintedWindow&) = delete;
    PaintedWindow& operator=(const PaintedWindow&) = delete;

    // Called whenever the window needs painting, with `minimised` true when it shows as an
    // icon. The whole client area is repainted after every resize.
    void setPaintHandler(std::function<void(Painter&, bool minimised)> handler);
    void setCaption(std::string_view caption);
    // Shows the window covering the screen's work area (maximised), without a title bar.
    void showMaximised();
    void hide();
    int iconSize() const;
    unsigned long windowId() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ui
