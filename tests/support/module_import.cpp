/*
 * Loads the module with dlopen, obtains a filter through its exported class factory and runs
 * imports into a memory stream. Load has to succeed before Import, which otherwise records a test
 * failure and returns a default result. The library handle and the filter stay with the object
 * until its destructor.
 */
#include "support/module_import.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/com/error_info.h"
#include "platform/registry/registry.h"
#include "support/import_result.h"
#include "support/memory_stream.h"

namespace rgtest {

// The filter goes first because its Release runs code inside the library that dlclose may unmap.
ModuleFilter::~ModuleFilter() {
    if (filter_ != nullptr) {
        filter_->Release();
    }
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

std::string ModuleFilter::Load(const std::string& modulePath) {
    // RTLD_NOW resolves the symbols here, so a missing one fails the load with dlerror's text
    // instead of surfacing during an import.
    handle_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        return dlerror();
    }
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle_, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        return "no DllGetClassObject in " + modulePath;
    }
    IClassFactory* factory = nullptr;
    if (getClassObject(CLSID_Filter, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
            S_OK ||
        factory == nullptr) {
        return "no class factory";
    }
    const HRESULT made =
        factory->CreateInstance(nullptr, IID_IQPFilter, reinterpret_cast<void**>(&filter_));
    factory->Release();
    return made == S_OK && filter_ != nullptr ? "" : "no filter object";
}

ModuleImport ModuleFilter::Import(const std::u16string& path, DWORD layersAsObjects) {
    ModuleImport out;
    if (filter_ == nullptr) {
        ADD_FAILURE() << "the module is not loaded";
        return out;
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quenda\\RasterGate", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"LayersAsObjects", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&layersAsObjects), sizeof layersAsObjects);
    RegCloseKey(key);
    MemoryStream stream;
    out.result = filter_->DoImport(path.c_str(), &stream, 0);
    // Takes the error object off the thread so that it cannot be mistaken for one left by a later
    // import.
    TakeErrorObject();
    out.bytes = stream.Bytes();
    out.doc = ReadBackQnd(out.bytes);
    return out;
}

}  // namespace rgtest
