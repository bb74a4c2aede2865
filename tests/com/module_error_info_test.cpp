// An error object reported inside a loaded module reaches the program that loaded it, as the
// host's GetErrorInfo sees the filter's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "com/registry_sandbox.h"
#include "platform/win32.h"

namespace {

TEST(ModuleErrorInfo, ReachesTheLoadingProgram) {
    RegistrySandbox sandbox;
    void* module = dlopen(RG_ERROR_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using Report = HRESULT (*)(const char*);
    auto report = reinterpret_cast<Report>(dlsym(module, "ReportFromModule"));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report("An error has occurred while trying to write to the file."), DISP_E_EXCEPTION);
    dlclose(module);  // the object outlives the module that made it

    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR description = nullptr;
    ASSERT_EQ(info->GetDescription(&description), S_OK);
    EXPECT_EQ(std::u16string(description),
              u"An error has occurred while trying to write to the file.");
    SysFreeString(description);
    info->Release();
}

}  // namespace
