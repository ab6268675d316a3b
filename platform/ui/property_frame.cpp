/*
 * Runs a property sheet whose pages are COM objects. The pages are created and connected first,
 * then each is wrapped in a sheet page whose procedure turns window messages into IPropertyPage
 * calls: initialisation activates, destruction deactivates, an apply notification saves. Reports
 * of changes travel the other way, from the page through its site to the sheet. Page pointers and
 * sites share one local vector that lasts for the whole modal run.
 */
#include "platform/ui/property_frame.h"

#include <atomic>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/ui/property_page.h"
#include "platform/ui/property_sheet.h"

namespace platform::ui {
namespace {

// The frame's side of a page: status changes mark the sheet changed.
class PageSite final : public IPropertyPageSite {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
            *object = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override { return static_cast<ULONG>(--refs_); }  // lives on the stack
    HRESULT OnStatusChange(DWORD flags) override {
        if ((flags & PROPPAGESTATUS_DIRTY) && window) window->notifySheetChanged();
        return S_OK;
    }
    // Null outside the span from WM_INITDIALOG to WM_DESTROY; a dirty report then has no effect.
    DialogWindow* window = nullptr;

  private:
    std::atomic<long> refs_{0};
};

struct FramePage {
    IPropertyPage* page = nullptr;
    PageSite site;
    PROPPAGEINFO info;
    bool active = false;
};

}  // namespace

HRESULT OleCreatePropertyFrame(void*, UINT, UINT, LPCOLESTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, DWORD,
                               DWORD, void*) {
    if ((objectCount > 0 && objects == nullptr) || (pageCount > 0 && pages == nullptr))
        return E_POINTER;
    // Sized once and never grown: pages keep pointers to the sites inside it, and the procedures
    // below keep pointers to its elements.
    std::vector<FramePage> frame(pageCount);
    HRESULT failure = S_OK;
    ULONG made = 0;
    for (; made < pageCount; ++made) {
        FramePage& f = frame[made];
        failure = CoCreateInstance(pages[made], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   reinterpret_cast<void**>(&f.page));
        if (FAILED(failure)) break;
        f.page->SetPageSite(&f.site);
        // A page that cannot connect to the objects is still shown: it edits what it can
        // without them.
        f.page->SetObjects(objectCount, objects);
        f.page->GetPageInfo(&f.info);
    }
    auto releaseAll = [&] {
        for (FramePage& f : frame) {
            // After a failed creation the entries behind it were never reached and still hold
            // null.
            if (!f.page) continue;
            if (f.active) f.page->Deactivate();
            f.page->SetObjects(0, nullptr);
            // The page must drop its site before the last Release, because the site dies with the
            // vector whatever its reference count says.
            f.page->SetPageSite(nullptr);
            f.page->Release();
            f.page = nullptr;
        }
    };
    if (FAILED(failure)) {
        releaseAll();
        return failure;
    }

    SheetHeader header;
    header.caption = WideToAnsi(caption ? caption : L"") + " Properties";
    header.applyButton = true;
    for (FramePage& f : frame) {
        SheetPage sheetPage;
        sheetPage.title = f.info.title;
        sheetPage.dialog.width = f.info.width;
        sheetPage.dialog.height = f.info.height;
        FramePage* fp = &f;
        // The sheet builds no controls of its own: the page builds its template when activated.
        sheetPage.procedure = [fp](DialogWindow& window, const WindowMessage& m) -> intptr_t {
            if (m.message == WM_INITDIALOG) {
                // Set before Activate, so a change reported while the page fills its controls
                // already reaches the sheet.
                fp->site.window = &window;
                Rect r{0, 0, 0, 0};
                // A failed Activate leaves the flag false, and Deactivate is then not called for
                // this page.
                fp->active = SUCCEEDED(fp->page->Activate(&window, &r, TRUE));
                return 1;
            }
            if (m.message == WM_DESTROY) {
                // The page lets go of its window while the window still exists.
                if (fp->active) fp->page->Deactivate();
                fp->active = false;
                fp->site.window = nullptr;
                return 0;
            }
            if (m.message == WM_NOTIFY && m.code == PSN_APPLY) {
                // The comparison is with S_OK because S_FALSE, the answer of an unchanged page,
                // also passes SUCCEEDED.
                if (fp->page->IsPageDirty() == S_OK) fp->page->Apply();
                return 0;
            }
            return window.forward(m);
        };
        header.pages.push_back(std::move(sheetPage));
    }
    int shown = PropertySheet(header);
    releaseAll();
    // OK (1) and Cancel (0) are both success. PropertySheet returns -1 without a display and also
    // for an empty page list, so a pageCount of 0 gives E_FAIL.
    return shown < 0 ? E_FAIL : S_OK;
}

}  // namespace platform::ui
