#include "installer/ui/setup_controller.h"

#include "installer/ui/dialog_host.h"
#include "installer/ui/locate_thread.h"
#include "installer/ui/messages.h"
#include "platform/machine.h"

SetupController::SetupController(const char* programPath) : InstallerEngine(programPath) {}

SetupController::~SetupController() = default;

// The result of init is kept until the end: the directories, defaults and language are set even
// when it failed.
int SetupController::initialise() {
    int rc = callFunction("init");
    // Whatever init gave: so init itself never sees these two, every later function does.
    const std::pair<const char*, std::string> directories[] = {
        {"windir", platform::WindowsDirectory()},
        {"sysdir", platform::SystemDirectory()},
    };
    for (const auto& [name, directory] : directories) {
        if (directory.empty()) continue;
        std::string statement = std::string(name) + "=\"" + quoteText(directory) + "\"";
        executeLine(statement.c_str());
    }
    for (const MessageDefault& entry : MessageDefaults()) setDefault(entry.key, entry.plain, false);
    for (const MessageDefault& entry : MessageDefaults())
        setDefault((std::string(entry.key) + "_EN").c_str(), entry.english, false);
    // Read after init, which may have set LangID. With EN the suffix becomes "_EN", and
    // messageText("InstOK") then reads InstOK_EN first.
    setLanguage(variableText("LangID", ""));
    return rc == 0 ? 0 : -1;
}

// The fallback covers a language without a text of its own: such an id shows the plain, Estonian
// one.
std::string SetupController::messageText(const char* key) {
    std::string text = variableText(key, languageSuffix_.c_str());
    if (text.empty()) text = variableText(key, "");
    return text;
}

int SetupController::setDefault(const char* key, const std::string& text, bool force) {
    if (!force && !variableText(key, "").empty()) return 0;
    return assignText(key, text);
}

int SetupController::assignText(const char* name, const std::string& text) {
    // A line break would end the statement early and run the rest as a second one.
    if (text.find_first_of("\r\n") != std::string::npos) return -1;
    // name="first piece", then name=name+"next piece" until the text is in. Each piece is cut
    // so that its statement, quotes doubled, fits a line; a quote is never split from its
    // double.
    const std::string first = std::string(name) + "=\"";
    const std::string next = std::string(name) + "=" + name + "+\"";
    size_t done = 0;
    do {
        std::string statement = done == 0 ? first : next;
        size_t room = static_cast<size_t>(MaxLine) - 1;  // the closing quote
        if (statement.size() >= room) return -1;
        while (done < text.size()) {
            size_t width = text[done] == '"' ? 2 : 1;
            if (statement.size() + width > room) break;
            statement.append(width, text[done]);
            ++done;
        }
        statement += '"';
        if (executeLine(statement.c_str()) != 0) return -1;
    } while (done < text.size());
    return 0;
}

// Clearing first makes an empty id return to the plain texts. LangID is then left as it was.
void SetupController::setLanguage(const std::string& id) {
    languageSuffix_.clear();
    if (id.empty()) return;
    languageSuffix_ = "_" + id;
    setDefault("LangID", id, true);
}

void SetupController::beginProgress() {
    detailsLog_.clear();
    progressOpen_ = true;
}

void SetupController::endProgress() {
    progressOpen_ = false;
}

int SetupController::askDirectory(const char* prompt, const char* defaultDirectory,
                                  std::string& chosen) {
    if (!host_) return InstallerEngine::askDirectory(prompt, defaultDirectory, chosen);
    DirectoryPage page{prompt, messageText("Browse"), messageText("B_Next"),
                       messageText("B_Cancel")};
    // The host edits a copy, so `chosen` changes only when the question is confirmed.
    std::string directory = defaultDirectory;
    if (!host_->askDirectory(page, directory)) return -1;
    chosen = std::move(directory);
    return 0;
}

void SetupController::report(const char* text) {
    // Reports outside the progress dialog (from init or preinstall) are dropped.
    if (!host_ || !progressOpen_) return;
    // An empty text only moves the bar and is not logged. UnattendedHost counts its lines by the
    // same rule, so the two must change together.
    if (*text) detailsLog_.emplace_back(text);
    host_->showProgress(text, progressPercent());
}

int SetupController::findFile(const char* name, const char* startDirectory, const char* message,
                              std::string& found) {
    if (!host_) return InstallerEngine::findFile(name, startDirectory, message, found);
    LocateThread worker(name, startDirectory ? startDirectory : "", searchStop);
    SearchPage page{message ? message : SearchingText, messageText("B_Cancel")};
    host_->search(page, worker);
    // The host's search returns only after the worker's post, so both results are settled here. A
    // search that found nothing leaves `found` untouched.
    if (!worker.found()) return -1;
    found = worker.result();
    return 0;
}
