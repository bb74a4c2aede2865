// The registrar: runs a registration script against the registry.
//
// Script form (tokens are separated by white space):
//     HKCR { key... }                  a root: HKCR, HKCU, HKLM or their long names
//     [NoRemove|ForceRemove|Delete] name [= s 'text' | = d 'number'] [{ key... val... }]
//     val name = s 'text' | d 'number' a named value of the enclosing key
// Quoted names and texts use single quotes, a doubled quote standing for one. %NAME% is
// replaced by the value given for NAME before the script is read; %% is a percent sign.
// Registration writes every key and value (ForceRemove deletes the key's old tree first,
// Delete deletes it); unregistration deletes the script's values, its ForceRemove keys whole
// and its plain keys when nothing else is left below them, and never a NoRemove key. A
// failed registration is undone as far as possible. The whole script is checked before the
// registry is touched. A run holds the registry to itself (RegistryLock), so concurrent
// registrations, also of other processes, take turns.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32.h"

class Registrar {
public:
    // Names are compared without regard to ASCII case.
    void AddReplacement(std::u16string name, std::u16string value);

    HRESULT RegisterScript(std::u16string_view script);
    HRESULT UnregisterScript(std::u16string_view script);

    // The script held as a resource of the module (UTF-8 text).
    HRESULT ResourceRegister(HINSTANCE module, UINT id, const char* type);
    HRESULT ResourceUnregister(HINSTANCE module, UINT id, const char* type);

private:
    HRESULT Run(std::u16string_view script, bool doRegister);
    HRESULT RunResource(HINSTANCE module, UINT id, const char* type, bool doRegister);
    HRESULT RunResourceScript(HINSTANCE module, UINT id, const char* type, bool doRegister);

    std::vector<std::pair<std::u16string, std::u16string>> replacements_;
};
