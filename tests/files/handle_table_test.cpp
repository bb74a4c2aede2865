#include "files/handle_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The table is process-wide and this program is its only user, so the first claims here see
// a fresh table.
TEST(HandleTable, HandsOutHandlesDownwardAndGrows) {
    EXPECT_FALSE(g_HandleTable.IsSetUp());
    EXPECT_FALSE(ReleaseMemoryBlock(499));  // before set-up every entry is empty
    void* block = reinterpret_cast<void*>(1);
    uint32_t size = 7;
    EXPECT_FALSE(DescribeMemoryBlock(499, &block, &size));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);

    std::vector<int32_t> handles;
    handles.push_back(ClaimMemoryBlock(16));
    handles.push_back(ClaimMemoryBlock(16));
    EXPECT_EQ(handles[0], 499);
    EXPECT_EQ(handles[1], 498);
    EXPECT_TRUE(ReleaseMemoryBlock(498));
    EXPECT_EQ(ClaimMemoryBlock(16), 498);  // a released entry is found again
    for (int i = 2; i < 499; ++i) {
        handles.push_back(ClaimMemoryBlock(8));
        ASSERT_EQ(handles.back(), 499 - i);
    }
    EXPECT_EQ(g_HandleTable.Capacity(), 500u);
    EXPECT_EQ(g_HandleTable.InUse(), 499u);
    EXPECT_EQ(ClaimMemoryBlock(8), 999);
    EXPECT_EQ(g_HandleTable.Capacity(), 1000u);

    for (int32_t h = 1; h <= 499; ++h) {
        EXPECT_TRUE(ReleaseMemoryBlock(h));
    }
    EXPECT_TRUE(ReleaseMemoryBlock(999));
    EXPECT_EQ(g_HandleTable.InUse(), 0u);
}

TEST(HandleTable, DescribeGrowRelease) {
    const int32_t handle = ClaimMemoryBlock(1024);
    ASSERT_NE(handle, 0);
    void* block = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(DescribeMemoryBlock(handle, &block, &size));
    EXPECT_EQ(size, 1024u);  // the size asked for, not what the heap rounded it to
    std::memset(block, 0x5A, 1024);
    ASSERT_TRUE(GrowMemoryBlock(handle, 1024));
    ASSERT_TRUE(DescribeMemoryBlock(handle, &block, &size));
    EXPECT_EQ(size, 2048u);
    const auto* bytes = static_cast<const uint8_t*>(block);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[1023], 0x5A);
    std::memset(block, 0, 2048);  // all of it is usable

    EXPECT_FALSE(GrowMemoryBlock(handle, 0xFFFFFFFFu));  // size + extra overflows 32 bits
    ASSERT_TRUE(DescribeMemoryBlock(handle, &block, &size));
    EXPECT_EQ(size, 2048u);

    EXPECT_TRUE(ReleaseMemoryBlock(handle));
    EXPECT_FALSE(ReleaseMemoryBlock(handle));
    EXPECT_FALSE(DescribeMemoryBlock(handle, &block, &size));
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(GrowMemoryBlock(handle, 16));
}

TEST(HandleTable, HandlesOutOfRange) {
    for (int32_t h : {0, -1, 1000, 1 << 30}) {
        EXPECT_FALSE(ReleaseMemoryBlock(h)) << h;
        EXPECT_FALSE(DescribeMemoryBlock(h, nullptr, nullptr)) << h;
        EXPECT_FALSE(GrowMemoryBlock(h, 1)) << h;
        EXPECT_EQ(g_HandleTable.GetEntry(h), nullptr) << h;
        EXPECT_EQ(g_HandleTable.SetEntry(h, nullptr), nullptr) << h;
    }
}
