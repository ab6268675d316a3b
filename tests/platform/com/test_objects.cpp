/*
 * Exercises the COM object base classes: reference counts, identity, aggregation, creation by
 * class id and the module's unload state. Counter is a plain object, while Outer holds an Inner
 * whose IUnknown calls are delegated back to Outer. New objects start with no references, so a
 * test takes the first one through a query or NonDelegatingAddRef. Counter::Create serves both the
 * built-in class registration and the factory template table.
 */
#include <gtest/gtest.h>

#include "platform/com/com_api.h"
#include "platform/com/factory.h"
#include "platform/com/unknown.h"
#include "platform/registry.h"
#include "tests/support/machine_root.h"

using namespace platform;

namespace {

constexpr IID IID_ICounter = MakeGuid("{0A4C8E1F-7B3D-4E29-8F61-5C2D9B7A1E30}");
constexpr IID IID_IInner = MakeGuid("{0A4C8E1F-7B3D-4E29-8F61-5C2D9B7A1E31}");
constexpr CLSID CLSID_Counter = MakeGuid("{0A4C8E1F-7B3D-4E29-8F61-5C2D9B7A1E32}");

class ICounter : public IUnknown {
  public:
    virtual int Next() = 0;
};
class IInner : public IUnknown {
  public:
    virtual int Value() = 0;
};

// Raised by the destructors of Counter, Inner and Outer. The tests share it, so one that reads it
// must set it to zero first.
int g_destroyed = 0;

class Counter : public CUnknown, public ICounter {
  public:
    // A null outer makes the object its own owner, so delegated calls come back to its own count.
    explicit Counter(IUnknown* outer) : CUnknown("Counter", outer) {}
    ~Counter() override { ++g_destroyed; }
    // Supplies the QueryInterface, AddRef and Release that ICounter inherits from IUnknown,
    // forwarding them to the owner. Without it the class would stay abstract.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // The cast selects the ICounter base, whose address differs from that of the CUnknown
        // base; passing plain this through a void pointer would hand out the wrong vtable.
        // GetInterface also takes the caller's reference.
        if (iid == IID_ICounter) return GetInterface(static_cast<ICounter*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    int Next() override { return ++n; }
    int n = 0;
    // The returned object has no references yet, so the caller has to take one before anything
    // releases it. The result argument is left untouched because construction reports no failure.
    static CUnknown* Create(IUnknown* outer, HRESULT*) { return new Counter(outer); }
};

// Aggregated by an outer object, as a filter aggregates its clock.
class Inner : public CUnknown, public IInner {
  public:
    explicit Inner(IUnknown* outer) : CUnknown("Inner", outer) {}
    ~Inner() override { ++g_destroyed; }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IInner) return GetInterface(static_cast<IInner*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    int Value() override { return 7; }
};

class Outer : public CUnknown, public ICounter {
  public:
    // GetOwner() is this Outer itself, as it was built with no outer of its own.
    Outer() : CUnknown("Outer", nullptr), inner(new Inner(GetOwner())) {
        // A delegating AddRef would count on Outer, which would then hold itself alive and never
        // reach zero.
        inner->NonDelegatingAddRef();
    }
    ~Outer() override {
        // Drops the one reference held on Inner itself and so destroys it. A delegating Release
        // would act on the count of the Outer already being destroyed.
        inner->NonDelegatingRelease();
        ++g_destroyed;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_ICounter) return GetInterface(static_cast<ICounter*>(this), object);
        // Asks Inner directly: its plain QueryInterface is forwarded to Outer and would recurse
        // here without end.
        if (iid == IID_IInner) return inner->NonDelegatingQueryInterface(iid, object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    int Next() override { return 0; }
    // Owned through the non-delegating reference taken in the constructor.
    Inner* inner;
};

TEST(Objects, QueryInterfaceReferenceCountsAndIdentity) {
    g_destroyed = 0;
    auto* c = new Counter(nullptr);
    ICounter* counter = nullptr;
    ASSERT_EQ(c->NonDelegatingQueryInterface(IID_ICounter, reinterpret_cast<void**>(&counter)),
              S_OK);
    EXPECT_EQ(counter->Next(), 1);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ICounter* again = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&again)), S_OK);
    ASSERT_EQ(again->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a, b);  // one identity whatever interface is asked
    // Starts non-null so that the check below proves a failed query clears the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(counter->QueryInterface(IID_IInner, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(counter->QueryInterface(IID_ICounter, nullptr), E_POINTER);
    // Four references are held here: counter, a, again and b. The failed queries took none, so
    // three releases leave one, and the last returns 0 and runs the destructor.
    b->Release();
    again->Release();
    a->Release();
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(counter->Release(), 0u);
    EXPECT_EQ(g_destroyed, 1);
}

