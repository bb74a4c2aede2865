// The filter module as the host loads it: dlopen, its exports, the class factory and the
// filter object, and the text of the thread's COM error object.
#pragma once

#include <string>

#include "shell/iqpfilter.h"

// The module's file name, looked for beside the program.
#ifdef _WIN32
#define RG_MODULE_FILE_NAME "rastergate.dll"
#else
#define RG_MODULE_FILE_NAME "librastergate.so"
#endif

class FilterModule {
public:
    FilterModule() = default;
    FilterModule(const FilterModule&) = delete;
    FilterModule& operator=(const FilterModule&) = delete;
    // Unloads the module when it says it can be unloaded.
    ~FilterModule();

    // False with error() set when the module or one of its exports is missing.
    bool Load(const std::string& path);
    const std::string& error() const { return error_; }

    // DllGetClassObject, IClassFactory::CreateInstance, QueryInterface(IQPFilter).
    HRESULT CreateFilter(IQPFilter** filter);
    HRESULT Register() { return registerServer_(); }
    HRESULT Unregister() { return unregisterServer_(); }
    HRESULT CanUnloadNow() { return canUnloadNow_(); }

private:
    void* handle_ = nullptr;
    DllCanUnloadNowFunction canUnloadNow_ = nullptr;
    DllGetClassObjectFunction getClassObject_ = nullptr;
    DllRegisterServerFunction registerServer_ = nullptr;
    DllUnregisterServerFunction unregisterServer_ = nullptr;
    std::string error_;
};

// The description of the error object that object left for the thread after a failed call
// of interface iid (when it says it reports errors for it), as UTF-8; empty when there is none.
std::string TakeErrorDescription(IUnknown* object, REFIID iid);

// The module beside the running program.
std::string DefaultModulePath();

std::string HresultText(HRESULT hr);
