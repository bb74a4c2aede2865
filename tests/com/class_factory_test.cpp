/*
 * Runs a small COM server made of one class, its object map and the factory that AtlGetClassObject
 * returns for it. Objects are created through the factory, either on their own or aggregated into
 * an outer object, and then queried and released with exact counts. Factories, objects and
 * LockServer calls all raise one lock count in the module. That count is shared by the tests, so
 * each must release everything it obtained or the next one's unload check fails.
 */
#include "com/class_factory.h"

#include <gtest/gtest.h>

#include "com/module.h"
#include "com/object.h"

namespace {

constexpr IID IID_IFirst = {0x11111111, 0, 0, {1, 0, 0, 0, 0, 0, 0, 1}};
constexpr IID IID_ISecond = {0x22222222, 0, 0, {2, 0, 0, 0, 0, 0, 0, 2}};
constexpr CLSID CLSID_Sample = {0x33333333, 0, 0, {3, 0, 0, 0, 0, 0, 0, 3}};
constexpr CLSID CLSID_Other = {0x44444444, 0, 0, {4, 0, 0, 0, 0, 0, 0, 4}};

// The destructor is protected and not virtual, so deleting through the interface does not compile;
// the object ends only through Release. ISecond follows the same rule.
struct IFirst : IUnknown {
    virtual int STDMETHODCALLTYPE First() = 0;

protected:
    ~IFirst() = default;
};

struct ISecond : IUnknown {
    virtual int STDMETHODCALLTYPE Second() = 0;

protected:
    ~ISecond() = default;
};

// Sample leaves the IUnknown methods unimplemented and hides its constructor, so it exists only as
// the base of a complete class, which CreateComInstance provides. It inherits IUnknown twice, once
// through each interface, so a caller must get its identity pointer from a query.
class Sample : public CComObjectRootEx<CComSingleThreadModel>, public IFirst, public ISecond {
public:
    static std::span<const InterfaceEntry<Sample>> InterfaceMap() {
        // The table is static because the returned span only refers to it. Order matters: a query
        // for IUnknown is expected to give the pointer of the first entry.
        static constexpr InterfaceEntry<Sample> kMap[] = {
            {&IID_IFirst, &InterfaceCast<Sample, IFirst>},
            {&IID_ISecond, &InterfaceCast<Sample, ISecond>},
        };
        return kMap;
    }
    int STDMETHODCALLTYPE First() override { return 1; }
    int STDMETHODCALLTYPE Second() override { return 2; }

protected:
    Sample() = default;
    ~Sample() = default;
};

// The last member is the registration function; null is enough here because these tests only
// create objects.
constexpr ObjectMapEntry kMap[] = {{&CLSID_Sample, &CreateComInstance<Sample>, nullptr}};

// A controlling unknown that counts the calls the inner object forwards to it.
class Outer final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        // While the aggregate is still being created inner is null, and such queries are refused.
        return inner != nullptr ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // The object lives on the stack, so the counts are only recorded and reaching zero deletes
    // nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    ULONG refs = 1;
    int queries = 0;
    IUnknown* inner = nullptr;
};

// The caller owns one reference and must release it. The check is EXPECT because ASSERT cannot be
// used in a function that returns a value.
IClassFactory* GetFactory() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(AtlGetClassObject(kMap, CLSID_Sample, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    return factory;
}

TEST(ClassFactory, UnknownClassIsNotAvailable) {
    // A pointer that is not null at the start proves that the failing call clears it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(AtlGetClassObject(kMap, CLSID_Other, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(AtlGetClassObject(kMap, CLSID_Sample, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(AtlGetClassObject(kMap, CLSID_Sample, IID_IFirst, &object), E_NOINTERFACE);
    // The refused IFirst query must not leave a factory behind, since that would keep the module
    // locked.
    EXPECT_EQ(GetComModule().GetLockCount(), 0);
}

TEST(ClassFactory, PlainObjectAndLockCount) {
    IClassFactory* factory = GetFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(GetComModule().DllCanUnloadNow(), S_FALSE);  // the factory holds a lock

    IFirst* first = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFirst, reinterpret_cast<void**>(&first)), S_OK);
    EXPECT_EQ(first->First(), 1);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(first));  // the first entry
    ISecond* second = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_ISecond, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(second->Second(), 2);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(second->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // The object made for this failed request must be destroyed again, or the lock count below
    // would be 2.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE);

    factory->Release();
    EXPECT_EQ(GetComModule().GetLockCount(), 1);  // the object
    // first, unknown and second each hold one reference, so the releases count down from 3 to 2, 1
    // and 0.
    EXPECT_EQ(unknown->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(GetComModule().DllCanUnloadNow(), S_OK);
}

TEST(ClassFactory, LockServer) {
    IClassFactory* factory = GetFactory();
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    EXPECT_EQ(GetComModule().DllCanUnloadNow(), S_FALSE);
    // The lock belongs to the module and not to the factory that took it, so a new factory can
    // undo it.
    factory = GetFactory();
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(GetComModule().DllCanUnloadNow(), S_OK);
}

TEST(ClassFactory, AggregationOnlyThroughIUnknown) {
    IClassFactory* factory = GetFactory();
    Outer outer;
    void* object = reinterpret_cast<void*>(1);
    // An outer object may only ask for IUnknown at creation, because it needs the inner object's
    // own unknown to control it.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IFirst, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFirst, nullptr), E_POINTER);

    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
              S_OK);
    factory->Release();
    // A plain pointer without a reference; the local variable inner keeps the object alive.
    outer.inner = inner;
    EXPECT_EQ(outer.refs, 1u);  // creating the aggregate takes no reference on the outer

    // The inner unknown answers its interfaces; their IUnknown calls go to the outer.
    IFirst* first = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IFirst, reinterpret_cast<void**>(&first)), S_OK);
    EXPECT_EQ(outer.refs, 2u);
    EXPECT_EQ(first->First(), 1);
    IUnknown* viaFirst = nullptr;
    // The query through first goes to the outer object, which answers with itself and counts one
    // query. Its references go from 2 to 3, and the two releases bring them back to 1.
    ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaFirst)), S_OK);
    EXPECT_EQ(viaFirst, &outer);
    EXPECT_EQ(outer.queries, 1);
    viaFirst->Release();
    first->Release();
    EXPECT_EQ(outer.refs, 1u);

    IUnknown* same = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&same)), S_OK);
    // The inner unknown is the one pointer that does not forward: it returns itself and keeps its
    // own count.
    EXPECT_EQ(same, inner);
    same->Release();
    EXPECT_EQ(GetComModule().GetLockCount(), 1);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(GetComModule().DllCanUnloadNow(), S_OK);
}

TEST(ClassFactory, RegistersEveryEntryUntilAFailure) {
    // The lambdas become plain function pointers and cannot capture, so the counter is static. It
    // is reset because a static keeps its value when the test is repeated in one process.
    static int calls = 0;
    calls = 0;
    const ObjectMapEntry map[] = {
        {&CLSID_Sample, &CreateComInstance<Sample>,
         [](bool) {
             ++calls;
             return E_ACCESSDENIED;
         }},
        {&CLSID_Other, &CreateComInstance<Sample>,
         [](bool) {
             ++calls;
             return S_OK;
         }},
    };
    EXPECT_EQ(AtlRegisterObjects(map, true), E_ACCESSDENIED);
    EXPECT_EQ(calls, 1);
    // Leaving out the failing first entry lets the second run, which raises the count from 1 to 2.
    EXPECT_EQ(AtlRegisterObjects(std::span(map).subspan(1), false), S_OK);
    EXPECT_EQ(calls, 2);
}

}  // namespace
