/*
 * Keeps one malloc copy of a byte block, with pointer and size changed together.
 */
#include "image/icc_profile.h"

#include <cstdlib>
#include <cstring>

PSD_ICCProfile::~PSD_ICCProfile() {
    std::free(m_Data);
}

bool PSD_ICCProfile::SetData(const uint8_t* data, uint32_t size) {
    if (size == 0 || data == nullptr) {
        Clear();
        // A null pointer with a nonzero size also empties the holder, but answers false.
        return size == 0;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    if (block == nullptr) {
        return false;
    }
    // Copying before the old block is freed lets data point into that block.
    std::memcpy(block, data, size);
    std::free(m_Data);
    m_Data = block;
    m_Size = size;
    return true;
}

void PSD_ICCProfile::Clear() {
    std::free(m_Data);
    m_Data = nullptr;
    m_Size = 0;
}
