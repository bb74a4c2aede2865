#include "files/growing_memory_file.h"

#include <algorithm>

void GrowingMemoryFile::Write(const void* data, uint32_t count) {
    if (count != 0 && GetMode() != kFileModeClosed) {
        const uint64_t end = uint64_t{Seek(0, kSeekFromCurrent)} + count;
        const uint64_t capacity = GetCapacity();
        if (end > capacity) {
            // A refusal is not a failure yet: the write below still tries the room it needs.
            Grow(std::max(end, capacity + capacity / 2));
        }
    }
    CFileMemory::Write(data, count);
}
