// window_shot WINDOW OUT.png: saves a picture of a window (its id in decimal or 0x hex, as
// xdotool prints it) for the GUI tests' artifacts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/screenshot.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: window_shot WINDOW OUT.png\n", stderr);
        return 2;
    }
    unsigned long window = std::strtoul(argv[1], nullptr, 0);
    std::string error;
    if (platform::ui::SaveWindowPng(window, argv[2], error) != 0) {
        std::fprintf(stderr, "window_shot: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    return 0;
}
