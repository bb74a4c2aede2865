// Resources compiled into the module (see resources/CMakeLists.txt): a string table and
// custom resources looked up by type and id, with the Windows calls' shapes and meanings.
// Only the module that links them has resources: any other instance finds nothing.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Module-local so that a program linking these libraries and loading the module keeps its
// own answers apart from the module's.
#define RG_MODULE_LOCAL __attribute__((visibility("hidden")))

struct ModuleResource;
using HRSRC = const ModuleResource*;
using HGLOBAL = void*;

// Integer ids in place of names, as MAKEINTRESOURCE does: a pointer value below 0x10000.
inline const char* MAKEINTRESOURCEA(uint32_t id) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(id & 0xFFFFu));
}
inline const char16_t* MAKEINTRESOURCEW(uint32_t id) {
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(id & 0xFFFFu));
}
inline bool IS_INTRESOURCE(const void* name) {
    return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

// Predefined types; any other type is a name ("REGISTRY", "ICM_PROFILE"), compared without
// regard to ASCII case. A name "#123" means the integer id 123.
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_RCDATA MAKEINTRESOURCEA(10)

// The instance of the module these functions are linked into (its load address, as the
// Windows handle is) and of the process's main program.
RG_MODULE_LOCAL HINSTANCE GetModuleInstance();
RG_MODULE_LOCAL HINSTANCE GetMainModuleInstance();

// Copies string id (narrow Windows-1252) with its terminator, cut to bufferMax - 1 characters;
// answers the characters copied, 0 for a missing id (the buffer then holds an empty text).
RG_MODULE_LOCAL int32_t LoadStringA(HINSTANCE instance, UINT id, char* buffer, int32_t bufferMax);
// The same text in UTF-16.
RG_MODULE_LOCAL int32_t LoadStringW(HINSTANCE instance, UINT id, char16_t* buffer,
                                    int32_t bufferMax);

RG_MODULE_LOCAL HRSRC FindResourceA(HMODULE module, const char* name, const char* type);
RG_MODULE_LOCAL HRSRC FindResourceW(HMODULE module, const char16_t* name, const char16_t* type);
RG_MODULE_LOCAL HGLOBAL LoadResource(HMODULE module, HRSRC resource);
RG_MODULE_LOCAL void* LockResource(HGLOBAL data);
RG_MODULE_LOCAL DWORD SizeofResource(HMODULE module, HRSRC resource);
inline BOOL FreeResource(HGLOBAL) {
    return FALSE;
}
