// Link files (shortcuts). A link is a freedesktop Desktop Entry text written at the Windows
// path its creator names (normally ending in .lnk):
//
//   [Desktop Entry]
//   Type=Application                      a target that is a program (.exe, .com, .bat, none)
//   Name=<link file name without .lnk>
//   Exec="<host path of target>" <args>   the Exec quoting of the Desktop Entry format
//   X-Windows-Target=<target>             the target as given (Windows path), string-escaped
//   X-Windows-Arguments=<arguments>       only when arguments were set, string-escaped
//
// For any other target (a document) Type=Link and URL=file://<host path> replace Exec. Texts
// are stored in UTF-8 (from cp1252); string escapes are \\ \n \t \r as the format defines.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Writes (creates or replaces) the link file. `arguments` null: no arguments. The folder must
// exist. 0, or -1 when the path cannot be mapped or written.
int SaveShellLink(std::string_view linkPath, std::string_view target, const char* arguments);

struct ShellLink {
    std::string target;     // as given to SaveShellLink
    std::string arguments;  // empty when none were set
    bool hasArguments = false;
};

// Reads a link file written by SaveShellLink. False when it is missing or not a link file.
bool LoadShellLink(std::string_view linkPath, ShellLink& link);

}  // namespace platform
