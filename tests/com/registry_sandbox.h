// A registry of its own for each test (a fresh file in a temporary folder), and a readable
// dump of a registry subtree.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win32.h"
#include "support/temp_folder.h"

// The constructor points RASTERGATE_REGISTRY at a path inside its own temporary folder, and the
// destructor unsets it, so the object must live as long as the test uses the registry. Its state
// is the process environment, which two live objects would share: the later path wins, and the
// first destructor ends it for both. DumpRegistry needs no sandbox object and reads whatever
// registry is in force.
class RegistrySandbox {
public:
    RegistrySandbox() {
        setenv("RASTERGATE_REGISTRY", (temp_.Path() + "/registry").c_str(), 1);
        unsetenv("RASTERGATE_REGISTRY_MACHINE_READONLY");
    }
    ~RegistrySandbox() {
        // A null key ends a mapping of HKEY_CLASSES_ROOT that a test may have set, which would
        // otherwise last into the next test.
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        unsetenv("RASTERGATE_REGISTRY_MACHINE_READONLY");
        unsetenv("RASTERGATE_REGISTRY");
    }
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    void MachineReadOnly() { setenv("RASTERGATE_REGISTRY_MACHINE_READONLY", "1", 1); }
    const std::string& folder() const { return temp_.Path(); }

private:
    // Destroyed after the destructor's body, when the environment no longer names this folder.
    rgtest::TempFolder temp_{"rg_sandbox"};
};

inline std::string RegistryNarrow(const std::u16string& text) {
    std::string narrow;
    for (char16_t unit : text) {
        narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return narrow;
}

// One line per key ("path") and per value ("path|name=s:text" or "path|name=d:number"), keys
// in name order; "" when the key does not exist.
inline std::string DumpRegistry(HKEY root, const std::u16string& path,
                                const std::string& prefix = "") {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return "";
    }
    std::string out = prefix + "\n";
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        DWORD units = 256;
        BYTE data[1024] = {};
        // Both lengths go in as capacity and come back as the size used, so they are set afresh
        // for each value.
        DWORD bytes = sizeof data - 2;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &units, nullptr, &type, data, &bytes) !=
            ERROR_SUCCESS) {
            break;
        }
        out += prefix + "|" + (units == 0 ? "@" : RegistryNarrow(name)) + "=";
        if (type == REG_DWORD && bytes == 4) {
            DWORD number = 0;
            std::memcpy(&number, data, 4);
            out += "d:" + std::to_string(number);
        } else {
            std::u16string text(reinterpret_cast<const char16_t*>(data), bytes / 2);
            // Stored strings may carry their terminator: 6 bytes holding "ab" and a null give
            // "ab".
            if (!text.empty() && text.back() == 0) {
                text.pop_back();
            }
            out += "s:" + RegistryNarrow(text);
        }
        out += "\n";
    }
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        DWORD units = 256;
        if (RegEnumKeyExW(key, index, name, &units, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        // The child is opened relative to key; prefix "A" and child "B" give "A\B".
        out += DumpRegistry(key, name, prefix + "\\" + RegistryNarrow(name));
    }
    RegCloseKey(key);
    return out;
}
