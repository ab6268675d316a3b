// A DialogHost that answers from a script of answers and records what it was shown, for the
// run-flow tests. The search dialog's loop is a real one: the worker's post goes through a
// queue that the waiting (test) thread drains, as a window's message queue would.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/ui/dialog_host.h"
#include "installer/ui/locate_thread.h"

struct ScriptedHost : DialogHost {
    // Answers: nullopt cancels.
    std::optional<int> language = 0;
    bool welcomeAnswer = true;
    std::optional<std::string> directory;  // nullopt: cancel; empty: keep the proposal
    bool directoryCancels = false;
    FinishChoice finishChoice = FinishChoice::Ok;
    bool cancelSearch = false;

    // What was shown, in order: "init-failure", "background", "language", "welcome",
    // "directory", "progress", "finish", "search", "close".
    std::vector<std::string> events;
    std::string initFailureText, initFailureCaption, backgroundCaption;
    LanguagePage languagePage;
    WelcomePage welcomePage;
    std::vector<DirectoryPage> directoryPages;
    std::vector<std::string> directoryProposals;
    std::string progressTitle;
    std::vector<std::pair<std::string, int>> progress;
    FinishPage finishPage;
    SearchPage searchPage;

    void showInitFailure(const std::string& text, const std::string& caption) override {
        events.push_back("init-failure");
        initFailureText = text;
        initFailureCaption = caption;
    }
    void openBackground(const std::string& caption) override {
        events.push_back("background");
        backgroundCaption = caption;
    }
    void closeBackground() override { events.push_back("close"); }
    bool chooseLanguage(const LanguagePage& page, int& selected) override {
        events.push_back("language");
        languagePage = page;
        if (!language) return false;
        selected = *language;
        return true;
    }
    bool welcome(const WelcomePage& page) override {
        events.push_back("welcome");
        welcomePage = page;
        return welcomeAnswer;
    }
    bool askDirectory(const DirectoryPage& page, std::string& proposal) override {
        events.push_back("directory");
        directoryPages.push_back(page);
        directoryProposals.push_back(proposal);
        if (directoryCancels) return false;
        if (directory && !directory->empty()) proposal = *directory;
        return true;
    }
    void openProgress(const std::string& title) override {
        events.push_back("progress");
        progressTitle = title;
    }
    void showProgress(const std::string& text, int percent) override {
        progress.emplace_back(text, percent);
    }
    void closeProgress() override {}
    FinishChoice finish(const FinishPage& page) override {
        events.push_back("finish");
        finishPage = page;
        return finishChoice;
    }
    void search(const SearchPage& page, LocateThread& worker) override {
        events.push_back("search");
        searchPage = page;
        Mailbox ok;
        worker.start([&ok] { ok.post(); });
        if (cancelSearch) worker.cancel();
        ok.wait();  // only the worker's OK ends the dialog
    }
};
