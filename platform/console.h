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

// The exit status of a command-line program that ends with `status`: when it would succeed but
// standard output could not take everything written to it (a full disk, a closed descriptor),
// says so on standard error ("PROGRAM: standard output: ...") and gives 1, so that a listing cut
// short is not taken for a whole one. A failing status is returned as it is: the program has
// reported its failure.
int FinishOutput(const char* program, int status);

}  // namespace platform
