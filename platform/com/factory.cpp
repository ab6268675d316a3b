/*
 * Serves a module's classes from its template list: it finds the entry for a CLSID, wraps it in a
 * CClassFactory, and lets that factory create the objects. The factories are reference counted
 * from zero, so whoever makes one takes a reference before querying it. Locks and living objects
 * together decide whether the module may be unloaded.
 */
#include "platform/com/factory.h"

#include <mutex>
#include <new>

// The module's template list, when it has one (weak: a program without one links too).
extern platform::CFactoryTemplate g_Templates[] __attribute__((weak));
extern int g_cTemplates __attribute__((weak));

namespace platform {

// Shared by the module's factories rather than kept in each, so a lock outlasts the factory
// through which it was taken.
static std::atomic<long> g_serverLocks{0};

const CFactoryTemplate* ModuleTemplates(int* count) {
    // An unresolved weak symbol has a null address, so the addresses are tested before the count
    // is read.
    if (&g_cTemplates == nullptr || g_Templates == nullptr) {
        *count = 0;
        return nullptr;
    }
    *count = g_cTemplates;
    return g_Templates;
}

const void* ModuleTemplatesAddress() {
    return g_Templates;
}

CClassFactory::CClassFactory(const CFactoryTemplate* templ)
    : CBaseObject("Class factory"), m_pTemplate(templ) {}

HRESULT CClassFactory::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CClassFactory::AddRef() {
    return ULONG(++m_cRef);
}

ULONG CClassFactory::Release() {
    // Kept in a local because m_cRef no longer exists once the object has deleted itself.
    long count = --m_cRef;
    if (count == 0) delete this;
    return ULONG(count < 0 ? 0 : count);
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    CUnknown* created = m_pTemplate->CreateInstance(outer, &hr);
    if (!created) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // No reference has been taken yet, so a half-built object is deleted directly instead of
        // being released.
        delete created;
        return hr;
    }
    // The reference taken here keeps the object alive through the query; releasing it destroys
    // the object when the query failed.
    created->NonDelegatingAddRef();
    hr = created->NonDelegatingQueryInterface(iid, object);
    created->NonDelegatingRelease();
    return hr;
}

HRESULT CClassFactory::LockServer(BOOL lock) {
    if (lock)
        ++g_serverLocks;
    else
        --g_serverLocks;
    return S_OK;
}

bool CClassFactory::IsLocked() {
    return g_serverLocks.load() > 0;
}

HRESULT DllGetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID clsid,
                                       REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    static std::once_flag initOnce;
    // Concurrent first callers wait here until the init functions have finished, so no factory is
    // made before that. They run for the whole list, even if the CLSID asked for is not in it.
    std::call_once(initOnce, [&] {
        for (int i = 0; i < count; ++i)
            if (templates[i].m_lpfnInit) templates[i].m_lpfnInit(TRUE, templates[i].m_ClsID);
    });
    for (int i = 0; i < count; ++i) {
        if (!templates[i].IsClassID(clsid)) continue;
        auto* factory = new (std::nothrow) CClassFactory(&templates[i]);
        if (!factory) return E_OUTOFMEMORY;
        factory->AddRef();
        HRESULT hr = factory->QueryInterface(iid, object);
        // Drops the local reference: after a successful query the caller's remains, after a failed
        // one the factory is deleted.
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNowFromModule() {
    // Class factories count among the objects; a locked server stays too.
    return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0 ? S_FALSE : S_OK;
}

}  // namespace platform
