#include "files/growing_memory_file.h"

#include <algorithm>

void GrowingMemoryFile::Write(const void* data, uint32_t count) {
    if (count != 0 && GetMode() != kFileModeClosed) {
        const uint64_t end = uint64_t{Seek(0, kSeekFromCurrent)} + count;
        const uint64_t capacity = GetCapacity();
        // Half again, or less when the heap has no room for that: a refused reallocation costs
        // nothing, while falling back to the write's own need at once would move the whole
        // block again at every step.
        for (uint64_t extra = capacity / 2; end > GetCapacity() && extra >= kDefaultGrowthStep;
             extra /= 2) {
            Grow(std::max(end, capacity + extra));
        }
    }
    CFileMemory::Write(data, count);
}
