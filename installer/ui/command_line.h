// The installer's command line. The switches "/u" (uninstall) and "/d" (delete the program's
// own file after the run) are whole arguments in any case, as the uninstall entry writes them
// ("/U /D"); a substring search over the joined line would also fire on a path such as
// /usr/data. The host is the GUI when a display can be opened, unless one of the switches below
// asks for another.
//
//   --console            questions on the terminal
//   --unattended, /S     no questions; --lang ID picks the language when Langs offers a choice,
//                        --dir PATH answers the directory questions (a Windows or host path)
#pragma once

#include <string>
#include <vector>

enum class HostKind { Automatic, Console, Unattended };

struct CommandLine {
    bool uninstall = false;
    bool deleteSelf = false;
    bool help = false;
    HostKind host = HostKind::Automatic;
    std::string language;   // --lang
    std::string directory;  // --dir, as given
    bool hasDirectory = false;
    std::string error;  // a usage error, or empty
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The --help text.
extern const char* const InstallerUsage;
