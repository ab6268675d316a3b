// File-system operations on Windows paths (see path_map.h), with the distinctions that the
// setup script's built-ins rely on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class FileResult {
    Ok,             // done
    AlreadyExists,  // CreateDirectory: an entry of that name is already there
    NotFound,       // the path or its parent does not exist
    NotEmpty,       // RemoveDirectory: the directory still holds entries
    Failed,         // anything else (no permission, not a directory, unmappable path, ...)
};

// fopen of the mapped path with a C mode text ("rb", "wb", "rb+", ...). A "t" in the mode is
// accepted and ignored here: text-mode line ends are FileStream's business. Null on failure;
// the read modes open plain files only (not a device, a pipe or a socket).
std::FILE* OpenFile(std::string_view windowsPath, const char* mode);
// A new or truncated file for binary writing ("wb") that is never reached through a symbolic
// link: a link in the place of the file itself is removed and a plain file made there. For
// writers of names taken from data (archive members). Null on failure.
std::FILE* CreateFileReplacingLink(std::string_view windowsPath);

// A new file for binary writing ("wb") that takes the place of the file at `windowsPath` instead
// of writing into it: the old file is unlinked first, so a program that has it open or mapped (a
// loaded library) keeps its copy, and one that copies a file onto itself still reads the old
// bytes. The new file gets the old one's permission bits; through a symbolic link the file it
// names is replaced; a file that may not be written, or that no one may write (read-only), is
// refused as opening it would be. Anything but a plain file or nothing (a device), and a file
// whose folder may not be changed, is opened for writing as it is. Null on failure.
std::FILE* CreateReplacementFile(std::string_view windowsPath);

FileResult CreateDirectory(std::string_view windowsPath);  // one level, like CreateDirectoryA
FileResult RemoveDirectory(std::string_view windowsPath);  // only when empty
// Files only, not directories; a read-only file (no one may write it) stays, as on Windows.
FileResult DeleteFile(std::string_view windowsPath);
// Renames, replacing an existing file at the destination.
FileResult MoveFile(std::string_view fromWindowsPath, std::string_view toWindowsPath);

// Marks a file as a program that may be started (the uninstaller an installer writes).
FileResult MakeExecutable(std::string_view windowsPath);

bool PathExists(std::string_view windowsPath);  // a file or a directory
// Whether the stream is a terminal (for tools that must not write binary data to one).
bool IsTerminal(std::FILE* stream);
// A directory on a file system the kernel makes up (/proc, /sys, ...): nothing to search there.
bool IsPseudoFileSystem(std::string_view windowsDirectory);
// A plain file (through links), or nothing yet: what may be replaced by a new file.
bool IsRegularFileOrMissing(std::string_view windowsPath);
bool IsDirectory(std::string_view windowsPath);

struct FindEntry {
    std::string name;  // cp1252, as the file system spells it
    bool isDirectory = false;
    bool isLink = false;  // a symbolic link (listed by what it points to)
    uint64_t size = 0;
};

// FindFirstFileA/FindNextFileA over one directory: the last component of `pattern` may hold
// the wildcards * and ?, matched with Windows rules and ignoring case ("*.*" matches every name,
// "." and ".." are listed in every directory but a drive root). Entries come sorted by name,
// ignoring case; names without a cp1252 spelling are skipped. False when the directory cannot
// be read or nothing matches.
bool FindFiles(std::string_view pattern, std::vector<FindEntry>& entries);

// The Windows wildcard match on its own (cp1252, ignoring case).
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The running program's file as a Windows path (GetModuleFileNameA with no module).
std::string RunningProgramPath();

}  // namespace platform
