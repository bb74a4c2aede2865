/*
 * Answers the Windows registry calls from two trees, machine and user, that are kept in one store
 * file or, when no path can be formed, in process memory. A call checks its arguments, splits the
 * sub-key into names, and goes through WithKey, which locks the process-wide Store and turns the
 * handle into a Location. The work then runs as a callback under Store::Read or Store::Change,
 * where Resolve maps the Location to a key of the tree just loaded. Change reloads the file under
 * a lock file and saves through a rename, so processes sharing the store don't lose each other's
 * edits. RegistryLock keeps both the mutex and the lock file over several calls.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_tree.h"

namespace {

using regfile::Create;
using regfile::Find;
using regfile::Fold;
using regfile::Key;
using regfile::kMaxKeyNameUnits;
using regfile::Name;
using regfile::Path;
using regfile::Tree;
using regfile::Value;

// Callers see three roots but only two trees are stored. Classes is a view over the
// Software\Classes key of both, so Resolve has to choose a Hive before anything is read or
// written.
enum class Root : uint8_t { Machine, User, Classes };
enum class Hive : uint8_t { Machine, User };

// The path is relative to the root as the caller sees it. Under Classes it leaves out
// Software\Classes, which ClassesPath puts in front.
struct Location {
    Root root = Root::Machine;
    Path path;
};

}  // namespace

// A handle holds the names leading to a key and no Key pointer, because Load replaces the whole
// tree and a pointer into it would dangle. Each call looks the key up again, so a handle to a key
// deleted meanwhile, even by another process, gets a status instead of touching freed memory.
struct HKEY__ {
    Location location;
    // The rights asked for at open or create time; later calls test this mask before they touch
    // the store.
    REGSAM access = 0;
};

namespace {

// Asking for any one of these bits makes an open or create fail with ERROR_ACCESS_DENIED when the
// key lies in a hive that is not Writable.
constexpr REGSAM kWriteAccess =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | 0x00040000u | 0x00080000u;
// Stands in place of a path when there is no file. Read and Change compare against it before any
// file work, and RASTERGATE_REGISTRY may also be set to it.
constexpr const char* kMemoryStore = ":memory:";

Key& HiveRoot(Tree& tree, Hive hive) {
    return hive == Hive::Machine ? tree.machine : tree.user;
}

// Counts how many leading names of the path exist below root. With Software\Classes\.abc present,
// the path Software\Classes\.abc\shell\open gives 3.
size_t ExistingPrefix(Key& root, const Path& path) {
    Key* key = &root;
    size_t depth = 0;
    for (const Name& part : path) {
        auto it = key->subkeys.find(Fold(part));
        if (it == key->subkeys.end()) {
            break;
        }
        // The pointer is borrowed; the parent's map keeps ownership.
        key = it->second.get();
        ++depth;
    }
    return depth;
}

// Where a key of a location lives in the store.
struct Physical {
    // The hive and full path are filled in even when key is null, as that is where a new key would
    // be created. The key pointer holds only until the tree is next loaded or that key is erased.
    Hive hive;
    Path path;
    Key* key;  // null when it does not exist
};

// Turns .txt\shell into Software\Classes\.txt\shell, a path that fits either hive.
Path ClassesPath(const Path& path) {
    Path full{u"Software", u"Classes"};
    full.insert(full.end(), path.begin(), path.end());
    return full;
}

// The classes view answers the per-user key where there is one, else the machine-wide key.
// A new key goes where the longer part of its path already exists, the machine-wide
// classes on a tie, as Windows does for keys created under HKEY_CLASSES_ROOT.
Physical Resolve(Tree& tree, const Location& location) {
    switch (location.root) {
        case Root::Machine:
            return {Hive::Machine, location.path, Find(tree.machine, location.path)};
        case Root::User:
            return {Hive::User, location.path, Find(tree.user, location.path)};
        case Root::Classes:
            break;
    }
    Path full = ClassesPath(location.path);
    if (Key* user = Find(tree.user, full)) {
        return {Hive::User, full, user};
    }
    if (Key* machine = Find(tree.machine, full)) {
        return {Hive::Machine, full, machine};
    }
    // Strictly greater, so a tie goes to the machine hive. If the user tree has
    // Software\Classes\.abc (3) and the machine tree only Software\Classes (2), a new .abc\shell
    // lands in the user tree; at 2 against 2 it lands in the machine tree.
    const bool user = ExistingPrefix(tree.user, full) > ExistingPrefix(tree.machine, full);
    return {user ? Hive::User : Hive::Machine, full, nullptr};
}

// Unset, empty and exactly "0" leave the machine hive writable; any other text, "false" included,
// makes it read-only. The variable is looked up at every check, so nothing here remembers an
// earlier answer.
bool MachineReadOnly() {
    const char* value = std::getenv("RASTERGATE_REGISTRY_MACHINE_READONLY");
    return value != nullptr && *value != 0 && std::strcmp(value, "0") != 0;
}

bool Writable(Hive hive) {
    return hive == Hive::User || !MachineReadOnly();
}

void Seed(Tree& tree) {
    // Both classes keys always exist, as they do on Windows.
    Create(tree.machine, {u"Software", u"Classes"});
    Create(tree.user, {u"Software", u"Classes"});
}

// ---- the store -----------------------------------------------------------------------------

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    // No real file has this size, so a default FileId never equals an identified one.
    off_t size = -1;
    int64_t modified = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> Identify(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Seconds and nanoseconds are joined into one count: 5 s and 250 ns become 5000000250. Whole
    // seconds alone would miss two edits of equal size within the same second.
    return FileId{info.st_dev, info.st_ino, info.st_size,
                  int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

// The choice is made anew for each operation, so a change of environment switches stores within a
// running process. That is why the cache and the held lock both remember the path they belong to.
std::string StorePath() {
    if (const char* path = std::getenv("RASTERGATE_REGISTRY"); path != nullptr && *path != 0) {
        return path;
    }
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and the search
    // goes on to HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return std::string(config) + "/rastergate/registry";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
        return std::string(home) + "/.config/rastergate/registry";
    }
    return kMemoryStore;
}

// Creates each folder before the last slash but not the final name: for /a/b/registry it tries /a
// and then /a/b. The search starts at index 1 so that a leading slash does not yield an empty
// folder name.
bool MakeParentFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // EEXIST is the usual answer for the upper folders. It also comes back when a plain file
        // has that name, in which case opening something below it fails later.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// ERROR_INVALID_DATA, with `problem` saying why, for a file that is no registry file this
// version reads; the tree is then empty. Only a regular file is opened: a FIFO or a device
// would block the reader or answer with endless data.
LSTATUS Load(const std::string& path, Tree& tree, std::string& problem) {
    // The tree is reset and seeded before the first return, so a missing file counts as success
    // with just the two classes keys, and no failure leaves data of an earlier load behind.
    tree = Tree{};
    Seed(tree);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
    }
    if (!S_ISREG(info.st_mode)) {
        return ERROR_CANTREAD;
    }
    // The path may have changed since the stat, so the descriptor is checked again below.
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the file's place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ERROR_CANTREAD;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file and a negative count an error. Both close the descriptor,
        // but only the end of the file goes on to parsing, so a partly read file is never taken
        // for a whole one.
        if (got <= 0) {
            ::close(fd);
            if (got < 0) {
                return ERROR_CANTREAD;
            }
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    const bool readable = regfile::Parse(text, tree, problem);
    // Seeds again because parsing fills the tree from the text, which need not mention the classes
    // keys.
    Seed(tree);
    return readable ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

// Keeps a file that cannot be read under a dated name beside it, so that writing a new one
// loses nothing of the user's, and says so on the standard error stream.
LSTATUS MoveAside(const std::string& path, const std::string& problem) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // This text stays in the name if the time cannot be converted. A normal stamp looks like
    // 20240131-235959, in UTC, and takes 16 of the 32 bytes with its terminator.
    char stamp[32] = "unknown-time";
    if (::gmtime_r(&now, &utc) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    }
    const std::string base = path + ".unreadable-" + stamp;
    // Tries the plain name first, then -1 up to -99. If all of them are taken, it gives up with
    // the unreadable file still in place.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string kept = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        struct stat existing {};
        // rename replaces an existing target without notice, so a taken name has to be skipped to
        // keep earlier copies. lstat also counts a symbolic link whose target is gone as taken.
        if (::lstat(kept.c_str(), &existing) == 0) {
            continue;
        }
        if (::rename(path.c_str(), kept.c_str()) != 0) {
            return ERROR_CANTWRITE;
        }
        std::fprintf(stderr,
                     "warning: the registry file %s could not be read (%s); it was kept as %s "
                     "and a new one is written\n",
                     path.c_str(), problem.c_str(), kept.c_str());
        return ERROR_SUCCESS;
    }
    return ERROR_CANTWRITE;
}

// Writes the whole tree to a temporary file in the same folder and renames it over the store.
// Being in the same folder keeps both names on one file system, which rename needs, and a reader
// opening the store finds either the old file or the new one, never a half-written one.
LSTATUS Save(const std::string& path, const Tree& tree) {
    if (!MakeParentFolders(path)) {
        return ERROR_CANTWRITE;
    }
    const std::string text = Serialise(tree);
    // A new file of a name of its own (created exclusively, mode 0600), so that nothing
    // already at a predictable name beside the store, such as a link, is written through.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return ERROR_CANTWRITE;
    }
    size_t done = 0;
    while (done < text.size()) {
        // write may accept fewer bytes than offered, so done advances by what was taken and the
        // next round sends the rest. Of 100 bytes with 60 accepted, the second call offers 40 from
        // offset 60.
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += static_cast<size_t>(put);
    }
    // The data is flushed before the rename; otherwise a crash could leave the store's name on a
    // file whose contents never reached the disk.
    const bool written = done == text.size() && ::fsync(fd) == 0;
    // close stands first so that it runs whatever happened before, and the rename is reached only
    // if the close and all writes succeeded. On failure the old store file is untouched and just
    // the temporary one is removed.
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

// Holds the lock file of the store for the length of one change, across processes.
class LockFile {
public:
    // Blocks until the lock is granted. A signal only repeats the wait, while any other error
    // closes the descriptor and sets it to -1, which ends the loop and makes Held answer false, so
    // callers must ask Held before relying on the lock.
    explicit LockFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    // A copy would close the same descriptor twice and give up the lock early.
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

class Store {
public:
    // Guards everything below and the handle set; a RegistryLock holds it for its lifetime.
    std::recursive_mutex mutex;

    // f(Tree&) answers a status; reads see the file's latest complete version.
    template <class F>
    LSTATUS Read(F&& f) {
        const std::string path = StorePath();
        if (path == kMemoryStore) {
            return f(MemoryTree());
        }
        // Taken before the load on purpose. If the file is replaced in between, the older identity
        // is stored with the newer tree, and the next read merely loads once more; the other order
        // could mark an old tree as current.
        const auto id = Identify(path);
        // A missing file has no identity, so it is looked for again on each read and one created
        // later by another process is noticed. No lock file is needed here, because Save swaps in
        // whole files.
        if (!id || !cached_ || path != cachedPath_ || !(*id == cachedId_)) {
            // Cleared before Load overwrites tree_, so a failed load cannot leave the cache flag
            // vouching for the wrong contents.
            cached_ = false;
            std::string problem;
            const LSTATUS status = Load(path, tree_, problem);
            if (status != ERROR_SUCCESS) {
                return status;
            }
            if (id) {
                cached_ = true;
                cachedPath_ = path;
                cachedId_ = *id;
            }
        }
        return f(tree_);
    }

    // f(Tree&, bool& changed): applied to the file's latest version under the lock file, and
    // saved when it answers success and changed something.
    template <class F>
    LSTATUS Change(F&& f) {
        const std::string path = StorePath();
        bool changed = false;
        // The memory tree is edited directly, with no reload to undo a callback that fails
        // halfway. Callbacks therefore have to finish their checks before the first edit.
        if (path == kMemoryStore) {
            return f(MemoryTree(), changed);
        }
        // From here on tree_ may hold edits that are never saved. Dropping the cache makes the
        // next Read load the file again unless this change ends well.
        cached_ = false;
        if (!MakeParentFolders(path)) {
            return ERROR_CANTWRITE;
        }
        std::optional<LockFile> lock;
        // flock ties a lock to one opening of the file, so opening the lock file again while this
        // process holds it through held_ would wait for itself forever. The path is compared
        // because the environment may have pointed to another store since then.
        if (!held_ || heldPath_ != path) {
            // The lock is on a separate file since Save replaces the store itself: a lock taken on
            // the old store file would not stop a process that opens the new one.
            lock.emplace(path + ".lock");
            if (!lock->Held()) {
                return ERROR_CANTWRITE;
            }
        }
        std::string problem;
        // Loads even if the cache was current a moment ago, since another process may have saved
        // before the lock was granted, and editing an older tree would drop its changes.
        LSTATUS status = Load(path, tree_, problem);
        const bool unreadable = status == ERROR_INVALID_DATA;
        if (unreadable) {
            status = ERROR_SUCCESS;  // starts afresh; the file is kept before it is replaced
        }
        if (status == ERROR_SUCCESS) {
            status = f(tree_, changed);
            // The unreadable file is moved only once there is something to write in its place. A
            // delete that finds no key, for instance, returns its error and leaves the file where
            // it was.
            if (status == ERROR_SUCCESS && changed && unreadable) {
                status = MoveAside(path, problem);
            }
            if (status == ERROR_SUCCESS && changed) {
                status = Save(path, tree_);
            }
        }
        // An unreadable file left in place must go on failing reads.
        if (status == ERROR_SUCCESS && (!unreadable || changed)) {
            // Here the identity is taken after the save, the reverse of Read, because the saved
            // file is a new one. The lock file keeps other users of Change from replacing it in
            // between.
            if (const auto id = Identify(path)) {
                cached_ = true;
                cachedPath_ = path;
                cachedId_ = *id;
            }
        }
        return status;
    }

    // The lock file of the store, held from the outermost RegistryLock to its end; the
    // caller holds the mutex.
    LSTATUS Hold() {
        // The depth rises even when the lock cannot be had, so each Hold needs its Unhold whatever
        // status it returned.
        if (holdDepth_++ > 0) {
            return holdStatus_;
        }
        const std::string path = StorePath();
        holdStatus_ = ERROR_SUCCESS;
        if (path != kMemoryStore) {
            if (!MakeParentFolders(path)) {
                holdStatus_ = ERROR_CANTWRITE;
            } else {
                held_ = std::make_unique<LockFile>(path + ".lock");
                heldPath_ = path;
                if (!held_->Held()) {
                    // With held_ empty, a later Change tries to take the lock file itself instead
                    // of assuming it is held.
                    held_.reset();
                    holdStatus_ = ERROR_CANTWRITE;
                }
            }
        }
        return holdStatus_;
    }
    void Unhold() {
        if (--holdDepth_ == 0) {
            held_.reset();
            heldPath_.clear();
        }
    }

    // The open handles. A handle is looked up here before it is dereferenced, so a closed or
    // made-up value that is not in the set gives ERROR_INVALID_HANDLE.
    std::set<HKEY> handles;
    // Replacement locations for predefined keys, by the key's numeric value. They hold for the
    // whole process until RegOverridePredefKey removes them.
    std::map<uintptr_t, Location> overrides;

private:
    // Seeds once, on first use, because this tree is never reloaded.
    Tree& MemoryTree() {
        if (!memorySeeded_) {
            Seed(memory_);
            memorySeeded_ = true;
        }
        return memory_;
    }

    Tree tree_;
    bool cached_ = false;
    std::string cachedPath_;
    FileId cachedId_;
    Tree memory_;
    bool memorySeeded_ = false;
    int holdDepth_ = 0;
    LSTATUS holdStatus_ = ERROR_SUCCESS;
    std::unique_ptr<LockFile> held_;
    std::string heldPath_;
};

Store& TheStore() {
    static Store store;
    return store;
}

// Predefined keys are fixed numbers and not pointers, so they must be recognised before any code
// looks a handle up or follows it.
std::optional<Root> PredefinedRoot(HKEY key) {
    switch (reinterpret_cast<uintptr_t>(key)) {
        case 0x80000000u:
            return Root::Classes;
        case 0x80000001u:
            return Root::User;
        case 0x80000002u:
            return Root::Machine;
        default:
            return std::nullopt;
    }
}

// Caller holds the store's mutex.
LSTATUS HandleLocation(Store& store, HKEY key, Location& location, REGSAM& access) {
    if (const auto root = PredefinedRoot(key)) {
        // An override replaces the root and the path together, so a predefined key can stand for a
        // key deep inside either hive.
        auto it = store.overrides.find(reinterpret_cast<uintptr_t>(key));
        location = it != store.overrides.end() ? it->second : Location{*root, {}};
        access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    if (key == nullptr || store.handles.count(key) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    location = key->location;
    access = key->access;
    return ERROR_SUCCESS;
}

LSTATUS SplitPath(LPCWSTR subKey, Path& parts) {
    parts.clear();
    if (subKey == nullptr) {
        return ERROR_SUCCESS;
    }
    const std::u16string_view text(subKey);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\\', start);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        if (end == start) {
            return ERROR_BAD_PATHNAME;
        }
        if (end - start > kMaxKeyNameUnits) {
            return ERROR_INVALID_PARAMETER;
        }
        // This runs before WithKey, outside its handler, so running out of memory is turned into a
        // status here.
        try {
            parts.emplace_back(text.substr(start, end - start));
        } catch (const std::bad_alloc&) {
            return ERROR_OUTOFMEMORY;
        }
        start = end + 1;  // a single trailing backslash is accepted
    }
    return ERROR_SUCCESS;
}

Location Join(Location location, const Path& parts) {
    location.path.insert(location.path.end(), parts.begin(), parts.end());
    return location;
}

// Returns a handle the caller owns and gives back through RegCloseKey. The unique_ptr lets go only
// after the set has taken the pointer, so an insert that throws does not leak the handle.
HKEY NewHandle(Store& store, Location location, REGSAM access) {
    auto handle = std::make_unique<HKEY__>(HKEY__{std::move(location), access});
    store.handles.insert(handle.get());
    return handle.release();
}

// A null name and an empty one both mean the key's unnamed value.
Value* FindValue(Key& key, LPCWSTR name) {
    auto it = key.values.find(Fold(name != nullptr ? std::u16string_view(name) : u""));
    return it != key.values.end() ? &it->second : nullptr;
}

// Runs f(store, location, access) with the store locked and the handle resolved.
template <class F>
LSTATUS WithKey(HKEY key, F&& f) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    Location location;
    REGSAM access = 0;
    const LSTATUS status = HandleLocation(store, key, location, access);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    try {
        return f(store, location, access);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

}  // namespace

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR /*keyClass*/,
                        DWORD /*options*/, REGSAM access, const void* /*security*/, PHKEY result,
                        DWORD* disposition) {
    if (result == nullptr || reserved != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Path parts;
    if (const LSTATUS status = SplitPath(subKey, parts); status != ERROR_SUCCESS) {
        return status;
    }
    return WithKey(key, [&](Store& store, const Location& parent, REGSAM parentAccess) {
        const Location target = Join(parent, parts);
        DWORD how = REG_OPENED_EXISTING_KEY;
        const LSTATUS status = store.Change([&](Tree& tree, bool& changed) {
            // Without this check, creating A\B below a deleted key would bring the deleted key
            // back, since Create makes the missing names along the way.
            if (!parts.empty() && Resolve(tree, parent).key == nullptr) {
                return ERROR_KEY_DELETED;
            }
            Physical physical = Resolve(tree, target);
            if (physical.key == nullptr) {
                // The right to create is needed on the parent only when something is really
                // created; opening an existing key this way does not ask for it.
                if ((parentAccess & KEY_CREATE_SUB_KEY) == 0 || !Writable(physical.hive)) {
                    return ERROR_ACCESS_DENIED;
                }
                // The depth is that of the stored path, so a key under the classes root has two
                // names, Software and Classes, counted in.
                if (physical.path.size() > regfile::kMaxKeyDepth) {
                    return ERROR_INVALID_PARAMETER;
                }
                Create(HiveRoot(tree, physical.hive), physical.path);
                how = REG_CREATED_NEW_KEY;
                changed = true;
            } else if ((access & kWriteAccess) != 0 && !Writable(physical.hive)) {
                return ERROR_ACCESS_DENIED;
            }
            return ERROR_SUCCESS;
        });
        // The handle is made only after Change has succeeded, so a create that could not be saved
        // leaves the result null.
        if (status != ERROR_SUCCESS) {
            return status;
        }
        *result = NewHandle(store, target, access);
        if (disposition != nullptr) {
            *disposition = how;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Path parts;
    if (const LSTATUS status = SplitPath(subKey, parts); status != ERROR_SUCCESS) {
        return status;
    }
    return WithKey(key, [&](Store& store, const Location& parent, REGSAM) {
        const Location target = Join(parent, parts);
        const LSTATUS status = store.Read([&](Tree& tree) {
            const Physical physical = Resolve(tree, target);
            if (physical.key == nullptr) {
                // A vanished parent is told apart from a child that was never there. Both are
                // judged on the same loaded tree, so the two answers cannot contradict each other.
                return Resolve(tree, parent).key == nullptr ? ERROR_KEY_DELETED
                                                            : ERROR_FILE_NOT_FOUND;
            }
            if ((access & kWriteAccess) != 0 && !Writable(physical.hive)) {
                return ERROR_ACCESS_DENIED;
            }
            return ERROR_SUCCESS;
        });
        if (status == ERROR_SUCCESS) {
            *result = NewHandle(store, target, access);
        }
        return status;
    });
}

LSTATUS RegCloseKey(HKEY key) {
    if (PredefinedRoot(key)) {
        return ERROR_SUCCESS;
    }
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    // Erasing from the set first decides whether the pointer is a live handle. A second close of
    // the same handle finds nothing and returns before the delete.
    if (key == nullptr || store.handles.erase(key) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

namespace {

// Removes the key of a location (whole when tree is set) from its parent.
LSTATUS DeleteKey(Store& store, const Location& target, bool tree) {
    return store.Change([&](Tree& all, bool& changed) {
        const Physical physical = Resolve(all, target);
        if (physical.key == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        // An empty path is a hive's own root, which has no parent to be erased from. Without the
        // tree flag, a key that still has sub-keys is refused.
        if (!Writable(physical.hive) || physical.path.empty() ||
            (!tree && !physical.key->subkeys.empty())) {
            return ERROR_ACCESS_DENIED;
        }
        Path parentPath(physical.path.begin(), physical.path.end() - 1);
        // The parent is there because the key was just found below it in the same tree, hence no
        // null check. Erasing the entry ends the key's life, so physical.key must not be used
        // afterwards.
        Key* parent = Find(HiveRoot(all, physical.hive), parentPath);
        parent->subkeys.erase(Fold(physical.path.back()));
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (subKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    Path parts;
    if (const LSTATUS status = SplitPath(subKey, parts); status != ERROR_SUCCESS) {
        return status;
    }
    return WithKey(key, [&](Store& store, const Location& parent, REGSAM) {
        return DeleteKey(store, Join(parent, parts), false);
    });
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
    Path parts;
    if (const LSTATUS status = SplitPath(subKey, parts); status != ERROR_SUCCESS) {
        return status;
    }
    return WithKey(key, [&](Store& store, const Location& parent, REGSAM) {
        const Location target = Join(parent, parts);
        // A sub-key text, even an empty one, deletes the named key with all below it. A null one
        // keeps the key and only empties it of sub-keys and values.
        if (subKey != nullptr) {
            return DeleteKey(store, target, true);
        }
        return store.Change([&](Tree& tree, bool& changed) {
            const Physical physical = Resolve(tree, target);
            if (physical.key == nullptr) {
                return ERROR_KEY_DELETED;
            }
            if (!Writable(physical.hive)) {
                return ERROR_ACCESS_DENIED;
            }
            physical.key->subkeys.clear();
            physical.key->values.clear();
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type,
                       const BYTE* data, DWORD dataBytes) {
    // Null data with a zero size is allowed and stores an empty value.
    if (data == nullptr && dataBytes != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(key, [&](Store& store, const Location& location, REGSAM access) {
        if ((access & KEY_SET_VALUE) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        return store.Change([&](Tree& tree, bool& changed) {
            const Physical physical = Resolve(tree, location);
            if (physical.key == nullptr) {
                return ERROR_KEY_DELETED;
            }
            if (!Writable(physical.hive)) {
                return ERROR_ACCESS_DENIED;
            }
            Value value;
            value.name = valueName != nullptr ? Name(valueName) : Name();
            value.type = type;
            value.data.assign(data, data + dataBytes);
            // The folded name is the map key, so setting a value again under a spelling that folds
            // the same replaces name, type and data together.
            physical.key->values[Fold(value.name)] = std::move(value);
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

// Reports the size, the data or both. For a 12-byte value, null data gives success with 12 in
// dataBytes, an 8-byte buffer gives ERROR_MORE_DATA with 12, and a buffer of 12 or more is filled.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* dataBytes) {
    if (reserved != nullptr || (data != nullptr && dataBytes == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(key, [&](Store& store, const Location& location, REGSAM access) {
        if ((access & KEY_QUERY_VALUE) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        return store.Read([&](Tree& tree) {
            const Physical physical = Resolve(tree, location);
            if (physical.key == nullptr) {
                return ERROR_KEY_DELETED;
            }
            const Value* value = FindValue(*physical.key, valueName);
            if (value == nullptr) {
                return ERROR_FILE_NOT_FOUND;
            }
            // Set before the size check, so the type is known even when the buffer proves too
            // small.
            if (type != nullptr) {
                *type = value->type;
            }
            if (dataBytes == nullptr) {
                return ERROR_SUCCESS;
            }
            const auto size = static_cast<DWORD>(value->data.size());
            if (data != nullptr && *dataBytes < size) {
                *dataBytes = size;
                return ERROR_MORE_DATA;
            }
            if (data != nullptr && size != 0) {
                std::memcpy(data, value->data.data(), size);
            }
            *dataBytes = size;
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    return WithKey(key, [&](Store& store, const Location& location, REGSAM access) {
        if ((access & KEY_SET_VALUE) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        return store.Change([&](Tree& tree, bool& changed) {
            const Physical physical = Resolve(tree, location);
            if (physical.key == nullptr) {
                return ERROR_KEY_DELETED;
            }
            // Looked up before the hive's write check, so a missing value in a read-only hive
            // reports ERROR_FILE_NOT_FOUND and not ERROR_ACCESS_DENIED.
            if (FindValue(*physical.key, valueName) == nullptr) {
                return ERROR_FILE_NOT_FOUND;
            }
            if (!Writable(physical.hive)) {
                return ERROR_ACCESS_DENIED;
            }
            physical.key->values.erase(Fold(valueName != nullptr ? Name(valueName) : Name()));
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

namespace {

// Sub-key names by folded name; the classes view merges both hives.
LSTATUS SubkeyNames(Tree& tree, const Location& location, std::map<Name, Name>& names) {
    const Physical physical = Resolve(tree, location);
    if (physical.key == nullptr) {
        return ERROR_KEY_DELETED;
    }
    auto add = [&](Key* key) {
        if (key != nullptr) {
            for (const auto& [folded, sub] : key->subkeys) {
                // emplace keeps the first entry, and the user hive is added first, so a sub-key
                // present in both hives appears once, in the user's spelling. The null test above
                // covers a key that exists in one hive only.
                names.emplace(folded, sub->name);
            }
        }
    };
    if (location.root == Root::Classes) {
        const Path full = ClassesPath(location.path);
        add(Find(tree.user, full));
        add(Find(tree.machine, full));
    } else {
        add(physical.key);
    }
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameUnits, DWORD* reserved,
                      LPWSTR keyClass, DWORD* classUnits, FILETIME* lastWrite) {
    if (name == nullptr || nameUnits == nullptr || reserved != nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(key, [&](Store& store, const Location& location, REGSAM access) {
        if ((access & KEY_ENUMERATE_SUB_KEYS) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        return store.Read([&](Tree& tree) {
            // The list is built anew for each call, ordered by folded name. Deleting the entry at
            // index 0 moves the next one to 0, so a caller that deletes while counting upwards
            // skips entries.
            std::map<Name, Name> names;
            if (const LSTATUS status = SubkeyNames(tree, location, names);
                status != ERROR_SUCCESS) {
                return status;
            }
            if (index >= names.size()) {
                return ERROR_NO_MORE_ITEMS;
            }
            const Name& found = std::next(names.begin(), index)->second;
            // On entry the count includes room for the terminator, on return it does not: the name
            // abc needs at least 4 and reports 3.
            if (*nameUnits <= found.size()) {
                return ERROR_MORE_DATA;
            }
            std::copy(found.begin(), found.end(), name);
            name[found.size()] = 0;
            *nameUnits = static_cast<DWORD>(found.size());
            if (keyClass != nullptr && classUnits != nullptr && *classUnits > 0) {
                keyClass[0] = 0;
            }
            if (classUnits != nullptr) {
                *classUnits = 0;
            }
            if (lastWrite != nullptr) {
                *lastWrite = FILETIME{0, 0};
            }
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameUnits, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* dataBytes) {
    if (name == nullptr || nameUnits == nullptr || reserved != nullptr ||
        (data != nullptr && dataBytes == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(key, [&](Store& store, const Location& location, REGSAM access) {
        if ((access & KEY_QUERY_VALUE) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        return store.Read([&](Tree& tree) {
            const Physical physical = Resolve(tree, location);
            if (physical.key == nullptr) {
                return ERROR_KEY_DELETED;
            }
            // Values come from the one key Resolve picked. Unlike sub-keys, those of the two hives
            // are not merged under the classes root.
            if (index >= physical.key->values.size()) {
                return ERROR_NO_MORE_ITEMS;
            }
            const Value& value = std::next(physical.key->values.begin(), index)->second;
            const auto size = static_cast<DWORD>(value.data.size());
            // Both buffers are checked before either is written, so a call that fails here has
            // changed none of the caller's memory.
            if (*nameUnits <= value.name.size() || (data != nullptr && *dataBytes < size)) {
                return ERROR_MORE_DATA;
            }
            std::copy(value.name.begin(), value.name.end(), name);
            name[value.name.size()] = 0;
            *nameUnits = static_cast<DWORD>(value.name.size());
            if (type != nullptr) {
                *type = value.type;
            }
            if (data != nullptr && size != 0) {
                std::memcpy(data, value.data.data(), size);
            }
            if (dataBytes != nullptr) {
                *dataBytes = size;
            }
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, DWORD* classUnits, DWORD* reserved,
                         DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength,
                         DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                         DWORD* securityDescriptor, FILETIME* lastWrite) {
    if (reserved != nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return WithKey(key, [&](Store& store, const Location& location, REGSAM access) {
        if ((access & KEY_QUERY_VALUE) == 0) {
            return ERROR_ACCESS_DENIED;
        }
        return store.Read([&](Tree& tree) {
            std::map<Name, Name> names;
            // Uses the same list as RegEnumKeyExW, so under the classes root the count covers both
            // hives and matches what enumeration yields.
            if (const LSTATUS status = SubkeyNames(tree, location, names);
                status != ERROR_SUCCESS) {
                return status;
            }
            for (DWORD* zero : {classUnits, maxSubKeyLength, maxClassLength, maxValueNameLength,
                                maxValueLength, securityDescriptor}) {
                if (zero != nullptr) {
                    *zero = 0;
                }
            }
            if (keyClass != nullptr) {
                keyClass[0] = 0;
            }
            if (lastWrite != nullptr) {
                *lastWrite = FILETIME{0, 0};
            }
            if (subKeys != nullptr) {
                *subKeys = static_cast<DWORD>(names.size());
            }
            // The key is certain to exist here, as SubkeyNames has just resolved the same location
            // in the same tree and returned success.
            if (values != nullptr) {
                *values = static_cast<DWORD>(Resolve(tree, location).key->values.size());
            }
            return ERROR_SUCCESS;
        });
    });
}

LSTATUS RegOverridePredefKey(HKEY key, HKEY newKey) {
    if (!PredefinedRoot(key)) {
        return ERROR_INVALID_HANDLE;
    }
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    const auto slot = reinterpret_cast<uintptr_t>(key);
    if (newKey == nullptr) {
        store.overrides.erase(slot);
        return ERROR_SUCCESS;
    }
    Location location;
    REGSAM access = 0;
    // What is stored is the place newKey stands for now, not the handle, so newKey may be closed
    // afterwards. If newKey is itself an overridden predefined key, its current target is taken,
    // and later changes to that override have no effect here.
    if (const LSTATUS status = HandleLocation(store, newKey, location, access);
        status != ERROR_SUCCESS) {
        return status;
    }
    try {
        store.overrides[slot] = std::move(location);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    return ERROR_SUCCESS;
}

// Locks the mutex first, because Hold works on state the mutex guards. The constructor does not
// throw when memory runs out but records a status, so that the destructor still runs and undoes
// both steps.
RegistryLock::RegistryLock() {
    Store& store = TheStore();
    store.mutex.lock();
    try {
        status_ = store.Hold();
    } catch (const std::bad_alloc&) {
        status_ = ERROR_OUTOFMEMORY;
    }
}

// Undoes the constructor in reverse. Unhold must come while the mutex is still held, or another
// thread could change the depth at the same time.
RegistryLock::~RegistryLock() {
    Store& store = TheStore();
    store.Unhold();
    store.mutex.unlock();
}
