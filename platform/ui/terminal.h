// Whether a standard stream is a terminal (the console host redraws its progress bar in place
// only there).
#pragma once

#include <cstdio>

namespace platform::ui {

bool IsTerminal(std::FILE* stream);

}  // namespace platform::ui
