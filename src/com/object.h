// COM object plumbing: reference counting, the interface map, plain and aggregated objects.
//
// A class T derives from CComObjectRootEx and its interfaces, and provides
//     static std::span<const InterfaceEntry<T>> InterfaceMap();
// whose first entry also answers IID_IUnknown. CComObject<T> is T as a plain object and
// CComAggObject<T> as the inner object of an aggregate. Every live object holds a lock on the
// module.
#pragma once

#include <atomic>
#include <new>
#include <span>

#include "com/module.h"
#include "platform/win32.h"

template <class T>
struct InterfaceEntry {
    const IID* iid;
    IUnknown* (*cast)(T* object);
};

// The interface pointer of T for entry I, as an InterfaceEntry's cast.
template <class T, class I>
IUnknown* InterfaceCast(T* object) {
    return static_cast<I*>(object);
}

class CComSingleThreadModel {
public:
    using Counter = ULONG;
    static ULONG Increment(Counter& count) { return ++count; }
    static ULONG Decrement(Counter& count) { return --count; }
};

class CComMultiThreadModel {
public:
    using Counter = std::atomic<ULONG>;
    static ULONG Increment(Counter& count) { return ++count; }
    static ULONG Decrement(Counter& count) { return --count; }
};

template <class ThreadModel>
class CComObjectRootEx {
public:
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}

    // Answers the interface of the map with a reference added through the object's own
    // AddRef (the outer object's, when aggregated).
    template <class T>
    static HRESULT InternalQueryInterface(T* object, std::span<const InterfaceEntry<T>> map,
                                          REFIID riid, void** ppv) {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        for (const InterfaceEntry<T>& entry : map) {
            if (IsEqualIID(riid, *entry.iid) ||
                (&entry == &map.front() && IsEqualIID(riid, IID_IUnknown))) {
                IUnknown* found = entry.cast(object);
                found->AddRef();
                *ppv = found;
                return S_OK;
            }
        }
        return E_NOINTERFACE;
    }

protected:
    ULONG InternalAddRef() { return ThreadModel::Increment(refs_); }
    ULONG InternalRelease() { return ThreadModel::Decrement(refs_); }

    typename ThreadModel::Counter refs_{0};
    IUnknown* outer_ = nullptr;  // the controlling unknown of an aggregate
};

// T as a plain object, deleted by its last Release.
template <class T>
class CComObject final : public T {
public:
    // A new object with a reference count of 0; null with E_OUTOFMEMORY or the failure of
    // T::FinalConstruct.
    static HRESULT CreateInstance(CComObject** created) {
        if (created == nullptr) {
            return E_POINTER;
        }
        *created = new (std::nothrow) CComObject();
        if (*created == nullptr) {
            return E_OUTOFMEMORY;
        }
        // A reference held across FinalConstruct keeps it from deleting the object early.
        (*created)->InternalAddRef();
        const HRESULT hr = (*created)->FinalConstruct();
        (*created)->InternalRelease();
        if (FAILED(hr)) {
            delete *created;
            *created = nullptr;
        }
        return hr;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return T::InternalQueryInterface(static_cast<T*>(this), T::InterfaceMap(), riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = this->InternalRelease();
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    CComObject() { GetComModule().Lock(); }
    ~CComObject() {
        this->FinalRelease();
        GetComModule().Unlock();
    }
};

// T inside an aggregate: every IUnknown call goes to the controlling unknown.
template <class T>
class CComContainedObject final : public T {
public:
    explicit CComContainedObject(IUnknown* outer) { this->outer_ = outer; }
    ~CComContainedObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return this->outer_->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return this->outer_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return this->outer_->Release(); }

    HRESULT InnerQueryInterface(REFIID riid, void** ppv) {
        return T::InternalQueryInterface(static_cast<T*>(this), T::InterfaceMap(), riid, ppv);
    }
};

// The inner, non-delegating unknown of an aggregate; it owns the contained T.
template <class T>
class CComAggObject final : public IUnknown {
public:
    static HRESULT CreateInstance(IUnknown* outer, CComAggObject** created) {
        if (created == nullptr) {
            return E_POINTER;
        }
        *created = nullptr;
        if (outer == nullptr) {
            return E_INVALIDARG;
        }
        auto* object = new (std::nothrow) CComAggObject(outer);
        if (object == nullptr) {
            return E_OUTOFMEMORY;
        }
        object->AddRef();
        const HRESULT hr = object->contained_.FinalConstruct();
        if (FAILED(hr)) {
            object->Release();
            return hr;
        }
        --object->refs_;
        *created = object;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return contained_.InnerQueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    explicit CComAggObject(IUnknown* outer) : contained_(outer) { GetComModule().Lock(); }
    ~CComAggObject() {
        contained_.FinalRelease();
        GetComModule().Unlock();
    }

    std::atomic<ULONG> refs_{0};
    CComContainedObject<T> contained_;
};

// Creates T for a class factory: plain without an outer unknown, aggregated with one (then
// only IID_IUnknown may be asked for; the class factory checks that).
template <class T>
HRESULT CreateComInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // The query takes the first reference; a failed query leaves the count at 0.
    auto query = [&](auto* object) {
        object->AddRef();
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    };
    if (outer == nullptr) {
        CComObject<T>* plain = nullptr;
        const HRESULT hr = CComObject<T>::CreateInstance(&plain);
        return FAILED(hr) ? hr : query(plain);
    }
    CComAggObject<T>* aggregate = nullptr;
    const HRESULT hr = CComAggObject<T>::CreateInstance(outer, &aggregate);
    return FAILED(hr) ? hr : query(aggregate);
}
