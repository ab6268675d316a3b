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

// A chooser of `type` shown from `windowsPath` (a start, when it is set), with FLTK's filter
// form `filter` (none when empty). True and the chosen Windows path; false when cancelled,
// failed, or when the choice has no Windows name. The chooser is gone, and GTK has finished
// with it, when this returns.
bool choose(int type, std::string_view title, const std::string& filter, std::string& windowsPath) {
    if (!OpenDisplay()) return false;
    std::string chosen;
    {
        Fl_Native_File_Chooser chooser(type);
        const std::string caption = detail::Utf8(title);
        chooser.title(caption.c_str());
        if (!filter.empty()) chooser.filter(filter.c_str());
        std::string start;
        if (!windowsPath.empty() && ToHostPath(windowsPath, start))
            chooser.directory(start.c_str());
        // show(): 0 chosen, 1 cancelled, -1 failed.
        if (chooser.show() == 0 && chooser.filename() != nullptr) chosen = chooser.filename();
    }
    FinishGtkChooser();
    std::string windows;
    if (chosen.empty() || !ToWindowsPath(chosen, windows)) return false;
    windowsPath = windows;
    return true;
}

}  // namespace

bool ChooseFolder(std::string_view title, std::string& windowsPath) {
    return choose(Fl_Native_File_Chooser::BROWSE_DIRECTORY, title, "", windowsPath);
}

bool ChooseFile(std::string_view title, std::string_view filter, bool save,
                std::string& windowsPath) {
    return choose(
        save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE : Fl_Native_File_Chooser::BROWSE_FILE,
        title, fltkFilter(detail::Utf8(filter)), windowsPath);
}

}  // namespace platform::ui
