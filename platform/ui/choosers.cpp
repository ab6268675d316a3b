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

// FLTK's filter form of a list of patterns separated by blanks or semicolons, after the
// description when there is one: "Subtitles\t*.{srt,sub}", or "*.srt" for one pattern without
// a description; empty for no pattern.
std::string fltkFilter(const std::string& description, const std::string& patterns) {
    std::string joined;
    size_t count = 0;
    for (size_t i = 0; i < patterns.size();) {
        size_t end = patterns.find_first_of(" ;", i);
        if (end == std::string::npos) end = patterns.size();
        std::string one = patterns.substr(i, end - i);
        if (one.rfind("*.", 0) == 0) one.erase(0, 2);
        if (!one.empty()) {
            if (count++) joined += ',';
            joined += one;
        }
        i = end + 1;
    }
    if (count == 0) return "";
    std::string filter = count > 1 ? "*.{" + joined + "}" : "*." + joined;
    return description.empty() ? filter : description + "\t" + filter;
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

bool ChooseFile(std::string_view title, std::string_view description, std::string_view patterns,
                bool save, std::string& windowsPath) {
    return choose(
        save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE : Fl_Native_File_Chooser::BROWSE_FILE,
        title, fltkFilter(detail::Utf8(description), detail::Utf8(patterns)), windowsPath);
}

}  // namespace platform::ui
