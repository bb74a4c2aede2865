// The module object: the count of live objects and server locks that decides whether the
// module may be unloaded. Each module (and each program linking this library) has its own.
#pragma once

#include <atomic>

#include "platform/win32.h"

class ComModule {
public:
    // Answer the new count.
    LONG Lock();
    LONG Unlock();
    LONG GetLockCount() const;
    // S_OK when no object or server lock is outstanding, else S_FALSE.
    HRESULT DllCanUnloadNow() const;

private:
    std::atomic<LONG> locks_{0};
};

ComModule& GetComModule();

// A failure code of the registry or another Win32 call as an HRESULT.
constexpr HRESULT AtlHresultFromWin32(LONG error) {
    return error <= 0
               ? static_cast<HRESULT>(error)
               : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}
