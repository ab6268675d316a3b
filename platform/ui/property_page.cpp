/*
 * Gives property pages their default behaviour around the overridable hooks. The calls keep
 * separate track of the site, the connected object and the window, and return E_UNEXPECTED for
 * what does not fit, such as a second site or a second activation. Activation borrows the frame's
 * window, builds the controls in it and routes its messages to the page until deactivation.
 */
#include "platform/ui/property_page.h"

namespace platform::ui {

CBasePropertyPage::CBasePropertyPage(const char* name, IUnknown* outer, const PageTemplate* dialog,
                                     std::string title)
    : CUnknown(name, outer), m_dialog(dialog), m_title(std::move(title)) {}

CBasePropertyPage::~CBasePropertyPage() {
    if (m_pPageSite) m_pPageSite->Release();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
    if (site) {
        // A site is replaced only after null has cleared the old one, which keeps one AddRef
        // matched by one Release.
        if (m_pPageSite) return E_UNEXPECTED;
        m_pPageSite = site;
        m_pPageSite->AddRef();
    } else {
        if (m_pPageSite == nullptr) return E_UNEXPECTED;
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

HRESULT CBasePropertyPage::Activate(DialogWindow* parent, const Rect*, BOOL) {
    if (parent == nullptr || m_dialog == nullptr) return E_POINTER;
    if (m_hwnd) return E_UNEXPECTED;
    // Controls, m_hwnd and handler are all in place before OnActivate, so the hook can fill the
    // controls and messages arriving meanwhile reach OnReceiveMessage.
    parent->createControls(*m_dialog);
    m_hwnd = parent;
    parent->setMessageHandler(
        [this, parent](const WindowMessage& m) { return OnReceiveMessage(parent, m); });
    OnActivate();
    return S_OK;
}

HRESULT CBasePropertyPage::Deactivate() {
    if (m_hwnd == nullptr) return E_UNEXPECTED;
    // The hook runs while m_hwnd is still set, so it can read the controls. The handler goes
    // afterwards because it captures this page.
    OnDeactivate();
    m_hwnd->setMessageHandler(nullptr);
    m_hwnd = nullptr;
    return S_OK;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (info == nullptr) return E_POINTER;
    info->title = m_title;
    info->width = m_dialog ? m_dialog->width : 0;
    info->height = m_dialog ? m_dialog->height : 0;
    info->dialog = m_dialog;
    return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    // A page edits one object or none; a count of 2 or more is refused and changes nothing.
    if (count == 1) {
        if (objects == nullptr || objects[0] == nullptr) return E_POINTER;
        m_bObjectSet = true;
        return OnConnect(objects[0]);
    }
    if (count == 0) {
        m_bObjectSet = false;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Show(UINT) {
    return m_hwnd ? S_OK : E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Move(const Rect*) {
    return m_hwnd ? S_OK : E_UNEXPECTED;
}

HRESULT CBasePropertyPage::IsPageDirty() {
    return m_bDirty ? S_OK : S_FALSE;
}

HRESULT CBasePropertyPage::Apply() {
    if (!m_bObjectSet) return E_UNEXPECTED;
    if (!m_bDirty) return S_OK;
    HRESULT hr = OnApplyChanges();
    // A failed save keeps the page dirty, so the next Apply tries again.
    if (SUCCEEDED(hr)) m_bDirty = false;
    return hr;
}

intptr_t CBasePropertyPage::OnReceiveMessage(DialogWindow*, const WindowMessage&) {
    return 0;
}

}  // namespace platform::ui
