// The two hosts without windows. Both write UTF-8 (the engine's cp1252 texts converted at the
// output) and run the search worker while waiting for its post.
//
// UnattendedHost asks nothing: the language is the one given (or the first offered), every
// directory question takes the given directory (or the proposal), the welcome and finish
// dialogs are confirmed. The details lines go to `details` (standard error) as they come, the
// finish text to `out`.
//
// ConsoleHost asks on a terminal: a numbered language choice, each question answered on `in`
// with the buttons' mnemonic letters (end of input cancels), a progress bar that redraws in
// place when `out` is a terminal and plain lines otherwise, the details list on request.
#pragma once

#include <cstdio>
#include <string>

#include "installer/ui/dialog_host.h"

class UnattendedHost : public DialogHost {
  public:
    UnattendedHost(std::FILE* out, std::FILE* details) : out_(out), details_(details) {}

    // The id to pick from Langs; empty: the first entry.
    void setLanguage(std::string id) { language_ = std::move(id); }
    void setDirectory(std::string windowsPath) {
        directory_ = std::move(windowsPath);
        hasDirectory_ = true;
    }
    // The flow stops at the language dialog when the given id is not offered.
    bool languageMissing() const { return languageMissing_; }

    void showInitFailure(const std::string& text, const std::string& caption) override;
    void openBackground(const std::string&) override {}
    void closeBackground() override {}
    bool chooseLanguage(const LanguagePage& page, int& selected) override;
    bool welcome(const WelcomePage&) override { return true; }
    bool askDirectory(const DirectoryPage& page, std::string& directory) override;
    void openProgress(const std::string&) override;
    void showProgress(const std::string& text, int percent) override;
    void closeProgress() override {}
    FinishChoice finish(const FinishPage& page) override;
    void search(const SearchPage& page, LocateThread& worker) override;

  private:
    std::FILE* out_;
    std::FILE* details_;
    std::string language_;
    std::string directory_;
    bool hasDirectory_ = false;
    bool languageMissing_ = false;
    size_t printed_ = 0;  // details lines printed while the progress dialog was open
};

class ConsoleHost : public DialogHost {
  public:
    // `terminal`: `out` is a terminal, so the progress bar redraws in place.
    ConsoleHost(std::FILE* in, std::FILE* out, bool terminal)
        : in_(in), out_(out), terminal_(terminal) {}

    void showInitFailure(const std::string& text, const std::string& caption) override;
    void openBackground(const std::string& caption) override;
    void closeBackground() override {}
    bool chooseLanguage(const LanguagePage& page, int& selected) override;
    bool welcome(const WelcomePage& page) override;
    bool askDirectory(const DirectoryPage& page, std::string& directory) override;
    void openProgress(const std::string& title) override;
    void showProgress(const std::string& text, int percent) override;
    void closeProgress() override;
    FinishChoice finish(const FinishPage& page) override;
    void search(const SearchPage& page, LocateThread& worker) override;

  private:
    // One answer line without its line end; false at the end of the input.
    bool readLine(std::string& line);
    // Asks with the buttons' texts; the index of the button chosen, or -1 at the end of input.
    // An empty answer is the first button.
    int askButtons(const std::vector<std::string>& buttons);
    void drawBar(const std::string& text, int percent);

    std::FILE* in_;
    std::FILE* out_;
    bool terminal_;
    int lastPercent_ = -1;
    bool barShown_ = false;
    std::string lastText_;
};

// A button text without its '&' markers ("&&" stays one '&'), in UTF-8.
std::string ButtonLabel(const std::string& text);
// The mnemonic letter of a button text, lower case; 0 when it has none.
char ButtonMnemonic(const std::string& text);
