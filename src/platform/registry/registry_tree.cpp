#include "platform/registry/registry_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace regfile {

namespace {

constexpr std::string_view kHeader = "RasterGate registry 1";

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

// Names may hold unpaired surrogates; those are kept as three-byte sequences of their own, so
// every name comes back as it was stored, which no code-page conversion (Narrow) gives.
std::string Encode(std::u16string_view text) {
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        AppendUtf8(utf8, code);
    }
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

Name Decode(std::string_view field) {
    std::string bytes;
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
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
        bool valid = (lead < 0x80 || lead >= 0xC0) && lead < 0xF8 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto trail = static_cast<uint8_t>(bytes[i + k]);
            valid = (trail & 0xC0) == 0x80;
            code = (code << 6) | (trail & 0x3F);
        }
        if (!valid || code > 0x10FFFF) {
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

void WriteKeyLines(std::string& out, const char* hive, const Path& path, const Key& key) {
    out += 'K';
    out += '\t';
    out += hive;
    for (const Name& part : path) {
        out += '\t';
        out += Encode(part);
    }
    out += '\n';
    for (const auto& [folded, value] : key.values) {
        char number[16];
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(value.type));
        out += "V\t" + Encode(value.name) + '\t' + number + '\t';
        static constexpr char kHex[] = "0123456789abcdef";
        for (uint8_t byte : value.data) {
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
        out += '\n';
    }
}

// Every key of a hive, parents before children, by an explicit stack.
void WriteHive(std::string& out, const char* hive, const Key& root) {
    struct Frame {
        const Key* key;
        std::map<Name, std::unique_ptr<Key>>::const_iterator next;
    };
    Path path;
    WriteKeyLines(out, hive, path, root);
    std::vector<Frame> stack{{&root, root.subkeys.begin()}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.key->subkeys.end()) {
            stack.pop_back();
            if (!stack.empty()) {
                path.pop_back();
            }
            continue;
        }
        const Key& sub = *top.next->second;
        ++top.next;
        path.push_back(sub.name);
        WriteKeyLines(out, hive, path, sub);
        stack.push_back({&sub, sub.subkeys.begin()});
    }
}

void ParseValue(const std::vector<std::string_view>& fields, Key& key) {
    Value value;
    value.name = Decode(fields[1]);
    char* numberEnd = nullptr;
    const std::string number(fields[2]);
    const unsigned long long type = std::strtoull(number.c_str(), &numberEnd, 10);
    const std::string_view hex = fields[3];
    if (number.empty() || *numberEnd != 0 || type > UINT32_MAX || hex.size() % 2 != 0) {
        return;
    }
    value.type = static_cast<DWORD>(type);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return;
        }
        value.data.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    key.values[Fold(value.name)] = std::move(value);
}

}  // namespace

Name Fold(std::u16string_view name) {
    Name folded(name);
    for (char16_t& unit : folded) {
        if (unit >= u'a' && unit <= u'z') {
            unit = static_cast<char16_t>(unit - u'a' + u'A');
        }
    }
    return folded;
}

Key::~Key() {
    // Map and multimap nodes are interchangeable, so moving them allocates nothing; each key
    // is destroyed once its own sub-keys have moved out.
    std::multimap<Name, std::unique_ptr<Key>> pending;
    while (!subkeys.empty()) {
        pending.insert(subkeys.extract(subkeys.begin()));
    }
    while (!pending.empty()) {
        auto node = pending.extract(pending.begin());
        Key& key = *node.mapped();
        while (!key.subkeys.empty()) {
            pending.insert(key.subkeys.extract(key.subkeys.begin()));
        }
    }
}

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

bool Parse(std::string_view text, Tree& tree, std::string& problem) {
    tree = Tree{};
    Key* current = nullptr;
    size_t start = 0;
    size_t lineNumber = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (lineNumber == 1) {
            if (line != kHeader) {
                problem = "its first line is not \"" + std::string(kHeader) + "\"";
                tree = Tree{};
                return false;
            }
            continue;
        }
        const auto fields = SplitFields(line);
        if (fields[0] == "K" && fields.size() >= 2) {
            if (fields.size() - 2 > kMaxKeyDepth) {
                problem = "line " + std::to_string(lineNumber) + " nests a key " +
                          std::to_string(fields.size() - 2) + " levels deep, more than " +
                          std::to_string(kMaxKeyDepth);
                tree = Tree{};
                return false;
            }
            Key* root = fields[1] == "HKLM"   ? &tree.machine
                        : fields[1] == "HKCU" ? &tree.user
                                              : nullptr;
            Path path;
            for (size_t i = 2; i < fields.size(); ++i) {
                path.push_back(Decode(fields[i]));
            }
            const bool valid = std::none_of(path.begin(), path.end(), [](const Name& part) {
                return part.empty() || part.size() > kMaxKeyNameUnits ||
                       part.find(u'\\') != Name::npos;
            });
            current = root != nullptr && valid ? &Create(*root, path) : nullptr;
        } else if (fields[0] == "V" && fields.size() == 4 && current != nullptr) {
            ParseValue(fields, *current);
        }
    }
    return true;
}

std::string Serialise(const Tree& tree) {
    std::string out = std::string(kHeader) + '\n';
    WriteHive(out, "HKLM", tree.machine);
    WriteHive(out, "HKCU", tree.user);
    return out;
}

}  // namespace regfile
