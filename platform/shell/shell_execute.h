// Starting documents and programs (ShellExecuteA with the "open" verb, WinExec/CreateProcess).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Opens a document (a Windows path) or an address (any text with a scheme, such as https:) with
// the host's default handler, xdg-open. The result follows the Windows convention: above 32 on
// success; 2 when the handler reported failure; 31 when the host has no handler.
int ShellOpen(std::string_view documentOrAddress);

// Splits a Windows command line into its arguments: blanks separate them, double quotes group
// blanks into one and are dropped, two quotes inside a quoted part stand for one.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Runs a command line whose first argument is a program's Windows path; the other arguments go
// to it as they are (cp1252 converted to UTF-8). Waits for it. The program's exit status, or
// -1 when it cannot be started (an unmappable or missing program).
int RunCommandLine(std::string_view commandLine);

}  // namespace platform
