// Reserve-and-commit virtual memory in the manner of VirtualAlloc/VirtualFree, over
// mmap/mprotect. A reservation is address space without access; committing pages inside it
// makes them readable and writable (and zero-filled the first time).
#pragma once

#include <cstddef>

#include "platform/win_types.h"

constexpr DWORD MEM_COMMIT = 0x00001000;
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_DECOMMIT = 0x00004000;
constexpr DWORD MEM_RELEASE = 0x00008000;

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

struct SYSTEM_INFO {
    DWORD dwPageSize;
    DWORD dwAllocationGranularity;
};

void GetSystemInfo(SYSTEM_INFO* info);

// MEM_RESERVE (address null: anywhere), MEM_COMMIT (inside an existing reservation; the
// range is widened to whole pages) or both. Answers the base of the affected pages, or null.
void* VirtualAlloc(void* address, size_t size, DWORD allocationType, DWORD protect);
// MEM_RELEASE: `address` is a reservation's base and `size` 0; the whole reservation goes.
// MEM_DECOMMIT: the pages of the range lose their access and contents.
BOOL VirtualFree(void* address, size_t size, DWORD freeType);
