#include "com/registrar.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "com/module.h"
#include "platform/services.h"
#include "platform/win32.h"

namespace {

// The registrar's answer to a script it cannot read, as the COM registrar gives it.
constexpr HRESULT kScriptError = DISP_E_EXCEPTION;

// Folds ASCII letters only, so matching does not depend on the locale: 'c' is 99, and 99 - 97 + 65
// gives 67, 'C'. Other units must match exactly.
char16_t FoldUnit(char16_t unit) {
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - u'a' + u'A') : unit;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldUnit(a[i]) != FoldUnit(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsSpace(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n' || unit == u'\f' ||
           unit == u'\v';
}

struct Token {
    std::u16string text;
    bool quoted = false;
    // A quoted token never counts as a keyword or brace. That is how a script can name a key
    // 'val', 'Delete' or '}'.
    bool Is(std::u16string_view word) const { return !quoted && SameText(text, word); }
};

// Quotes have meaning only at the start of a token: a'b is one plain token, while 'a'b gives two,
// since the closing quote ends the first. The quoted text 'it''s' becomes it's, and '' becomes an
// empty quoted token. Braces and = are not split off by themselves, so "name{" is a single token
// and no brace is seen.
bool Tokenise(std::u16string_view script, std::vector<Token>& tokens) {
    size_t i = 0;
    while (i < script.size()) {
        if (IsSpace(script[i])) {
            ++i;
            continue;
        }
        Token token;
        if (script[i] == u'\'') {
            token.quoted = true;
            for (++i;; ++i) {
                if (i >= script.size()) {
                    return false;  // unterminated
                }
                if (script[i] == u'\'') {
                    // Looks one unit ahead to tell a doubled quote from a closing one. The extra
                    // step skips the second quote, which would otherwise end the token.
                    if (i + 1 < script.size() && script[i + 1] == u'\'') {
                        token.text += u'\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.text += script[i];
            }
        } else {
            while (i < script.size() && !IsSpace(script[i])) {
                token.text += script[i++];
            }
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

enum class KeyFlag { Normal, NoRemove, ForceRemove, Delete };

// The type decides which field counts: text for REG_SZ, number for REG_DWORD.
struct ScriptValue {
    DWORD type = REG_SZ;
    std::u16string text;
    DWORD number = 0;
};

struct NamedValue {
    std::u16string name;
    ScriptValue value;
};

// One key of the script with everything below it. A missing defaultValue means the key's default
// value is left alone, which differs from a present but empty text. The vector of the type's own
// elements relies on std::vector accepting an incomplete type, as it does since C++17.
struct ScriptKey {
    KeyFlag flag = KeyFlag::Normal;
    std::u16string name;
    std::optional<ScriptValue> defaultValue;
    std::vector<ScriptKey> subkeys;
    std::vector<NamedValue> values;
};

struct ScriptRoot {
    HKEY root;
    std::vector<ScriptKey> subkeys;
};

// A recursive descent parser over a token list that does not change while it runs, so pointers
// from Peek stay valid as next_ moves on. After a failure neither next_ nor the output is rolled
// back, so the caller must drop the partial result.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    bool Parse(std::vector<ScriptRoot>& roots) {
        while (!AtEnd()) {
            ScriptRoot root{};
            if (!ParseRootName(root.root) || !Expect(u"{")) {
                return false;
            }
            if (!ParseBody(root.subkeys, nullptr)) {
                return false;
            }
            roots.push_back(std::move(root));
        }
        return true;
    }

private:
    bool AtEnd() const { return next_ >= tokens_.size(); }
    const Token* Peek() const { return AtEnd() ? nullptr : &tokens_[next_]; }
    bool Expect(std::u16string_view word) {
        if (AtEnd() || !tokens_[next_].Is(word)) {
            return false;
        }
        ++next_;
        return true;
    }

    bool ParseRootName(HKEY& root) {
        // The predefined root handles are kept as integers because a constant expression may not
        // contain the reinterpret_cast to HKEY; the cast is made on a match.
        static constexpr std::pair<std::u16string_view, uintptr_t> kRoots[] = {
            {u"HKCR", 0x80000000u}, {u"HKEY_CLASSES_ROOT", 0x80000000u},
            {u"HKCU", 0x80000001u}, {u"HKEY_CURRENT_USER", 0x80000001u},
            {u"HKLM", 0x80000002u}, {u"HKEY_LOCAL_MACHINE", 0x80000002u},
        };
        const Token* token = Peek();
        if (token == nullptr) {
            return false;
        }
        for (const auto& [name, value] : kRoots) {
            if (token->Is(name)) {
                root = reinterpret_cast<HKEY>(value);
                ++next_;
                return true;
            }
        }
        return false;
    }

    // Each script key must stand for exactly one level below its parent. A backslash would make
    // one name span several levels, and an empty name could address the parent itself.
    static bool ValidName(const std::u16string& name) {
        return !name.empty() && name.find(u'\\') == std::u16string::npos;
    }

    // "= s 'text'" or "= d 'number'", the "=" already taken.
    bool ParseValue(ScriptValue& value) {
        const Token* type = Peek();
        // Both the type and the data token must exist before either is read; next_ moves past the
        // two only once the value is accepted.
        if (type == nullptr || next_ + 1 >= tokens_.size()) {
            return false;
        }
        const Token& data = tokens_[next_ + 1];
        if (type->Is(u"s")) {
            value.type = REG_SZ;
            value.text = data.text;
        } else if (type->Is(u"d")) {
            value.type = REG_DWORD;
            if (!ParseNumber(data.text, value.number)) {
                return false;
            }
        } else {
            return false;  // binary and multi-string values are not supported
        }
        next_ += 2;
        return true;
    }

    // Decimal, or hexadecimal after 0x; it must fit 32 bits.
    static bool ParseNumber(std::u16string_view text, DWORD& number) {
        uint32_t base = 10;
        // Requires more than two units, so a bare "0x" stays decimal and fails at the 'x'. "0x10"
        // loses its prefix and is read as 1, then 1 * 16 + 0 = 16.
        if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
            base = 16;
            text.remove_prefix(2);
        }
        if (text.empty()) {
            return false;
        }
        uint64_t value = 0;
        for (char16_t unit : text) {
            uint32_t digit = 0;
            if (unit >= u'0' && unit <= u'9') {
                digit = unit - u'0';
            } else if (base == 16 && FoldUnit(unit) >= u'A' && FoldUnit(unit) <= u'F') {
                digit = FoldUnit(unit) - u'A' + 10u;
            } else {
                return false;
            }
            value = value * base + digit;
            // Checking after every digit keeps value within 32 bits before the next
            // multiplication, so the 64-bit sum cannot wrap however long the text is. 4294967295
            // passes and 4294967296 is refused.
            if (value > UINT32_MAX) {
                return false;
            }
        }
        number = static_cast<DWORD>(value);
        return true;
    }

    // Keys and values up to the closing brace; values are refused where there is no key.
    bool ParseBody(std::vector<ScriptKey>& keys, std::vector<NamedValue>* values) {
        // The opening brace has already been taken by the caller, and the matching closing brace
        // is consumed here, so a nested call returns with next_ just behind its own block. Running
        // out of tokens first means a missing brace and fails the whole script.
        for (;;) {
            const Token* token = Peek();
            if (token == nullptr) {
                return false;
            }
            if (token->Is(u"}")) {
                ++next_;
                return true;
            }
            if (token->Is(u"val")) {
                ++next_;
                const Token* name = Peek();
                // A null values marks the level directly below a root, where a val entry is
                // refused.
                if (values == nullptr || name == nullptr || name->Is(u"{") || name->Is(u"}")) {
                    return false;
                }
                // Value names skip ValidName because both cases it refuses are legal here: a
                // backslash is an ordinary character in a value name, and an empty name means the
                // default value.
                NamedValue value{name->text, {}};
                ++next_;
                if (!Expect(u"=") || !ParseValue(value.value)) {
                    return false;
                }
                values->push_back(std::move(value));
                continue;
            }
            ScriptKey key;
            if (token->Is(u"NoRemove")) {
                key.flag = KeyFlag::NoRemove;
            } else if (token->Is(u"ForceRemove")) {
                key.flag = KeyFlag::ForceRemove;
            } else if (token->Is(u"Delete")) {
                key.flag = KeyFlag::Delete;
            }
            // A modifier only sets the flag, so the key name must still follow as the next token.
            // A key that is itself called NoRemove has to be quoted.
            if (key.flag != KeyFlag::Normal) {
                ++next_;
                token = Peek();
            }
            if (token == nullptr || token->Is(u"{") || token->Is(u"}") || token->Is(u"=") ||
                !ValidName(token->text)) {
                return false;
            }
            key.name = token->text;
            ++next_;
            // The default value and the block are both optional; a name alone describes a key that
            // is created without content.
            if (Peek() != nullptr && Peek()->Is(u"=")) {
                ++next_;
                ScriptValue value;
                if (!ParseValue(value)) {
                    return false;
                }
                key.defaultValue = std::move(value);
            }
            if (Peek() != nullptr && Peek()->Is(u"{")) {
                ++next_;
                if (!ParseBody(key.subkeys, &key.values)) {
                    return false;
                }
            }
            keys.push_back(std::move(key));
        }
    }

    std::vector<Token> tokens_;
    size_t next_ = 0;
};

// Replaces %NAME% by its value; false for an unknown name or an unclosed %.
bool Substitute(std::u16string_view script,
                const std::vector<std::pair<std::u16string, std::u16string>>& replacements,
                std::u16string& out) {
    // With NAME set to abc, "x%NAME%y" has its first % at 1 and close at 6, so the name is the 4
    // units from 2 and the result is "xabcy". Setting i to close lets the loop continue behind the
    // placeholder. Inserted text is not scanned again, so a % inside a replacement value stays as
    // it is. Quotes play no part at this stage: a % inside quoted text also needs doubling.
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] != u'%') {
            out += script[i];
            continue;
        }
        const size_t close = script.find(u'%', i + 1);
        if (close == std::u16string_view::npos) {
            return false;
        }
        const std::u16string_view name = script.substr(i + 1, close - i - 1);
        if (name.empty()) {
            out += u'%';
        } else {
            bool found = false;
            for (const auto& [key, value] : replacements) {
                if (SameText(key, name)) {
                    out += value;
                    found = true;
                    break;
                }
            }
            if (!found) {
                return false;
            }
        }
        i = close;
    }
    return true;
}

// A null name writes the key's default value. String sizes are in bytes and include the
// terminator, so "ab" is stored as (2 + 1) * 2 = 6 bytes.
LSTATUS SetValue(HKEY key, const char16_t* name, const ScriptValue& value) {
    if (value.type == REG_DWORD) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                              sizeof value.number);
    }
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                          static_cast<DWORD>((value.text.size() + 1) * sizeof(char16_t)));
}

