/*
 * Exercises OryxMemFile, which reads from a caller's buffer or writes into a block that it claims
 * from the handle table and enlarges as needed. Tests open a buffer, write or seek, then use
 * DescribeBlock to compare the bytes, and look at g_HandleTable.InUse() to see that blocks are
 * given back. A refused operation marks the file bad and that state stays, so ClearState comes
 * before the next independent check.
 */
#include "files/oryx_mem_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/error_state.h"
#include "files/handle_table.h"

// The shortage is rounded up to whole kilobytes and added to the capacity; the total is not
// rounded. With 100 bytes open and 101 to write, one byte is missing, so 1024 are added and the
// capacity is 1124. A write that fits, as 10 into 5000, adds nothing.
TEST(OryxMemFile, WriteGrowsInWholeKilobytes) {
    struct Case {
        uint32_t openSize;
        uint32_t write;
        uint32_t capacity;
    };
    const Case cases[] = {
        {0, 1024, 1024}, {0, 1025, 2048}, {0, 3000, 3072}, {100, 101, 1124}, {5000, 10, 5000},
    };
    for (const Case& c : cases) {
        OryxMemFile file(0, 0);
        ASSERT_TRUE(file.OpenBuffer(nullptr, c.openSize, OryxMemFile::kModeWrite));
        const std::vector<uint8_t> data(c.write, 0x42);
        file.Write(data.data(), c.write);
        EXPECT_TRUE(file.IsGood());
        EXPECT_EQ(file.Capacity(), c.capacity) << c.openSize << "+" << c.write;
        EXPECT_EQ(file.GetSize(), c.write);
        void* address = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(file.DescribeBlock(&address, &size));
        EXPECT_EQ(size, c.write);  // what was written, not the block's size
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(address),
                                       static_cast<uint8_t*>(address) + size),
                  data);
        file.Close();
    }
}

TEST(OryxMemFile, WriteCharGrowsByOneKilobyteAtTheEnd) {
    OryxMemFile file(0, 0);
    ASSERT_TRUE(file.OpenBuffer(nullptr, 2, OryxMemFile::kModeWrite));
    // These two fill the block exactly. Growth waits for the character that no longer fits: 2 +
    // 1024 = 1026.
    file.WriteChar('a').WriteChar('b');
    EXPECT_EQ(file.Capacity(), 2u);
    file.WriteChar('c');
    EXPECT_EQ(file.Capacity(), 1026u);
    void* address = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(file.DescribeBlock(&address, &size));
    EXPECT_EQ(std::string(static_cast<char*>(address), size), "abc");
    file.Close();
}

TEST(OryxMemFile, WriteStringTakesTheCountAsGiven) {
    OryxMemFile file(0, 0);
    ASSERT_TRUE(file.OpenBuffer(nullptr, 0, OryxMemFile::kModeWrite));
    // A count of 0 writes nothing here, whereas the stream-based files take 0 to mean the whole
    // string.
    file.WriteString("hello", 0);
    EXPECT_EQ(file.GetSize(), 0u);
    file.WriteString("hello", 3);
    file.WriteString("xy", 99);  // never past the string
    EXPECT_EQ(file.GetSize(), 5u);
    file.Close();
}

TEST(OryxMemFile, SeekingAndOverwriting) {
    OryxMemFile file(0, 0);
    ASSERT_TRUE(file.OpenBuffer(nullptr, 0, OryxMemFile::kModeWrite));
    file.Write("0123456789", 10);
    struct Case {
        int64_t offset;
        int32_t origin;
        int64_t expected;
    };
    // Run in order on one file of 10 bytes. From the end (origin 2) the offset is subtracted: 10 -
    // 3 = 7, and 10 - 12 is held at 0. From the current position, 4 + 2 = 6. The unknown origin 9
    // leaves the position at 6 without making the file bad.
    const Case cases[] = {{3, 2, 7}, {12, 2, 0}, {4, 0, 4}, {2, 1, 6}, {0, 9, 6}};
    for (const Case& c : cases) {
        file.SeekGet(c.offset, c.origin);
        EXPECT_EQ(file.TellGet(), c.expected) << c.offset << "/" << c.origin;
    }
    EXPECT_TRUE(file.IsGood());
    file.SeekPut(10);  // the length itself is allowed
    EXPECT_TRUE(file.IsGood());
    // The limit is the 10 bytes written, not the 1024 the block can hold. A refused seek keeps the
    // old position.
    file.SeekPut(11);
    EXPECT_TRUE(file.IsBad());
    EXPECT_EQ(file.TellPut(), 10);
    file.ClearState();
    file.SeekPut(-1);
    EXPECT_TRUE(file.IsBad());
    EXPECT_EQ(file.TellPut(), 10);
    file.ClearState();
    file.SeekPut(2);
    // Overwrites indexes 2 and 3. The length grows only when a write passes the old end, so it
    // stays 10.
    file.Write("ab", 2);
    EXPECT_EQ(file.GetSize(), 10u);
    void* address = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(file.DescribeBlock(&address, &size));
    EXPECT_EQ(std::string(static_cast<char*>(address), size), "01ab456789");
    file.Close();
}

