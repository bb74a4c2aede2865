/*
 * Runs the registry calls against a text file in a temporary folder, named by an environment
 * variable that UseStore sets. Small helpers wrap opening, creating, setting and reading, so that
 * most tests deal in paths and plain values. Tests that must see what is really on disk switch to
 * another spelling of the same path, which makes the store read the file again. The later tests
 * write store files by hand to check what is accepted, what is refused and what happens to a file
 * that can't be read. Environment and root override are shared by the whole process, so the
 * fixture resets them after each test.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test works on a path built
        // from an empty folder name.
        ASSERT_FALSE(folder_.empty());
        // The config folder isn't made here. The store creates it on its first write, and
        // MemoryStore relies on its absence.
        path_ = folder_ + "/config/registry";
        UseStore(path_);
        unsetenv("RASTERGATE_REGISTRY_MACHINE_READONLY");
    }
    void TearDown() override {
        // The override outlives the test object, so one left behind by a test that stopped early
        // would redirect the classes root of the next.
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        unsetenv("RASTERGATE_REGISTRY_MACHINE_READONLY");
        unsetenv("RASTERGATE_REGISTRY");
    }
    static void UseStore(const std::string& path) {
        setenv("RASTERGATE_REGISTRY", path.c_str(), 1);
    }
    static void MachineReadOnly() { setenv("RASTERGATE_REGISTRY_MACHINE_READONLY", "1", 1); }

    rgtest::TempFolder temp_{"rg_registry"};
    // Members are initialised in the order they are declared, so temp_ has to stand above folder_,
    // which asks it for the path.
    std::string folder_ = temp_.Path();
    std::string path_;
};

HKEY Create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS,
            LSTATUS* status = nullptr, DWORD* disposition = nullptr) {
    // The key starts as null, which is what callers test for when creation fails. A key that is
    // returned belongs to the caller, who must close it.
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
    // The size counts bytes and includes the terminator: "default" has 7 characters, so (7 + 1) *
    // 2 = 16 bytes are stored.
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
        // Holding back one unit of the zeroed buffer keeps the text terminated even if the stored
        // data has no terminator: 510 of the 512 bytes are offered.
        DWORD bytes = sizeof buffer - sizeof(char16_t);
        DWORD type = 0;
        status =
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
        // A value of another type gives an empty text and not an error, because status is still
        // ERROR_SUCCESS.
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
    // The path differs in case and ends in a backslash, yet must reach the same key, so the
    // disposition changes from created to opened.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // The stored value is 0, so the variable starts at 7 to show that the query really wrote it.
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
    // An empty name and a null name both mean the default value, set above with a null name.
    // Without a buffer the call succeeds and only reports the 16 bytes needed.
    EXPECT_EQ(RegQueryValueExW(again, u"", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 16u);
    BYTE small[4];
    bytes = sizeof small;
    // With a buffer that is too small the call fails but still reports the full size, so a caller
    // can allocate and ask again.
    EXPECT_EQ(RegQueryValueExW(again, nullptr, nullptr, nullptr, small, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 16u);

    EXPECT_EQ(RegQueryValueExW(again, u"Missing", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, u"LAYERSASOBJECTS"), ERROR_SUCCESS);
    // The value was deleted through key and is looked up through again: both handles see one tree,
    // not copies of their own.
    EXPECT_EQ(RegQueryValueExW(again, u"LayersAsObjects", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, u"LayersAsObjects"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    // A handle is good for one close; the second is refused and not ignored.
    EXPECT_EQ(RegCloseKey(again), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ArgumentAndAccessErrors) {
    HKEY key = nullptr;
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Nothing", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // The doubled backslash makes an empty name in the middle of the path, which is a different
    // error from a key that doesn't exist.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\\\Classes", &key), ERROR_BAD_PATHNAME);
    // A key name may have at most 255 characters, so 256 is the shortest name that must fail.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, std::u16string(256, u'a').c_str(), &key),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetDword(reinterpret_cast<HKEY>(uintptr_t{0x1234}), u"x", 1), ERROR_INVALID_HANDLE);

    // A key opened for reading refuses changes.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software", &key, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, u"x", 1), ERROR_ACCESS_DENIED);
    LSTATUS status = ERROR_SUCCESS;
    // Access is checked on the handle used as the root, so asking for KEY_ALL_ACCESS on the new
    // key doesn't help.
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
    // The handle outlives its key. It stays a known handle, so the error is ERROR_KEY_DELETED and
    // not ERROR_INVALID_HANDLE.
    EXPECT_EQ(SetDword(child, u"x", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(parent, u"Child\\Grandchild"), ERROR_FILE_NOT_FOUND);

    HKEY deep = Create(parent, u"A\\B\\C");
    EXPECT_EQ(SetDword(deep, u"x", 1), ERROR_SUCCESS);
    // Unlike RegDeleteKeyW, this removes a key that still has sub-keys, here A with B and C below
    // it, and leaves its neighbour Child alone.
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
    // The keys behind child and deep are gone, but their handles are still open and need closing.
    for (HKEY key : {parent, child, deep}) {
        RegCloseKey(key);
    }
}

TEST_F(RegistryTest, EnumeratesSubkeysInOrder) {
    HKEY parent = Create(HKEY_CURRENT_USER, u"Software\\List");
    // The names are created out of order, so a store that listed them by creation would give beta
    // first.
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma"}) {
        RegCloseKey(Create(parent, name));
    }
    std::vector<std::u16string> names;
    char16_t name[16];
    for (DWORD index = 0;; ++index) {
        // This goes in as the room in the buffer, terminator included, and comes out as the length
        // without it. It has to be set again on each pass, or the room would shrink to the last
        // name's length.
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
    // Starts at 9 so that the expected 0 can only come from the call.
    DWORD values = 9;
    EXPECT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                               &values, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(parent);
}

TEST_F(RegistryTest, PersistsToTheFile) {
    // Holds the characters the file format uses itself (tab, line feed, backslash), characters
    // beyond ASCII, a surrogate pair and a lone surrogate, which has no valid UTF-8 form. It
    // serves as both value name and data; its first three characters, "tab", name the key.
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
        // Two lines are damaged: the first has a type that is no number, and value v has data
        // ending in "zz", which isn't hex. The K line and value w between and after them must
        // still count. The data of w, 41 00 00 00, is the letter A and its terminator, low byte
        // first.
        file << "V\tbroken\tnot-a-number\t00\nK\tHKCU\tAdded\nV\tv\t1\t4100zz\nV\tw\t1\t41000000\n";
    }
    // A third spelling of the path, since the first two have been used and the file has changed
    // since.
    UseStore(folder_ + "/config/../config/registry");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"tab", odd.c_str()), odd);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Added", u"w"), u"A");
    // Error 2 is ERROR_FILE_NOT_FOUND: the damaged value is missing altogether, not cut short to
    // its readable bytes.
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Added", u"v"), u"<error 2>");
}

TEST_F(RegistryTest, ReplacingTheFileWritesThroughNothingBesideIt) {
    // Gives the store a first file, so that the changes below replace one that exists.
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
    // Had the store written through the link, its own text would stand here in place of these
    // words.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "keep me");
    EXPECT_TRUE(fs::is_symlink(guessed));

    // Only the store, its lock file and the link are left in the folder.
    fs::remove(guessed);
    // A temporary file left over from any of the writes would show up in this list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"registry", "registry.lock"}));
    // The first key was written before the file was replaced, so each new file must carry the
    // whole tree and not just the latest change.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\First"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Second"));
}

TEST_F(RegistryTest, ConcurrentProcessesKeepEveryChange) {
    // The key is made before the fork, so both children open an existing key and compete only over
    // their values.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Shared"));
    constexpr int kPerProcess = 40;
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        const pid_t pid = fork();
        if (pid == 0) {
            HKEY key = nullptr;
            if (Open(HKEY_CURRENT_USER, u"Software\\Shared", &key, KEY_ALL_ACCESS) != 0) {
                // A failed expectation in the child would not reach the parent, so failures travel
                // as exit codes. _exit also skips the exit handlers and the flush of output
                // buffers copied from the parent.
                _exit(1);
            }
            for (int i = 0; i < kPerProcess; ++i) {
                // Names such as "0-7" and "1-7" never collide between the processes, so every
                // write must add a value.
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
        // The exit code means something only if the child ended by itself, so WIFEXITED is tested
        // first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = nullptr;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Shared", &key), ERROR_SUCCESS);
    DWORD values = 0;
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Two processes with 40 names each make 80. A process that wrote back a tree it had read
    // earlier would wipe out values of the other, and the count would fall short.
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
    // The user's hive has no MachineOnly key, so the lookup must go on to the machine's.
    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u"MachineOnly\\Sub", nullptr), u"machine sub");

    // A new key goes where the longer part of its path exists; the machine on a tie.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"Fresh"));
    // For UserOnly\Fresh the user's hive already has one part of the path and the machine's none,
    // so the user's wins. For Fresh alone neither has any, which is the tie.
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
    // The user's hive has Both and UserOnly, the machine's has Both, MachineOnly and Fresh. That
    // is five names, and Both counts once.
    EXPECT_EQ(subkeys, 4u);  // Both, Fresh, MachineOnly, UserOnly
    RegCloseKey(classes);
}

TEST_F(RegistryTest, ReadOnlyMachineAndOverride) {
    MachineReadOnly();
    LSTATUS status = ERROR_SUCCESS;
    // The name exists in neither hive, so the new key would go to the machine, which now refuses
    // writes.
    EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"..TestAccKey1234", KEY_READ | KEY_WRITE, &status),
              nullptr);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
    HKEY key = nullptr;
    // Write access is refused when the key is opened, before any change is tried; the same key
    // opens for reading.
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
    // The same kind of creation that failed above now succeeds, because the redirected root no
    // longer leads to the machine's hive.
    key = Create(HKEY_CLASSES_ROOT, u"Redirected", KEY_READ | KEY_WRITE, &status);
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, nullptr, u"here"), ERROR_SUCCESS);
    RegCloseKey(key);
    // A null key lifts the redirection, and the creation of Other below fails again as the first
    // one did.
    EXPECT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);
    RegCloseKey(userClasses);
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\Classes\\Redirected", nullptr), u"here");
    EXPECT_EQ(Create(HKEY_CLASSES_ROOT, u"Other", KEY_READ | KEY_WRITE, &status), nullptr);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);

    // userClasses was closed above and isn't a predefined root, so it is refused both as the root
    // to redirect and as the target.
    EXPECT_EQ(RegOverridePredefKey(userClasses, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, MemoryStore) {
    UseStore(":memory:");
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\InMemory");
    EXPECT_EQ(SetString(key, u"v", u"kept"), ERROR_SUCCESS);
    RegCloseKey(key);
    // The key was closed and is opened again by path, so the value lives in the store and not in
    // the handle.
    EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\InMemory", u"v"), u"kept");
    EXPECT_FALSE(fs::exists(folder_ + "/config"));
    // TearDown only resets the environment and the override, so the test removes its key from the
    // memory store itself.
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\InMemory");
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Binary mode and the unformatted iterator keep every byte, which the comparison with kept
    // files depends on.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The DWORD value, or its error as a negative number.
int64_t GetDword(HKEY root, const char16_t* path, const char16_t* name) {
    HKEY key = nullptr;
    LSTATUS status = Open(root, path, &key);
    DWORD value = 0;
    if (status == ERROR_SUCCESS) {
        DWORD bytes = sizeof value;
        status =
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &bytes);
        RegCloseKey(key);
    }
    // A DWORD always fits as a non-negative int64_t, so even 0xFFFFFFFF can't be confused with an
    // error: ERROR_FILE_NOT_FOUND comes back as -2.
    return status == ERROR_SUCCESS ? int64_t{value} : -int64_t{status};
}

// Names in the store's folder that start with "registry.unreadable-".
std::vector<std::string> KeptFiles(const std::string& store) {
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(fs::path(store).parent_path())) {
        const std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start of the name, so this is
        // a prefix test.
        if (name.rfind("registry.unreadable-", 0) == 0) {
            kept.push_back(entry.path().string());
        }
    }
    return kept;
}

TEST_F(RegistryTest, CrlfLinesReadAsLf) {
    for (const std::string end : {"\n", "\r\n"}) {
        // The last field of a line is the one at risk: a carriage return left on it would become
        // part of the key name or of the hex data.
        WriteText(path_, "RasterGate registry 1" + end + "K\tHKCU\tSoftware\tQuenda\tRasterGate" +
                             end + "V\tLayersAsObjects\t4\t00000000" + end + "V\tName\t1\t4100" +
                             "0000" + end);
        // The file is rewritten on each pass, so each needs its own spelling of the path to be
        // read afresh: "." for the one-character line end, "./." for the two-character one.
        UseStore(folder_ + "/config/" + (end.size() == 1 ? "." : "./.") + "/registry");
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Quenda\\RasterGate", u"LayersAsObjects"),
                  0)
            << end.size();
        EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\Quenda\\RasterGate", u"Name"), u"A");
    }
}

TEST_F(RegistryTest, UnreadableFileIsKeptBeforeANewOneIsWritten) {
    std::string deep = "RasterGate registry 1\nK\tHKCU";
    for (int i = 0; i < 200000; ++i) {
        deep += "\tk";
    }
    struct Case {
        const char* name;
        std::string text;
        const char* problem;
    };
    // The binary text is built with an explicit length because it starts with a zero byte, which
    // would otherwise end it at once.
    const Case cases[] = {
        {"another version", "RasterGate registry 2\nK\tHKCU\tSoftware\tOld\n", "first line"},
        {"binary data", std::string("\0\x01\xfe\xffK\tHKCU\n\x80", 10), "first line"},
        {"nested too deep", deep + "\n", "200000 levels deep"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets a folder of its own, so the count of kept files below concerns that case
        // alone.
        const std::string store = folder_ + "/case" + std::to_string(index++) + "/registry";
        WriteText(store, c.text);
        UseStore(store);
        // An unreadable store must not look like an empty one: the error is ERROR_INVALID_DATA and
        // not ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software", u"v"), -ERROR_INVALID_DATA) << c.name;
        HKEY classes = nullptr;
        ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Classes", &classes), ERROR_INVALID_DATA);
        // A change that changes nothing leaves the file, and reads still fail.
        HKEY existing = Create(HKEY_CURRENT_USER, u"Software\\Classes");
        // Software\Classes exists even in an empty store, so this creation has nothing to write
        // and succeeds without touching the file.
        ASSERT_NE(existing, nullptr);
        RegCloseKey(existing);
        EXPECT_TRUE(KeptFiles(store).empty()) << c.name;
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software", u"v"), -ERROR_INVALID_DATA) << c.name;

        ::testing::internal::CaptureStderr();
        // The first real change. It sets the unreadable file aside under a new name, starts a
        // fresh store and warns on stderr, which is captured around this call only.
        HKEY key = Create(HKEY_CURRENT_USER, u"Software\\New");
        const std::string warning = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(key, nullptr) << c.name;
        EXPECT_EQ(SetDword(key, u"v", 5), ERROR_SUCCESS);
        RegCloseKey(key);

        const std::vector<std::string> kept = KeptFiles(store);
        ASSERT_EQ(kept.size(), 1u) << c.name;
        // The kept file has to match byte for byte, so that its content can still be recovered by
        // hand.
        EXPECT_EQ(ReadText(kept[0]), c.text) << c.name;
        EXPECT_NE(warning.find("registry file " + store + " could not be read"), std::string::npos)
            << warning;
        EXPECT_NE(warning.find(c.problem), std::string::npos) << warning;
        EXPECT_NE(warning.find("kept as " + kept[0]), std::string::npos) << warning;
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\New", u"v"), 5) << c.name;
        // The first case does contain this key. Nothing from a refused file may slip into the new
        // store.
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Old")) << c.name;
    }

    // A second unreadable file of the same second is kept beside the first.
    const std::string store = folder_ + "/case0/registry";
    UseStore(store);
    // Its text differs from the file case 0 left behind, so the two kept files can be told apart
    // by content.
    WriteText(store, "RasterGate registry 3\n");
    ::testing::internal::CaptureStderr();
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Again"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_GE(KeptFiles(store).size(), 1u);
    // The store itself has been started again with the header that can be read.
    EXPECT_EQ(ReadText(store).rfind("RasterGate registry 1\n", 0), 0u);
    size_t third = 0;
    for (const std::string& file : KeptFiles(store)) {
        // The comparison adds 1 for a match and 0 otherwise, so the total shows that this file was
        // kept exactly once.
        third += ReadText(file) == "RasterGate registry 3\n";
    }
    EXPECT_EQ(third, 1u);
}

TEST_F(RegistryTest, OnlyARegularFileIsRead) {
    alarm(60);  // a reader that blocks on the FIFO ends the program instead of the run
    const std::string fifo = folder_ + "/fifo";
    // Nobody writes to this FIFO, so an ordinary open for reading would wait for ever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = folder_ + "/folder";
    fs::create_directories(folder);
    for (const std::string& store : {fifo, folder, std::string("/dev/null")}) {
        UseStore(store);
        // The error differs from the one for bad content: here the file is refused for its kind.
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Classes", u"v"), -ERROR_CANTREAD)
            << store;
        if (store != "/dev/null") {  // a change would make a lock file beside the device
            LSTATUS status = ERROR_SUCCESS;
            EXPECT_EQ(Create(HKEY_CURRENT_USER, u"Software\\New", KEY_ALL_ACCESS, &status),
                      nullptr);
            EXPECT_EQ(status, ERROR_CANTREAD) << store;
        }
    }
    // After the refused creation the FIFO must still be one, and not have been replaced by a new
    // store file.
    struct stat info {};
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    alarm(0);
}

TEST_F(RegistryTest, KeysNestAtMost512Levels) {
    std::u16string path = u"k";
    // The path starts with one name and the loop adds 511, which makes exactly 512 levels, the
    // deepest allowed.
    for (int level = 1; level < 512; ++level) {
        path += u"\\k";
    }
    HKEY deepest = Create(HKEY_CURRENT_USER, path.c_str());
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(SetDword(deepest, u"v", 9), ERROR_SUCCESS);
    LSTATUS status = ERROR_SUCCESS;
    // One more level, relative to an open key, makes 513: the limit counts from the hive and not
    // from the handle.
    EXPECT_EQ(Create(deepest, u"deeper", KEY_ALL_ACCESS, &status), nullptr);
    EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
    RegCloseKey(deepest);
    // The classes view counts from the hive: Software\Classes plus 510 levels.
    std::u16string classes = u"c";
    // The loop adds 510 names to the first, making 511. With Software and Classes in front that is
    // 513, one too many.
    for (int level = 1; level < 511; ++level) {
        classes += u"\\c";
    }
    EXPECT_EQ(Create(HKEY_CLASSES_ROOT, classes.c_str(), KEY_ALL_ACCESS, &status), nullptr);
    EXPECT_EQ(status, ERROR_INVALID_PARAMETER);

    // What was written reads back from the file.
    UseStore(folder_ + "/config/./registry");
    // Reading must accept the same depth that writing allows, or a store could produce a file it
    // then refuses.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, path.c_str(), u"v"), 9);
}

}  // namespace
