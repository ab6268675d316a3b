// The three property pages (Picture, Subtitles, Help/About) and what they share.
//
// Every page edits one process-wide FilterSettings (SharedSettings): a page reloads it from the
// registry when it is activated, writes its own controls into it and saves it whole when it
// applies. Inside a player a page is connected to the running filter through ILumetrixConfig;
// then SetConfig hands the flip and subtitle settings over at once, and a change of any other
// setting ends in a warning that it acts only when the player builds a new filter. The pages
// reach their controls only through their DialogWindow, so that their logic runs on any window.
#pragma once

#include "filter/config/filter_settings.h"
#include "filter/config/lumetrix_config.h"
#include "platform/ui/property_page.h"

namespace lumetrix {

// The settings every page of this process edits: loaded from the registry on first use, which
// comes before any page reads it.
FilterSettings& SharedSettings();
// Whether the pages run inside a player (true until Configure shows its own sheet).
bool InPlayer();
void SetInPlayer(bool inPlayer);

class SettingsPage : public platform::ui::CBasePropertyPage {
  public:
    SettingsPage(int dialogId, int titleId, platform::HRESULT* phr);
    ~SettingsPage() override;

    // Asks `object` for ILumetrixConfig; E_NOINTERFACE when it has none.
    platform::HRESULT OnConnect(platform::IUnknown* object) override;
    // Releases the filter; E_UNEXPECTED when none is connected.
    platform::HRESULT OnDisconnect() override;
    platform::HRESULT OnDeactivate() override;

    // Records a change: the page is dirty (its site is told), and with `restart` the change
    // needs a new filter to act.
    void MarkDirty(bool restart);
    // Saves the shared settings, hands them to the filter, and warns once (inside a player)
    // when a change needs a restart.
    platform::HRESULT ApplyCommon();

    bool Initialized() const { return initialized; }
    bool NeedsRestart() const { return needsRestart; }
    bool Dirty() const { return m_bDirty; }
    ILumetrixConfig* Config() const { return config; }

  protected:
    bool initialized = false;  // commands are ignored until the controls are filled
    bool needsRestart = false;
    ILumetrixConfig* config = nullptr;  // with a reference
};

class PicturePage : public SettingsPage {
  public:
    explicit PicturePage(platform::HRESULT* phr);
    static platform::CUnknown* CreateInstance(platform::IUnknown* outer, platform::HRESULT* phr);

    platform::HRESULT OnActivate() override;
    platform::HRESULT OnApplyChanges() override;
    intptr_t OnReceiveMessage(platform::ui::DialogWindow* window,
                              const platform::ui::WindowMessage& message) override;
    // "Mode" only with extended overlay support, "Use aspect ratio" only with a mode.
    void UpdateAspectControls();
};

class SubtitlesPage : public SettingsPage {
  public:
    explicit SubtitlesPage(platform::HRESULT* phr);
    static platform::CUnknown* CreateInstance(platform::IUnknown* outer, platform::HRESULT* phr);

    platform::HRESULT OnActivate() override;
    platform::HRESULT OnApplyChanges() override;
    intptr_t OnReceiveMessage(platform::ui::DialogWindow* window,
                              const platform::ui::WindowMessage& message) override;
    void UpdateSliderLabels();
    // Shows the filter's loaded file and its languages (the "In use" group).
    void RefreshInUse();
    // Loads a file (null: the loaded one) or a language (null: the preferred one) into the
    // running filter, then refreshes the "In use" group.
    void LoadInUse(const char* file, const char* language);
    void ChooseSubtitleFile();
};

class AboutPage : public SettingsPage {
  public:
    explicit AboutPage(platform::HRESULT* phr);
    static platform::CUnknown* CreateInstance(platform::IUnknown* outer, platform::HRESULT* phr);

    platform::HRESULT OnActivate() override;
    platform::HRESULT OnApplyChanges() override;
    intptr_t OnReceiveMessage(platform::ui::DialogWindow* window,
                              const platform::ui::WindowMessage& message) override;
    // The help file's Windows path: HomeDir, a backslash unless it ends in one, "readme.htm";
    // when that file is missing and the folder of `libraryPath` (the filter library's Windows
    // path) holds a readme.htm, that one.
    static std::string HelpFilePath(const FilterSettings& settings, const std::string& libraryPath);
    // The Windows path of the library these pages are part of (empty when it cannot be told).
    static std::string LibraryPath();
};

// Position and setting of the subtitle track bars.
int SizePosition(int32_t subSize);
int32_t SizeFromPosition(int position);
int WeightPosition(int32_t subWeight);
int32_t WeightFromPosition(int position);
// The number made by the leading decimal digits of an edit's text (0 when it starts with none;
// more digits than an int32_t holds give its largest value).
int32_t LeadingNumber(const std::string& text);

// The Configure entry's sheet: the three pages without a filter, saved when the user leaves a
// page and on OK. What the sheet returns (1 OK, 0 Cancel, -1 when it cannot be shown).
int ShowSettingsSheet(void* parentWindow);

}  // namespace lumetrix
