#include "installer/ui/run_flow.h"

#include "installer/ui/messages.h"

namespace {

// The language dialog: confirming passes the selected entry (the first one when none is
// selected) to setLanguage. False when it was cancelled.
bool chooseLanguage(SetupController& controller, DialogHost& host, const std::string& langs) {
    // ParseLanguages returns at least one entry, so falling back to index 0 below is valid. Names
    // and ids are pushed in step, which lets one index serve the page and the entries alike.
    std::vector<LanguageEntry> entries = ParseLanguages(langs);
    LanguagePage page{LanguagePromptText, {}, {}, LanguageNextText, LanguageCancelText};
    for (const LanguageEntry& entry : entries) {
        page.names.push_back(entry.name);
        page.ids.push_back(entry.id);
    }
    int selected = 0;
    if (!host.chooseLanguage(page, selected)) return false;
    // A host may confirm with no selection, for instance -1 from a list; that counts as the first
    // entry.
    if (selected < 0 || selected >= static_cast<int>(entries.size())) selected = 0;
    controller.setLanguage(entries[static_cast<size_t>(selected)].id);
    return true;
}

// The progress dialog runs the script function; the finish dialog shows its result.
RunOutcome runAndFinish(SetupController& controller, DialogHost& host, const RunOptions& options) {
    bool uninstalling = options.uninstallMode;
    host.openProgress(controller.messageText(uninstalling ? "UnProgressTitle" : "ProgressTitle"));
    // Opens the gate in SetupController::report and empties the log, so it must come before the
    // script function, whose reports would otherwise be dropped.
    controller.beginProgress();
    bool succeeded = controller.callFunction(uninstalling ? "uninstall" : "install") == 0;
    // Goes straight into the log instead of through report, so the progress dialog never shows it
    // and only the finish page carries it.
    if (!succeeded) controller.detailsLog().push_back(controller.messageText("LastCmdError"));
    controller.endProgress();
    host.closeProgress();

    FinishPage page;
    const char* key = succeeded ? (uninstalling ? "UnInstOK" : "InstOK")
                                : (uninstalling ? "UnInstFail" : "InstFail");
    page.text = controller.messageText(key);
    page.ok = controller.messageText("B_OK");
    page.details = controller.messageText("B_Details");
    page.registration = controller.messageText("B_Reg");
    // Registration is offered only after a successful install, and a non-empty NoReg turns it off.
    page.registrationEnabled =
        succeeded && !uninstalling && controller.variableText("NoReg", "").empty();
    page.detailsCaption = controller.messageText("Details");
    page.detailsLines = controller.detailsLog();
    if (host.finish(page) == FinishChoice::Registration && options.openAddress)
        options.openAddress(options.registrationAddress);  // a failure still closes the dialog
    return succeeded ? RunOutcome::Succeeded : RunOutcome::Failed;
}

RunOutcome runQuestions(SetupController& controller, DialogHost& host, const RunOptions& options) {
    std::string langs = controller.variableText("Langs", "");
    if (!langs.empty() && !chooseLanguage(controller, host, langs)) return RunOutcome::Stopped;
    if (options.uninstallMode) return runAndFinish(controller, host, options);

    WelcomePage welcome{controller.messageText("Title"), controller.messageText("B_Next"),
                        controller.messageText("B_Cancel")};
    if (!host.welcome(welcome)) return RunOutcome::Stopped;

    if (controller.findFunction("preinstall") && controller.callFunction("preinstall") != 0)
        return RunOutcome::Stopped;

    std::string prompt = controller.messageText("AskDir");
    if (!prompt.empty()) {
        std::string chosen;
        std::string proposal = controller.messageText("DestDir");
        if (controller.askDirectory(prompt.c_str(), proposal.c_str(), chosen) != 0)
            return RunOutcome::Stopped;
        // Exactly what was typed, quotes included, however long the statement would be. An
        // answer that cannot be a value (a line break, longer than a text holds) is no
        // directory: the run stops as if the question was cancelled, rather than installing
        // into the proposal the user did not take.
        if (controller.assignText("DestDir", chosen) != 0) return RunOutcome::Stopped;
    }
    return runAndFinish(controller, host, options);
}

}  // namespace

// "EEEesti ENEnglish" gives {EE, Eesti} and {EN, English}. A blank always separates entries, so a
// name cannot contain one.
std::vector<LanguageEntry> ParseLanguages(const std::string& langs) {
    std::vector<LanguageEntry> entries;
    size_t start = 0;
    while (true) {
        size_t blank = langs.find(' ', start);
        std::string entry = langs.substr(start, blank == std::string::npos ? blank : blank - start);
        // The size test guards the second substr, which would throw on an entry shorter than two
        // characters.
        entries.push_back({entry.substr(0, 2), entry.size() > 2 ? entry.substr(2) : ""});
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return entries;
}

RunOutcome RunSetup(SetupController& controller, DialogHost& host, const RunOptions& options) {
    // The host is attached before init runs, so that a question or search made by init already
    // reaches it. Both exits detach it again, leaving the controller no pointer to a host the
    // caller may destroy.
    controller.setHost(&host);
    if (controller.initialise() != 0) {
        host.showInitFailure(InitFailedText, InitFailedCaption);
        controller.setHost(nullptr);
        return RunOutcome::InitFailed;
    }
    host.openBackground(BackgroundCaption);
    RunOutcome outcome = runQuestions(controller, host, options);
    host.closeBackground();
    controller.setHost(nullptr);
    return outcome;
}
