// Windows paths on the host.
//
// Inside the system every path is a Windows path: cp1252 bytes, a drive letter, backslashes
// (forward slashes are accepted as separators too). The platform maps such a path to a host path
// whenever a file is opened or changed:
//   - the drive letter through $PLATFORM_ROOT/drives/<letter>;
//   - every component resolved against what exists, an exact match first, then a match that
//     ignores case; a component that does not exist is used as written (cp1252 -> UTF-8);
//   - "." is dropped and ".." never climbs above the drive root;
//   - a path without a drive is relative to the process's current directory, one that starts
//     with a single backslash to the root of the current directory's drive.
// UNC paths, unknown drives, and components holding : * ? " < > | or control bytes are refused.
//
// One form names a host file directly, for tools whose command line holds host paths:
// "\\?\unix" followed by the absolute host path with each / written as a backslash. Its bytes
// are the host's own (no cp1252 conversion, no case matching), and no machine root is needed.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The host path for a Windows path. False when the path cannot be mapped (see above).
bool ToHostPath(std::string_view windowsPath, std::string& hostPath);

// The Windows path for a host path (absolute or relative to the current directory), through
// the drive whose target is the longest prefix of it. False when no drive holds it or a name
// has no cp1252 spelling.
bool ToWindowsPath(std::string_view hostPath, std::string& windowsPath);

// The direct form above for a host path (absolute or relative to the current directory).
std::string HostPathAsWindowsPath(std::string_view hostPath);

// The process's current directory as a Windows path.
std::string CurrentDirectory();

}  // namespace platform
