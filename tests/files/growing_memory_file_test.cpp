#include "files/growing_memory_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kMiB = 0x100000;

TEST(GrowingMemoryFile, GrowsByHalfAgainAndKeepsEveryByte) {
    // 96 MiB in small writes, as an encoder hands them over: the plain memory file moves its
    // block at every MiB, this one a few times in all, and never holds much more than written.
    GrowingMemoryFile file;
    file.Open(kFileModeReadWrite);
    std::vector<uint8_t> chunk(8192);
    uint32_t growths = 0;
    uint32_t capacity = 0;
    const uint32_t chunks = 96 * kMiB / 8192;
    for (uint32_t i = 0; i < chunks; ++i) {
        chunk.front() = static_cast<uint8_t>(i);
        chunk.back() = static_cast<uint8_t>(i >> 8);
        file.Write(chunk.data(), static_cast<uint32_t>(chunk.size()));
        if (file.GetCapacity() != capacity) {
            ++growths;
            EXPECT_LE(file.GetCapacity(), capacity + capacity / 2 + kMiB);
            capacity = file.GetCapacity();
        }
    }
    EXPECT_EQ(file.GetLength(), 96 * kMiB);
    EXPECT_LE(growths, 12u);
    file.Seek(0, kSeekFromStart);
    for (uint32_t i = 0; i < chunks; ++i) {
        ASSERT_EQ(file.Read(chunk.data(), static_cast<uint32_t>(chunk.size()), true), chunk.size());
        ASSERT_EQ(chunk.front(), static_cast<uint8_t>(i));
        ASSERT_EQ(chunk.back(), static_cast<uint8_t>(i >> 8));
    }
}

TEST(GrowingMemoryFile, ASmallFileTakesOneStep) {
    GrowingMemoryFile file;
    file.Open(kFileModeCreate);
    const uint8_t byte = 7;
    file.Write(&byte, 1);
    EXPECT_EQ(file.GetCapacity(), kMiB);
    file.Write(nullptr, 0);
    EXPECT_EQ(file.GetLength(), 1u);
}

}  // namespace
