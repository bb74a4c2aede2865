// DllRegisterServer and DllUnregisterServer of rastergate.dll against wine's registry, and
// COM creating the registered class from it. These share the registry, so they run alone.
#include <cstring>

#include "module_fixture.h"
#include "platform/services.h"
#include "support/tiff_builder.h"

namespace {

// Relative to HKEY_CLASSES_ROOT. The machine-wide check appends the same path to Software\Classes
// under HKEY_LOCAL_MACHINE.
const std::u16string kClassKey = u"CLSID\\{BF94BE14-0B72-448C-843D-467934E50895}";

// Any failure to open the key counts as absent, including denied access.
bool KeyExists(HKEY root, const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// A value as UTF-8 text (a DWORD in decimal); "<missing>" when there is none.
std::string Value(HKEY root, const std::u16string& path, const char16_t* name = nullptr) {
    // A null name reads the key's default value, which is how the class name and the server path
    // are checked.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return "<missing>";
    }
    DWORD type = 0;
    BYTE data[1024] = {};
    // One char16_t of the zeroed buffer is held back, so a string stored without its terminator
    // still ends. That leaves 1022 bytes; a longer value makes the query fail and reads as
    // "<missing>".
    DWORD size = sizeof data - sizeof(char16_t);
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        return "<missing>";
    }
    if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, data, sizeof number);
        return std::to_string(number);
    }
    // Every type other than REG_DWORD is taken to be UTF-16 text, so use this only for string and
    // DWORD values.
    return Utf16ToUtf8(reinterpret_cast<const char16_t*>(data));
}

// Finds the module by its base name among those already loaded and takes no reference, so it works
// only while the fixture keeps the module loaded.
std::string LoadedModulePath() {
    return ModuleFileNameUtf8(GetModuleHandleW(u"rastergate.dll"));
}

class ModuleRegistration : public rgtest::ModuleTest {
protected:
    // Unregisters even when an assertion ended the test early, so no keys are left for the next
    // test. The result is ignored because the test has normally unregistered already. This comes
    // before the base TearDown, which releases the filter and closes COM.
    void TearDown() override {
        module_.Unregister();
        ModuleTest::TearDown();
    }
};

TEST_F(ModuleRegistration, RegisterWritesTheScriptsKeysAndUnregisterRemovesThem) {
    ASSERT_EQ(module_.Register(), S_OK);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey), "Quendix TIFF Import Filter");
    // COM loads the server from this path, so it has to name the very module that the fixture
    // loaded.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey + u"\\InprocServer32"), LoadedModulePath());
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey + u"\\InprocServer32", u"ThreadingModel"),
              "Apartment");
    // Value prints a DWORD in decimal, so the number 310 compares equal to this text.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey + u"\\Config", u"FilterID"), "310");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassKey + u"\\Config", u"Extensions"), "*.tif");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, u"RasterGateSummit.Filter\\CurVer"),
              "RasterGateSummit.Filter.11");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, u"RasterGateSummit.Filter.11\\CLSID"),
              "{BF94BE14-0B72-448C-843D-467934E50895}");
    // wine's user may write the machine-wide classes, so the registration went there.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\" + kClassKey));

    ASSERT_EQ(module_.Unregister(), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"RasterGateSummit.Filter"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"RasterGateSummit.Filter.11"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));  // NoRemove
}

TEST_F(ModuleRegistration, ComCreatesTheRegisteredClass) {
    ASSERT_EQ(module_.Register(), S_OK);
    IQPFilter* filter = nullptr;
    // Goes through the registry rather than the fixture's filter_, so it succeeds only if Register
    // wrote what COM needs to find the class.
    ASSERT_EQ(CoCreateInstance(CLSID_Filter, nullptr, CLSCTX_INPROC_SERVER, IID_IQPFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    rgtest::TiffPage page;
    page.width = 2;
    page.height = 2;
    page.pixels = {0, 85, 170, 255};
    const rgtest::TempFile file(rgtest::WriteTiff({page}));
    INT rating = -1;
    EXPECT_EQ(filter->ProbeFile(file.Path16().c_str(), &rating), S_OK);
    EXPECT_EQ(rating, 10);
    // This reference is separate from filter_, which the base TearDown releases, so the test has
    // to drop it itself.
    filter->Release();

    ASSERT_EQ(module_.Unregister(), S_OK);
    // Clears the pointer to the released object, so the final null check cannot be confused by the
    // old value.
    filter = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Filter, nullptr, CLSCTX_INPROC_SERVER, IID_IQPFilter,
                               reinterpret_cast<void**>(&filter)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(filter, nullptr);
}

}  // namespace
