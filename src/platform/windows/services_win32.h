// platform/services.h for the Windows build.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// The module this code is linked into, and the process's main program.
HINSTANCE GetModuleInstance();
HINSTANCE GetMainModuleInstance();

// Full path of the module (null: the main program) as UTF-8; empty when the module is unknown.
std::string ModuleFileNameUtf8(HMODULE module);

// The module whose image holds the address; null when none does.
HMODULE ModuleFromAddress(const void* address);

// _wfopen with a UTF-16 path; null (errno set) when the file cannot be opened.
FILE* WideFOpen(const char16_t* path, const char* mode);

// Keeps the C run-time's invalid-parameter handler from ending the process for the length of
// a call at the COM boundary: the failing call returns its error instead.
class InvalidParameterGuard {
public:
    InvalidParameterGuard();
    ~InvalidParameterGuard();
    InvalidParameterGuard(const InvalidParameterGuard&) = delete;
    InvalidParameterGuard& operator=(const InvalidParameterGuard&) = delete;

private:
    _invalid_parameter_handler m_previous;
};
