// A file in one growable heap block. Every failure throws a CBException with its code.
#pragma once

#include <cstdint>

#include "files/vc_file.h"

class CFileMemory : public vcFile {
public:
    static constexpr uint32_t kDefaultGrowthStep = 0x100000;  // 1 MiB

    CFileMemory() = default;
    ~CFileMemory() override;
    CFileMemory(const CFileMemory&) = delete;
    CFileMemory& operator=(const CFileMemory&) = delete;

    void Open(int32_t mode) override;
    void Write(const void* data, uint32_t count) override;
    void Flush() override;
    uint32_t Read(void* buffer, uint32_t count, bool exact) override;
    void Close() override;
    void Delete() override;
    bool IsEOF() override;
    uint32_t GetLength() override;
    uint32_t Seek(int32_t offset, int32_t origin) override;
    std::string GetName() override;

    // Closes the file and hands over its block (null when nothing was written); the caller
    // frees it with std::free. The file is left empty.
    uint8_t* DetachBuffer();
    // Reallocates to the next multiple of the growth step strictly above `needed`; false
    // when that does not fit in 32 bits or the heap refuses (the old block then stays).
    bool Grow(uint64_t needed);

    uint32_t GetCapacity() const { return m_Capacity; }
    int32_t GetMode() const { return m_Mode; }

private:
    int32_t m_Ownership = 0;  // 0: the block is ours to reallocate and free
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;      // end of the written data
    uint32_t m_Position = 0;  // current offset from the start of the block
    uint32_t m_Capacity = 0;
    uint32_t m_GrowthStep = kDefaultGrowthStep;
    uint32_t m_Base = 0;  // where the file's data begins in the block
    int32_t m_Mode = kFileModeClosed;
};
