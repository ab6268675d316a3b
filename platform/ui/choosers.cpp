#include "platform/ui/choosers.h"

#include <dlfcn.h>

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>

#include "platform/path_map.h"
#include "platform/ui/dialog.h"
#include "platform/ui/fltk_support.h"

namespace platform::ui {
namespace {

// FLTK shows the desktop's GTK chooser where that library is installed. GTK talks to the
// display over a connection of its own and sends what it asked for only when its event loop
// turns; FLTK turns that loop while the chooser is open, not after it has closed and gone. So
// the closed chooser's window could stay on the screen, dead, over the dialog that opened it
// and taking its clicks. Its last requests are sent here, once the chooser is gone.
void FinishGtkChooser() {
    using Pending = int (*)();
    using Iterate = int (*)(int blocking);
    const auto pending = reinterpret_cast<Pending>(dlsym(RTLD_DEFAULT, "gtk_events_pending"));
    const auto iterate = reinterpret_cast<Iterate>(dlsym(RTLD_DEFAULT, "gtk_main_iteration_do"));
    if (!pending || !iterate) return;  // FLTK's own chooser
    while (pending()) iterate(0);
}

bool run(Fl_Native_File_Chooser& chooser, std::string& windowsPath) {
    if (chooser.show() != 0) return false;  // 1 cancelled, -1 failed
    const char* chosen = chooser.filename();
    if (!chosen || !*chosen) return false;
    std::string windows;
    if (!ToWindowsPath(chosen, windows)) return false;
    windowsPath = windows;
    return true;
}

void startAt(Fl_Native_File_Chooser& chooser, const std::string& windowsPath,
             std::string& hostStart) {
    if (!windowsPath.empty() && ToHostPath(windowsPath, hostStart))
        chooser.directory(hostStart.c_str());
}

// FLTK's filter form of a blank-separated list of patterns: "*.{srt,sub}" ("*.srt" for one);
// empty for none.
std::string fltkFilter(const std::string& patterns) {
    std::string joined;
    size_t count = 0;
    for (size_t i = 0; i < patterns.size();) {
        size_t blank = patterns.find(' ', i);
        std::string one = patterns.substr(i, blank == std::string::npos ? blank : blank - i);
        if (!one.empty()) {
            if (count++) joined += ',';
            joined += one.rfind("*.", 0) == 0 ? one.substr(2) : one;
        }
        if (blank == std::string::npos) break;
        i = blank + 1;
    }
    if (count == 0) return "";
    return count > 1 ? "*.{" + joined + "}" : "*." + joined;
}

}  // namespace

bool ChooseFolder(std::string_view title, std::string& windowsPath) {
    if (!OpenDisplay()) return false;
    bool chosen = false;
    {
        Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
        std::string caption = detail::Utf8(title), start;
        chooser.title(caption.c_str());
        startAt(chooser, windowsPath, start);
        chosen = run(chooser, windowsPath);
    }
    FinishGtkChooser();
    return chosen;
}

bool ChooseFile(std::string_view title, std::string_view filter, bool save,
                std::string& windowsPath) {
    if (!OpenDisplay()) return false;
    bool chosen = false;
    {
        Fl_Native_File_Chooser chooser(save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                                            : Fl_Native_File_Chooser::BROWSE_FILE);
        std::string caption = detail::Utf8(title), start;
        chooser.title(caption.c_str());
        std::string entry = fltkFilter(detail::Utf8(filter));
        if (!entry.empty()) chooser.filter(entry.c_str());
        startAt(chooser, windowsPath, start);
        chosen = run(chooser, windowsPath);
    }
    FinishGtkChooser();
    return chosen;
}

}  // namespace platform::ui
