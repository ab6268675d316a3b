// The programs of a machine's system directory that stand for the project's own tools:
//   C:\WINDOWS\SYSTEM32\rundll32.exe -> the rundll32 tool
//   C:\WINDOWS\SYSTEM32\regsvr32.exe -> the regsvr32 tool
// so that links and registered commands naming them (the filter's "Settings" link runs
// rundll32.exe Lumetrix.ax,Configure) start the tools. Each entry is a symbolic link to the
// tool: in the folder PLATFORM_TOOLS_DIR when it is set (an installed layout, every tool in one
// folder), else in the build tree the platform was built in (tools/<tool>/<tool>).
#pragma once

#include <string>

namespace platform::detail {

// Makes or refreshes the entries under the root's system directory. A file of that name that
// is not a link is the machine's own and stays. 0, or -1 when a link cannot be made.
int LinkSystemPrograms(const std::string& systemDirectory);

}  // namespace platform::detail
