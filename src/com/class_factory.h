// The class factory and the object map that DllGetClassObject and registration walk.
#pragma once

#include <span>

#include "platform/win32.h"

using ComCreatorFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
using UpdateRegistryFunction = HRESULT (*)(bool doRegister);

struct ObjectMapEntry {
    const CLSID* clsid;
    ComCreatorFunction create;
    UpdateRegistryFunction updateRegistry;
};

// A class factory over one creator. It holds a module lock while it lives, and LockServer adds
// and removes server locks. CreateInstance refuses aggregation unless IID_IUnknown is asked
// for (CLASS_E_NOAGGREGATION).
HRESULT CreateClassFactory(ComCreatorFunction create, REFIID riid, void** ppv);

// The class factory of the map's entry for clsid; CLASS_E_CLASSNOTAVAILABLE for any other.
HRESULT AtlGetClassObject(std::span<const ObjectMapEntry> map, REFCLSID clsid, REFIID riid,
                          void** ppv);

// Registers (or unregisters) every entry of the map; the first failure ends the walk.
HRESULT AtlRegisterObjects(std::span<const ObjectMapEntry> map, bool doRegister);
