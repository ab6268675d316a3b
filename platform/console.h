// The terminal a command-line tool runs at.
#pragma once

namespace platform {

// True when standard input and standard error are both a terminal, so that a question written
// to one can be answered on the other.
bool IsInteractive();

// Output to a pipe or socket whose reader has gone fails from now on (the write reports the
// error) instead of ending the program. For programs whose output is a report beside their
// work: an installer whose details went to a `| head` must not stop half way. Programs this
// one starts get the default behaviour back.
void KeepRunningWithoutReader();

}  // namespace platform
