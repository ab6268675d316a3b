// The host's folder and file choosers, on Windows paths: the chosen host path comes back as
// its Windows name (through the machine's drives). Titles are cp1252.
#pragma once

#include <string>
#include <string_view>

namespace platform::ui {

// A folder (SHBrowseForFolderA with only file-system folders). True and the folder's Windows
// path; false when cancelled or when the folder has no Windows name.
bool ChooseFolder(std::string_view title, std::string& windowsPath);

// A file to open (or to save, when `save`). `patterns` is a list such as "*.srt *.sub" or
// "*.srt;*.sub" (empty: every file), shown under `description` when that is not empty.
// `windowsPath` proposes a start and receives the choice.
bool ChooseFile(std::string_view title, std::string_view description, std::string_view patterns,
                bool save, std::string& windowsPath);

}  // namespace platform::ui
