/*
 * Checks the byte-swapping functions and key comparisons with g_DataLittleEndian at 0 and at 1.
 * Each parameterized test takes bytes laid out in the order the flag announces and expects the
 * same machine value from both layouts. The fixture sets the global flag before a test and puts it
 * back to 0 afterwards, so no setting leaks into the next one. ByteOrderGuard is tested apart from
 * the fixture because it changes the flag itself.
 */
#include "base/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

struct FlagCase {
    BYTE flag;
    // Bytes as stored in the data for the value 0x1234 / 0x12345678 / 1.5 / "8BIM".
    uint8_t u16[2];
    uint8_t u32[4];
    uint8_t dbl[8];
    char key[5];
};

// The double 1.5 is 3F F8 followed by six zero bytes, so its two significant bytes lead in one row
// and trail in the other.
const FlagCase kCases[] = {
    {0, {0x12, 0x34}, {0x12, 0x34, 0x56, 0x78}, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, "8BIM"},
    {1, {0x34, 0x12}, {0x78, 0x56, 0x34, 0x12}, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, "MIB8"},
};

class ByteOrderTest : public ::testing::TestWithParam<FlagCase> {
protected:
    void SetUp() override { g_DataLittleEndian = GetParam().flag; }
    void TearDown() override { g_DataLittleEndian = 0; }
};

// Copying the bytes avoids alignment and aliasing trouble, and the assertion rejects a type whose
// size differs from the array's.
template <typename T, size_t N>
T Load(const uint8_t (&bytes)[N]) {
    static_assert(sizeof(T) == N);
    T value;
    std::memcpy(&value, bytes, N);
    return value;
}

TEST_P(ByteOrderTest, ValuesComeOutInMachineOrder) {
    const FlagCase& c = GetParam();

    auto u16 = Load<uint16_t>(c.u16);
    SwapUInt16(u16);
    EXPECT_EQ(u16, 0x1234);
    // The bytes are loaded afresh because u16 has already been swapped in place.
    EXPECT_EQ(SwapUInt16Value(Load<uint16_t>(c.u16)), 0x1234);
    auto i16 = Load<int16_t>(c.u16);
    SwapInt16(i16);
    EXPECT_EQ(i16, 0x1234);

    auto u32 = Load<uint32_t>(c.u32);
    SwapUInt32(u32);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(SwapUInt32Value(Load<uint32_t>(c.u32)), 0x12345678u);
    auto i32 = Load<int32_t>(c.u32);
    SwapInt32(i32);
    EXPECT_EQ(i32, 0x12345678);

    auto d = Load<double>(c.dbl);
    SwapDouble(d);
    EXPECT_EQ(d, 1.5);
}

TEST_P(ByteOrderTest, NegativeValuesKeepTheirSign) {
    const FlagCase& c = GetParam();
    // Only the last byte differs from FF, so a missed swap would give a different number and not
    // -2.
    const uint8_t be[4] = {0xFF, 0xFF, 0xFF, 0xFE};
    const uint8_t le[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    auto v = Load<int32_t>(c.flag ? le : be);
    SwapInt32(v);
    EXPECT_EQ(v, -2);
    const uint8_t be16[2] = {0xFF, 0xFD};
    const uint8_t le16[2] = {0xFD, 0xFF};
    auto s = Load<int16_t>(c.flag ? le16 : be16);
    SwapInt16(s);
    EXPECT_EQ(s, -3);
}

TEST_P(ByteOrderTest, Utf16TextStopsAtTheFirstZeroUnit) {
    const FlagCase& c = GetParam();
    // Builds a unit as the data would hold it, on a little-endian machine: with flag 0, 'A'
    // (0x0041) becomes 0x4100.
    auto stored = [&](char16_t unit) {
        return c.flag ? unit : static_cast<char16_t>((unit >> 8) | (unit << 8));
    };
    // The unit after the terminator must be left as it is.
    char16_t text[] = {stored(u'A'), stored(u'\x20AC'), 0, 0x0102};
    SwapUtf16String(text);
    EXPECT_EQ(text[0], u'A');
    EXPECT_EQ(text[1], u'\x20AC');
    EXPECT_EQ(text[3], 0x0102);

    // The terminator comes first here, so the unit behind it must stay untouched.
    char16_t empty[] = {0, 0x0102};
    SwapUtf16String(empty);
    EXPECT_EQ(empty[1], 0x0102);

    char16_t run[] = {stored(u'x'), 0, stored(u'y'), 0x0304};
    // Unlike the string form, the run form goes by its count: it passes the zero, swaps 'y', and
    // stops before the fourth unit.
    SwapUtf16Run(run, 3);
    EXPECT_EQ(run[0], u'x');
    EXPECT_EQ(run[1], 0);
    EXPECT_EQ(run[2], u'y');
    EXPECT_EQ(run[3], 0x0304);

    // Zero and negative counts must touch nothing; a negative one taken as unsigned would run far
    // past the array.
    for (int32_t count : {0, -1}) {
        char16_t untouched[] = {0x0102};
        SwapUtf16Run(untouched, count);
        EXPECT_EQ(untouched[0], 0x0102);
    }
}

TEST_P(ByteOrderTest, KeysMatchTheirBigEndianNames) {
    const FlagCase& c = GetParam();
    EXPECT_EQ(CompareKey(c.key, "8BIM"), 0);
    EXPECT_NE(CompareKey(c.key, "8BIN"), 0);
    EXPECT_EQ(CompareKey("", ""), 0);
    EXPECT_EQ(CompareKeyN(c.key, "8BIM", 4), 0);
    EXPECT_NE(CompareKeyN(c.key, "Layr", 4), 0);

    // The other order's spelling never matches (the key is not a palindrome).
    const char* other = c.flag ? "8BIM" : "MIB8";
    EXPECT_NE(CompareKey(other, "8BIM"), 0);
    EXPECT_NE(CompareKeyN(other, "8BIM", 4), 0);
}

TEST_P(ByteOrderTest, CompareKeyNReadsOnlyNBytes) {
    const FlagCase& c = GetParam();
    // Four bytes of key followed by unrelated data, with no terminator.
    char data[6];
    std::memcpy(data, c.key, 4);
    // These bytes would spoil the match if the comparison looked beyond the fourth.
    data[4] = 'Z';
    data[5] = 'Z';
    EXPECT_EQ(CompareKeyN(data, "8BIM", 4), 0);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ByteOrderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FlagCase>& param) {
                             return param.param.flag ? std::string("LittleEndian")
                                                     : std::string("BigEndian");
                         });

TEST(ByteOrderGuardTest, RestoresTheFlagOnExitAndWhenAnExceptionPasses) {
    g_DataLittleEndian = 0;
    {
        // Nested guards must each restore the value they found, not a fixed one: the flag goes 0,
        // 1, 0, 1 and finally 0.
        ByteOrderGuard outer(1);
        EXPECT_EQ(g_DataLittleEndian, 1);
        {
            ByteOrderGuard inner(0);
            EXPECT_EQ(g_DataLittleEndian, 0);
        }
        EXPECT_EQ(g_DataLittleEndian, 1);
        EXPECT_THROW(
            {
                ByteOrderGuard thrown(0);
                throw std::runtime_error("parse failed");
            },
            std::runtime_error);
        // The throwing block had set 0, so finding 1 shows that the guard's destructor ran during
        // unwinding.
        EXPECT_EQ(g_DataLittleEndian, 1);
    }
    EXPECT_EQ(g_DataLittleEndian, 0);
}

}  // namespace
