// Byte order of the Photoshop data now being read, and helpers that turn its values into the
// machine's (little-endian) order and compare its stored keys with their big-endian names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// 0: the data is big-endian (values are reversed, keys compared as stored).
// 1: the data is little-endian (values kept, keys compared reversed).
extern BYTE g_DataLittleEndian;

void SwapDouble(double& value);
void SwapUInt32(uint32_t& value);
void SwapInt32(int32_t& value);
uint32_t SwapUInt32Value(uint32_t value);
void SwapUInt16(uint16_t& value);
void SwapInt16(int16_t& value);
uint16_t SwapUInt16Value(uint16_t value);
// Converts each unit up to, not including, the first 0 unit.
void SwapUtf16String(char16_t* text);
// Converts `count` units; nothing when count is 0 or less.
void SwapUtf16Run(char16_t* text, int32_t count);

// `storedKey` is a NUL-terminated copy of a key from the data; 0 means equal.
int CompareKey(const char* storedKey, const char* name);
// Compares the first `n` bytes of `data` (not NUL-terminated) with the first `n` characters
// of `name`; 0 means equal.
int CompareKeyN(const void* data, const char* name, size_t n);

// Sets g_DataLittleEndian for its lifetime and puts the previous value back on destruction,
// also when an exception passes, so nested readers leave the outer setting as they found it.
class ByteOrderGuard {
public:
    explicit ByteOrderGuard(BYTE littleEndian) : m_Saved(g_DataLittleEndian) {
        g_DataLittleEndian = littleEndian;
    }
    ~ByteOrderGuard() { g_DataLittleEndian = m_Saved; }
    ByteOrderGuard(const ByteOrderGuard&) = delete;
    ByteOrderGuard& operator=(const ByteOrderGuard&) = delete;

private:
    BYTE m_Saved;
};