TEST(OryxMemFile, SeekTargetsThatOverflowAreRefused) {
    struct Case {
        int64_t offset;
        int32_t origin;
    };
    // Origin 2 subtracts the offset, so the last two ask for 10 + 2^63 and 5 + 2^63, both above
    // INT64_MAX. The second target can be represented but lies far below zero. Unlike the small
    // overshoot from the end in the test above, these make the file bad.
    const Case cases[] = {
        {INT64_MAX, 1},
        {INT64_MIN, 1},
        {INT64_MIN, 2},
        {INT64_MIN + 5, 2},
    };
    for (const Case& c : cases) {
        OryxMemFile file(0, 0);
        ASSERT_TRUE(file.OpenBuffer(nullptr, 0, OryxMemFile::kModeWrite));
        file.Write("0123456789", 10);
        file.SeekPut(5);
        file.SeekGet(c.offset, c.origin);
        EXPECT_TRUE(file.IsBad()) << c.offset << "/" << c.origin;
        EXPECT_EQ(file.TellPut(), 5) << c.offset << "/" << c.origin;
        file.Close();
    }
}

TEST(OryxMemFile, ReadMode) {
    ClearError();
    const uint8_t data[] = {'a', 0xC8, 'c'};
    OryxMemFile file(0, 0);
    // OpenBuffer takes a pointer to non-const data, hence the cast; in this mode the array is read
    // from.
    ASSERT_TRUE(file.OpenBuffer(const_cast<uint8_t*>(data), sizeof data, OryxMemFile::kModeRead));
    char c = 0;
    file.ReadChar(c);
    EXPECT_EQ(c, 'a');
    file.ReadChar(c);
    EXPECT_EQ(static_cast<uint8_t>(c), 0xC8);  // above 127, unchanged
    EXPECT_EQ(file.GetReadCount(), 2u);
    file.SeekGet(0, 0);
    char buffer[5] = {};
    // The 3 remaining bytes are delivered before the file turns bad. Running out is an error here,
    // while a block read on a stream-based file reports just the end.
    file.Read(buffer, 5);  // 3 left
    EXPECT_EQ(std::string(buffer, 3), std::string(reinterpret_cast<const char*>(data), 3));
    EXPECT_TRUE(file.IsBad());
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(g_ErrorCleared, 1);
    file.ClearState();
    // ClearState drops the flags but does not move the position, so the file is still at its end
    // and this read fails again.
    file.ReadChar(c);
    EXPECT_TRUE(file.IsBad());
    file.ClearState();
    file.Write("x", 1);  // not opened for writing
    EXPECT_TRUE(file.IsBad());
    file.Close();
}

