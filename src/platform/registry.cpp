/*
 * Keeps a tree of registry keys and values in one text file, or in memory when no path is
 * configured, and serves the Reg functions from it. A call locks the one Store, turns its handle
 * into a Location and passes a callback to Store::Read or Store::Change. The callback resolves the
 * location afresh to a key of the machine or user hive, because the tree may have been reloaded
 * since the last call. Read reuses the parsed tree while the file looks unchanged; Change reloads
 * it under a lock file and saves by replacing the file.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Name = std::u16string;
using Path = std::vector<Name>;

// The view a handle was opened through. Classes has no storage of its own: Resolve maps it onto
// one of the two hives.
enum class Root : uint8_t { Machine, User, Classes };
// The two trees that are really stored; each key belongs to exactly one of them.
enum class Hive : uint8_t { Machine, User };

// A key by name rather than by pointer, so it stays meaningful when the tree is reloaded or the
// key is deleted. An empty path is the root itself.
struct Location {
    Root root = Root::Machine;
    Path path;
};

}  // namespace

// An open handle. It holds no pointer into the tree, so each use looks the key up again and a key
// deleted meanwhile is noticed. The access is what the caller asked for at opening and is tested
// by the later calls.
struct HKEY__ {
    Location location;
    REGSAM access = 0;
};

namespace {

// Applies to a single component of a path, not to the whole path; both SplitPath and Parse enforce
// it.
constexpr size_t kMaxKeyNameUnits = 255;
// One of these bits in the requested access is enough to make creating or opening a key count as
// writing, which a read-only machine hive refuses.
constexpr REGSAM kWriteAccess =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | 0x00040000u | 0x00080000u;
constexpr const char* kHeader = "RasterGate registry 1";
constexpr const char* kMemoryStore = ":memory:";

// Names compare like Windows names for ASCII: without regard to case.
Name Fold(std::u16string_view name) {
    // Only a to z change, so the result has the same length and does not depend on the locale.
    // Other letters, such as accented ones, still compare by case.
    Name folded(name);
    for (char16_t& unit : folded) {
        if (unit >= u'a' && unit <= u'z') {
            unit = static_cast<char16_t>(unit - u'a' + u'A');
        }
    }
    return folded;
}

// The name keeps the caller's spelling, while the map key holds the folded form. The data is raw
// bytes; the type is stored beside it and never interpreted here.
struct Value {
    Name name;
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
};

// A key owns its whole subtree through the unique_ptrs, so erasing one map entry destroys
// everything below it. A key's address stays the same while siblings come and go. The maps are
// ordered, which gives the enumeration functions a stable order.
struct Key {
    Name name;
    std::map<Name, std::unique_ptr<Key>> subkeys;  // by folded name
    std::map<Name, Value> values;                  // by folded name
};

struct Tree {
    Key machine;
    Key user;
};

Key& HiveRoot(Tree& tree, Hive hive) {
    return hive == Hive::Machine ? tree.machine : tree.user;
}

// An empty path answers the root itself, so null only ever means that some component is missing.
Key* Find(Key& root, const Path& path) {
    Key* key = &root;
    for (const Name& part : path) {
        auto it = key->subkeys.find(Fold(part));
        if (it == key->subkeys.end()) {
            return nullptr;
        }
        key = it->second.get();
    }
    return key;
}

// Counts how many leading components exist. With only Software\Classes present, the path
// Software\Classes\.abc\shell gives 2; once .abc exists it gives 3. Resolve compares these counts
// to choose a hive for a new key.
size_t ExistingPrefix(Key& root, const Path& path) {
    Key* key = &root;
    size_t depth = 0;
    for (const Name& part : path) {
        auto it = key->subkeys.find(Fold(part));
        if (it == key->subkeys.end()) {
            break;
        }
        key = it->second.get();
        ++depth;
    }
    return depth;
}

// Makes each missing level on the way down. A level that exists keeps its first spelling, so
// creating SOFTWARE after Software changes nothing, and calling this for a present key is
// harmless.
Key& Create(Key& root, const Path& path) {
    Key* key = &root;
    for (const Name& part : path) {
        auto& slot = key->subkeys[Fold(part)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = part;
        }
        key = slot.get();
    }
    return *key;
}

// Where a key of a location lives in the store.
struct Physical {
    // The path here is the full one inside the hive, so for the classes view it already starts
    // with Software\Classes. The key pointer is valid only within the callback that resolved it.
    Hive hive;
    Path path;
    Key* key;  // null when it does not exist
};

Path ClassesPath(const Path& path) {
    Path full{u"Software", u"Classes"};
    full.insert(full.end(), path.begin(), path.end());
    return full;
}

// The classes view answers the per-user key where there is one, else the machine-wide key.
// A new key goes where the longer part of its path already exists, the machine-wide
// classes on a tie, as Windows does for keys created under HKEY_CLASSES_ROOT.
Physical Resolve(Tree& tree, const Location& location) {
    // The machine and user roots map straight to their hive, whether or not the key exists.
    switch (location.root) {
        case Root::Machine:
            return {Hive::Machine, location.path, Find(tree.machine, location.path)};
        case Root::User:
            return {Hive::User, location.path, Find(tree.user, location.path)};
        case Root::Classes:
            break;
    }
    Path full = ClassesPath(location.path);
    // The order matters: a per-user key hides the machine-wide key of the same path, for its
    // values as well as for writes and deletion.
    if (Key* user = Find(tree.user, full)) {
        return {Hive::User, full, user};
    }
    if (Key* machine = Find(tree.machine, full)) {
        return {Hive::Machine, full, machine};
    }
    // Strictly greater, so equal depths go to the machine hive. If the user hive holds
    // Software\Classes\.abc and the machine hive only Software\Classes, a new .abc\shell compares
    // 3 with 2 and goes to the user hive.
    const bool user = ExistingPrefix(tree.user, full) > ExistingPrefix(tree.machine, full);
    return {user ? Hive::User : Hive::Machine, full, nullptr};
}

// Read from the environment at each call, so a change takes effect at once, even for handles
// already open. Unset, empty and exactly "0" leave the machine hive writable; any other text makes
// it read-only.
bool MachineReadOnly() {
    const char* value = std::getenv("RASTERGATE_REGISTRY_MACHINE_READONLY");
    return value != nullptr && *value != 0 && std::strcmp(value, "0") != 0;
}

bool Writable(Hive hive) {
    return hive == Hive::User || !MachineReadOnly();
}

// Works on an empty tree and on a loaded one alike, since Create leaves existing keys as they are.
void Seed(Tree& tree) {
    // Both classes keys always exist, as they do on Windows.
    Create(tree.machine, {u"Software", u"Classes"});
    Create(tree.user, {u"Software", u"Classes"});
}

// ---- file format: tab-separated fields, UTF-8 with \\ \t \n \r escaped ----------------------

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Names may hold unpaired surrogates; those are kept as three-byte sequences of their own.
std::string Encode(std::u16string_view text) {
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        // A high surrogate followed by a low one becomes a single code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Anything else passes through as one unit.
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        AppendUtf8(utf8, code);
    }
    // Escaping can work byte by byte after the conversion, because the bytes of a multi-byte UTF-8
    // sequence are all 0x80 or above and cannot be mistaken for a tab, newline or backslash. With
    // these escaped, a name can never break a line or a field.
    std::string escaped;
    for (char c : utf8) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Undoes Encode in reverse order: first the escapes, then UTF-8 to UTF-16. Surrogates stored as
// three-byte sequences come back as the same single units, so names survive a round trip.
Name Decode(std::string_view field) {
    std::string bytes;
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            // An escaped character other than t, n or r stands for itself, which covers the
            // doubled backslash. A lone backslash at the end of the field is kept.
            c = next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
        bytes += c;
    }
    Name text;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        uint32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        // A stray trail byte gets a length of 2 above but is refused here by its range, as is a
        // sequence cut off by the end of the field.
        bool valid = (lead < 0x80 || lead >= 0xC0) && lead < 0xF8 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto trail = static_cast<uint8_t>(bytes[i + k]);
            valid = (trail & 0xC0) == 0x80;
            code = (code << 6) | (trail & 0x3F);
        }
        if (!valid || code > 0x10FFFF) {
            // Only one byte is skipped after an error, so decoding picks up again at the next good
            // lead byte.
            text += u'\xFFFD';
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(code);
        }
        i += length;
    }
    return text;
}

// Answers at least one field, even for an empty line, so Parse may look at fields[0] without a
// check. Adjacent tabs give empty fields, which is how an unnamed value or empty data appears. The
// views point into the line and live only as long as its text.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Writes the key's own line, then its values, then its subkeys, because a value line belongs to
// the last key line before it. Keys without values get a line too, otherwise they would be lost on
// saving. The path is one shared buffer, extended and restored around each recursion.
void WriteKey(std::string& out, const char* hive, Path& path, const Key& key) {
    out += 'K';
    out += '\t';
    out += hive;
    for (const Name& part : path) {
        out += '\t';
        out += Encode(part);
    }
    out += '\n';
    for (const auto& [folded, value] : key.values) {
        // Room enough for the largest 32-bit type, ten digits and a terminator.
        char number[16];
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(value.type));
        out += "V\t" + Encode(value.name) + '\t' + number + '\t';
        static constexpr char kHex[] = "0123456789abcdef";
        // Two digits a byte, high half first: 0x1F becomes 1f. Empty data leaves the last field
        // empty, but its tab is still written, so the line keeps its four fields.
        for (uint8_t byte : value.data) {
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
        out += '\n';
    }
    for (const auto& [folded, sub] : key.subkeys) {
        path.push_back(sub->name);
        WriteKey(out, hive, path, *sub);
        path.pop_back();
    }
}

// The two root keys are written with an empty path, so their lines consist of K and the hive name
// alone.
std::string Serialise(const Tree& tree) {
    std::string out = std::string(kHeader) + '\n';
    Path path;
    WriteKey(out, "HKLM", path, tree.machine);
    WriteKey(out, "HKCU", path, tree.user);
    return out;
}

// Upper-case digits are accepted as well, although WriteKey writes lower case. -1 marks any other
// character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A damaged line is skipped; the rest of the file still counts.
void Parse(std::string_view text, Tree& tree) {
    // The key that value lines go to; null until a valid key line has been read.
    Key* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is still read.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const auto fields = SplitFields(line);
        // The header line matches neither K nor V and so falls through like any unknown line.
        if (fields[0] == "K" && fields.size() >= 2) {
            Key* root = fields[1] == "HKLM"   ? &tree.machine
                        : fields[1] == "HKCU" ? &tree.user
                                              : nullptr;
            Path path;
            for (size_t i = 2; i < fields.size(); ++i) {
                path.push_back(Decode(fields[i]));
            }
            // The same rules as in SplitPath, so that a file cannot bring in a key that no caller
            // could name.
            const bool valid = std::none_of(path.begin(), path.end(), [](const Name& part) {
                return part.empty() || part.size() > kMaxKeyNameUnits ||
                       part.find(u'\\') != Name::npos;
            });
            // A bad key line clears the current key, so the values after it are dropped rather
            // than attached to the key before. Create also fills in missing parents, so parent
            // lines need not come first.
            current = root != nullptr && valid ? &Create(*root, path) : nullptr;
        } else if (fields[0] == "V" && fields.size() == 4 && current != nullptr) {
            Value value;
            value.name = Decode(fields[1]);
            char* numberEnd = nullptr;
            const std::string number(fields[2]);
            const unsigned long long type = std::strtoull(number.c_str(), &numberEnd, 10);
            const std::string_view hex = fields[3];
            // The type has to be a whole decimal number of at most 32 bits, and the data has to
            // have complete digit pairs; otherwise the value is skipped while the current key
            // stays in force.
            if (number.empty() || *numberEnd != 0 || type > UINT32_MAX || hex.size() % 2 != 0) {
                continue;
            }
            value.type = static_cast<DWORD>(type);
            bool valid = true;
            for (size_t i = 0; i < hex.size() && valid; i += 2) {
                const int high = HexDigit(hex[i]);
                const int low = HexDigit(hex[i + 1]);
                valid = high >= 0 && low >= 0;
                value.data.push_back(static_cast<uint8_t>(high * 16 + low));
            }
            if (valid) {
                // Folding reads the name before it is moved from: std::move is only a cast, and
                // the move happens in the assignment. A later line for the same folded name
                // replaces the earlier one.
                current->values[Fold(value.name)] = std::move(value);
            }
        }
    }
}

// ---- the store -----------------------------------------------------------------------------

struct FileId {
    // What Read compares to tell whether the file is still the one it parsed. Save puts a new file
    // in place, so a new version normally differs in inode as well as in time.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t modified = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> Identify(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // The time is joined into nanoseconds: 2 s and 5 ns become 2000000005. Whole seconds would
    // miss two saves that follow closely.
    return FileId{info.st_dev, info.st_ino, info.st_size,
                  int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

// Takes the first usable setting in the order below and is asked again at each operation, so the
// store can move while the process runs; that is why Store remembers the path its tree came from.
std::string StorePath() {
    if (const char* path = std::getenv("RASTERGATE_REGISTRY"); path != nullptr && *path != 0) {
        return path;
    }
    // A relative XDG_CONFIG_HOME is ignored, as it would make the store depend on the current
    // directory.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return std::string(config) + "/rastergate/registry";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
        return std::string(home) + "/.config/rastergate/registry";
    }
    // Without any setting the registry lasts only as long as the process.
    return kMemoryStore;
}

bool MakeParentFolders(const std::string& path) {
    // Starts after a leading slash and stops before the last component: /a/b/registry makes /a and
    // then /a/b. An existing folder is fine, so repeated calls do no harm.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

LSTATUS Load(const std::string& path, Tree& tree) {
    // Starts from an empty tree, so keys deleted by another process do not linger from the
    // previous load.
    tree = Tree{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Seed(tree);
        return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is repeated; 0 bytes is the end of the file and a negative count an
        // error.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ::close(fd);
            if (got < 0) {
                Seed(tree);
                return ERROR_CANTREAD;
            }
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    Parse(text, tree);
    // Comes after parsing, so that a file lacking the classes keys still ends up with them.
    Seed(tree);
    return ERROR_SUCCESS;
}

LSTATUS Save(const std::string& path, const Tree& tree) {
    if (!MakeParentFolders(path)) {
        return ERROR_CANTWRITE;
    }
    const std::string text = Serialise(tree);
    // A new file of a name of its own (created exclusively, mode 0600), so that nothing
    // already at a predictable name beside the store, such as a link, is written through.
    std::string temporary = path + ".XXXXXX";
    // The call replaces the XXXXXX in place, so the string then holds the real name needed for the
    // rename. It lies in the store's own folder, since rename works only within one file system.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return ERROR_CANTWRITE;
    }
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text; the loop carries on from the bytes already done.
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += static_cast<size_t>(put);
    }
    // The data is forced to disk before the rename. Otherwise a crash could leave the new name
    // pointing to incomplete contents.
    const bool written = done == text.size() && ::fsync(fd) == 0;
    // The order of the tests does the work: close runs in every case, and rename only when
    // everything before it succeeded. The rename swaps the file in one step, so readers find
    // either the old version or the new one, and a failure leaves the old store alone.
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

// Holds the lock file of the store for the length of one change, across processes.
class LockFile {
public:
    explicit LockFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        // Blocks until other holders let go. An interrupting signal leads to another try; any
        // other error sets the descriptor to -1, which ends the loop and makes Held answer false.
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    // Not copyable, because a second copy would close the same descriptor again.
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

// The one shared state of the process: parsed tree, live handles and overrides. Its methods take
// no lock themselves; the caller holds the mutex, as WithKey does.
class Store {
public:
    std::mutex mutex;  // guards everything below and the handle set

    // f(Tree&) answers a status; reads see the file's latest complete version.
    template <class F>
    LSTATUS Read(F&& f) {
        // f must leave the tree as it is, since nothing is saved here and the cached tree would no
        // longer match the file. No lock file is needed, because Save replaces the file in one
        // step.
        const std::string path = StorePath();
        if (path == kMemoryStore) {
            return f(MemoryTree());
        }
        // The identity is taken before loading. If the file is replaced in between, the newer
        // contents are kept under the older identity and the next read simply loads again; the
        // other order could hide a change.
        const auto id = Identify(path);
        if (!id || !cached_ || path != cachedPath_ || !(*id == cachedId_)) {
            // Load overwrites the tree even when it fails, so the mark has to go first.
            cached_ = false;
            const LSTATUS status = Load(path, tree_);
            if (status != ERROR_SUCCESS) {
                return status;
            }
            // Without a file there is no identity to compare, so the tree is used once and each
            // later read tries again.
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
        if (path == kMemoryStore) {
            // The memory tree is altered directly: there is no file to lock or save, so the
            // changed flag has no effect.
            return f(MemoryTree(), changed);
        }
        // From here on f may alter the tree and then fail or throw. With the mark cleared, the
        // next Read loads from the file and half-made changes are forgotten.
        cached_ = false;
        // The lock file lies in the same folder as the store, so the folder has to exist before
        // the lock can be taken.
        if (!MakeParentFolders(path)) {
            return ERROR_CANTWRITE;
        }
        // The lock is on a separate file that stays in place. A lock on the store itself would
        // cling to the old inode once Save renames a new file over it, and a second process could
        // get in.
        LockFile lock(path + ".lock");
        if (!lock.Held()) {
            return ERROR_CANTWRITE;
        }
        // Loads without regard to the cache: another process may have saved just before the lock
        // was obtained, and saving an older tree would undo its work.
        LSTATUS status = Load(path, tree_);
        if (status == ERROR_SUCCESS) {
            status = f(tree_, changed);
            if (status == ERROR_SUCCESS && changed) {
                status = Save(path, tree_);
            }
        }
        if (status == ERROR_SUCCESS) {
            // Still under the lock, so the identity belongs to exactly the tree held here and the
            // next read can skip loading.
            if (const auto id = Identify(path)) {
                cached_ = true;
                cachedPath_ = path;
                cachedId_ = *id;
            }
        }
        return status;
    }

    // Handles given out and not yet closed. Looking a pointer up here tells whether it is valid
    // without dereferencing it.
    std::set<HKEY> handles;
    // Replacement locations by the numeric value of the predefined handle; empty unless
    // RegOverridePredefKey was called.
    std::map<uintptr_t, Location> overrides;

private:
    Tree& MemoryTree() {
        // Seeded on first use, and kept even if the environment later names a file.
        if (!memorySeeded_) {
            Seed(memory_);
            memorySeeded_ = true;
        }
        return memory_;
    }

    Tree tree_;
    // True only while tree_ matches the file described by cachedPath_ and cachedId_.
    bool cached_ = false;
    std::string cachedPath_;
    FileId cachedId_;
    Tree memory_;
    bool memorySeeded_ = false;
};

Store& TheStore() {
    static Store store;
    return store;
}

std::optional<Root> PredefinedRoot(HKEY key) {
    // Predefined handles are plain numbers, not pointers to an HKEY__, so callers test for them
    // before touching the handle.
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
        auto it = store.overrides.find(reinterpret_cast<uintptr_t>(key));
        // An override replaces the root's location outright, including which root it counts as. A
        // classes handle sent to a user key therefore reads that key alone and no longer merges
        // both hives.
        location = it != store.overrides.end() ? it->second : Location{*root, {}};
        access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    // The set is asked before the handle is dereferenced, so a closed or foreign pointer is
    // answered with an error.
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
        // Callers run this before WithKey, outside its handler, so an allocation failure is turned
        // into a status here.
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

HKEY NewHandle(Store& store, Location location, REGSAM access) {
    // The unique_ptr still owns the handle while it is entered in the set; if the insertion
    // throws, the handle is freed. After release the caller owns it and gives it back through
    // RegCloseKey.
    auto handle = std::make_unique<HKEY__>(HKEY__{std::move(location), access});
    store.handles.insert(handle.get());
    return handle.release();
}

Value* FindValue(Key& key, LPCWSTR name) {
    // A null name and an empty one both mean the key's unnamed value.
    auto it = key.values.find(Fold(name != nullptr ? std::u16string_view(name) : u""));
    return it != key.values.end() ? &it->second : nullptr;
}

// Runs f(store, location, access) with the store locked and the handle resolved.
template <class F>
LSTATUS WithKey(HKEY key, F&& f) {
    Store& store = TheStore();
    // Held until f returns, so the tree, handles and overrides cannot change under it. The mutex
    // is not recursive: f must not call a Reg function that locks it again.
    std::lock_guard lock(store.mutex);
    Location location;
    REGSAM access = 0;
    const LSTATUS status = HandleLocation(store, key, location, access);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    try {
        // Unwinding releases the lock file as well, so running out of memory does not block other
        // processes.
        return f(store, location, access);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

}  // namespace

// Opens the key or creates it with all its missing parents. The handle's location is the view the
// caller used: a key made through the classes view may be stored in the machine hive, but a
// per-user key of the same path created later takes over for that handle.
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
            // Creating below a deleted key is refused; otherwise Create would quietly bring the
            // deleted parent back.
            if (!parts.empty() && Resolve(tree, parent).key == nullptr) {
                return ERROR_KEY_DELETED;
            }
            Physical physical = Resolve(tree, target);
            if (physical.key == nullptr) {
                // Creating needs the right on the parent handle as well as a writable hive.
                // Opening an existing key does not ask for the right.
                if ((parentAccess & KEY_CREATE_SUB_KEY) == 0 || !Writable(physical.hive)) {
                    return ERROR_ACCESS_DENIED;
                }
                Create(HiveRoot(tree, physical.hive), physical.path);
                how = REG_CREATED_NEW_KEY;
                // Set only when a key was really made, so merely opening one does not rewrite the
                // file.
                changed = true;
            } else if ((access & kWriteAccess) != 0 && !Writable(physical.hive)) {
                // Refused already at opening, so that a caller asking for write access does not
                // find out only at its first change.
                return ERROR_ACCESS_DENIED;
            }
            return ERROR_SUCCESS;
        });
        // The handle is made only once the change has been saved, so a failure leaves the result
        // null.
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

// Reads only, so a missing key is never created. The requested access is stored in the handle
// without being compared with the parent's.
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
                // Tells a missing subkey from a parent that has itself been deleted since its
                // handle was opened.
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

// Predefined handles own nothing, so closing them does nothing. Any other handle has to be in the
// set and leaves it before its memory is freed.
LSTATUS RegCloseKey(HKEY key) {
    if (PredefinedRoot(key)) {
        return ERROR_SUCCESS;
    }
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    if (key == nullptr || store.handles.erase(key) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

namespace {

// Removes the key of a location (whole when tree is set) from its parent.
LSTATUS DeleteKey(Store& store, const Location& target, bool tree) {
    // Acts on the hive that Resolve picks. Deleting a per-user classes key can thus uncover the
    // machine-wide one of the same path, which then answers in its place.
    return store.Change([&](Tree& all, bool& changed) {
        const Physical physical = Resolve(all, target);
        if (physical.key == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        // An empty path is a hive's root, which has no parent to be removed from. Without the tree
        // flag a key that still has subkeys stays.
        if (!Writable(physical.hive) || physical.path.empty() ||
            (!tree && !physical.key->subkeys.empty())) {
            return ERROR_ACCESS_DENIED;
        }
        Path parentPath(physical.path.begin(), physical.path.end() - 1);
        // The key was just found, so its parent exists. Erasing the entry frees the key and its
        // subtree; physical.key must not be used afterwards.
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

// With a subkey name, that key goes together with everything below it. With null, the key of the
// handle stays and only its subkeys and values are removed, so the handle remains usable.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
    Path parts;
    if (const LSTATUS status = SplitPath(subKey, parts); status != ERROR_SUCCESS) {
        return status;
    }
    return WithKey(key, [&](Store& store, const Location& parent, REGSAM) {
        const Location target = Join(parent, parts);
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
    // Null data is allowed only with a length of 0, which stores an empty value.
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
            // Builds the whole value first and then replaces any earlier one, so type, data and
            // the spelling of the name all change together. The bytes are copied as given; no
            // terminator is added to strings.
            Value value;
            value.name = valueName != nullptr ? Name(valueName) : Name();
            value.type = type;
            value.data.assign(data, data + dataBytes);
            physical.key->values[Fold(value.name)] = std::move(value);
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

// Supports the usual two calls: with null data it reports only the size, with a buffer it copies.
// For a value of 10 bytes and a buffer of 4 it copies nothing, sets the size to 10 and answers
// ERROR_MORE_DATA.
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
            // Set before the size is looked at, so the caller learns the type even when the buffer
            // is too small.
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
            // Empty data is not copied, since the vector's pointer may then be null, which memcpy
            // does not allow.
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
            // Asked before the write check, so a missing value is reported as not found even in a
            // read-only hive.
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
    // Serves as the existence check for both views: for classes it is null only when neither hive
    // has the key.
    const Physical physical = Resolve(tree, location);
    if (physical.key == nullptr) {
        return ERROR_KEY_DELETED;
    }
    auto add = [&](Key* key) {
        if (key != nullptr) {
            for (const auto& [folded, sub] : key->subkeys) {
                // emplace keeps the entry already there, and the user hive is added first. With
                // Foo in the user hive, and FOO and Bar in the machine hive, the result is Bar and
                // Foo: two names, with the user's spelling.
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

// The names are gathered and sorted anew for each call and the index counts into that order.
// Creating or deleting keys between calls shifts the positions, so a loop that deletes as it goes
// should ask for index 0 again.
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
            std::map<Name, Name> names;
            if (const LSTATUS status = SubkeyNames(tree, location, names);
                status != ERROR_SUCCESS) {
                return status;
            }
            if (index >= names.size()) {
                return ERROR_NO_MORE_ITEMS;
            }
            const Name& found = std::next(names.begin(), index)->second;
            // The count passed in includes the terminator, the count passed back does not: a name
            // of 3 units needs room for 4 and answers 3.
            if (*nameUnits <= found.size()) {
                return ERROR_MORE_DATA;
            }
            std::copy(found.begin(), found.end(), name);
            name[found.size()] = 0;
            *nameUnits = static_cast<DWORD>(found.size());
            // Keys store no class, so an empty one is reported; the class argument of
            // RegCreateKeyExW is likewise ignored.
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

// Unlike subkeys, values are not merged across hives: the classes view lists those of the one key
// that Resolve picks. The order is that of the folded names.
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
            if (index >= physical.key->values.size()) {
                return ERROR_NO_MORE_ITEMS;
            }
            const Value& value = std::next(physical.key->values.begin(), index)->second;
            const auto size = static_cast<DWORD>(value.data.size());
            // Both buffers are checked before the first write, so a call that fails here leaves
            // all of the caller's variables untouched. Data without a size was refused at the
            // start.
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
            // SubkeyNames succeeded on this same tree, so the key is known to exist. The count
            // covers the resolved key only, while the subkey count covers both hives in the
            // classes view.
            if (values != nullptr) {
                *values = static_cast<DWORD>(Resolve(tree, location).key->values.size());
            }
            return ERROR_SUCCESS;
        });
    });
}

// Affects later uses of the predefined handle; handles opened earlier keep their own location.
// Overriding the user or machine root does not redirect the classes view, which reads the hives
// directly.
LSTATUS RegOverridePredefKey(HKEY key, HKEY newKey) {
    if (!PredefinedRoot(key)) {
        return ERROR_INVALID_HANDLE;
    }
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    const auto slot = reinterpret_cast<uintptr_t>(key);
    // Null restores the default and is no error when there was no override.
    if (newKey == nullptr) {
        store.overrides.erase(slot);
        return ERROR_SUCCESS;
    }
    Location location;
    REGSAM access = 0;
    // The location is copied now, so the caller may close newKey afterwards. If newKey is itself a
    // predefined handle with an override, that override is followed once, here, and later changes
    // to it have no effect.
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
