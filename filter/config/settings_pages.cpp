#include "filter/config/settings_pages.h"

#include <new>

#include "filter/config/lumetrix_ids.h"

namespace lumetrix {

using namespace platform;

FilterSettings& SharedSettings() {
    static FilterSettings shared = [] {
        FilterSettings s;
        Load(s);
        return s;
    }();
    return shared;
}

SettingsPage::SettingsPage(const CLSID& clsid, HRESULT* phr)
    : CUnknown(nullptr, nullptr, phr), clsid_(clsid) {}

SettingsPage::~SettingsPage() {
    if (config_) config_->Release();
}

HRESULT SettingsPage::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT SettingsPage::GetClassID(CLSID* clsid) {
    if (clsid == nullptr) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT SettingsPage::OnConnect(IUnknown* object) {
    if (object == nullptr) return E_POINTER;
    ILumetrixConfig* config = nullptr;
    if (FAILED(object->QueryInterface(IID_ILumetrixConfig, reinterpret_cast<void**>(&config))) ||
        config == nullptr)
        return E_NOINTERFACE;
    if (config_) config_->Release();
    config_ = config;
    Load(SharedSettings());
    return S_OK;
}

HRESULT SettingsPage::OnDisconnect() {
    if (config_ == nullptr) return E_UNEXPECTED;
    config_->Release();
    config_ = nullptr;
    return S_OK;
}

HRESULT SettingsPage::OnApplyChanges() {
    Save(SharedSettings());
    if (config_) config_->SetConfig(&SharedSettings());
    return S_OK;
}

namespace {
CUnknown* CreatePage(const CLSID& clsid, HRESULT* phr) {
    *phr = S_OK;
    auto* page = new (std::nothrow) SettingsPage(clsid, phr);
    if (page == nullptr) *phr = E_OUTOFMEMORY;
    return page;
}
}  // namespace

CUnknown* SettingsPage::CreatePicturePage(IUnknown*, HRESULT* phr) {
    return CreatePage(CLSID_LumetrixPicturePage, phr);
}
CUnknown* SettingsPage::CreateSubtitlesPage(IUnknown*, HRESULT* phr) {
    return CreatePage(CLSID_LumetrixSubtitlePage, phr);
}
CUnknown* SettingsPage::CreateAboutPage(IUnknown*, HRESULT* phr) {
    return CreatePage(CLSID_LumetrixAboutPage, phr);
}

}  // namespace lumetrix
