/*
 * Converts numbers, UTF-16 text and four-character style keys according to one process-wide flag.
 * Each helper reads the flag at the moment of the call, so it must be set before any value is
 * converted, usually through a scoped guard. Values are reversed for big-endian data, keys for
 * little-endian data. Converting the same value twice undoes the conversion.
 */
#include "base/byte_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

BYTE g_DataLittleEndian = 0;

// The helpers keep little-endian data unchanged, which is right only on a little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "the byte-order helpers convert into little-endian machine order");

namespace {

// Going through a byte array lets one template serve integers, doubles and char16_t without
// aliasing trouble; 0x1234 becomes 0x3412.
template <typename T>
T Reversed(T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::reverse(bytes, bytes + sizeof(T));
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

}  // namespace

void SwapDouble(double& value) {
    if (g_DataLittleEndian) {
        return;
    }
    value = Reversed(value);
}

void SwapUInt32(uint32_t& value) {
    if (!g_DataLittleEndian) {
        value = Reversed(value);
    }
}

void SwapInt32(int32_t& value) {
    if (!g_DataLittleEndian) {
        value = Reversed(value);
    }
}

uint32_t SwapUInt32Value(uint32_t value) {
    return g_DataLittleEndian ? value : Reversed(value);
}

void SwapUInt16(uint16_t& value) {
    if (!g_DataLittleEndian) {
        value = Reversed(value);
    }
}

void SwapInt16(int16_t& value) {
    if (!g_DataLittleEndian) {
        value = Reversed(value);
    }
}

uint16_t SwapUInt16Value(uint16_t value) {
    return g_DataLittleEndian ? value : Reversed(value);
}

void SwapUtf16String(char16_t* text) {
    if (g_DataLittleEndian || text == nullptr) {
        return;
    }
    for (; *text != 0; ++text) {
        *text = Reversed(*text);
    }
}

void SwapUtf16Run(char16_t* text, int32_t count) {
    if (g_DataLittleEndian || text == nullptr) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        text[i] = Reversed(text[i]);
    }
}

int CompareKey(const char* storedKey, const char* name) {
    if (!g_DataLittleEndian) {
        return std::strcmp(storedKey, name);
    }
    // A stored "MIB8" is turned into "8BIM" before the comparison.
    std::string reversed(storedKey);
    std::reverse(reversed.begin(), reversed.end());
    return std::strcmp(reversed.c_str(), name);
}

int CompareKeyN(const void* data, const char* name, size_t n) {
    const char* bytes = static_cast<const char*>(data);
    if (!g_DataLittleEndian) {
        return std::strncmp(bytes, name, n);
    }
    // The length is given explicitly because the data has no terminator; all n bytes must be
    // readable.
    std::string reversed(bytes, n);
    std::reverse(reversed.begin(), reversed.end());
    return std::strncmp(reversed.c_str(), name, n);
}
