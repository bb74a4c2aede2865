// platform/services.h for the Windows build.
#pragma once

#include <locale.h>
#include <wctype.h>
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

// The "C" locale of the C run-time as one handle for the module, for the _l calls: made at first
// use, freed when the module unloads.
using CLocaleHandle = _locale_t;
CLocaleHandle CLocale();
inline double CLocaleStrtod(const char* text, char** end) {
    return _strtod_l(text, end, CLocale());
}
inline bool CLocaleIsLower(wint_t unit) {
    return _iswlower_l(unit, CLocale()) != 0;
}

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

// Holds the registration lock of the user's session from construction to destruction, so
// that concurrent registrations take turns; the same contract as RegistryLock on Linux.
class RegistryLock {
public:
    RegistryLock() : m_mutex(CreateMutexW(nullptr, FALSE, u"Local\\RasterGateRegistration")) {
        if (m_mutex == nullptr) {
            m_status = static_cast<LONG>(GetLastError());
            return;
        }
        const DWORD waited = WaitForSingleObject(m_mutex, INFINITE);
        m_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        m_status = m_held ? ERROR_SUCCESS : static_cast<LONG>(GetLastError());
    }
    ~RegistryLock() {
        if (m_held) {
            ReleaseMutex(m_mutex);
        }
        if (m_mutex != nullptr) {
            CloseHandle(m_mutex);
        }
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    LONG Status() const { return m_status; }

private:
    HANDLE m_mutex;
    bool m_held = false;
    LONG m_status = ERROR_SUCCESS;
};
