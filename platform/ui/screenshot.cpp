/*
 * Copies a window's pixels out of the X server and saves them as an opaque PNG. SaveWindowPng
 * fetches the image over its own display connection while X errors are silenced, has Channel turn
 * each pixel into RGBA bytes, and closes the connection before the file is written.
 */
#include "platform/ui/screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

#include "platform/text/png_write.h"

namespace platform::ui {
namespace {

// The position of a mask's lowest set bit and the mask's width there, to turn a pixel's
// channel into 8 bits whatever the visual's layout.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
    // An empty mask would keep the loop below running forever.
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    // With mask 0xF800 the shift is 11 and the mask becomes 0x1F, so 31 gives 31 * 255 / 31 = 255
    // and 16 gives 131.
    unsigned long value = (pixel >> shift) & mask;
    return static_cast<uint8_t>(value * 255 / mask);
}

int SilentErrors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int SaveWindowPng(unsigned long window, const std::string& hostPath, std::string& error) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = "cannot open the display";
        return -1;
    }
    // Xlib's default handler ends the process on an error such as a bad window id; with this one
    // the calls below just report failure.
    auto previous = XSetErrorHandler(SilentErrors);
    XWindowAttributes attributes;
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
        image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    // Lets outstanding errors arrive while the silent handler is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!image) {
        XCloseDisplay(display);
        error = "the window cannot be read (not shown?)";
        return -1;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(image->width) * image->height * 4);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &rgba[(static_cast<size_t>(y) * image->width + x) * 4];
            out[0] = Channel(pixel, image->red_mask);
            out[1] = Channel(pixel, image->green_mask);
            out[2] = Channel(pixel, image->blue_mask);
            out[3] = 255;
        }
    int width = image->width, height = image->height;
    XDestroyImage(image);
    XCloseDisplay(display);
    return text::WritePngRgba(hostPath, width, height, rgba, error) == 0 ? 0 : -1;
}

}  // namespace platform::ui
