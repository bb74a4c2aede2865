/*
 * Checks PixelsToMillipoints against a table: pixels × 72000 / dpi, cut toward zero, held to the
 * int32_t range, and 0 where NaN or a resolution that isn't positive leaves no answer.
 */
#include "qnd/millipoints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

TEST(PixelsToMillipoints, TruncatesAfterTheDivisionAndSaturates) {
    struct Case {
        double pixels;
        double dpi;
        int32_t out;
    };
    // 100 pixels at 7 dpi are 7200000 / 7 = 1028571.43, which loses its fraction for both signs;
    // 1.9999995 at 72 dpi is 1999.9995 and still ends at 1999.
    const Case cases[] = {
        {3000, 300.0, 720000},
        {100, 72.0, 100000},
        {1.0, 96.0, 750},
        {-1.0, 96.0, -750},
        {100, 7.0, 1028571},  // truncated, not rounded
        {-100, 7.0, -1028571},
        {1.9999995, 72.0, 1999},
        {40000, 96.0, 30000000},  // 40000 × 72000 exceeds 32 bits
        {1e9, 72.0, kMax32},
        {4000000000.0, 1.0, kMax32},
        {-4000000000.0, 1.0, kMin32},
        {kNaN, 96.0, 0},
        // No usable resolution: 0, never a division fault.
        {100, 0.0, 0},
        {100, -96.0, 0},
        {100, kNaN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PixelsToMillipoints(c.pixels, c.dpi), c.out) << c.pixels << " at " << c.dpi;
    }
}

}  // namespace
