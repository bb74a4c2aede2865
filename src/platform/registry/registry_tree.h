// The registry's key tree and the text file that keeps it. The file is a header line, then
// one line per key ("K", the hive "HKLM" or "HKCU", the names of its path) followed by a line
// per value of the key ("V", name, type, data in hex), fields separated by tabs, UTF-8 with
// backslash, tab, line feed and carriage return escaped; lines end with LF or CRLF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace regfile {

using Name = std::u16string;
using Path = std::vector<Name>;

constexpr size_t kMaxKeyNameUnits = 255;
// Keys nest at most this deep below their hive, as on Windows.
constexpr size_t kMaxKeyDepth = 512;

// Names compare like Windows names for ASCII: without regard to case.
Name Fold(std::u16string_view name);

struct Value {
    Name name;
    DWORD type = 0;
    std::vector<uint8_t> data;
};

struct Key {
    Key() = default;
    Key(Key&&) = default;
    Key& operator=(Key&&) = default;
    // Releases the keys below without recursion, so that no depth exhausts the stack.
    ~Key();

    Name name;
    std::map<Name, std::unique_ptr<Key>> subkeys;  // by folded name
    std::map<Name, Value> values;                  // by folded name
};

struct Tree {
    Key machine;
    Key user;
};

// The key at path below root, or null.
Key* Find(Key& root, const Path& path);
// The key at path below root, made with the keys on the way as needed.
Key& Create(Key& root, const Path& path);

// Reads the file's text into tree, which is emptied first. An empty text is an empty
// registry; a damaged line costs only itself. False, with tree empty and `problem` saying
// why, when the text is not a registry file of this version or nests a key deeper than
// kMaxKeyDepth.
bool Parse(std::string_view text, Tree& tree, std::string& problem);
// The file's text; Parse reads it back to the same tree.
std::string Serialise(const Tree& tree);

}  // namespace regfile
