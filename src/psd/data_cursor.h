// A bounded reader over Photoshop data in the byte order that g_DataLittleEndian names. Every
// position and length is 64-bit, so no sum of stored values can wrap; a read that would pass
// the end throws PsdDataOverrun, which the parsers turn into BERR_BAD_PSD.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/byte_order.h"

struct PsdDataOverrun {};

class DataCursor {
public:
    DataCursor(const uint8_t* data, uint64_t size) : m_data(data), m_size(data ? size : 0) {}

    uint64_t Position() const { return m_pos; }
    uint64_t Size() const { return m_size; }
    uint64_t Remaining() const { return m_size - m_pos; }
    bool Has(uint64_t count) const { return count <= Remaining(); }
    const uint8_t* Here() const { return m_data + m_pos; }
    const uint8_t* At(uint64_t position) const { return m_data + position; }

    void Require(uint64_t count) const {
        if (!Has(count)) {
            throw PsdDataOverrun{};
        }
    }
    void Skip(uint64_t count) {
        Require(count);
        m_pos += count;
    }
    // Moves to `position`, which must lie inside the data (the end included).
    void Seek(uint64_t position) {
        if (position > m_size) {
            throw PsdDataOverrun{};
        }
        m_pos = position;
    }

    uint8_t U8() {
        Require(1);
        return m_data[m_pos++];
    }
    uint16_t U16() {
        uint16_t value = Raw<uint16_t>();
        SwapUInt16(value);
        return value;
    }
    int16_t I16() {
        int16_t value = Raw<int16_t>();
        SwapInt16(value);
        return value;
    }
    uint32_t U32() {
        uint32_t value = Raw<uint32_t>();
        SwapUInt32(value);
        return value;
    }
    int32_t I32() {
        int32_t value = Raw<int32_t>();
        SwapInt32(value);
        return value;
    }
    double Double() {
        double value = Raw<double>();
        SwapDouble(value);
        return value;
    }
    // The next four bytes as stored, NUL-terminated, for CompareKey.
    void Key(char (&key)[5]) {
        Require(4);
        std::memcpy(key, m_data + m_pos, 4);
        key[4] = '\0';
        m_pos += 4;
    }

private:
    template <typename T>
    T Raw() {
        Require(sizeof(T));
        T value;
        std::memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return value;
    }

    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_pos = 0;
};
