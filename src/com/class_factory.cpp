/*
 * Hands out COM class factories for the classes listed in an object map and runs the map's
 * registration functions. A class lookup finds the entry for a CLSID and wraps its creator
 * function in a factory object, whose CreateInstance later calls that creator. Factories and
 * server locks count in the same module counter, so either one keeps the module from reporting
 * that it can be unloaded.
 */
#include "com/class_factory.h"

#include <atomic>
#include <new>

#include "com/module.h"

namespace {

// Starts with a count of 0, so whoever creates one must add a reference before using it. The
// private destructor leaves deletion to Release.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(ComCreatorFunction create) : create_(create) { GetComModule().Lock(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ no longer exists after the delete.
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        // An aggregate's inner object is reached only through its non-delegating unknown.
        if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) {
            return CLASS_E_NOAGGREGATION;
        }
        return create_(outer, riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // Each lock needs its own unlock. The lock belongs to the module, not to this factory, and
        // outlasts the factory's release.
        if (lock) {
            GetComModule().Lock();
        } else {
            GetComModule().Unlock();
        }
        return S_OK;
    }

private:
    ~ClassFactory() { GetComModule().Unlock(); }

    std::atomic<ULONG> refs_{0};
    ComCreatorFunction create_;
};

}  // namespace

HRESULT CreateClassFactory(ComCreatorFunction create, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (create == nullptr) {
        return E_INVALIDARG;
    }
    auto* factory = new (std::nothrow) ClassFactory(create);
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    // This reference spans the query. On success the count goes 1, 2, 1 and the caller owns the
    // last one; on failure it goes 1, 0 and Release deletes the factory.
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

HRESULT AtlGetClassObject(std::span<const ObjectMapEntry> map, REFCLSID clsid, REFIID riid,
                          void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    for (const ObjectMapEntry& entry : map) {
        // The first matching entry wins. clsid is dereferenced for each entry reached, so it must
        // not be null.
        if (IsEqualCLSID(*entry.clsid, clsid)) {
            return CreateClassFactory(entry.create, riid, ppv);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT AtlRegisterObjects(std::span<const ObjectMapEntry> map, bool doRegister) {
    for (const ObjectMapEntry& entry : map) {
        // An entry without a registration function is skipped. After a failure, the entries
        // already handled are not undone here.
        if (entry.updateRegistry != nullptr) {
            const HRESULT hr = entry.updateRegistry(doRegister);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    return S_OK;
}
