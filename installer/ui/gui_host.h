// GuiHost: the installer's windows, drawn through platform/ui. A full-screen background window
// with the diagonal gradient, and the seven dialogs laid out as their templates say
// (dialog_templates.h). The display must be open (platform::ui::OpenDisplay).
#pragma once

#include <memory>

#include "installer/ui/dialog_host.h"

namespace platform::ui {
class PaintedWindow;
}

class GuiHost : public DialogHost {
  public:
    GuiHost();
    ~GuiHost() override;

    void showInitFailure(const std::string& text, const std::string& caption) override;
    void openBackground(const std::string& caption) override;
    void closeBackground() override;
    bool chooseLanguage(const LanguagePage& page, int& selected) override;
    bool welcome(const WelcomePage& page) override;
    bool askDirectory(const DirectoryPage& page, std::string& directory) override;
    void openProgress(const std::string& title) override;
    void showProgress(const std::string& text, int percent) override;
    void closeProgress() override;
    FinishChoice finish(const FinishPage& page) override;
    void search(const SearchPage& page, LocateThread& worker) override;

  private:
    struct Progress;
    std::unique_ptr<platform::ui::PaintedWindow> background_;
    std::unique_ptr<Progress> progress_;
};
