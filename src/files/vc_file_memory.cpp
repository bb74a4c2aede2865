/*
 * Treats a heap block as a file by moving a position over it, with the written size and the
 * capacity as two separate limits. Write and Seek enlarge the block through Grow when they pass
 * the capacity, but only Write moves the size, and Read stops there. Close keeps the block, so
 * data written in one mode can be read after the next Open; Delete and DetachBuffer are what part
 * with it.
 */
#include "files/vc_file_memory.h"

#include <cstdlib>
#include <cstring>

#include "base/cb_exception.h"

namespace {

[[noreturn]] void Fail(BErrorCode code) {
    throw CBException(code);
}

}  // namespace

CFileMemory::~CFileMemory() {
    Delete();
}

void CFileMemory::Open(int32_t mode) {
    if (m_Mode != kFileModeClosed) {
        Fail(BERR_INVALID_STATE);
    }
    m_Position = m_Base;
    m_Mode = mode;
}

void CFileMemory::Write(const void* data, uint32_t count) {
    if (m_Mode != kFileModeReadWrite && m_Mode != kFileModeCreate) {
        Fail(BERR_INVALID_STATE);
    }
    if (count == 0) {
        return;
    }
    if (data == nullptr) {
        Fail(BERR_INVALID_PARAMETER);
    }
    // The sum is made in 64 bits because two 32-bit values could wrap to a small end and pass the
    // capacity check. `data` must not point into this file's own block, which Grow may move.
    const uint64_t end = uint64_t{m_Position} + count;
    if (end > UINT32_MAX) {
        Fail(BERR_OUT_OF_MEMORY);
    }
    if (end > m_Capacity && !Grow(end)) {
        Fail(BERR_OUT_OF_MEMORY);
    }
    // Bytes skipped by a seek past the end read as zero.
    if (m_Position > m_Size) {
        std::memset(m_Data + m_Size, 0, m_Position - m_Size);
    }
    std::memcpy(m_Data + m_Position, data, count);
    m_Position = static_cast<uint32_t>(end);
    if (m_Position > m_Size) {
        m_Size = m_Position;
    }
}

void CFileMemory::Flush() {}

uint32_t CFileMemory::Read(void* buffer, uint32_t count, bool exact) {
    if (m_Mode != kFileModeRead && m_Mode != kFileModeReadWrite) {
        Fail(BERR_INVALID_STATE);
    }
    if (m_Data == nullptr) {
        Fail(BERR_OUT_OF_MEMORY);
    }
    uint32_t available = m_Position < m_Size ? m_Size - m_Position : 0;
    const uint32_t copied = count < available ? count : available;
    if (copied > 0) {
        if (buffer == nullptr) {
            Fail(BERR_INVALID_PARAMETER);
        }
        std::memcpy(buffer, m_Data + m_Position, copied);
        m_Position += copied;
    }
    // The bytes that were there have already been copied and passed: with 10 left, an exact read
    // of 16 moves the position by 10 and then throws.
    if (exact && copied < count) {
        Fail(BERR_FILE_READ);
    }
    return copied;
}

void CFileMemory::Close() {
    m_Position = m_Base;
    m_Mode = kFileModeClosed;
}

void CFileMemory::Delete() {
    if (m_Ownership == 0) {
        std::free(m_Data);
    }
    m_Data = nullptr;
    m_Size = 0;
    m_Position = 0;
    m_Capacity = 0;
    m_Base = 0;
    m_Mode = kFileModeClosed;
}

bool CFileMemory::IsEOF() {
    if (m_Mode != kFileModeRead) {
        Fail(BERR_INVALID_STATE);
    }
    if (m_Data == nullptr) {
        Fail(BERR_OUT_OF_MEMORY);
    }
    // True as soon as the position reaches the size; no failed read is needed first.
    return m_Position >= m_Size;
}

uint32_t CFileMemory::GetLength() {
    if (m_Mode == kFileModeClosed) {
        Fail(BERR_INVALID_STATE);
    }
    return m_Size - m_Base;
}

uint32_t CFileMemory::Seek(int32_t offset, int32_t origin) {
    if (m_Mode == kFileModeClosed) {
        Fail(BERR_INVALID_STATE);
    }
    int64_t target = 0;
    switch (origin) {
        case kSeekFromStart:
            if (offset < 0) {
                Fail(BERR_FILE_SIZE);
            }
            target = int64_t{m_Base} + offset;
            break;
        case kSeekFromCurrent:
            target = int64_t{m_Position} + offset;
            break;
        case kSeekFromEnd:
            // The end origin only moves backwards.
            if (offset > 0) {
                Fail(BERR_FILE_SIZE);
            }
            target = int64_t{m_Size} + offset;
            break;
        default:
            Fail(BERR_FILE_SIZE);
    }
    if (target < 0) {
        Fail(BERR_FILE_SIZE);
    }
    // Room is reserved here, but the size stays, so the gap reads as absent until a Write fills it
    // with zeros. Once this check is passed the target fits in 32 bits, since Grow refuses larger
    // capacities.
    if (origin != kSeekFromEnd && target > int64_t{m_Capacity} &&
        !Grow(static_cast<uint64_t>(target))) {
        Fail(BERR_OUT_OF_MEMORY);
    }
    m_Position = static_cast<uint32_t>(target);
    return m_Position - m_Base;
}

std::string CFileMemory::GetName() {
    return {};
}

uint8_t* CFileMemory::DetachBuffer() {
    Close();
    uint8_t* block = m_Data;
    // Delete frees m_Data, so it must no longer point at the block the caller is about to receive.
    // The size is lost as well: call GetLength beforehand, while the file is still open.
    m_Data = nullptr;
    Delete();
    return block;
}

bool CFileMemory::Grow(uint64_t needed) {
    // With the 1 MiB step, 10 bytes give 0x100000, and exactly 0x100000 gives 0x200000.
    const uint64_t capacity = (needed / m_GrowthStep + 1) * m_GrowthStep;
    if (capacity > UINT32_MAX || m_Ownership != 0) {
        return false;
    }
    void* block = std::realloc(m_Data, static_cast<size_t>(capacity));
    if (block == nullptr) {
        return false;
    }
    m_Data = static_cast<uint8_t*>(block);
    m_Capacity = static_cast<uint32_t>(capacity);
    return true;
}
