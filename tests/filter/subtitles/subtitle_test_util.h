// Helpers of the subtitle tests: files in the test's machine root, and a readable dump of a
// store that the capability fixtures are compared with.
#pragma once

#include <string>

#include "filter/subtitles/subtitle_store.h"
#include "tests/support/machine_root.h"

namespace subtest {

// Writes `bytes` to C:\<relative> of the current machine root (relative uses backslashes) and
// returns that Windows path.
std::string WriteFile(const testsupport::ScopedMachineRoot& machine, const std::string& relative,
                      const std::string& bytes);

// Windows path of a fixture in tests/data/subtitles.
std::string FixturePath(const std::string& name);
// Contents of a fixture file.
std::string ReadFixture(const std::string& name);

// One line for the file ("format=... delay=... frameBased=... selected=... languages=a|b"),
// then one line per entry: "start end text" with LF as "\n", bytes above 126 as \xHH, or
// "start end picture WxH".
std::string Dump(const SubtitleStore& store);

}  // namespace subtest