TEST(Objects, AggregatedInnerCountsOnTheOuterObject) {
    g_destroyed = 0;
    auto* outer = new Outer;
    // Stands for the creator's reference. From here the count on Outer goes to 2 with inner and 3
    // with counter.
    outer->NonDelegatingAddRef();
    IInner* inner = nullptr;
    ASSERT_EQ(outer->NonDelegatingQueryInterface(IID_IInner, reinterpret_cast<void**>(&inner)),
              S_OK);
    EXPECT_EQ(inner->Value(), 7);
    // The inner's IUnknown calls go to the outer object: its interfaces are reachable from it.
    ICounter* counter = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    counter->Release();
    // Takes Outer's count from 2 to 1; had inner's reference been counted on Inner, Outer would be
    // destroyed here.
    outer->NonDelegatingRelease();
    EXPECT_EQ(g_destroyed, 0);  // the inner's reference keeps the outer alive
    inner->Release();
    // Outer's destructor releases Inner, which adds the first one, and then adds its own.
    EXPECT_EQ(g_destroyed, 2);
}

class Creation : public testsupport::MachineTest {};

TEST_F(Creation, BuiltinClassesFactoriesAndAggregationRules) {
    CoRegisterBuiltinClass(CLSID_Counter, Counter::Create);
    ComPtr<ICounter> counter;
    ASSERT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                               counter.putVoid()),
              S_OK);
    EXPECT_EQ(counter->Next(), 1);
    // Lives on the stack and only lends its unknown as an outer. It must never be released to
    // zero, since that would delete it.
    Counter outerObject(nullptr);
    void* object = nullptr;
    // Create accepts any outer, so the refusal comes from the requested interface: COM lets an
    // aggregating caller ask for IID_IUnknown alone, because it needs the inner object's
    // non-delegating unknown.
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, outerObject.GetNonDelegatingUnknown(),
                               CLSCTX_INPROC_SERVER, IID_ICounter, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(MakeGuid("{11111111-2222-3333-4444-555555555555}"), nullptr,
                               CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(Creation, RegisteredModuleThatCannotBeLoaded) {
    HKEY key = nullptr;
    // This class id is not the one registered as built in, so creation has to go through the
    // registry.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT,
                              "CLSID\\{0A4C8E1F-7B3D-4E29-8F61-5C2D9B7A1E39}\\InprocServer32", 0,
                              KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    const char path[] = "C:\\nowhere\\missing.ax";
    // The null name writes the key's default value, where InprocServer32 keeps the module path.
    // The array's sizeof counts the terminating zero that REG_SZ data needs.
    RegSetValueExA(key, nullptr, REG_SZ, reinterpret_cast<const BYTE*>(path), sizeof path);
    RegCloseKey(key);
    void* object = nullptr;
    // A registered class whose module is absent is told apart from an unregistered one, which
    // gives REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(MakeGuid("{0A4C8E1F-7B3D-4E29-8F61-5C2D9B7A1E39}"), nullptr,
                               CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CO_E_DLLNOTFOUND);
}

// The row count is passed by hand as 1 in the calls below, so a further row stays unseen until
// those change.
const CFactoryTemplate kTemplates[] = {
    {L"Counter", &CLSID_Counter, Counter::Create, nullptr, nullptr},
};

TEST(Factories, ClassObjectsAndUnloadBookkeeping) {
    // Objects alive elsewhere in the process may be counted already, so later checks compare with
    // this figure instead of zero.
    long before = CBaseObject::ObjectsActive();
    void* object = nullptr;
    // The interface asked for is that of the class object, not of the objects it makes, so
    // ICounter is refused although Counter has it.
    EXPECT_EQ(DllGetClassObjectFromTemplates(kTemplates, 1, CLSID_Counter, IID_ICounter, &object),
              E_NOINTERFACE);
    EXPECT_EQ(DllGetClassObjectFromTemplates(kTemplates, 1, CLSID_NULL, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObjectFromTemplates(kTemplates, 1, CLSID_Counter, IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
    ICounter* counter = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICounter, reinterpret_cast<void**>(&counter)),
              S_OK);
    // The lock belongs to the module and outlasts this factory, which is released next.
    factory->LockServer(TRUE);
    factory->Release();
    counter->Release();
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
    // Other live objects would hold the module loaded on their own and hide the effect of the
    // lock.
    if (before == 0) {
        EXPECT_EQ(DllCanUnloadNowFromModule(), S_FALSE);  // still locked
        // A second factory can undo the lock taken through the first, since both act on the same
        // module-wide count.
        IClassFactory* again = nullptr;
        DllGetClassObjectFromTemplates(kTemplates, 1, CLSID_Counter, IID_IClassFactory,
                                       reinterpret_cast<void**>(&again));
        again->LockServer(FALSE);
        again->Release();
        EXPECT_EQ(DllCanUnloadNowFromModule(), S_OK);
    }
}

}  // namespace
