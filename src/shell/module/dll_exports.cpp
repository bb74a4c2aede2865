// The four exports of the module. Loading the module runs the static initialisation of its
// libraries (process attach); unloading runs their static destructors (detach).
#include "shell/dll_entry.h"

#ifdef _WIN32
// rastergate.def names the exports.
#define RG_EXPORT extern "C"
#else
#define RG_EXPORT extern "C" __attribute__((visibility("default")))
#endif

RG_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return FilterDllCanUnloadNow();
}

RG_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return FilterDllGetClassObject(clsid, riid, ppv);
}

RG_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer() {
    return FilterDllRegisterServer();
}

RG_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return FilterDllUnregisterServer();
}
