// A memory file for data of unknown size written front to back, such as an encoder's output.
#pragma once

#include <cstdint>

#include "files/vc_file_memory.h"

// Grows its block by half again whenever a write does not fit, so that the data is moved a
// bounded number of times however large it gets, and the block never takes much more room than
// what was written. When the heap refuses that much, it asks for less, down to what the write
// needs.
class GrowingMemoryFile final : public CFileMemory {
public:
    void Write(const void* data, uint32_t count) override;
};
