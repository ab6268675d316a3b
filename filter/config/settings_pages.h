// The three property-page objects (Picture, Subtitles, About) as the COM server creates them.
// Until the pages have their dialogs they show no window: each page can be connected to a
// filter (through ILumetrixConfig) and apply the process-wide settings, nothing more.
#pragma once

#include "filter/config/filter_settings.h"
#include "filter/config/lumetrix_config.h"
#include "platform/com/unknown.h"

namespace lumetrix {

// The settings every page of this process edits: loaded from the registry on first use and
// whenever a page connects, saved whole when a page applies.
FilterSettings& SharedSettings();

class SettingsPage : public platform::CUnknown, public platform::IPersist {
  public:
    SettingsPage(const platform::CLSID& clsid, platform::HRESULT* phr);
    ~SettingsPage() override;

    DECLARE_IUNKNOWN
    platform::HRESULT NonDelegatingQueryInterface(platform::REFIID iid, void** object) override;
    platform::HRESULT GetClassID(platform::CLSID* clsid) override;

    // Asks `object` for ILumetrixConfig and reloads the shared settings; E_NOINTERFACE when it
    // has none.
    platform::HRESULT OnConnect(platform::IUnknown* object);
    // Forgets the filter; E_UNEXPECTED when none is connected.
    platform::HRESULT OnDisconnect();
    // Saves the shared settings and hands them to the connected filter.
    platform::HRESULT OnApplyChanges();

    static platform::CUnknown* CreatePicturePage(platform::IUnknown* outer, platform::HRESULT* phr);
    static platform::CUnknown* CreateSubtitlesPage(platform::IUnknown* outer,
                                                   platform::HRESULT* phr);
    static platform::CUnknown* CreateAboutPage(platform::IUnknown* outer, platform::HRESULT* phr);

  private:
    platform::CLSID clsid_;
    ILumetrixConfig* config_ = nullptr;  // with a reference
};

}  // namespace lumetrix
