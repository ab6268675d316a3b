// Property pages as objects: the page and page-site interfaces, and CBasePropertyPage, the base
// class of a page built from a dialog template.
//
// A frame (OleCreatePropertyFrame, property_frame.h) creates each page by class id, gives it a
// site and the objects it edits (SetObjects), asks it for its title and size (GetPageInfo), and
// shows it by Activate with the page's window; Apply saves, Deactivate takes the window away.
//
// CBasePropertyPage turns these calls into hooks, all optional (the defaults do nothing and
// succeed; OnReceiveMessage's default returns 0, so the window handles the message itself):
//   OnConnect (object)   SetObjects with one object: the page connects to it.
//   OnDisconnect         SetObjects with none: the page lets go of it.
//   OnActivate           the page's controls exist (m_hwnd): fill them.
//   OnDeactivate         the window goes away.
//   OnApplyChanges       Apply while the page is dirty: save what the controls hold.
//   OnReceiveMessage     every message of the page's window.
#pragma once

#include <string>

#include "platform/com/unknown.h"
#include "platform/ui/dialog_window.h"

namespace platform::ui {

inline constexpr IID IID_IPropertyPage = MakeGuid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IPropertyPageSite = MakeGuid("{B196B28C-BAB4-101A-B69C-00AA00341D07}");

inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;
inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOW = 5;

struct PROPPAGEINFO {
    ULONG cb = sizeof(PROPPAGEINFO);
    std::string title;  // the tab's text (cp1252)
    int width = 0;      // dialog units
    int height = 0;
    const PageTemplate* dialog = nullptr;  // the page's controls, owned by the page
};

class IPropertyPageSite : public IUnknown {
  public:
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
};

class IPropertyPage : public IUnknown {
  public:
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    // Builds the page's controls into `parent` (the window the frame made for the page).
    virtual HRESULT Activate(DialogWindow* parent, const Rect* rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(UINT command) = 0;
    virtual HRESULT Move(const Rect* rect) = 0;
    // S_OK while the page holds unsaved changes, else S_FALSE.
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
};

class CBasePropertyPage : public IPropertyPage, public CUnknown {
  public:
    // `dialog` must outlive the page; `title` is the tab's text.
    CBasePropertyPage(const char* name, IUnknown* outer, const PageTemplate* dialog,
                      std::string title);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(DialogWindow* parent, const Rect* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT command) override;
    HRESULT Move(const Rect* rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;

    virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    virtual intptr_t OnReceiveMessage(DialogWindow* window, const WindowMessage& message);

    // Gives the page a window outside a frame (a sheet of the page's own, a test's fake).
    void SetWindow(DialogWindow* window) { m_hwnd = window; }
    DialogWindow* Window() const { return m_hwnd; }
    const PageTemplate* Dialog() const { return m_dialog; }
    const std::string& Title() const { return m_title; }

  protected:
    DialogWindow* m_hwnd = nullptr;
    IPropertyPageSite* m_pPageSite = nullptr;  // with a reference
    bool m_bDirty = false;
    bool m_bObjectSet = false;

  private:
    const PageTemplate* m_dialog;
    std::string m_title;
};

}  // namespace platform::ui
