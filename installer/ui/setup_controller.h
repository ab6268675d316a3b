// SetupController: the engine bound to the front end. It adds the message table and the
// language suffix to InstallerEngine, keeps the details log of the run, and answers the
// engine's hooks (the directory question, the details reports, the drive search) through the
// DialogHost it is given.
#pragma once

#include <string>
#include <vector>

#include "installer/script/installer_engine.h"

class DialogHost;

class SetupController : public InstallerEngine {
  public:
    // Opens the program file at `programPath` (a Windows path) as the payload.
    explicit SetupController(const char* programPath);
    ~SetupController() override;

    // The host that answers askdir, findfile and the reports; null: none (reports dropped,
    // askdir keeps the default, findfile searches on the calling thread).
    void setHost(DialogHost* host) { host_ = host; }

    // The start of the program, before any window: calls init, then assigns windir and sysdir,
    // the message defaults (without force, so init's own texts stay) and the language from
    // LangID. -1 when init failed (no script, no init function, or a failing statement).
    int initialise();

    // The text of `key` + languageSuffix, else of the plain key, else empty.
    std::string messageText(const char* key);
    // Assigns `key` = `text` unless `force` is false and the variable has a non-empty text
    // already. -1 when the text cannot be assigned (see assignText).
    int setDefault(const char* key, const std::string& text, bool force);
    // Assigns the text to the variable `name` through statements of the language, in pieces
    // when one statement would pass the line limit (a directory chosen by the user can be
    // longer than a line). -1 when the text cannot be a value: it holds a line break, or is
    // longer than a text value; the variable may then hold a part of it.
    int assignText(const char* name, const std::string& text);
    // Empties the suffix; a non-empty id makes it "_" + id and sets LangID (with force).
    void setLanguage(const std::string& id);
    const std::string& languageSuffix() const { return languageSuffix_; }

    // The progress dialog's run: while it is open, every report goes to the host and the log.
    void beginProgress();
    void endProgress();
    std::vector<std::string>& detailsLog() { return detailsLog_; }

    int askDirectory(const char* prompt, const char* defaultDirectory,
                     std::string& chosen) override;
    void report(const char* text) override;
    int findFile(const char* name, const char* startDirectory, const char* message,
                 std::string& found) override;

  private:
    DialogHost* host_ = nullptr;
    std::string languageSuffix_;
    bool progressOpen_ = false;
    std::vector<std::string> detailsLog_;
};
