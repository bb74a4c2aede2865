/*
 * Each string is one malloc block: a 4-byte length, the UTF-16 units and a zero unit. Callers hold
 * a pointer to the first unit; freeing and length queries step back 4 bytes to the prefix.
 */
#include "platform/com/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

uint8_t* BlockOf(BSTR text) {
    return reinterpret_cast<uint8_t*>(text) - kPrefixBytes;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The byte length must fit the 32-bit prefix, with room for the terminator.
    const uint64_t bytes = uint64_t{length} * sizeof(OLECHAR);
    // The largest length that passes is 2147483644 units, or 4294967288 bytes.
    if (bytes > UINT32_MAX - kPrefixBytes - sizeof(OLECHAR)) {
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
    if (block == nullptr) {
        return nullptr;
    }
    const auto prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* units = reinterpret_cast<OLECHAR*>(block + kPrefixBytes);
    if (text != nullptr && length != 0) {
        std::memcpy(units, text, bytes);
    }
    units[length] = 0;
    return units;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    // Without this check the cast below would cut the length to 32 bits.
    if (length > UINT32_MAX) {
        return nullptr;
    }
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
    if (text != nullptr) {
        // free needs the address malloc gave, which is the prefix, not text.
        std::free(BlockOf(text));
    }
}

UINT SysStringByteLen(BSTR text) {
    if (text == nullptr) {
        return 0;
    }
    uint32_t bytes = 0;
    std::memcpy(&bytes, BlockOf(text), sizeof bytes);
    return bytes;
}

UINT SysStringLen(BSTR text) {
    // Taken from the prefix, so zeros inside the text count too: 6 bytes are 3 units.
    return SysStringByteLen(text) / sizeof(OLECHAR);
}
