// A registry key that closes itself, with the DWORD value calls the system uses.
#pragma once

#include "platform/win32.h"

// Owns one open registry key handle and closes it in the destructor, in Close, or when a later
// Open or Create succeeds. Copying is deleted because two owners would close the same handle
// twice. The value calls work on the held handle, so an Open or Create has to succeed first.
// Failures come back as Win32 status codes.
class CRegKey {
public:
    CRegKey() = default;
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    ~CRegKey() { Close(); }

    // The new handle goes into a local first, so a failed open leaves the key already held open
    // and usable. The old key is closed only after the call, so parent may even be this object's
    // own Handle().
    LONG Open(HKEY parent, LPCWSTR name, REGSAM access = KEY_READ | KEY_WRITE) {
        HKEY key = nullptr;
        const LONG status = RegOpenKeyExW(parent, name, 0, access, &key);
        if (status == ERROR_SUCCESS) {
            Close();
            key_ = key;
        }
        return status;
    }
    LONG Create(HKEY parent, LPCWSTR name, REGSAM access = KEY_READ | KEY_WRITE) {
        HKEY key = nullptr;
        const LONG status = RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            access, nullptr, &key, nullptr);
        if (status == ERROR_SUCCESS) {
            Close();
            key_ = key;
        }
        return status;
    }
    LONG Close() {
        LONG status = ERROR_SUCCESS;
        if (key_ != nullptr) {
            status = RegCloseKey(key_);
            key_ = nullptr;
        }
        return status;
    }

    // ERROR_INVALID_DATA when the value is not a 4-byte REG_DWORD; value is then unchanged.
    LONG QueryDWORDValue(LPCWSTR name, DWORD& value) const {
        DWORD type = 0;
        DWORD data = 0;
        DWORD bytes = sizeof data;
        const LONG status =
            RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        if (type != REG_DWORD || bytes != sizeof data) {
            return ERROR_INVALID_DATA;
        }
        value = data;
        return ERROR_SUCCESS;
    }
    LONG SetDWORDValue(LPCWSTR name, DWORD value) {
        return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof value);
    }

    // The handle stays owned by this object; a caller that closes it would leave Close with a dead
    // handle.
    HKEY Handle() const { return key_; }

private:
    HKEY key_ = nullptr;
};