class KeyHolder {
public:
    KeyHolder() = default;
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    ~KeyHolder() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    // For one use per object: a second call that fills the handle would overwrite the first
    // without closing it.
    HKEY* Receive() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A key or value that is already absent counts as deleted, which lets removal run over a tree that
// is only partly there.
bool NotFound(LSTATUS status) {
    return status == ERROR_FILE_NOT_FOUND;
}

// Writes the values of parent first, then each key in script order, going down before the next
// sibling. It stops at the first failure and leaves what was written in place; the undo is up to
// Run.
HRESULT RegisterKeys(HKEY parent, const std::vector<ScriptKey>& keys,
                     const std::vector<NamedValue>& values) {
    for (const NamedValue& value : values) {
        if (const LSTATUS status = SetValue(parent, value.name.c_str(), value.value)) {
            return AtlHresultFromWin32(status);
        }
    }
    for (const ScriptKey& key : keys) {
        // The old tree must go before the key is created, or stale subkeys and values would
        // survive. A Delete key ends here, so a default value or block given for it has no effect.
        if (key.flag == KeyFlag::ForceRemove || key.flag == KeyFlag::Delete) {
            const LSTATUS status = RegDeleteTreeW(parent, key.name.c_str());
            if (status != ERROR_SUCCESS && !NotFound(status)) {
                return AtlHresultFromWin32(status);
            }
            if (key.flag == KeyFlag::Delete) {
                continue;
            }
        }
        KeyHolder sub;
        // Opens the key when it already exists, so shared parent keys keep their other content and
        // registering again overwrites the script's values.
        LSTATUS status =
            RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, sub.Receive(), nullptr);
        if (status == ERROR_SUCCESS && key.defaultValue) {
            status = SetValue(sub.Get(), nullptr, *key.defaultValue);
        }
        if (status != ERROR_SUCCESS) {
            return AtlHresultFromWin32(status);
        }
        if (const HRESULT hr = RegisterKeys(sub.Get(), key.subkeys, key.values); FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// Unlike registration this carries on after an error, so that one locked key does not keep the
// rest from being removed. The first real error is remembered in result and later ones are
// dropped.
HRESULT UnregisterKeys(HKEY parent, const std::vector<ScriptKey>& keys,
                       const std::vector<NamedValue>& values) {
    HRESULT result = S_OK;
    auto note = [&result](LSTATUS status) {
        if (status != ERROR_SUCCESS && !NotFound(status) && SUCCEEDED(result)) {
            result = AtlHresultFromWin32(status);
        }
    };
    for (const NamedValue& value : values) {
        note(RegDeleteValueW(parent, value.name.c_str()));
    }
    for (const ScriptKey& key : keys) {
        // Registration leaves no such key behind, so there is nothing to take back.
        if (key.flag == KeyFlag::Delete) {
            continue;
        }
        if (key.flag == KeyFlag::ForceRemove) {
            note(RegDeleteTreeW(parent, key.name.c_str()));
            continue;
        }
        KeyHolder sub;
        const LSTATUS opened =
            RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_READ | KEY_WRITE, sub.Receive());
        if (opened != ERROR_SUCCESS) {
            note(opened);
            continue;
        }
        // The children go first, since RegDeleteKeyW refuses a key that still has subkeys and the
        // count below should see only what remains. NoRemove is tested after this call because it
        // protects the key itself, not the script's entries under it.
        if (const HRESULT hr = UnregisterKeys(sub.Get(), key.subkeys, key.values);
            FAILED(hr) && SUCCEEDED(result)) {
            result = hr;
        }
        if (key.flag == KeyFlag::NoRemove) {
            continue;
        }
        // A key that still holds keys the script did not write stays.
        DWORD subkeys = 0;
        // Only subkeys are counted; values still in the key do not keep it.
        note(RegQueryInfoKeyW(sub.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr));
        if (subkeys == 0) {
            // The key is still open through sub here. Windows marks it for deletion and removes it
            // when the last handle closes, which for sub is the end of this iteration, before the
            // parent's own subkeys are counted.
            note(RegDeleteKeyW(parent, key.name.c_str()));
        }
    }
    return result;
}

}  // namespace

// Keeps one entry per name. Substitute takes the first match, so an appended duplicate would leave
// the old value in force.
void Registrar::AddReplacement(std::u16string name, std::u16string value) {
    for (auto& [key, existing] : replacements_) {
        if (SameText(key, name)) {
            existing = std::move(value);
            return;
        }
    }
    replacements_.emplace_back(std::move(name), std::move(value));
}

HRESULT Registrar::RegisterScript(std::u16string_view script) {
    return Run(script, true);
}

HRESULT Registrar::UnregisterScript(std::u16string_view script) {
    return Run(script, false);
}

HRESULT Registrar::Run(std::u16string_view script, bool doRegister) {
    // From the check of the script to its last write, the undo of a failure included, no
    // other registration (of this process or another) runs: one registration's ForceRemove
    // would otherwise delete a key another has just written, and both undo everything.
    const RegistryLock lock;
    if (lock.Status() != ERROR_SUCCESS) {
        return AtlHresultFromWin32(lock.Status());
    }
    std::vector<ScriptRoot> roots;
    try {
        std::u16string text;
        std::vector<Token> tokens;
        if (!Substitute(script, replacements_, text) || !Tokenise(text, tokens) ||
            !Parser(std::move(tokens)).Parse(roots)) {
            return kScriptError;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    try {
        for (const ScriptRoot& root : roots) {
            // The empty list stands for the root's own values, which the parser never accepts.
            const HRESULT hr = doRegister ? RegisterKeys(root.root, root.subkeys, {})
                                          : UnregisterKeys(root.root, root.subkeys, {});
            if (FAILED(hr)) {
                if (doRegister) {
                    // Goes over all roots, including those not yet reached, which works because
                    // absent entries are ignored. Trees already removed by ForceRemove or Delete
                    // are not restored. The result of the undo is dropped so that the caller gets
                    // the error that caused it.
                    for (const ScriptRoot& undo : roots) {
                        UnregisterKeys(undo.root, undo.subkeys, {});
                    }
                }
                return hr;
            }
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT Registrar::ResourceRegister(HINSTANCE module, UINT id, const char* type) {
    return RunResource(module, id, type, true);
}

HRESULT Registrar::ResourceUnregister(HINSTANCE module, UINT id, const char* type) {
    return RunResource(module, id, type, false);
}

// Turns a failed allocation while the script text is being decoded into an HRESULT, so that it
// does not leave as an exception.
HRESULT Registrar::RunResource(HINSTANCE module, UINT id, const char* type, bool doRegister) {
    try {
        return RunResourceScript(module, id, type, doRegister);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT Registrar::RunResourceScript(HINSTANCE module, UINT id, const char* type, bool doRegister) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return AtlHresultFromWin32(ERROR_FILE_NOT_FOUND);
    }
    const DWORD size = SizeofResource(module, resource);
    auto text = static_cast<const char*>(data);
    int32_t bytes = static_cast<int32_t>(std::min<DWORD>(size, INT32_MAX));
    if (bytes >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        bytes -= 3;
    }
    if (bytes == 0) {
        return Run(u"", doRegister);
    }
    const std::optional<std::u16string> script =
        Widen(std::string_view(text, static_cast<size_t>(bytes)), CP_UTF8);
    if (!script) {
        return kScriptError;
    }
    return Run(*script, doRegister);
}
