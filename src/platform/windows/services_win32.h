// platform/services.h for the Windows build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32.h"

// The module this code is linked into, and the process's main program.
HINSTANCE GetModuleInstance();
HINSTANCE GetMainModuleInstance();

// Full path of the module (null: the main program) as UTF-8; empty when the module is unknown.
std::string ModuleFileNameUtf8(HMODULE module);

// The module whose image holds the address; null when none does.
HMODULE ModuleFromAddress(const void* address);

// The C run-time's file calls with UTF-16 paths and 64-bit positions.
FILE* WideFOpen(LPCWSTR path, const char* mode);
bool WideRemove(LPCWSTR path);
int SeekFile64(FILE* file, int64_t offset, int whence);
int64_t TellFile64(FILE* file);

// Reads the first `size` bytes of a disk file into head. Never waits on a pipe: anything but a
// disk file, a missing file and a shorter file answer false.
bool ReadFileHead(LPCWSTR path, unsigned char* head, size_t size);

// Registers the common controls' window classes (the trackbar) before a dialog shows them.
void PrepareDialogControls();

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
