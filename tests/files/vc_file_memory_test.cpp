/*
 * Checks CFileMemory, a file kept in one heap block that grows in 1 MiB steps. Fill opens a file
 * and writes a known byte pattern; the test then seeks, reads, writes or grows and looks at the
 * position, length and capacity, three values that move separately. Misuse and failed requests are
 * thrown as CBException, and Thrown turns them into codes that can be compared. A recurring rule
 * is that a refused request leaves the file as it was, apart from an exact read that comes up
 * short.
 */
#include "files/vc_file_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "base/cb_exception.h"

namespace {

// The growth step; the capacities expected below are multiples of it.
constexpr uint32_t kMiB = 0x100000;

// The code of the CBException that `action` throws, or BERR_NONE when it throws nothing.
BErrorCode Thrown(const std::function<void()>& action) {
    // Only CBException is caught. An exception of another type passes through and fails the test.
    try {
        action();
    } catch (const CBException& error) {
        return error.GetCode();
    }
    return BERR_NONE;
}

// An open file in mode 2 holding the bytes 0, 1, ..., count - 1.
void Fill(CFileMemory& file, uint32_t count) {
    // The file must be closed on entry, since a second Open throws. Afterwards it is still open
    // and the position is at `count`, so callers seek before they read.
    file.Open(kFileModeReadWrite);
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    file.Write(bytes.data(), count);
}

TEST(CFileMemory, GrowsInWholeStepsAboveTheNeed) {
    CFileMemory small;
    Fill(small, 1);
    // One byte needs one whole step.
    EXPECT_EQ(small.GetCapacity(), kMiB);

    CFileMemory exact;
    exact.Open(kFileModeCreate);
    std::vector<uint8_t> block(kMiB, 7);
    exact.Write(block.data(), kMiB);
    // Growth goes to the next step above the need, not up to it: a need of exactly 1 MiB gives 2
    // MiB.
    EXPECT_EQ(exact.GetCapacity(), 2 * kMiB);
    EXPECT_EQ(exact.GetLength(), kMiB);

    // A write that ends exactly at the capacity keeps the block.
    exact.Write(block.data(), kMiB);
    EXPECT_EQ(exact.GetCapacity(), 2 * kMiB);
    EXPECT_EQ(exact.GetLength(), 2 * kMiB);
}

TEST(CFileMemory, WrongModeAndMissingBlock) {
    // `written` separates two kinds of failure: with a block present only the mode can be wrong,
    // and without one a permitted call fails for want of memory.
    struct Case {
        const char* name;
        int32_t mode;  // kFileModeClosed: left closed
        bool written;
        std::function<void(CFileMemory&)> action;
        BErrorCode code;
    };
    // The lambdas hold this by reference, so it has to outlive the table.
    uint8_t byte = 0;
    // Open allocates nothing. That is why the last two cases, although their mode allows the call,
    // report BERR_OUT_OF_MEMORY.
    const Case cases[] = {
        {"end test in mode 2", kFileModeReadWrite, true, [](CFileMemory& f) { f.IsEOF(); },
         BERR_INVALID_STATE},
        {"read in mode 3", kFileModeCreate, true, [&](CFileMemory& f) { f.Read(&byte, 1, false); },
         BERR_INVALID_STATE},
        {"write in mode 1", kFileModeRead, false, [&](CFileMemory& f) { f.Write(&byte, 1); },
         BERR_INVALID_STATE},
        {"length while closed", kFileModeClosed, false, [](CFileMemory& f) { f.GetLength(); },
         BERR_INVALID_STATE},
        {"seek while closed", kFileModeClosed, false, [](CFileMemory& f) { f.Seek(0, 0); },
         BERR_INVALID_STATE},
        {"open twice", kFileModeRead, false, [](CFileMemory& f) { f.Open(kFileModeRead); },
         BERR_INVALID_STATE},
        {"read before any write", kFileModeReadWrite, false,
         [&](CFileMemory& f) { f.Read(&byte, 1, false); }, BERR_OUT_OF_MEMORY},
        {"end test before any write", kFileModeRead, false, [](CFileMemory& f) { f.IsEOF(); },
         BERR_OUT_OF_MEMORY},
    };
    for (const Case& c : cases) {
        CFileMemory file;
        if (c.written) {
            // Close keeps the block, so the file can be opened again in the mode under test with
            // its 3 bytes in place.
            Fill(file, 3);
            file.Close();
        }
        if (c.mode != kFileModeClosed) {
            file.Open(c.mode);
        }
        EXPECT_EQ(Thrown([&] { c.action(file); }), c.code) << c.name;
    }
}

TEST(CFileMemory, Seeks) {
    struct Case {
        int32_t offset, origin;
        BErrorCode code;
        uint32_t position;
    };
    // Length 10, position 6. From the end, -10 reaches 0, while -11 falls below it and 1 lies past
    // the end. From the start, 100 is allowed although it is past the length. From the current
    // position, -6 gives 0 and -7 would be negative. Failing rows list 6, the position that must
    // remain.
    const Case cases[] = {
        {1, kSeekFromEnd, BERR_FILE_SIZE, 6},    {-10, kSeekFromEnd, BERR_NONE, 0},
        {-11, kSeekFromEnd, BERR_FILE_SIZE, 6},  {-2, kSeekFromEnd, BERR_NONE, 8},
        {-1, kSeekFromStart, BERR_FILE_SIZE, 6}, {100, kSeekFromStart, BERR_NONE, 100},
        {-6, kSeekFromCurrent, BERR_NONE, 0},    {-7, kSeekFromCurrent, BERR_FILE_SIZE, 6},
        {3, kSeekFromCurrent, BERR_NONE, 9},     {0, 3, BERR_FILE_SIZE, 6},
    };
    for (const Case& c : cases) {
        CFileMemory file;
        Fill(file, 10);
        file.Seek(6, kSeekFromStart);
        uint32_t answer = 0;
        EXPECT_EQ(Thrown([&] { answer = file.Seek(c.offset, c.origin); }), c.code)
            << c.offset << " from " << c.origin;
        if (c.code == BERR_NONE) {
            EXPECT_EQ(answer, c.position);
        }
        // A failed seek leaves the position where it was.
        EXPECT_EQ(file.Seek(0, kSeekFromCurrent), c.position);
        // A seek does not change the length, not even the one to 100; only a write extends it.
        EXPECT_EQ(file.GetLength(), 10u);
    }
}

TEST(CFileMemory, SeekPastTheCapacityGrowsAndReadsNothing) {
    CFileMemory file;
    Fill(file, 10);
    // The first block ends at 1 MiB, so this position needs the next step, 2 MiB.
    EXPECT_EQ(file.Seek(static_cast<int32_t>(kMiB + 5), kSeekFromStart), kMiB + 5);
    EXPECT_EQ(file.GetCapacity(), 2 * kMiB);
    uint8_t buffer[4] = {};
    // The position is beyond the length, so length minus position would wrap if taken unsigned;
    // the read must give 0 instead.
    EXPECT_EQ(file.Read(buffer, 4, false), 0u);
    EXPECT_EQ(file.GetLength(), 10u);
}

TEST(CFileMemory, BytesSkippedBySeekReadAsZero) {
    CFileMemory file;
    Fill(file, 4);
    // The data ends at 4, so bytes 4 to 7 are never written. The write at 8 makes them part of the
    // file, and they must not show leftover heap contents.
    file.Seek(8, kSeekFromStart);
    const uint8_t tail = 0xAB;
    file.Write(&tail, 1);
    EXPECT_EQ(file.GetLength(), 9u);
    file.Seek(0, kSeekFromStart);
    uint8_t buffer[9];
    ASSERT_EQ(file.Read(buffer, 9, true), 9u);
    const uint8_t expected[9] = {0, 1, 2, 3, 0, 0, 0, 0, 0xAB};
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 9),
              std::vector<uint8_t>(expected, expected + 9));
}

