#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rg_registry_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/config/registry";
        UseStore(path_);
        unsetenv("RASTERGATE_REGISTRY_MACHINE_READONLY");
    }
    void TearDown() override {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        unsetenv("RASTERGATE_REGISTRY_MACHINE_READONLY");
        unsetenv("RASTERGATE_REGISTRY");
        fs::remove_all(folder_);
    }
    static void UseStore(const std::string& path) {
        setenv("RASTERGATE_REGISTRY", path.c_str(), 1);
    }
    static void MachineReadOnly() { setenv("RASTERGATE_REGISTRY_MACHINE_READONLY", "1", 1); }

    std::string folder_;
    std::string path_;
};

HKEY Create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS,
            LSTATUS* status = nullptr, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    const LSTATUS result = RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                           nullptr, &key, disposition);
    if (status != nullptr) {
        *status = result;
    }
    return key;
}

LSTATUS Open(HKEY root, const char16_t* path, HKEY* key, REGSAM access = KEY_READ) {
    return RegOpenKeyExW(root, path, 0, access, key);
}

LSTATUS SetString(HKEY key, const char16_t* name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

LSTATUS SetDword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// The text of a REG_SZ value, or "<error N>".
std::u16string GetString(HKEY root, const char16_t* path, const char16_t* name) {
    HKEY key = nullptr;
    LSTATUS status = Open(root, path, &key);
    std::u16string text;
    if (status == ERROR_SUCCESS) {
        char16_t buffer[256] = {};
        DWORD bytes = sizeof buffer - sizeof(char16_t);
        DWORD type = 0;
        status =
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
        if (status == ERROR_SUCCESS && type == REG_SZ) {
            text = buffer;
        }
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        const std::string error = "<error " + std::to_string(status) + ">";
        return std::u16string(error.begin(), error.end());
    }
    return text;
}

bool KeyExists(HKEY root, const char16_t* path) {
    HKEY key = nullptr;
    if (Open(root, path, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

TEST_F(RegistryTest, ValuesRoundTrip) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Quenda\\RasterGate", KEY_ALL_ACCESS, nullptr,
                      &disposition);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(SetDword(key, u"LayersAsObjects", 0), ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, nullptr, u"default"), ERROR_SUCCESS);

    // Names of keys and values compare without regard to case.
    HKEY again = Create(HKEY_CURRENT_USER, u"SOFTWARE\\quenda\\RasterGate\\", KEY_ALL_ACCESS,
                        nullptr, &disposition);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    DWORD value = 7;
    DWORD bytes = sizeof value;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(again, u"layersasobjects", nullptr, &type,
                               reinterpret_cast<BYTE*>(&value), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(bytes, 4u);

    // Size only, then a buffer too small.
    bytes = 0;
    EXPECT_EQ(RegQueryValueExW(again, u"", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 16u);
    BYTE small[4];
    bytes = sizeof small;
    EXPECT_EQ(RegQueryValueExW(again, nullptr, nullptr, nullptr, small, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 16u);

    EXPECT_EQ(RegQueryValueExW(again, u"Missing", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, u"LAYERSASOBJECTS"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(again, u"LayersAsObjects", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, u"LayersAsObjects"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ArgumentAndAccessErrors) {
    HKEY key = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Nothing", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\\\Classes", &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, std::u16string(256, u'a').c_str(), &key),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetDword(reinterpret_cast<HKEY>(uintptr_t{0x1234}), u"x", 1), ERROR_INVALID_HANDLE);

    // A key opened for reading refuses changes.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software", &key, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, u"x", 1), ERROR_ACCESS_DENIED);
    LSTATUS status = ERROR_SUCCESS;
    EXPECT_EQ(Create(key, u"Sub", KEY_ALL_ACCESS, &status), nullptr);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeys) {
    HKEY parent = Create(HKEY_CURRENT_USER, u"Software\\Tree");
    HKEY child = Create(parent, u"Child\\Grandchild");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(RegDeleteKeyW(parent, u"Child"), ERROR_ACCESS_DENIED);  // has a sub-key
    EXPECT_EQ(RegDeleteKeyW(parent, u"Child\\Grandchild"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(child, u"x", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(parent, u"Child\\Grandchild"), ERROR_FILE_NOT_FOUND);

    HKEY deep = Create(parent, u"A\\B\\C");
    EXPECT_EQ(SetDword(deep, u"x", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(parent, u"A"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(parent, u"A"));
    EXPECT_TRUE(KeyExists(parent, u"Child"));

    // A null sub-key empties the key and keeps it.
    EXPECT_EQ(SetDword(parent, u"y", 2), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(parent, nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Tree"));
    EXPECT_FALSE(KeyExists(parent, u"Child"));
    EXPECT_EQ(RegQueryValueExW(parent, u"y", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    for (HKEY key : {parent, child, deep}) {
        RegCloseKey(key);
    }
}

TEST_F(RegistryTest, EnumeratesSubkeysInOrder) {
    HKEY parent = Create(HKEY_CURRENT_USER, u"Software\\List");
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma"}) {
        RegCloseKey(Create(parent, name));
    }
    std::vector<std::u16string> names;
    char16_t name[16];
    for (DWORD index = 0;; ++index) {
        DWORD units = 16;
        const LSTATUS status =
            RegEnumKeyExW(parent, index, name, &units, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(units, std::char_traits<char16_t>::length(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
    DWORD units = 5;  // "Alpha" needs room for its terminator
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &units, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    DWORD subkeys = 0;
    DWORD values = 9;
    EXPECT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                               &values, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, PersistsToTheFile) {
    const std::u16string odd = u"tab\there\nnew\\line \u00e9\u4e2d \xD83D\xDE00 \xD800";
    HKEY key = Create(HKEY_LOCAL_MACHINE, odd.substr(0, 3).c_str());
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(SetString(key, odd.c_str(), odd), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"n", 0xFFFFFFFFu), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(fs::exists(path_));

    // The same file by another name is read afresh from disk.
    UseStore(folder_ + "/config/./registry");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"tab", odd.c_str()), odd);

    // A damaged line costs only itself.
    {
        std::ofstream file(path_, std::ios::app);
        file << "V\tbroken\tnot-a-number\t00\nK\tHKCU\tAdded\nV\tv\t1\t4100zz\nV\tw\t1\t41000000\n";
    }
    UseStore(folder_ + "/config/../config/registry");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"tab", odd.c_str()), odd);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Added", u"w"), u"A");
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Added", u"v"), u"<error 2>");
}

TEST_F(RegistryTest, ReplacingTheFileWritesThroughNothingBesideIt) {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\First"));
    // A link at a name a writer could guess for its new file, pointing at a file of someone
    // else's.
    const std::string victim = folder_ + "/victim";
    std::ofstream(victim) << "keep me";
    const std::string guessed = path_ + "." + std::to_string(::getpid()) + ".new";
    fs::create_symlink(victim, guessed);

    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Second");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(SetDword(key, u"v", 7), ERROR_SUCCESS);
    RegCloseKey(key);
    std::ifstream written(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "keep me");
    EXPECT_TRUE(fs::is_symlink(guessed));

    // Only the store, its lock file and the link are left in the folder.
    fs::remove(guessed);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\First"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Second"));
}

TEST_F(RegistryTest, ConcurrentProcessesKeepEveryChange) {
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Shared"));
    constexpr int kPerProcess = 40;
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        const pid_t pid = fork();
        if (pid == 0) {
            HKEY key = nullptr;
            if (Open(HKEY_CURRENT_USER, u"Software\\Shared", &key, KEY_ALL_ACCESS) != 0) {
                _exit(1);
            }
            for (int i = 0; i < kPerProcess; ++i) {
                const std::string name = std::to_string(process) + "-" + std::to_string(i);
                if (SetDword(key, std::u16string(name.begin(), name.end()).c_str(),
                             static_cast<DWORD>(i)) != ERROR_SUCCESS) {
                    _exit(2);
                }
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Shared", &key), ERROR_SUCCESS);
    DWORD values = 0;
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 2u * kPerProcess);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ClassesRootMergesUserOverMachine) {
    HKEY machine = Create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Both");
    HKEY user = Create(HKEY_CURRENT_USER, u"Software\\Classes\\Both");
    SetString(machine, nullptr, u"machine");
    SetString(user, nullptr, u"user");
    RegCloseKey(machine);
    RegCloseKey(user);
    machine = Create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\MachineOnly\\Sub");
    SetString(machine, nullptr, u"machine sub");
    RegCloseKey(machine);
    user = Create(HKEY_CURRENT_USER, u"Software\\Classes\\UserOnly");
    RegCloseKey(user);

    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u"Both", nullptr), u"user");
    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u"MachineOnly\\Sub", nullptr), u"machine sub");

    // A new key goes where the longer part of its path exists; the machine on a tie.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"Fresh"));
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"UserOnly\\Fresh"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Fresh"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Classes\\Fresh"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Classes\\UserOnly\\Fresh"));

    // Enumeration lists both hives once.
    HKEY classes = nullptr;
    ASSERT_EQ(Open(HKEY_CLASSES_ROOT, u"", &classes), ERROR_SUCCESS);
    DWORD subkeys = 0;
    RegQueryInfoKeyW(classes, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(subkeys, 4u);  // Both, Fresh, MachineOnly, UserOnly
    RegCloseKey(classes);
}

TEST_F(RegistryTest, ReadOnlyMachineAndOverride) {
    MachineReadOnly();
    LSTATUS status = ERROR_SUCCESS;
    EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"..TestAccKey1234", KEY_READ | KEY_WRITE, &status),
              nullptr);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
    HKEY key = nullptr;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", &key, KEY_WRITE), ERROR_ACCESS_DENIED);
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", &key, KEY_READ), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software"), ERROR_ACCESS_DENIED);

    // Redirected, the classes root is the user's classes key alone.
    HKEY userClasses = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Classes", &userClasses, KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    EXPECT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses), ERROR_SUCCESS);
    key = Create(HKEY_CLASSES_ROOT, u"Redirected", KEY_READ | KEY_WRITE, &status);
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, nullptr, u"here"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);
    RegCloseKey(userClasses);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\Classes\\Redirected", nullptr), u"here");
    EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"Other", KEY_READ | KEY_WRITE, &status), nullptr);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);

    EXPECT_EQ(RegOverridePredefKey(userClasses, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, MemoryStore) {
    UseStore(":memory:");
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\InMemory");
    EXPECT_EQ(SetString(key, u"v", u"kept"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\InMemory", u"v"), u"kept");
    EXPECT_FALSE(fs::exists(folder_ + "/config"));
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\InMemory");
}

}  // namespace
