// Module file names. A module instance is the load address of a module (see resources.h for
// the instance of the module this code is linked into).
#pragma once

#include <string>

#include "platform/win_types.h"

// Full path of the module (null: the process's main program) in UTF-16. Copies at most
// size - 1 units and a terminator; answers the units copied, or size when the path was cut,
// 0 when the module is unknown.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// The same as a UTF-8 std::string; empty when the module is unknown.
std::string ModuleFileNameUtf8(HMODULE module);

// The module whose image holds the address; null when none does.
HMODULE ModuleFromAddress(const void* address);
