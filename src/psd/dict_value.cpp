/*
 * Implements DictValue as counted handles on shared nodes, so copying a value copies no content
 * and an edit through one handle shows through the others. Building methods make a node with
 * Fresh, fill it through a local handle, then hang it in the parent's map or vector and return
 * another handle to it. The kind lives in the handle and the content in the node, so the type
 * tests check both. The count is a plain integer, so handles on one tree need outside locking if
 * threads share them.
 */
#include "psd/dict_value.h"

#include <utility>

#include "base/byte_order.h"

namespace {

// One shared empty vector lets Items return a reference even when there is no node to refer to.
const std::vector<DictValue>& NoItems() {
    static const std::vector<DictValue> empty;
    return empty;
}

// The bytes FE FF 00 41 become the units 0xFFFE and 0x4100; GetText sees the 0xFFFE mark and swaps
// the second to 0x0041, "A".
std::u16string UnitsFromBytePairs(const char* bytes, size_t length) {
    std::u16string units;
    units.resize(length / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        // Through unsigned char, since a negative char would fill the high half with ones.
        const auto low = static_cast<unsigned char>(bytes[2 * i]);
        const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(low | (high << 8));
    }
    return units;
}

}  // namespace

DictValue::DictValue(const DictValue& other) : m_kind(other.m_kind), m_node(other.m_node) {
    if (m_node != nullptr) {
        ++m_node->refCount;
    }
}

// The source keeps its kind but loses its node, which is enough for IsPresent, IsDict and IsArray
// to report false on it.
DictValue::DictValue(DictValue&& other) noexcept
    : m_kind(other.m_kind), m_node(std::exchange(other.m_node, nullptr)) {}

DictValue& DictValue::operator=(const DictValue& other) {
    // Taken before releasing, so that assigning a handle to itself keeps its node.
    const int32_t kind = other.m_kind;
    ObjContainer* node = other.m_node;
    if (node != nullptr) {
        ++node->refCount;
    }
    Release();
    m_kind = kind;
    m_node = node;
    return *this;
}

DictValue& DictValue::operator=(DictValue&& other) noexcept {
    // Without this test a self-move would release the node and then take back a null pointer.
    if (this != &other) {
        Release();
        m_kind = other.m_kind;
        m_node = std::exchange(other.m_node, nullptr);
    }
    return *this;
}

DictValue::~DictValue() {
    Release();
}

void DictValue::Release() {
    ObjContainer* node = std::exchange(m_node, nullptr);
    if (node == nullptr || --node->refCount > 0) {
        return;
    }
    // A node's children are detached before it is deleted, so deleting never recurses; the
    // nodes that die on the way are linked through the nodes themselves, which needs no memory.
    ObjContainer* dead = node;
    // Nulling the child's pointer first makes its destructor a no-op when the parent is deleted. A
    // child that other handles still hold only loses one count and lives on.
    auto detach = [&dead](DictValue& child) {
        ObjContainer* c = std::exchange(child.m_node, nullptr);
        if (c != nullptr && --c->refCount == 0) {
            c->m_nextDead = dead;
            dead = c;
        }
    };
    while (dead != nullptr) {
        ObjContainer* current = dead;
        // The link is read before the node is deleted; the first node's link is null, which ends
        // the chain.
        dead = current->m_nextDead;
        for (auto& entry : current->entries) {
            detach(entry.second);
        }
        for (DictValue& item : current->items) {
            detach(item);
        }
        delete current;
    }
}

// The result is another handle on the stored node, not a copy of its content. A missing key and a
// value that is no dictionary both give an empty value.
DictValue DictValue::Get(std::string_view key) const {
    if (!IsDict()) {
        return {};
    }
    const auto found = m_node->entries.find(key);
    return found == m_node->entries.end() ? DictValue() : found->second;
}

const std::vector<DictValue>& DictValue::Items() const {
    return IsArray() ? m_node->items : NoItems();
}

// The kind is not tested, so a stored false, an empty value and a node whose flag was never set
// look alike; BoolOr tells them apart.
bool DictValue::GetBool() const {
    return m_node != nullptr && m_node->boolValue;
}

