// The registry: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT, which is the
// merged view of HKEY_CURRENT_USER\Software\Classes over HKEY_LOCAL_MACHINE\Software\Classes,
// with the Windows calls' arguments, results and error codes.
//
// Storage: one file, $RASTERGATE_REGISTRY when set (":memory:" keeps it in the process), else
// $XDG_CONFIG_HOME/rastergate/registry, else ~/.config/rastergate/registry. Every change
// re-reads the file under a lock file beside it and replaces it through a rename, so
// concurrent processes never corrupt it or lose each other's changes. Only a regular file is
// read. A file that cannot be read as a registry (another version, other data, keys nested
// too deep) fails reads with ERROR_INVALID_DATA; the first change keeps it under a dated
// name beside it ("registry.unreadable-YYYYMMDD-HHMMSS", with a warning on the standard
// error stream) and writes a new one. With
// RASTERGATE_REGISTRY_MACHINE_READONLY set (to anything but "0") the machine-wide part cannot
// be written, as for a user without administrator rights.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_INVALID_DATA = 13;
constexpr LSTATUS ERROR_OUTOFMEMORY = 14;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_BAD_PATHNAME = 161;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_CANTREAD = 1012;
constexpr LSTATUS ERROR_CANTWRITE = 1013;
constexpr LSTATUS ERROR_KEY_DELETED = 1018;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

// Key paths are separated by backslashes and compared without regard to ASCII case. A null
// or empty sub-key names the key itself. Class names and security attributes are ignored.
// Keys nest at most 512 levels below their hive; a deeper key is ERROR_INVALID_PARAMETER.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, const void* security, PHKEY result, DWORD* disposition);
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCloseKey(HKEY key);
// Fails with ERROR_ACCESS_DENIED when the key has sub-keys, as on Windows.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes the sub-key with everything below it; a null sub-key empties the key itself.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataBytes);
// null data with a size pointer asks for the size; a buffer too small gives ERROR_MORE_DATA
// and the size needed.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* dataBytes);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Sub-keys in ascending order of their names; *nameUnits holds the buffer's size in units on
// entry and the name's length (without terminator) on return.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameUnits, DWORD* reserved,
                      LPWSTR keyClass, DWORD* classUnits, FILETIME* lastWrite);
// Values in ascending order of their names; sizes as for RegEnumKeyExW and
// RegQueryValueExW.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameUnits, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* dataBytes);
// Only the sub-key and value counts are filled; every other out value is set to 0.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, DWORD* classUnits, DWORD* reserved,
                         DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength,
                         DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                         DWORD* securityDescriptor, FILETIME* lastWrite);
// Maps a predefined key (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE) to the key
// that newKey names, for this process; a null newKey restores the predefined key.
LSTATUS RegOverridePredefKey(HKEY key, HKEY newKey);

// Not a Windows call: holds the registry for the calling thread alone, against other
// threads and other processes, from construction to destruction, so that a sequence of
// reads and changes (one registration) sees no one else's changes in between. Nests.
class RegistryLock {
public:
    RegistryLock();
    ~RegistryLock();
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    // ERROR_SUCCESS, or why the store could not be locked (the lock is then not held against
    // other processes, and each change locks on its own).
    LSTATUS Status() const { return status_; }

private:
    LSTATUS status_ = ERROR_SUCCESS;
};

inline LSTATUS RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                              DWORD options, REGSAM access, const void* security, PHKEY result,
                              DWORD* disposition) {
    return RegCreateKeyExW(key, subKey, reserved, keyClass, options, access, security, result,
                           disposition);
}
inline LSTATUS RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    return RegOpenKeyExW(key, subKey, options, access, result);
}
inline LSTATUS RegDeleteKey(HKEY key, LPCWSTR subKey) {
    return RegDeleteKeyW(key, subKey);
}
inline LSTATUS RegDeleteTree(HKEY key, LPCWSTR subKey) {
    return RegDeleteTreeW(key, subKey);
}
inline LSTATUS RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                             const BYTE* data, DWORD dataBytes) {
    return RegSetValueExW(key, valueName, reserved, type, data, dataBytes);
}
inline LSTATUS RegQueryValueEx(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type,
                               BYTE* data, DWORD* dataBytes) {
    return RegQueryValueExW(key, valueName, reserved, type, data, dataBytes);
}
inline LSTATUS RegDeleteValue(HKEY key, LPCWSTR valueName) {
    return RegDeleteValueW(key, valueName);
}
