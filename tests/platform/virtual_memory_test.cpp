#include "platform/virtual_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
size_t Page() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize;
}
}  // namespace

TEST(VirtualMemory, ReserveCommitDecommitRelease) {
    const size_t page = Page();
    ASSERT_GT(page, 0u);
    const size_t reserve = 64 * page;
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    // Committing part of a page commits the whole page, from its start.
    EXPECT_EQ(VirtualAlloc(base + 10, 100, MEM_COMMIT, PAGE_READWRITE), base);
    std::memset(base, 0xAB, page);
    // A later, larger commit keeps what the first pages hold; new pages are zero.
    ASSERT_EQ(VirtualAlloc(base, 3 * page, MEM_COMMIT, PAGE_READWRITE), base);
    EXPECT_EQ(base[page - 1], 0xAB);
    EXPECT_EQ(base[2 * page], 0);
    base[3 * page - 1] = 1;
    // Decommitted pages come back zero-filled.
    EXPECT_TRUE(VirtualFree(base + page, page, MEM_DECOMMIT));
    ASSERT_EQ(VirtualAlloc(base + page, page, MEM_COMMIT, PAGE_READWRITE), base + page);
    EXPECT_EQ(base[page], 0);
    EXPECT_EQ(base[0], 0xAB);

    // Outside the reservation nothing is committed.
    EXPECT_EQ(VirtualAlloc(base + reserve - page, 2 * page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_FALSE(VirtualFree(base + page, 0, MEM_RELEASE));  // not the base
    EXPECT_FALSE(VirtualFree(base, reserve, MEM_RELEASE));   // size must be 0
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_EQ(VirtualAlloc(base, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

TEST(VirtualMemory, BadRequests) {
    EXPECT_EQ(VirtualAlloc(nullptr, 0, MEM_RESERVE, PAGE_NOACCESS), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, 0, PAGE_NOACCESS), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_RESERVE, 0x80), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    int local = 0;
    EXPECT_EQ(VirtualAlloc(&local, 4, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_FALSE(VirtualFree(&local, 4, MEM_DECOMMIT));
    EXPECT_FALSE(VirtualFree(nullptr, 0, 0x1234));
}

TEST(VirtualMemory, ReserveAndCommitAtOnce) {
    const size_t page = Page();
    auto* p = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, page + 1, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    p[0] = 1;
    p[2 * page - 1] = 2;  // rounded up to whole pages
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}
