/*
 * Turns doubles into integers by rounding or truncating in double first and then saturating, so
 * the final cast sees only values the target type can hold; MulDiv works in 64-bit integers
 * instead.
 */
#include "text/numeric.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

template <typename T>
T Saturate(double truncated) {
    // Compared in double: the limits' nearest doubles decide saturation without overflow.
    constexpr double kLow = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double kHigh = static_cast<double>(std::numeric_limits<T>::max());
    if (std::isnan(truncated)) {
        return 0;
    }
    if (truncated <= kLow) {
        return std::numeric_limits<T>::min();
    }
    // The comparison must include equality: the int64_t maximum becomes 2^63 as a double, one more
    // than the type holds, and casting that value would be undefined.
    if (truncated >= kHigh) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(truncated);
}

}  // namespace

int32_t TruncToInt32(double value) {
    return Saturate<int32_t>(std::trunc(value));
}

uint32_t TruncToUInt32(double value) {
    return Saturate<uint32_t>(std::trunc(value));
}

int64_t TruncToInt64(double value) {
    return Saturate<int64_t>(std::trunc(value));
}

int32_t RoundHalfAwayToInt32(double value) {
    // The half is added before truncating, so the sum rounds first: 0.49999999999999994 gives 1.
    return Saturate<int32_t>(std::trunc(value > 0 ? value + 0.5 : value - 0.5));
}

// 96 pixels at 96 dpi give 72000; 0 pixels at 0 dpi is NaN and gives 0.
int32_t MillipointsFromPixels(double pixels, double dpi) {
    return TruncToInt32(pixels * 72000.0 / dpi);
}

#ifndef _WIN32
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) {
        return -1;
    }
    const int64_t product = static_cast<int64_t>(number) * numerator;
    // |product| < 2^62, so doubling the remainder cannot overflow.
    int64_t quotient = product / denominator;
    const int64_t remainder = product % denominator;
    if (2 * std::llabs(remainder) >= std::llabs(static_cast<int64_t>(denominator))) {
        // The sign comes from the operands because the quotient may be 0: -1 × 1 ÷ 2 leaves
        // quotient 0 and remainder -1, and rounds to -1.
        quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
    }
    if (quotient > std::numeric_limits<int32_t>::max() ||
        quotient < std::numeric_limits<int32_t>::min()) {
        return -1;
    }
    return static_cast<int32_t>(quotient);
}
#endif
