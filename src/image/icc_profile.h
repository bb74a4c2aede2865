// The owner of one ICC profile's bytes. One holder lives for a whole import: the page
// readers fill it, colour conversion reads it and the layer builder writes it out.
#pragma once

#include <cstdint>

class PSD_ICCProfile {
public:
    PSD_ICCProfile() = default;
    virtual ~PSD_ICCProfile();
    PSD_ICCProfile(const PSD_ICCProfile&) = delete;
    PSD_ICCProfile& operator=(const PSD_ICCProfile&) = delete;

    // Copies the bytes into a new block and releases the one held before. False when no
    // memory is left; the holder then keeps what it held. A size of 0 empties the holder.
    bool SetData(const uint8_t* data, uint32_t size);
    void Clear();

    const uint8_t* GetData() const { return m_Data; }
    uint32_t GetSize() const { return m_Size; }
    bool HasData() const { return m_Data != nullptr && m_Size > 0; }

private:
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
};
