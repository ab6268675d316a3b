// In-process servers: the factory-template list of a module, its class factory and the four
// standard exports.
//
// A module lists its classes in a global array and its length, with these exact names:
//
//     CFactoryTemplate g_Templates[] = {
//         {L"Lumetrix", &CLSID_Lumetrix, LumetrixFilter::CreateInstance, nullptr, &sudFilter},
//     };
//     int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
//
// and exports its entry points with TOOLKIT_COM_DEFINE_SERVER_EXPORTS() (or writes them itself
// with the helpers below). The library reaches the list through weak references, so a program
// that has no list links fine and simply serves nothing. Modules are built with hidden
// visibility (see toolkit_add_com_module in platform/com/CMakeLists.txt), so each module keeps
// its own list, object count and lock count even when the host program uses this library too.
#pragma once

#include "platform/com/com_api.h"
#include "platform/com/unknown.h"

namespace platform {

struct AMOVIESETUP_FILTER;  // platform/media/graph/filter_mapper.h

// Run for each template when the module is loaded (TRUE) and unloaded (FALSE).
using LPFNInitRoutine = void (*)(BOOL loading, const CLSID* clsid);

struct CFactoryTemplate {
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;                       // null: the entry cannot be created
    LPFNInitRoutine m_lpfnInit;                       // may be null
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;  // filter registration, or null

    bool IsClassID(REFCLSID clsid) const { return m_ClsID && *m_ClsID == clsid; }
    CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr) const {
        return m_lpfnNew ? m_lpfnNew(outer, phr) : (*phr = E_UNEXPECTED, nullptr);
    }
};

// The class factory handed out by DllGetClassObject for one template. CreateInstance refuses
// aggregation unless the IID is IID_IUnknown, sets the result to S_OK before calling the create
// function, gives E_OUTOFMEMORY when it returns nothing without a failure code, and asks the
// new object for the interface (the object is destroyed when that fails). LockServer counts
// module locks for DllCanUnloadNow.
class CClassFactory : public IClassFactory, public CBaseObject {
  public:
    explicit CClassFactory(const CFactoryTemplate* templ);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

    static bool IsLocked();

  private:
    std::atomic<long> m_cRef{0};
    const CFactoryTemplate* m_pTemplate;
};

// DllGetClassObject over a template list: only IID_IUnknown and IID_IClassFactory are served
// (E_NOINTERFACE), the first template with the CLSID gets a new CClassFactory (E_OUTOFMEMORY
// when it cannot be made), an unknown CLSID gives CLASS_E_CLASSNOTAVAILABLE. The templates'
// init functions run once, before the first factory is made.
HRESULT DllGetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID clsid,
                                       REFIID iid, void** object);
// S_FALSE while a class factory is locked or an object of this module is alive, else S_OK.
HRESULT DllCanUnloadNowFromModule();

// This module's template list, through the weak references: null and 0 when it has none.
const CFactoryTemplate* ModuleTemplates(int* count);
// The address of the template list, for platform::ModulePathOf (the module's own path).
const void* ModuleTemplatesAddress();

}  // namespace platform

// The exported names of an in-process server, taking C linkage and default visibility.
#define TOOLKIT_COM_EXPORT extern "C" __attribute__((visibility("default")))

// DllGetClassObject and DllCanUnloadNow over g_Templates; DllRegisterServer and
// DllUnregisterServer through AMovieDllRegisterServer2 (platform/media/graph/registration.h, which
// the including file must include as well).
#define TOOLKIT_COM_DEFINE_SERVER_EXPORTS()                                              \
    TOOLKIT_COM_EXPORT ::platform::HRESULT DllGetClassObject(                            \
        const ::platform::CLSID& clsid, const ::platform::IID& iid, void** object) {     \
        int count = 0;                                                                   \
        const ::platform::CFactoryTemplate* t = ::platform::ModuleTemplates(&count);     \
        return ::platform::DllGetClassObjectFromTemplates(t, count, clsid, iid, object); \
    }                                                                                    \
    TOOLKIT_COM_EXPORT ::platform::HRESULT DllCanUnloadNow() {                           \
        return ::platform::DllCanUnloadNowFromModule();                                  \
    }                                                                                    \
    TOOLKIT_COM_EXPORT ::platform::HRESULT DllRegisterServer() {                         \
        return ::platform::AMovieDllRegisterServer2(::platform::TRUE);                   \
    }                                                                                    \
    TOOLKIT_COM_EXPORT ::platform::HRESULT DllUnregisterServer() {                       \
        return ::platform::AMovieDllRegisterServer2(::platform::FALSE);                  \
    }

// The signatures of the exports, for code that finds them with platform::GetProcAddress.
namespace platform {
using DllGetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
}  // namespace platform
