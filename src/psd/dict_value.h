// The tree that the text-engine dictionary parser builds: DictValue handles on shared,
// reference-counted ObjContainer nodes. Readers walk it by key; every accessor is safe on an
// empty value and on a value of the wrong kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class ObjContainer;

class DictValue {
public:
    enum Kind : int32_t {
        kNone = 0,
        kBool = 1,
        kNumber = 2,
        kText = 4,
        kDict = 5,
        kArray = 6,
    };

    DictValue() = default;
    DictValue(const DictValue& other);
    DictValue(DictValue&& other) noexcept;
    DictValue& operator=(const DictValue& other);
    DictValue& operator=(DictValue&& other) noexcept;
    ~DictValue();

    // Drops this handle's reference; the node goes when its last handle does. A whole tree is
    // released without recursion, however deeply it nests.
    void Release();

    int32_t Kind() const { return m_kind; }
    // Not empty: a kind and a node behind it.
    bool IsPresent() const { return m_kind != kNone && m_node != nullptr; }
    bool IsDict() const { return m_kind == kDict && m_node != nullptr; }
    bool IsArray() const { return m_kind == kArray && m_node != nullptr; }

    // Reading; none of these changes the tree.
    DictValue Get(std::string_view key) const;
    const std::vector<DictValue>& Items() const;
    bool GetBool() const;
    bool BoolOr(bool fallback) const;
    double GetNumber() const;
    double NumberOr(double fallback) const;
    // The stored units after the byte-order mark up to the first zero unit, byte-swapped when
    // the mark was stored as 0xFFFE. Empty for a value that holds no text.
    std::u16string GetText() const;

    // Building. CreateNode gives an empty handle a fresh node of `kind`. The others store a
    // fresh value in this array or dictionary and return a handle to it; on a value of another
    // kind they store nothing and return an empty value. Storing under a key replaces (and
    // releases) what the key held.
    void CreateNode(int32_t kind);
    DictValue AppendNewDict();
    DictValue AppendNumber(double value);
    // The string's bytes taken two at a time, the first of each pair as the low half; an odd
    // last byte is dropped.
    DictValue AppendText(const char* bytes, size_t length);
    DictValue SetNewArray(std::string_view key);
    DictValue SetNewDict(std::string_view key);
    DictValue SetBool(std::string_view key, bool value);
    DictValue SetNumber(std::string_view key, double value);
    // Not widened: as AppendText. Widened: a 0xFFFE mark, then one unit per byte (the byte
    // sign-extended), the whole byte-swapped in place while the data is big-endian.
    DictValue SetText(std::string_view key, const char* bytes, size_t length, bool widen);

private:
    static DictValue Fresh(int32_t kind);
    DictValue Store(std::string_view key, DictValue value);

    int32_t m_kind = kNone;
    ObjContainer* m_node = nullptr;
};

class ObjContainer {
public:
    ObjContainer() = default;
    ObjContainer(const ObjContainer&) = delete;
    ObjContainer& operator=(const ObjContainer&) = delete;
    virtual ~ObjContainer() = default;

    int32_t refCount = 1;
    std::map<std::string, DictValue, std::less<>> entries;
    std::vector<DictValue> items;
    bool boolValue = false;
    double number = 0.0;
    // First unit: the byte-order mark as stored.
    std::u16string text;

private:
    friend class DictValue;
    // Links nodes whose count reached 0 while a tree is being released.
    ObjContainer* m_nextDead = nullptr;
};
