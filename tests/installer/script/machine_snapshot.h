// Snapshots of a machine root for before/after comparisons: the registry tree with every value,
// and the drive tree with every file's bytes.
#pragma once

#include <string>

namespace scripttest {

// Every key below the four roots, and every value with its type and bytes, in name order.
std::string RegistrySnapshot();
// Every folder and file below the host folder `hostRoot` (paths relative to it), files with
// their contents.
std::string TreeSnapshot(const std::string& hostRoot);

}  // namespace scripttest
