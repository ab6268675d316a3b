// The object model: interfaces are abstract classes deriving from IUnknown; an object hands out
// interface pointers through QueryInterface and lives as long as it has references.
//
// Objects built on CUnknown support aggregation: an object created with an outer unknown sends
// the three IUnknown calls of every interface it hands out to that outer object, and is itself
// reached (and kept alive) only through its non-delegating unknown, which the outer object holds.
// A filter that aggregates its clock forwards a query for IReferenceClock to the clock's
// NonDelegatingQueryInterface; the clock's interface then counts references on the filter.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace platform {

using ULONG = uint32_t;
using LONG_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using WCHAR = wchar_t;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPOLESTR = wchar_t*;
using LPCOLESTR = const wchar_t*;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

class IUnknown {
  public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;  // objects die through Release, never through delete of an interface
};
using LPUNKNOWN = IUnknown*;

inline constexpr IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IPersist = MakeGuid("{0000010C-0000-0000-C000-000000000046}");
inline constexpr IID IID_ISpecifyPropertyPages = MakeGuid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");

class IClassFactory : public IUnknown {
  public:
    // A new object of the factory's class. `outer` non-null asks for aggregation, which is
    // allowed only together with IID_IUnknown (else CLASS_E_NOAGGREGATION).
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    // TRUE keeps the module loaded while no object is alive; FALSE undoes one such lock.
    virtual HRESULT LockServer(BOOL lock) = 0;
};

class IPersist : public IUnknown {
  public:
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

// A counted array of GUIDs, allocated with CoTaskMemAlloc by the callee, freed by the caller.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};
class ISpecifyPropertyPages : public IUnknown {
  public:
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

// The unknown of an object that is not handed to its aggregator.
class INonDelegatingUnknown {
  public:
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

  protected:
    ~INonDelegatingUnknown() = default;
};

// Counts the live objects of this module, for DllCanUnloadNow. Every CUnknown is one.
class CBaseObject {
  public:
    explicit CBaseObject(const char* name);
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();
    static long ObjectsActive();

  protected:
    const char* m_pName;  // the object name, for diagnostics only; may be null
};

// The usual base of an object: a non-delegating unknown with a reference count that starts at 0,
// an owner (the outer unknown, or itself when not aggregated) and a virtual destructor that the
// last NonDelegatingRelease calls.
//
// Hooks:
//   NonDelegatingQueryInterface  optional. Answer the object's own interfaces (with
//       GetInterface) and pass anything else to the base. The default answers IID_IUnknown with
//       the non-delegating unknown and fails everything else with E_NOINTERFACE (E_POINTER for a
//       null out pointer).
//   NonDelegatingAddRef/Release  rarely overridden; Release deletes the object at 0.
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
  public:
    // `outer` null: the object owns itself. `phr` (may be null) is left alone: a constructor of a
    // derived class sets it when it fails.
    CUnknown(const char* name, IUnknown* outer, HRESULT* phr = nullptr);
    ~CUnknown() override = default;

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // The unknown that the IUnknown methods of this object's interfaces go to.
    IUnknown* GetOwner() const { return m_pUnknown; }
    // The non-delegating unknown as an IUnknown: what an aggregator keeps, and what a query for
    // IID_IUnknown gives.
    IUnknown* GetNonDelegatingUnknown() { return &m_inner; }

  protected:
    std::atomic<long> m_cRef{0};

  private:
    // The IUnknown face of the non-delegating methods (a real IUnknown object, so that calls
    // through it are calls on an object of that type).
    class InnerUnknown final : public IUnknown {
      public:
        explicit InnerUnknown(CUnknown* self) : self_(self) {}
        HRESULT QueryInterface(REFIID iid, void** object) override {
            return self_->NonDelegatingQueryInterface(iid, object);
        }
        ULONG AddRef() override { return self_->NonDelegatingAddRef(); }
        ULONG Release() override { return self_->NonDelegatingRelease(); }

      private:
        CUnknown* self_;
    };
    InnerUnknown m_inner{this};
    IUnknown* m_pUnknown;  // the outer unknown, or m_inner
};

// Puts `iface` into `*object` with a reference added through it. E_POINTER when object is null.
HRESULT GetInterface(IUnknown* iface, void** object);

// The three IUnknown methods of an interface implemented by a CUnknown-derived class, sent to
// its owner. Put it in the public part of every such class.
#define DECLARE_IUNKNOWN                                                                 \
    ::platform::HRESULT QueryInterface(::platform::REFIID iid, void** object) override { \
        return GetOwner()->QueryInterface(iid, object);                                  \
    }                                                                                    \
    ::platform::ULONG AddRef() override {                                                \
        return GetOwner()->AddRef();                                                     \
    }                                                                                    \
    ::platform::ULONG Release() override {                                               \
        return GetOwner()->Release();                                                    \
    }

// A reference-holding pointer for code that juggles interfaces (the graph, tools, tests).
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(T* p) : p_(p) {  // NOLINT: adds a reference, as assignment from a raw pointer does
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ComPtr& operator=(const ComPtr& o) {
        ComPtr(o).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(static_cast<ComPtr&&>(o)).swap(*this);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference that the caller already holds.
    static ComPtr adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    // For out parameters: releases what is held and gives the slot.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void swap(ComPtr& o) noexcept {
        T* t = p_;
        p_ = o.p_;
        o.p_ = t;
    }

    // QueryInterface into another pointer type.
    template <class U>
    HRESULT As(REFIID iid, ComPtr<U>& out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(iid, out.putVoid());
    }

  private:
    T* p_ = nullptr;
};

}  // namespace platform
