// The terminal a command-line tool runs at.
#pragma once

namespace platform {

// True when standard input and standard error are both a terminal, so that a question written
// to one can be answered on the other.
bool IsInteractive();

}  // namespace platform
