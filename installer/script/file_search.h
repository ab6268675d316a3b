// The drive search of `findfile`: depth first, in the order the file system lists entries,
// names compared ignoring case. Safe to run on a worker thread: it touches only its
// arguments and the stop flag.
#pragma once

#include <atomic>
#include <string>

// Searches below `startDirectory` (ending in a backslash), or the drives C: to Z: in order
// when it is empty. True and the full path in `found` at the first hit (a directory of that
// name counts). Directories reached through links are not entered, so the search always ends.
// Stops with false as soon as `stop` is set.
bool SearchFile(const std::string& name, const std::string& startDirectory,
                const std::atomic<bool>& stop, std::string& found);
