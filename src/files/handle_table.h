// Heap blocks handed out by small integer handles, so that a block can be reallocated and
// moved while its owner keeps the same handle. One process-wide table in reserved address
// space, committed page by page as it grows by 500 entries. Handle 0 means failure.
#pragma once

#include <cstddef>
#include <cstdint>

class HandleTable {
public:
    struct Entry {
        void* block;    // null: free
        uint32_t size;  // the size asked for
    };

    static constexpr uint32_t kGrowEntries = 500;
    static constexpr uint32_t kGrowBytes = kGrowEntries * sizeof(Entry);
    static constexpr size_t kReserveBytes = 0x10000000;

    // Built empty at load; nothing is set up until the first claim. The destructor leaves the
    // region and its blocks in place until the process ends.
    HandleTable() = default;
    ~HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    bool Init();
    // Index of a free entry now holding the block, or 0.
    int32_t ClaimEntry(void* block, uint32_t size);
    // Null for a free entry or a handle outside 1 .. capacity - 1.
    Entry* GetEntry(int32_t handle);
    // Stores the block and answers the previous one (null for a handle out of range).
    void* SetEntry(int32_t handle, void* block);

    bool IsSetUp() const { return region_ != nullptr; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t InUse() const { return inUse_; }
    void NoteReleased() { --inUse_; }

private:
    bool Reserve();
    // Makes the first `bytes` bytes of the region usable, in whole pages.
    bool Commit(size_t bytes);
    bool InRange(int32_t handle) const;

    void* region_ = nullptr;
    size_t committed_ = 0;
    Entry* entries_ = nullptr;
    uint32_t commitTarget_ = 0;
    uint32_t capacity_ = 0;
    uint32_t inUse_ = 0;
    uint32_t pageSize_ = 0;
};

extern HandleTable g_HandleTable;

// A new heap block of `size` bytes under a new handle; 0 on failure.
int32_t ClaimMemoryBlock(uint32_t size);
// The block's address and the size it was claimed or grown to; null, 0 and false for an
// empty entry.
bool DescribeMemoryBlock(int32_t handle, void** block, uint32_t* size);
// Reallocates the block to its size plus `extra` bytes under the same handle; on failure the
// old block stays in place.
bool GrowMemoryBlock(int32_t handle, uint32_t extra);
bool ReleaseMemoryBlock(int32_t handle);