bool DictValue::BoolOr(bool fallback) const {
    return (m_kind == kBool && m_node != nullptr) ? m_node->boolValue : fallback;
}

double DictValue::GetNumber() const {
    return m_node != nullptr ? m_node->number : 0.0;
}

double DictValue::NumberOr(double fallback) const {
    return (m_kind == kNumber && m_node != nullptr) ? m_node->number : fallback;
}

std::u16string DictValue::GetText() const {
    if (m_node == nullptr || m_node->text.size() < 2) {
        return {};
    }
    const std::u16string& stored = m_node->text;
    // The search starts after the mark, and end - 1 turns the index into a length: with a mark,
    // "AB" and a zero, end is 3 and two units are taken.
    const size_t end = stored.find(u'\0', 1);
    std::u16string result = stored.substr(1, end == std::u16string::npos ? end : end - 1);
    if (stored[0] == 0xFFFE) {
        for (char16_t& unit : result) {
            unit = static_cast<char16_t>((unit >> 8) | (unit << 8));
        }
    }
    return result;
}

DictValue DictValue::Fresh(int32_t kind) {
    DictValue value;
    value.CreateNode(kind);
    return value;
}

void DictValue::CreateNode(int32_t kind) {
    Release();
    m_kind = kind;
    m_node = new ObjContainer();
}

// The map entry and the returned handle share one node, so the caller can go on filling a new
// array or dictionary after it is stored.
DictValue DictValue::Store(std::string_view key, DictValue value) {
    if (!IsDict()) {
        return {};
    }
    auto found = m_node->entries.find(key);
    if (found == m_node->entries.end()) {
        m_node->entries.emplace(std::string(key), value);
    } else {
        found->second = value;
    }
    return value;
}

DictValue DictValue::AppendNewDict() {
    if (!IsArray()) {
        return {};
    }
    // Returned by value: a reference into the vector would dangle once a later append reallocates
    // it.
    return m_node->items.emplace_back(Fresh(kDict));
}

DictValue DictValue::AppendNumber(double value) {
    if (!IsArray()) {
        return {};
    }
    DictValue number = Fresh(kNumber);
    number.m_node->number = value;
    return m_node->items.emplace_back(std::move(number));
}

DictValue DictValue::AppendText(const char* bytes, size_t length) {
    if (!IsArray()) {
        return {};
    }
    DictValue text = Fresh(kText);
    text.m_node->text = UnitsFromBytePairs(bytes, length);
    return m_node->items.emplace_back(std::move(text));
}

DictValue DictValue::SetNewArray(std::string_view key) {
    return IsDict() ? Store(key, Fresh(kArray)) : DictValue();
}

DictValue DictValue::SetNewDict(std::string_view key) {
    return IsDict() ? Store(key, Fresh(kDict)) : DictValue();
}

DictValue DictValue::SetBool(std::string_view key, bool value) {
    if (!IsDict()) {
        return {};
    }
    DictValue flag = Fresh(kBool);
    flag.m_node->boolValue = value;
    return Store(key, std::move(flag));
}

DictValue DictValue::SetNumber(std::string_view key, double value) {
    if (!IsDict()) {
        return {};
    }
    DictValue number = Fresh(kNumber);
    number.m_node->number = value;
    return Store(key, std::move(number));
}

DictValue DictValue::SetText(std::string_view key, const char* bytes, size_t length, bool widen) {
    if (!IsDict()) {
        return {};
    }
    DictValue text = Fresh(kText);
    std::u16string& units = text.m_node->text;
    if (!widen) {
        units = UnitsFromBytePairs(bytes, length);
    } else {
        units.reserve(length + 1);
        units.push_back(0xFFFE);
        for (size_t i = 0; i < length; ++i) {
            // The cast through signed char fixes the result whatever the platform's plain char is:
            // byte 0xE9 becomes 0xFFE9, byte 0x41 becomes 0x0041.
            units.push_back(
                static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(bytes[i]))));
        }
        SwapUtf16String(units.data());
    }
    return Store(key, std::move(text));
}
