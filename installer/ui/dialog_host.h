// DialogHost: what the run flow asks of a user interface. The flow (run_flow.h) decides which
// question comes when and with which texts; a host only shows them and returns the answer. The
// GUI, the console and the unattended host implement it, and tests script one.
//
// Every text is cp1252, as the engine holds it; a host converts where it shows one. Button
// texts keep their '&' mnemonic markers ("&&" is a literal '&').
#pragma once

#include <string>
#include <vector>

class LocateThread;

struct LanguagePage {
    std::string prompt;  // "Please choose setup language:"
    std::vector<std::string> names;
    std::vector<std::string> ids;  // parallel to names (hosts that pick by id use them)
    std::string next, cancel;
};

struct WelcomePage {
    std::string title;  // the script's Title, may hold line breaks
    std::string next, cancel;
};

struct DirectoryPage {
    std::string prompt;
    std::string browseTitle;  // title of the folder browser of the "..." button
    std::string next, cancel;
};

struct FinishPage {
    std::string text;  // the result text
    std::string ok, details, registration;
    bool registrationEnabled = false;
    std::string detailsCaption;
    std::vector<std::string> detailsLines;
};

struct SearchPage {
    std::string message;  // shown while the search runs
    std::string cancel;
};

enum class FinishChoice {
    Ok,            // OK, Esc or the window closed
    Registration,  // the registration button: the flow opens the page
};

class DialogHost {
  public:
    virtual ~DialogHost() = default;

    // The box shown when the initialisation fails; no other window exists then.
    virtual void showInitFailure(const std::string& text, const std::string& caption) = 0;

    // The background window, open from before the first question until the run ends.
    virtual void openBackground(const std::string& caption) = 0;
    virtual void closeBackground() = 0;

    // The language list with the first entry selected. True on Next, with the index of the
    // selected entry in `selected` (-1 when none is selected); false on Cancel.
    virtual bool chooseLanguage(const LanguagePage& page, int& selected) = 0;
    // True on Next, false on Cancel.
    virtual bool welcome(const WelcomePage& page) = 0;
    // `directory` comes in as the proposal and goes out edited; false on Cancel.
    virtual bool askDirectory(const DirectoryPage& page, std::string& directory) = 0;

    // The progress dialog: open while the script's install or uninstall function runs, which
    // calls showProgress for every report (an empty text only moves the bar to `percent`).
    virtual void openProgress(const std::string& title) = 0;
    virtual void showProgress(const std::string& text, int percent) = 0;
    virtual void closeProgress() = 0;

    // The result; the details button shows page.detailsLines and keeps the dialog open.
    virtual FinishChoice finish(const FinishPage& page) = 0;

    // The search dialog: starts `worker`, lets Cancel call worker.cancel(), and returns only
    // once the worker's post has arrived.
    virtual void search(const SearchPage& page, LocateThread& worker) = 0;
};
