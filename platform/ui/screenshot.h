// A picture of a window as the screen shows it, saved as a PNG file (for test artifacts and
// documentation).
#pragma once

#include <string>

namespace platform::ui {

// Reads the window's pixels from the display named by DISPLAY (through a connection of its
// own, so that any process can photograph any window) and writes them to `hostPath`. 0 on
// success; -1 and `error` otherwise.
int SaveWindowPng(unsigned long window, const std::string& hostPath, std::string& error);

}  // namespace platform::ui
