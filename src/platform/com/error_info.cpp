/*
 * Builds COM error objects and keeps one current error object for each thread. The three public
 * calls go through Runtime(), which settles on one table of functions: the one RgOleErrorRuntime
 * hands out in the process, or kLocalRuntime. A caller creates an object, fills it through
 * ICreateErrorInfo, queries it for IErrorInfo and passes that to SetErrorInfo. With the local
 * table, t_slot then holds a reference until GetErrorInfo moves it out, another set replaces it or
 * the thread ends.
 */
#include "platform/com/error_info.h"

#include <dlfcn.h>

#include <atomic>
#include <new>
#include <string>

#include "platform/com/bstr.h"

namespace {

class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        // Each base carries its own IUnknown, so a request for IUnknown must take the IErrorInfo
        // side every time: COM callers compare IUnknown pointers to tell whether two interfaces
        // belong to one object.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IErrorInfo)) {
            *ppv = static_cast<IErrorInfo*>(this);
        } else if (IsEqualIID(riid, IID_ICreateErrorInfo)) {
            *ppv = static_cast<ICreateErrorInfo*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because no member may be read once the object has deleted
        // itself.
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
        if (guid == nullptr) {
            return E_INVALIDARG;
        }
        *guid = guid_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override { return Get(source_, source); }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override {
        return Get(description_, description);
    }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* helpFile) override {
        return Get(helpFile_, helpFile);
    }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* helpContext) override {
        if (helpContext == nullptr) {
            return E_INVALIDARG;
        }
        *helpContext = helpContext_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR source) override { return Set(source_, source); }
    HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR description) override {
        return Set(description_, description);
    }
    HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR helpFile) override {
        return Set(helpFile_, helpFile);
    }
    HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD helpContext) override {
        helpContext_ = helpContext;
        return S_OK;
    }

private:
    ~ErrorObject() = default;

    struct Text {
        bool set = false;
        std::u16string value;
    };

    // A text that was never set gives S_OK with null, while one set to an empty string still goes
    // through SysAllocStringLen; the flag, not the length, tells the two apart.
    static HRESULT Get(const Text& text, BSTR* out) {
        if (out == nullptr) {
            return E_INVALIDARG;
        }
        *out = nullptr;
        if (!text.set) {
            return S_OK;
        }
        *out = SysAllocStringLen(text.value.data(), static_cast<UINT>(text.value.size()));
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Set(Text& text, LPOLESTR value) {
        try {
            text.set = value != nullptr;
            text.value = value != nullptr ? std::u16string(value) : std::u16string();
        } catch (const std::bad_alloc&) {
            // The flag is already raised when the copy throws, so both fields are reset; otherwise
            // the getter would report a text as set after a failed call.
            text = Text{};
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // Starts at 1 for the creator, which is why LocalCreate adds no reference.
    std::atomic<ULONG> refs_{1};
    GUID guid_ = GUID_NULL;
    Text source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

// Holds the thread's error object and lets go of it when the thread ends.
struct ThreadSlot {
    IErrorInfo* info = nullptr;
    ~ThreadSlot() {
        if (info != nullptr) {
            info->Release();
        }
    }
};
thread_local ThreadSlot t_slot;

HRESULT LocalCreate(ICreateErrorInfo** created) {
    if (created == nullptr) {
        return E_INVALIDARG;
    }
    *created = new (std::nothrow) ErrorObject();
    return *created != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT LocalSet(ULONG reserved, IErrorInfo* info) {
    if (reserved != 0) {
        return E_INVALIDARG;
    }
    // The new reference is taken before the old one is dropped. If the object is already current
    // and the slot holds its last reference, the other order would delete it here.
    if (info != nullptr) {
        info->AddRef();
    }
    IErrorInfo* previous = t_slot.info;
    t_slot.info = info;
    if (previous != nullptr) {
        previous->Release();
    }
    return S_OK;
}

HRESULT LocalGet(ULONG reserved, IErrorInfo** info) {
    if (info == nullptr || reserved != 0) {
        return E_INVALIDARG;
    }
    *info = t_slot.info;
    // The slot's reference passes to the caller, so there is no AddRef, and a second call in a row
    // answers S_FALSE.
    t_slot.info = nullptr;
    return *info != nullptr ? S_OK : S_FALSE;
}

constexpr RgOleErrorRuntimeTable kLocalRuntime = {&LocalCreate, &LocalSet, &LocalGet};

const RgOleErrorRuntimeTable& Runtime() {
    // Chosen on the first call and kept from then on, so a set and a later get use the same table.
    static const RgOleErrorRuntimeTable* const runtime = [] {
        // The main program's table when it exports one (the error objects are then made by
        // the program's code and outlive an unloaded module); else this copy's own.
        using Entry = const RgOleErrorRuntimeTable* (*)();
        void* symbol = dlsym(RTLD_DEFAULT, "RgOleErrorRuntime");
        const RgOleErrorRuntimeTable* table =
            symbol != nullptr ? reinterpret_cast<Entry>(symbol)() : nullptr;
        return table != nullptr ? table : &kLocalRuntime;
    }();
    return *runtime;
}

}  // namespace

extern "C" const RgOleErrorRuntimeTable* RgOleErrorRuntime() {
    // Must not answer Runtime(): when dlsym finds this very function, that would re-enter the
    // initialization of the static in Runtime().
    return &kLocalRuntime;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** created) {
    return Runtime().createErrorInfo(created);
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    return Runtime().setErrorInfo(reserved, info);
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    return Runtime().getErrorInfo(reserved, info);
}
