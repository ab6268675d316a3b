/*
 * Shows FLTK's native choosers while callers deal only in Windows paths. Both entry points open
 * the display, set a UTF-8 title, map the proposed path to a host directory, then show the chooser
 * and map the choice back. The caller's path is both the proposal and the result.
 */
#include "platform/ui/choosers.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>

#include "platform/path_map.h"
#include "platform/ui/dialog.h"
#include "platform/ui/fltk_support.h"

namespace platform::ui {
namespace {

// Writes windowsPath only after the choice has been converted, so a cancelled, failed or
// unmappable choice leaves the caller's proposal intact.
bool run(Fl_Native_File_Chooser& chooser, std::string& windowsPath) {
    if (chooser.show() != 0) return false;  // 1 cancelled, -1 failed
    const char* chosen = chooser.filename();
    if (!chosen || !*chosen) return false;
    std::string windows;
    if (!ToWindowsPath(chosen, windows)) return false;
    windowsPath = windows;
    return true;
}

// An empty path, or one that ToHostPath rejects, sets no directory, and the chooser picks its own
// start.
void startAt(Fl_Native_File_Chooser& chooser, const std::string& windowsPath,
             std::string& hostStart) {
    if (!windowsPath.empty() && ToHostPath(windowsPath, hostStart))
        chooser.directory(hostStart.c_str());
}

}  // namespace

bool ChooseFolder(std::string_view title, std::string& windowsPath) {
    if (!OpenDisplay()) return false;
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    std::string caption = detail::Utf8(title), start;
    chooser.title(caption.c_str());
    startAt(chooser, windowsPath, start);
    return run(chooser, windowsPath);
}

bool ChooseFile(std::string_view title, std::string_view filter, bool save,
                std::string& windowsPath) {
    if (!OpenDisplay()) return false;
    Fl_Native_File_Chooser chooser(save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                                        : Fl_Native_File_Chooser::BROWSE_FILE);
    std::string caption = detail::Utf8(title), start;
    chooser.title(caption.c_str());
    std::string patterns = detail::Utf8(filter);
    if (!patterns.empty()) {
        // FLTK's filter form: "Files\t*.{srt,sub}"; a blank-separated list becomes one entry.
        std::string joined;
        size_t count = 0;
        for (size_t i = 0; i < patterns.size();) {
            size_t blank = patterns.find(' ', i);
            // With no blank left, the count is npos and substr takes the rest. Consecutive blanks
            // give empty pieces, which are skipped below.
            std::string one = patterns.substr(i, blank == std::string::npos ? blank : blank - i);
            if (!one.empty()) {
                if (count++) joined += ',';
                joined += one.rfind("*.", 0) == 0 ? one.substr(2) : one;
            }
            if (blank == std::string::npos) break;
            i = blank + 1;
        }
        // "*.srt *.sub" is joined as "srt,sub" with count 2 and gives "*.{srt,sub}"; "*.srt" alone
        // needs no braces and gives "*.srt".
        std::string entry = count > 1 ? "*.{" + joined + "}" : "*." + joined;
        chooser.filter(entry.c_str());
    }
    startAt(chooser, windowsPath, start);
    return run(chooser, windowsPath);
}

}  // namespace platform::ui