TEST(OryxMemFile, OpeningFailuresAndClosedFiles) {
    OryxMemFile file(0, 0);
    uint8_t byte = 0;
    EXPECT_FALSE(file.OpenBuffer(nullptr, 4, OryxMemFile::kModeRead));
    EXPECT_TRUE(file.IsBad());
    file.ClearState();
    EXPECT_FALSE(file.OpenBuffer(&byte, 0, OryxMemFile::kModeRead));
    EXPECT_TRUE(file.IsBad());
    file.ClearState();
    // The file is still closed after this, which the operations below rely on.
    EXPECT_FALSE(file.OpenBuffer(&byte, 1, 7));  // unknown mode: only stored
    EXPECT_FALSE(file.IsOpen());

    using Op = void (*)(OryxMemFile&);
    // Lambdas without captures convert to plain function pointers, so one loop can run them all on
    // the closed file.
    const Op ops[] = {
        [](OryxMemFile& f) { f.Write("a", 1); },
        [](OryxMemFile& f) { f.WriteChar('a'); },
        [](OryxMemFile& f) {
            char c;
            f.ReadChar(c);
        },
        [](OryxMemFile& f) {
            char b[2];
            f.Read(b, 2);
        },
        [](OryxMemFile& f) { f.SeekPut(0); },
    };
    for (Op op : ops) {
        // Without this, the bad state left by one operation would let the next one pass
        // unexamined.
        file.ClearState();
        op(file);
        EXPECT_TRUE(file.IsBad());
    }
    void* address = nullptr;
    uint32_t size = 0;
    file.ClearState();
    EXPECT_FALSE(file.DescribeBlock(&address, &size));
    EXPECT_TRUE(file.IsBad());
    EXPECT_EQ(file.GetStream(), nullptr);
    EXPECT_EQ(file.GetDescriptor(), -1);
    EXPECT_FALSE(file.IsStreamBased(0));
    EXPECT_FALSE(file.SetCompression(true));
    EXPECT_FALSE(file.IsCompressed());
}

TEST(OryxMemFile, CloseAndDestructionReleaseTheBlock) {
    int32_t before = 0;
    {
        OryxMemFile file(0, 0);
        ASSERT_TRUE(file.OpenBuffer(nullptr, 0, OryxMemFile::kModeWrite));
        // Taken after opening, so it includes this file's block: even an open size of 0 claims
        // one. That is why before - 1 is the count expected once the file is gone.
        before = static_cast<int32_t>(g_HandleTable.InUse());
        file.Write("abc", 3);
        // Destroyed while open with data: reported, and the block released all the same.
    }
    EXPECT_EQ(static_cast<int32_t>(g_HandleTable.InUse()), before - 1);
    OryxMemFile file(0, 0);
    ASSERT_TRUE(file.OpenBuffer(nullptr, 0, OryxMemFile::kModeWrite));
    // Opening again must give back the first block. If it were lost, InUse would be before + 1.
    ASSERT_TRUE(file.OpenBuffer(nullptr, 0, OryxMemFile::kModeWrite));  // no block lost
    EXPECT_EQ(static_cast<int32_t>(g_HandleTable.InUse()), before);
    file.Close();
    EXPECT_EQ(static_cast<int32_t>(g_HandleTable.InUse()), before - 1);
    EXPECT_FALSE(file.IsOpen());
    file.Write("x", 1);
    EXPECT_TRUE(file.IsBad());
}

TEST(OryxMemFile, WriteBeyondFourGigabytesIsRefused) {
    OryxMemFile file(0, 0);
    ASSERT_TRUE(file.OpenBuffer(nullptr, 0, OryxMemFile::kModeWrite));
    file.Write("abcd", 4);
    file.SeekPut(4);
    // A count that would carry the position past 32 bits stops before any copy.
    file.Write("x", 0xFFFFFFFFu);
    // 4 + 0xFFFFFFFF is 2^32 + 3. The source is a one-letter string, so the refusal has to come
    // before any byte is read from it.
    EXPECT_TRUE(file.IsBad());
    EXPECT_EQ(file.TellPut(), 4);
    EXPECT_EQ(file.GetSize(), 4u);
    // The end fits in 32 bits, but the whole kilobytes of growth would not: the write stops
    // before the block is touched.
    file.ClearState();
    // The end would be 2^32 - 1. Beyond the 1024 bytes held, 4294966271 are missing; rounded up to
    // whole kilobytes that is 4294966272, and added to 1024 it makes exactly 2^32, one more than
    // 32 bits hold.
    file.Write("x", 0xFFFFFFFFu - 4);
    EXPECT_TRUE(file.IsBad());
    EXPECT_EQ(file.TellPut(), 4);
    EXPECT_EQ(file.GetSize(), 4u);
    EXPECT_EQ(file.Capacity(), 1024u);
    file.Close();
}
