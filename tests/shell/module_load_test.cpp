// librastergate.so loaded the way the host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "com/registry_sandbox.h"
#include "shell/iqpfilter.h"

namespace {

const std::string kModulePath = std::string(RG_BINARY_DIR) + "/bin/librastergate.so";

class LoadedModule : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        canUnloadNow_ = Export<DllCanUnloadNowFunction>("DllCanUnloadNow");
        getClassObject_ = Export<DllGetClassObjectFunction>("DllGetClassObject");
        register_ = Export<DllRegisterServerFunction>("DllRegisterServer");
        unregister_ = Export<DllUnregisterServerFunction>("DllUnregisterServer");
        ASSERT_TRUE(canUnloadNow_ && getClassObject_ && register_ && unregister_);
    }
    void TearDown() override {
        if (handle_ != nullptr) {
            EXPECT_EQ(canUnloadNow_(), S_OK);
            dlclose(handle_);
        }
    }
    template <class F>
    F Export(const char* name) {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }

    void* handle_ = nullptr;
    DllCanUnloadNowFunction canUnloadNow_ = nullptr;
    DllGetClassObjectFunction getClassObject_ = nullptr;
    DllRegisterServerFunction register_ = nullptr;
    DllUnregisterServerFunction unregister_ = nullptr;
};

TEST_F(LoadedModule, ExportsOnlyTheFourEntryPoints) {
    for (const char* internal : {"FilterDllGetClassObject", "RegOpenKeyExW", "GetErrorInfo",
                                 "RgOleErrorRuntime", "_Z15GetComModulev"}) {
        EXPECT_EQ(dlsym(handle_, internal), nullptr) << internal;
    }
}

TEST_F(LoadedModule, CreatesTheFilterAndProbes) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject_(CLSID_Filter, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    factory->Release();
    IQPFilter* filter = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IQPFilter, reinterpret_cast<void**>(&filter)), S_OK);
    object->Release();
    EXPECT_EQ(canUnloadNow_(), S_FALSE);

    const std::string path = testing::TempDir() + "rg_module_probe.tif";
    std::ofstream(path, std::ios::binary).write("MM\0*\0\0\0\x08", 8);
    const std::u16string widePath(path.begin(), path.end());
    INT rating = 0;
    EXPECT_EQ(filter->ProbeFile(widePath.c_str(), &rating), S_OK);
    EXPECT_EQ(rating, 10);
    EXPECT_EQ(filter->ProbeFile(widePath.c_str(), nullptr), E_POINTER);
    EXPECT_EQ(filter->DoExport(0, 0, 0), E_FAIL);
    filter->Release();
    std::remove(path.c_str());

    constexpr CLSID kOther = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject_(kOther, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(LoadedModule, RegistersItsOwnPath) {
    RegistrySandbox sandbox;
    ASSERT_EQ(register_(), S_OK);
    char resolved[4096];
    ASSERT_NE(realpath(kModulePath.c_str(), resolved), nullptr);
    EXPECT_NE(DumpRegistry(HKEY_CLASSES_ROOT,
                           u"CLSID\\{BF94BE14-0B72-448C-843D-467934E50895}\\InprocServer32")
                  .find(std::string("|@=s:") + resolved + "\n"),
              std::string::npos);
    ASSERT_EQ(unregister_(), S_OK);
    EXPECT_EQ(DumpRegistry(HKEY_CLASSES_ROOT, u"RasterGateSummit.Filter.11"), "");
}

}  // namespace
