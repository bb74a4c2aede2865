/*
 * Builds image resource blocks byte by byte and checks what ReadImageResources keeps of them: the
 * resolution from block 1005 and the group ids from block 1026. Block writes one block, Join
 * strings several together, and the reader walks them in order into an ImageResourceInfo. Damage
 * ends the walk without an error, so the tests look at the values found up to that point and not
 * only at the return code. ReadResolutionInfo is also called directly, for its rounding and its
 * size check.
 */
#include "psd/image_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// High byte first: 0x1234 is stored as 0x12 0x34. PutU32 relies on this and writes its upper half
// first.
void PutU16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void PutU32(Bytes& out, uint32_t value) {
    PutU16(out, static_cast<uint16_t>(value >> 16));
    PutU16(out, static_cast<uint16_t>(value));
}

// One big-endian resource block; `declared` overrides the size field.
Bytes Block(uint16_t id, const Bytes& data, const std::string& name = "", int64_t declared = -1) {
    // A block is the signature, the id, a name with its length in front, a 32-bit data size and
    // the data. The length is a single byte, so a name can have at most 255 characters.
    Bytes out = {'8', 'B', 'I', 'M'};
    PutU16(out, id);
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    // The length byte and the name together must take an even number of bytes. An empty name takes
    // 1 and gets a pad byte, "a" takes 2 and gets none, "ab" takes 3 and gets one.
    if ((name.size() + 1) % 2 != 0) {
        out.push_back(0);
    }
    // The size field leaves out the pad byte that follows odd data, so a reader has to round up to
    // find the next block: after 7 bytes of data it skips 8.
    PutU32(out,
           declared >= 0 ? static_cast<uint32_t>(declared) : static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

// Sets only the horizontal value, a 16.16 number whose whole part is b0 and b1; the rest stays 0.
// A size other than 16 makes a block the reader does not use. It must be at least 4.
Bytes Resolution(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, size_t size = 16) {
    Bytes data(size, 0);
    data[0] = b0;
    data[1] = b1;
    data[2] = b2;
    data[3] = b3;
    return data;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// -1 stands for a missing value, so that it differs from a block that was read and gave 0.
struct Expect {
    int32_t resolution;    // -1: none
    int64_t groupIdCount;  // -1: none
};

TEST(ReadImageResources, Walk) {
    // Photoshop's 72 dpi, stored as 71.99998.
    const Bytes r72 = Block(1005, Resolution(0x00, 0x47, 0xFF, 0xFE));
    // 0x012C is 300 and the fraction is 0.
    const Bytes r300 = Block(1005, Resolution(0x01, 0x2C, 0x00, 0x00));
    struct Case {
        const char* name;
        Bytes data;
        Expect expect;
    };
    // A group id takes 2 bytes, so 10 bytes give 5 ids and 7 give 3. Of several usable blocks with
    // one id the last counts: 12 bytes after 4 give 6 ids. A resolution block of 8 or 20 bytes is
    // passed over without clearing an earlier value.
    const Case cases[] = {
        {"71.99998 pixels per inch gives 72", r72, {72, -1}},
        {"a resolution block of 20 bytes is not used",
         Block(1005, Resolution(0, 72, 0, 0, 20)), {-1, -1}},
        {"group ids: size 10 gives 5", Block(1026, Bytes(10, 1)), {-1, 5}},
        {"odd group-id size rounds down", Block(1026, Bytes(7, 1)), {-1, 3}},
        {"names of length 0, 1 and 2",
         Join({Block(1000, Bytes(4, 9), ""), Block(1001, Bytes(2, 9), "a"),
               Block(1002, Bytes(2, 9), "ab"), r72}),
         {72, -1}},
        {"odd block size is followed by a pad byte", Join({Block(1010, Bytes(7, 0xFF)), r72}),
         {72, -1}},
        {"a later block replaces the earlier one", Join({r72, Block(1026, Bytes(4, 0)), r300,
                                                         Block(1026, Bytes(12, 0))}),
         {300, 6}},
        {"an unusable later block keeps the earlier resolution",
         Join({r300, Block(1005, Resolution(0, 72, 0, 0, 8))}), {300, -1}},
        {"a block running past the end ends the walk and keeps what came before",
         Join({r72, Block(1026, Bytes(4, 0), "", 0x7FFFFFF0)}), {72, -1}},
        {"a header cut short ends the walk", Join({r300, Bytes{'8', 'B', 'I', 'M', 0x03}}),
         {300, -1}},
        {"a name running past the end ends the walk",
         Join({r300, Bytes{'8', 'B', 'I', 'M', 0x04, 0x02, 200, 'x'}}), {300, -1}},
        {"the size field cut short ends the walk",
         Join({r300, Bytes{'8', 'B', 'I', 'M', 0x04, 0x02, 0, 0, 0, 0}}), {300, -1}},
        {"the last block may lack its pad byte",
         [&] {
             // The last block has 3 bytes of data and a pad byte, which pop_back removes. The data
             // itself is complete, so this must not disturb the values read before it: 72 and 6 /
             // 2 = 3 ids.
             Bytes data = Join({r72, Block(1026, Bytes(6, 0)), Block(1010, Bytes(3, 0))});
             data.pop_back();
             return data;
         }(),
         {72, 3}},
        {"empty resources", Bytes{}, {-1, -1}},
    };
    for (const Case& c : cases) {
        // New for each case, so a value from the case before cannot pass for one that was read.
        ImageResourceInfo info;
        // An exact-size heap copy, so that a read past the end is caught.
        const Bytes data = c.data;
        EXPECT_EQ(ReadImageResources(data.data(), static_cast<uint32_t>(data.size()), info),
                  BERR_NONE)
            << c.name;
        EXPECT_EQ(info.resolution.value_or(-1), c.expect.resolution) << c.name;
        const auto count = info.GroupIdCount();
        EXPECT_EQ(count ? int64_t{*count} : -1, c.expect.groupIdCount) << c.name;
    }
}

TEST(ReadImageResources, GroupIdsAreReadBigEndian) {
    const Bytes data = Block(1026, Bytes{0x12, 0x34, 0x00, 0x07});
    ImageResourceInfo info;
    ASSERT_EQ(ReadImageResources(data.data(), static_cast<uint32_t>(data.size()), info), BERR_NONE);
    ASSERT_TRUE(info.groupIds.has_value());
    EXPECT_EQ(*info.groupIds, (std::vector<uint16_t>{0x1234, 0x0007}));
}

TEST(ReadResolutionInfo, RoundsBothDirectionsToWholePixelsPerInch) {
    struct Case {
        uint32_t horizontal;  // 16.16
        uint32_t vertical;
        int32_t expectHorizontal;
        int32_t expectVertical;
    };
    // Halves round up: adding 0x8000 and dropping the low 16 bits turns 0x00488000 into 73 and
    // 0x00487FFF into 72. For 0xFFFFFFFF the sum does not fit in 32 bits and would wrap to 0; the
    // expected 65536 needs wider arithmetic.
    const Case cases[] = {
        {0x0047FFFE, 0x0047FFFE, 72, 72},  // 71.99998
        {0x00488000, 0x00487FFF, 73, 72},  // 72.5 and just below it
        {0x0060FFFF, 0x012C0000, 97, 300}, {0x00007FFF, 0x00008000, 0, 1},
        {0xFFFFFFFF, 0, 65536, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.horizontal << " " << c.vertical);
        Bytes data(16, 0);
        for (int i = 0; i < 4; ++i) {
            // Both values are stored high byte first, the horizontal one in bytes 0 to 3 and the
            // vertical one in bytes 8 to 11.
            data[i] = static_cast<uint8_t>(c.horizontal >> (24 - 8 * i));
            data[8 + i] = static_cast<uint8_t>(c.vertical >> (24 - 8 * i));
        }
        // -5 is not an expected result, so an output that was never written is noticed.
        int32_t horizontal = -5;
        int32_t vertical = -5;
        EXPECT_EQ(ReadResolutionInfo(data.data(), 16, horizontal, &vertical), BERR_NONE);
        EXPECT_EQ(horizontal, c.expectHorizontal);
        EXPECT_EQ(vertical, c.expectVertical);
        ImageResourceInfo info;
        // Sends the same 16 bytes through the block walk, which must arrive at the same rounded
        // values as the direct call.
        const Bytes block = Block(1005, data);
        ASSERT_EQ(ReadImageResources(block.data(), static_cast<uint32_t>(block.size()), info),
                  BERR_NONE);
        EXPECT_EQ(info.resolution, c.expectHorizontal);
        EXPECT_EQ(info.verticalResolution, c.expectVertical);
    }
}

TEST(ReadResolutionInfo, OnlySixteenBytes) {
    const Bytes good = Resolution(0x00, 0x60, 0x00, 0x00);
    int32_t resolution = -5;
    int32_t vertical = -5;
    // One byte short is refused, and both outputs must keep their earlier values.
    EXPECT_EQ(ReadResolutionInfo(good.data(), 15, resolution, &vertical), BERR_INVALID_PARAMETER);
    EXPECT_EQ(resolution, -5);
    EXPECT_EQ(vertical, -5);
    // The vertical output may be left out. 0x0060 is 96.
    EXPECT_EQ(ReadResolutionInfo(good.data(), 16, resolution), BERR_NONE);
    EXPECT_EQ(resolution, 96);
}

}  // namespace
