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

// Holds the registration lock of the user's session from construction to destruction, so
// that concurrent registrations take turns; the same contract as RegistryLock on Linux.
class RegistryLock {
public:
    RegistryLock() : m_mutex(CreateMutexW(nullptr, FALSE, L"Local\\RasterGateRegistration")) {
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
