/*
 * Keeps a process-wide record of address ranges obtained from mmap and carries out reserve,
 * commit, decommit and release against it. VirtualAlloc adds a range when it reserves, and the
 * later steps must fall inside a recorded range or they are refused. Committing and decommitting
 * change page protection within a range and leave the record as it is, while release removes both
 * the range and its entry. One mutex is held through each change, so the record and the address
 * space agree across threads.
 */
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>

namespace {

struct Reservations {
    std::mutex lock;
    std::map<uintptr_t, size_t> regions;  // base -> length, whole pages
};

// A function-local static is built on first use, so a call from another file's static initialiser
// finds it ready.
Reservations& TheReservations() {
    static Reservations r;
    return r;
}

size_t PageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The default branch serves PAGE_NOACCESS; VirtualAlloc turns away other values through
// ValidProtect before it gets here.
int ToProt(DWORD protect) {
    switch (protect) {
        case PAGE_READWRITE:
            return PROT_READ | PROT_WRITE;
        case PAGE_READONLY:
            return PROT_READ;
        default:
            return PROT_NONE;
    }
}

bool ValidProtect(DWORD protect) {
    return protect == PAGE_NOACCESS || protect == PAGE_READONLY || protect == PAGE_READWRITE;
}

// The reservation that holds [begin, end), or regions.end(). Caller holds the lock.
std::map<uintptr_t, size_t>::iterator Containing(Reservations& r, uintptr_t begin, uintptr_t end) {
    // upper_bound finds the first base above begin, so the entry before it is the only one that
    // can hold begin. With a base of 0x10000 and length 0x3000, the range 0x11000 to 0x13000 fits
    // exactly and an end of 0x14000 is refused. A range that crosses into a neighbouring
    // reservation is refused too.
    auto it = r.regions.upper_bound(begin);
    if (it == r.regions.begin()) {
        return r.regions.end();
    }
    --it;
    if (end > it->first + it->second || end < begin) {
        return r.regions.end();
    }
    return it;
}

}  // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) {
        return;
    }
    info->dwPageSize = static_cast<DWORD>(PageSize());
    // Windows reserves at 64 KB boundaries; mmap has no coarser grain than the page.
    info->dwAllocationGranularity = static_cast<DWORD>(PageSize());
}

void* VirtualAlloc(void* address, size_t size, DWORD allocationType, DWORD protect) {
    if (size == 0 || !ValidProtect(protect) ||
        (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0 ||
        (allocationType & (MEM_COMMIT | MEM_RESERVE)) == 0) {
        return nullptr;
    }
    const size_t page = PageSize();
    Reservations& r = TheReservations();
    std::lock_guard<std::mutex> guard(r.lock);

    if (allocationType & MEM_RESERVE) {
        if (address != nullptr) {
            // Reserving at a chosen address is not needed by anyone here.
            return nullptr;
        }
        if (size > SIZE_MAX - page) {
            return nullptr;
        }
        // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become 8192.
        const size_t length = (size + page - 1) / page * page;
        const int prot = (allocationType & MEM_COMMIT) ? ToProt(protect) : PROT_NONE;
        void* base =
            mmap(nullptr, length, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) {
            return nullptr;
        }
        r.regions[reinterpret_cast<uintptr_t>(base)] = length;
        return base;
    }

    // Commit inside a reservation.
    const auto begin = reinterpret_cast<uintptr_t>(address);
    if (address == nullptr || size > UINTPTR_MAX - begin) {
        return nullptr;
    }
    // The start rounds down and the end rounds up. With 4096-byte pages, 100 bytes at offset 5000
    // of a reservation cover offsets 4096 to 8192, and the answer is the page start, not the
    // address passed in.
    const uintptr_t first = begin / page * page;
    const uintptr_t last = begin + size;
    if (last > UINTPTR_MAX - page) {
        return nullptr;
    }
    const uintptr_t end = (last + page - 1) / page * page;
    if (Containing(r, first, end) == r.regions.end()) {
        return nullptr;
    }
    // Pages already committed keep their contents; only their protection changes.
    if (mprotect(reinterpret_cast<void*>(first), end - first, ToProt(protect)) != 0) {
        return nullptr;
    }
    return reinterpret_cast<void*>(first);
}

BOOL VirtualFree(void* address, size_t size, DWORD freeType) {
    Reservations& r = TheReservations();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto begin = reinterpret_cast<uintptr_t>(address);
    // Flags are compared whole, so a combination of release and decommit matches neither branch
    // and fails.
    if (freeType == MEM_RELEASE) {
        auto it = r.regions.find(begin);
        if (size != 0 || it == r.regions.end()) {
            return FALSE;
        }
        munmap(address, it->second);
        r.regions.erase(it);
        return TRUE;
    }
    // The map entry stays, so the same pages can be committed again later.
    if (freeType == MEM_DECOMMIT) {
        const size_t page = PageSize();
        if (address == nullptr || size == 0 || size > UINTPTR_MAX - begin - page) {
            return FALSE;
        }
        const uintptr_t first = begin / page * page;
        const uintptr_t end = (begin + size + page - 1) / page * page;
        if (Containing(r, first, end) == r.regions.end()) {
            return FALSE;
        }
        void* p = reinterpret_cast<void*>(first);
        // Dropping the pages makes a later commit see zeros again, as on Windows.
        if (madvise(p, end - first, MADV_DONTNEED) != 0 ||
            mprotect(p, end - first, PROT_NONE) != 0) {
            return FALSE;
        }
        return TRUE;
    }
    return FALSE;
}
