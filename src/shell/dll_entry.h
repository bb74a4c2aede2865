// The module's entry points; module/dll_exports.cpp exports them under their COM names.
#pragma once

#include "platform/win32.h"

// S_OK when no object or server lock is outstanding, else S_FALSE.
HRESULT FilterDllCanUnloadNow();
// The class factory of CFilter; CLASS_E_CLASSNOTAVAILABLE for any other class.
HRESULT FilterDllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// Machine-wide when the process may write the machine-wide classes, else for the current
// user; the registrar's result, or E_FAIL when the per-user redirection cannot be set up.
HRESULT FilterDllRegisterServer();
HRESULT FilterDllUnregisterServer();
