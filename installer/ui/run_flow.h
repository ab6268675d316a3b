// The installer's run, from the initialisation to the finish dialog, on any DialogHost:
//
//   initialise (init, windir/sysdir, message defaults, LangID)  -- failure: the "Init failed!" box
//   background window
//   [language dialog, when Langs is set]                         -- Cancel: stop
//   uninstall mode: progress (uninstall) -> finish; stop
//   welcome                                                      -- Cancel: stop
//   [preinstall, when the script has it]                         -- failure: stop
//   [directory dialog, when AskDir has a text; sets DestDir]     -- Cancel: stop
//   progress (install) -> finish
//   background window closes
//
// A stop closes the background window without a message. There is no way back to an earlier
// question.
#pragma once

#include <string>
#include <vector>

#include "installer/ui/dialog_host.h"
#include "installer/ui/setup_controller.h"

enum class RunOutcome {
    Succeeded,   // install or uninstall returned 0
    Failed,      // install or uninstall failed: the finish dialog showed the failure
    Stopped,     // a question was cancelled, or preinstall failed
    InitFailed,  // no script, no init, or init failed
};

// Opens an address with the system's default handler; false when that failed. The flow calls it
// for the finish dialog's registration button and ignores the answer.
using OpenAddress = bool (*)(const std::string& address);

struct RunOptions {
    bool uninstallMode = false;
    std::string registrationAddress;
    OpenAddress openAddress = nullptr;
};

RunOutcome RunSetup(SetupController& controller, DialogHost& host, const RunOptions& options);

// The entries of Langs: separated by single blanks, each a two-character id and the name
// shown. Two blanks in a row, or one at the end, give an entry with empty id and name.
struct LanguageEntry {
    std::string id, name;
};
std::vector<LanguageEntry> ParseLanguages(const std::string& langs);
