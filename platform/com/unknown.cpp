#include "platform/com/unknown.h"

namespace platform {

// One count per module: the library is linked into each module with hidden visibility.
static std::atomic<long> g_objectsActive{0};

CBaseObject::CBaseObject(const char* name) : m_pName(name) {
    ++g_objectsActive;
}
CBaseObject::~CBaseObject() {
    --g_objectsActive;
}
long CBaseObject::ObjectsActive() {
    return g_objectsActive.load();
}

CUnknown::CUnknown(const char* name, IUnknown* outer, HRESULT*)
    : CBaseObject(name), m_pUnknown(outer ? outer : &m_inner) {}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown) return GetInterface(GetNonDelegatingUnknown(), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() {
    return ULONG(++m_cRef);
}

ULONG CUnknown::NonDelegatingRelease() {
    long count = --m_cRef;
    if (count == 0) {
        // Guards against a destructor that adds and releases a reference of its own.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return ULONG(count);
}

HRESULT GetInterface(IUnknown* iface, void** object) {
    if (!object) return E_POINTER;
    *object = iface;
    iface->AddRef();
    return S_OK;
}

}  // namespace platform
