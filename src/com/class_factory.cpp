#include "com/class_factory.h"

#include "com/module.h"
#include "com/object.h"

namespace {

// The module lock a live factory holds, and its reference count, are CComObject's.
class ClassFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    static std::span<const InterfaceEntry<ClassFactory>> InterfaceMap() {
        static constexpr InterfaceEntry<ClassFactory> kInterfaces[] = {
            {&IID_IClassFactory, &InterfaceCast<ClassFactory, IClassFactory>},
        };
        return kInterfaces;
    }

    void SetCreator(ComCreatorFunction create) { create_ = create; }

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

protected:
    ~ClassFactory() = default;  // deleted by CComObject's last Release

private:
    ComCreatorFunction create_ = nullptr;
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
    CComObject<ClassFactory>* factory = nullptr;
    const HRESULT created = CComObject<ClassFactory>::CreateInstance(&factory);
    if (FAILED(created)) {
        return created;
    }
    factory->SetCreator(create);
    // The query takes the first reference; a failed one deletes the factory.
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
