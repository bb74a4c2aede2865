/*
 * Pins how doubles become integers and how MulDiv rounds, mostly through tables of inputs and
 * expected results walked by one loop per test. The conversions share two rules: a value beyond
 * the target type ends at the nearer limit, and NaN gives 0. MulDiv reports failure with -1
 * instead, and a separate test covers that.
 */
#include "text/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

TEST(TextNumeric, TruncToInt32) {
    struct Case {
        double in;
        int32_t out;
    };
    // 2147483647.9 loses its fraction and still fits, while 2147483648.0 is the first whole value
    // past the limit and is held there. The negative side mirrors this with -2147483648.9 and
    // -2147483649.0.
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {1.999, 1},
        {-1.999, -1},
        {2147483647.9, kMax32},
        {2147483648.0, kMax32},
        {-2147483648.9, kMin32},
        {-2147483649.0, kMin32},
        {1e300, kMax32},
        {-1e300, kMin32},
        {kInf, kMax32},
        {-kInf, kMin32},
        {kNaN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncToInt32(c.in), c.out) << c.in;
    }
}

TEST(TextNumeric, TruncToUInt32) {
    struct Case {
        double in;
        uint32_t out;
    };
    // Negative input ends at 0 and does not wrap: -5.0 gives 0, not 4294967291. 3000000000.7 lies
    // above the int32_t range, so a detour through a signed 32-bit type would show here.
    const Case cases[] = {
        {0.9, 0u},
        {-0.9, 0u},
        {-5.0, 0u},
        {4294967295.5, 4294967295u},
        {4294967296.0, 4294967295u},
        {3000000000.7, 3000000000u},
        {kInf, 4294967295u},
        {-kInf, 0u},
        {kNaN, 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncToUInt32(c.in), c.out) << c.in;
    }
}

TEST(TextNumeric, TruncToInt64) {
    EXPECT_EQ(TruncToInt64(16777216.0 * 1.5), 25165824);
    EXPECT_EQ(TruncToInt64(-3.7), -3);
    EXPECT_EQ(TruncToInt64(1e30), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(TruncToInt64(-1e30), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(TruncToInt64(kNaN), 0);
}

TEST(TextNumeric, RoundHalfAwayFromZero) {
    struct Case {
        double in;
        int32_t out;
    };
    // 2.5 and 4.5 tell this rule from rounding halves to even, which would give 2 and 4.
    const Case cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {0.4, 0},
        {-0.4, 0},
        {0.5, 1},
        {-0.5, -1},
        {1.49999, 1},
        {3.5, 4},
        {4.5, 5},
        {1e12, kMax32},
        {-1e12, kMin32},
        {kNaN, 0},
        // The largest double below 0.5: adding the half first rounds the sum up to 1.
        {0.49999999999999994, 1},
        {-0.49999999999999994, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundHalfAwayToInt32(c.in), c.out) << c.in;
    }
}

TEST(TextNumeric, MulDivRoundsHalvesAwayFromZero) {
    struct Case {
        int32_t number, numerator, denominator, out;
    };
    const Case cases[] = {
        {10, 3, 4, 8},    // 7.5
        {-10, 3, 4, -8},  // -7.5
        {10, -3, 4, -8},
        {-10, -3, -4, -8},
        {10, 3, -4, -8},
        {7, 1, 3, 2},  // 2.33
        {8, 1, 3, 3},  // 2.67
        {-8, 1, 3, -3},
        {12, 96, 72, 16},
        // 64-bit product: 2^31 - 1 squared over itself.
        {kMax32, kMax32, kMax32, kMax32},
#ifndef _WIN32
        // Our own MulDiv; the system's (wine's, at least) answers -1 for a quotient of -2^31.
        {kMin32, 1, 1, kMin32},
#endif
        {0, 5, 7, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.out)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

TEST(TextNumeric, MulDivFailsWithMinusOne) {
    // A zero divisor and a quotient outside int32_t both give -1. kMin32 times -1 is 2^31, one
    // more than kMax32 can hold.
    EXPECT_EQ(MulDiv(5, 7, 0), -1);
    EXPECT_EQ(MulDiv(kMax32, 2, 1), -1);
    EXPECT_EQ(MulDiv(kMin32, -1, 1), -1);
    EXPECT_EQ(MulDiv(kMin32, kMin32, -1), -1);
}

}  // namespace
