/*
 * Keeps heap blocks in an array of entries and gives out the array index as the handle, so a block
 * may move while its handle stays. The first ClaimMemoryBlock sets up the global table: address
 * space is reserved once and pages are committed from its start as more entries are needed.
 * Describing, growing and releasing go through GetEntry, which turns away handles that are out of
 * range or free. A null block marks a free entry, and inUse_ must follow claims and releases
 * because it decides when the table grows.
 */
#include "files/handle_table.h"

#include <cstdlib>
#include <limits>
#include <new>

#include "platform/win32.h"

HandleTable g_HandleTable;

namespace {
// Exists once the table has been set up.
struct HandleManager {};
HandleManager* g_HandleManager = nullptr;

bool CreateHandleManager() {
    g_HandleManager = new (std::nothrow) HandleManager;
    return g_HandleManager != nullptr;
}
}  // namespace

bool HandleTable::Init() {
    commitTarget_ = kGrowBytes;
    capacity_ = kGrowEntries;
    inUse_ = 0;
    if (!Reserve()) {
        return false;
    }
    for (uint32_t i = 0; i < capacity_; ++i) {
        entries_[i] = Entry{nullptr, 0};
    }
    return true;
}

// A region reserved earlier is kept and used again. If the commit fails the region is given back
// and region_ returns to null, which InRange and ClaimEntry take as not set up.
bool HandleTable::Reserve() {
    if (pageSize_ == 0) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        pageSize_ = info.dwPageSize;
    }
    if (region_ == nullptr) {
        region_ = VirtualAlloc(nullptr, kReserveBytes, MEM_RESERVE, PAGE_NOACCESS);
        if (region_ == nullptr) {
            return false;
        }
        committed_ = 0;
    }
    if (!Commit(commitTarget_)) {
        VirtualFree(region_, 0, MEM_RELEASE);
        region_ = nullptr;
        return false;
    }
    entries_ = static_cast<Entry*>(region_);
    return true;
}

bool HandleTable::Commit(size_t bytes) {
    // Rounds up to whole pages: with 4096-byte pages, 8000 bytes become 8192.
    const size_t rounded = (bytes + pageSize_ - 1) / pageSize_ * pageSize_;
    if (rounded <= committed_) {
        return true;
    }
    if (rounded > kReserveBytes) {
        return false;
    }
    // Commits from the start of the region; pages already committed keep their contents, so
    // existing entries survive.
    if (VirtualAlloc(region_, rounded, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        return false;
    }
    committed_ = rounded;
    return true;
}

bool HandleTable::InRange(int32_t handle) const {
    return region_ != nullptr && handle >= 1 && static_cast<uint32_t>(handle) < capacity_;
}

int32_t HandleTable::ClaimEntry(void* block, uint32_t size) {
    if (region_ == nullptr) {
        return 0;
    }
    // Entry 0 is never handed out, so 500 entries hold 499 blocks and the next claim adds 500
    // more. The totals change only after the commit succeeds, so a failed claim leaves the table
    // as it was.
    if (inUse_ >= capacity_ - 1) {
        if (capacity_ > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) - kGrowEntries ||
            !Commit(static_cast<size_t>(commitTarget_) + kGrowBytes)) {
            return 0;
        }
        for (uint32_t i = capacity_; i < capacity_ + kGrowEntries; ++i) {
            entries_[i] = Entry{nullptr, 0};
        }
        commitTarget_ += kGrowBytes;
        capacity_ += kGrowEntries;
    }
    // Searches downward, so an empty table of 500 entries gives handle 499 first.
    for (uint32_t i = capacity_ - 1; i >= 1; --i) {
        if (entries_[i].block == nullptr) {
            entries_[i] = Entry{block, size};
            ++inUse_;
            return static_cast<int32_t>(i);
        }
    }
    return 0;
}

HandleTable::Entry* HandleTable::GetEntry(int32_t handle) {
    if (!InRange(handle) || entries_[handle].block == nullptr) {
        return nullptr;
    }
    return &entries_[handle];
}

void* HandleTable::SetEntry(int32_t handle, void* block) {
    if (!InRange(handle)) {
        return nullptr;
    }
    void* previous = entries_[handle].block;
    entries_[handle].block = block;
    return previous;
}

int32_t ClaimMemoryBlock(uint32_t size) {
    // The manager is created last, so if either step fails the next claim tries the setup again.
    if (g_HandleManager == nullptr) {
        if (!g_HandleTable.Init() || !CreateHandleManager()) {
            return 0;
        }
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        return 0;
    }
    const int32_t handle = g_HandleTable.ClaimEntry(block, size);
    if (handle == 0) {
        std::free(block);
    }
    return handle;
}

bool DescribeMemoryBlock(int32_t handle, void** block, uint32_t* size) {
    const HandleTable::Entry* entry = g_HandleTable.GetEntry(handle);
    if (block != nullptr) {
        *block = entry != nullptr ? entry->block : nullptr;
    }
    if (size != nullptr) {
        *size = entry != nullptr ? entry->size : 0;
    }
    return entry != nullptr;
}

bool GrowMemoryBlock(int32_t handle, uint32_t extra) {
    HandleTable::Entry* entry = g_HandleTable.GetEntry(handle);
    if (entry == nullptr) {
        return false;
    }
    const uint64_t wanted = static_cast<uint64_t>(entry->size) + extra;
    if (wanted > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    // Only a block of size 0 grown by 0 asks for nothing; realloc with 0 may free the block, so
    // one byte is requested.
    void* grown = std::realloc(entry->block, wanted == 0 ? 1 : wanted);
    if (grown == nullptr) {
        return false;
    }
    entry->block = grown;
    entry->size = static_cast<uint32_t>(wanted);
    return true;
}

bool ReleaseMemoryBlock(int32_t handle) {
    HandleTable::Entry* entry = g_HandleTable.GetEntry(handle);
    if (entry == nullptr) {
        return false;
    }
    std::free(entry->block);
    *entry = HandleTable::Entry{nullptr, 0};
    // Keeps the count in step with the entry just cleared, which a later claim can reuse.
    g_HandleTable.NoteReleased();
    return true;
}
