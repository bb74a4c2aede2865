/*
 * Loads the filter library at run time and reaches the filter through its COM exports. Three small
 * functions per system hide whether LoadLibraryW or dlopen does the work, and the code after them
 * is common to both. Load must succeed before CreateFilter, which calls through a pointer that
 * Load fills in. The destructor asks the library before unloading it, and a refusal leaves it in
 * memory.
 */
#include "rastergate_module.h"

#include <cstdio>
#include <cstring>

#include "host/qnd_reader/qnd_reader.h"
#include "platform/services.h"
#include "platform/win32.h"

#ifdef _WIN32
#include "host/lib/rastergate_file_stream.h"

// The module is loaded as the host application loads it: LoadLibraryW and GetProcAddress.
namespace {

void* OpenLibrary(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryW(WidenUtf8(path).c_str());
    if (module == nullptr) {
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    }
    return reinterpret_cast<void*>(module);
}

void* LibrarySymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace
#else
#include <dlfcn.h>

namespace {

void* OpenLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at some later
    // call. RTLD_LOCAL keeps the library's symbols from being used to resolve those of libraries
    // loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "cannot load " + path;
    }
    return handle;
}

void* LibrarySymbol(void* handle, const char* name) {
    return dlsym(handle, name);
}

void CloseLibrary(void* handle) {
    dlclose(handle);
}

}  // namespace
#endif

namespace {

// Sets function only on success, so after a failed Load the pointers not reached are still null.
template <class F>
bool Resolve(void* handle, const char* name, F& function, std::string& error) {
    void* symbol = LibrarySymbol(handle, name);
    if (symbol == nullptr) {
        error = std::string("the module does not export ") + name;
        return false;
    }
    function = reinterpret_cast<F>(symbol);
    return true;
}

}  // namespace

FilterModule::~FilterModule() {
    // A library without DllCanUnloadNow made no object, so nothing holds it.
    if (handle_ != nullptr && (canUnloadNow_ == nullptr || canUnloadNow_() == S_OK)) {
        CloseLibrary(handle_);
    }
}

bool FilterModule::Load(const std::string& path) {
    handle_ = OpenLibrary(path, error_);
    if (handle_ == nullptr) {
        return false;
    }
    // DllCanUnloadNow comes first for the destructor's sake: if a later export is missing, the
    // library can still be asked before it is closed. The chain stops at the first missing name,
    // which error_ then holds.
    return Resolve(handle_, "DllCanUnloadNow", canUnloadNow_, error_) &&
           Resolve(handle_, "DllGetClassObject", getClassObject_, error_) &&
           Resolve(handle_, "DllRegisterServer", registerServer_, error_) &&
           Resolve(handle_, "DllUnregisterServer", unregisterServer_, error_);
}

HRESULT FilterModule::CreateFilter(IQPFilter** filter) {
    *filter = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        getClassObject_(CLSID_Filter, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        return hr;
    }
    IUnknown* object = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object));
    // Released before hr is checked, so that success and failure both give the factory back.
    factory->Release();
    if (FAILED(hr)) {
        return hr;
    }
    // QueryInterface adds the caller's own reference, so the Release below gives up only the one
    // held here.
    hr = object->QueryInterface(IID_IQPFilter, reinterpret_cast<void**>(filter));
    object->Release();
    return hr;
}

std::string TakeErrorDescription(IUnknown* object, REFIID iid) {
    ISupportErrorInfo* support = nullptr;
    if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
        return {};
    }
    const bool supported = support->InterfaceSupportsErrorInfo(iid) == S_OK;
    support->Release();
    IErrorInfo* info = nullptr;
    // GetErrorInfo takes the error object off the thread, so a second call finds nothing. It
    // answers S_FALSE when there is none, which a test with SUCCEEDED would let through.
    if (!supported || GetErrorInfo(0, &info) != S_OK) {
        return {};
    }
    BSTR description = nullptr;
    std::string text;
    if (SUCCEEDED(info->GetDescription(&description))) {
        text = Utf16ToUtf8(std::u16string(description, SysStringLen(description)));
        SysFreeString(description);
    }
    info->Release();
    return text;
}

std::string DefaultModulePath() {
    std::string program = ModuleFileNameUtf8(nullptr);
    // Either kind of slash counts. The program /opt/app/host gives /opt/app/ plus the module's
    // name, and a bare host gives ./ plus the name.
    const size_t slash = program.find_last_of("/\\");
    return (slash == std::string::npos ? std::string(".") : program.substr(0, slash)) + "/" +
           RG_MODULE_FILE_NAME;
}

std::string HresultText(HRESULT hr) {
    char text[16];
    // The cast shows a negative HRESULT as its bits: E_NOINTERFACE becomes 0x80004002. That is 10
    // characters and a terminating 0, within the 16.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}
