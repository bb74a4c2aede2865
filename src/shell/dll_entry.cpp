/*
 * Serves the COM entry points of the DLL from one object map, and registers its class for the
 * machine or, lacking rights, for the current user.
 */
#include "shell/dll_entry.h"

#include "com/class_factory.h"
#include "com/module.h"
#include "com/object.h"
#include "platform/win32.h"
#include "shell/filter.h"

namespace {

constexpr ObjectMapEntry kObjectMap[] = {
    {&CLSID_Filter, &CreateComInstance<CFilter>, &CFilter::UpdateRegistry},
};

constexpr char16_t kAccessTestKey[] = u"..TestAccKey1234";

HRESULT RegisterObjects(bool doRegister) {
    HKEY userClasses = nullptr;
    bool redirected = false;
    HKEY test = nullptr;
    // Creating a key is the test for write access; on success the key is closed and deleted again.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kAccessTestKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &test, nullptr) == ERROR_SUCCESS) {
        RegCloseKey(test);
        RegDeleteKeyW(HKEY_CLASSES_ROOT, kAccessTestKey);
    } else if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Classes", 0, KEY_ALL_ACCESS,
                             &userClasses) == ERROR_SUCCESS) {
        // Without rights to the machine-wide classes, register for the current user.
        if (RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses) != ERROR_SUCCESS) {
            RegCloseKey(userClasses);
            return E_FAIL;
        }
        redirected = true;
    }
    const HRESULT hr = AtlRegisterObjects(kObjectMap, doRegister);
    if (redirected) {
        // Null restores the normal mapping; otherwise later registry calls in the host process
        // would stay redirected.
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    }
    if (userClasses != nullptr) {
        RegCloseKey(userClasses);
    }
    return hr;
}

}  // namespace

HRESULT FilterDllCanUnloadNow() {
    return GetComModule().DllCanUnloadNow();
}

HRESULT FilterDllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return AtlGetClassObject(kObjectMap, clsid, riid, ppv);
}

HRESULT FilterDllRegisterServer() {
    return RegisterObjects(true);
}

HRESULT FilterDllUnregisterServer() {
    return RegisterObjects(false);
}