TEST(CFileMemory, ShortReads) {
    // From position 6 of 10 only 4 bytes remain for a request of 8. The flag decides whether that
    // is an error or a short count.
    for (const bool exact : {true, false}) {
        CFileMemory file;
        Fill(file, 10);
        file.Seek(6, kSeekFromStart);
        uint8_t buffer[8] = {};
        uint32_t got = 0;
        const BErrorCode code = Thrown([&] { got = file.Read(buffer, 8, exact); });
        EXPECT_EQ(code, exact ? BERR_FILE_READ : BERR_NONE);
        // When Read throws, nothing is assigned to `got`, so the count is checked only for the
        // inexact read.
        if (!exact) {
            EXPECT_EQ(got, 4u);
        }
        // The copy and the advance happen before the exact read fails.
        EXPECT_EQ(buffer[0], 6);
        EXPECT_EQ(buffer[3], 9);
        EXPECT_EQ(file.Seek(0, kSeekFromCurrent), 10u);
    }
}

TEST(CFileMemory, CloseKeepsDataAndDetachHandsItOver) {
    CFileMemory file;
    Fill(file, 3);
    file.Close();
    file.Open(kFileModeRead);
    EXPECT_FALSE(file.IsEOF());
    EXPECT_EQ(file.GetLength(), 3u);
    // The block now belongs to the caller, who releases it with std::free, as is done below.
    uint8_t* block = file.DetachBuffer();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[2], 2);
    std::free(block);
    // The file is closed and empty afterwards.
    EXPECT_EQ(Thrown([&] { file.GetLength(); }), BERR_INVALID_STATE);
    file.Open(kFileModeReadWrite);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetCapacity(), 0u);
    file.Close();
    // With no block to hand over the answer is null.
    EXPECT_EQ(file.DetachBuffer(), nullptr);
}

TEST(CFileMemory, WriteEndingBeyondThirtyTwoBitsFailsWithoutTouchingTheFile) {
    CFileMemory file;
    Fill(file, 10);
    file.Seek(6, kSeekFromStart);
    const uint8_t byte = 1;
    // Position + count passes 0xFFFFFFFF: refused before any byte of the source is read.
    for (const uint32_t count : {UINT32_MAX, UINT32_MAX - 5}) {
        // The source is a single byte, so copying before the check would run far past it.
        EXPECT_EQ(Thrown([&] { file.Write(&byte, count); }), BERR_OUT_OF_MEMORY) << count;
        EXPECT_EQ(file.Seek(0, kSeekFromCurrent), 6u);
        EXPECT_EQ(file.GetLength(), 10u);
        EXPECT_EQ(file.GetCapacity(), kMiB);
    }
}

TEST(CFileMemory, GrowthBeyondThirtyTwoBitsFails) {
    CFileMemory file;
    Fill(file, 4);
    // The next step above 0xFFFFFFFF is 4 GiB, which a 32-bit capacity cannot hold.
    EXPECT_FALSE(file.Grow(UINT32_MAX));
    // The low 32 bits of this size are all zero, so a need cut to 32 bits would look like 0 and
    // succeed.
    EXPECT_FALSE(file.Grow(uint64_t{5} << 32));
    // The old block and its length stay in use after a failed growth.
    EXPECT_EQ(file.GetCapacity(), kMiB);
    EXPECT_EQ(file.GetLength(), 4u);
}

}  // namespace
