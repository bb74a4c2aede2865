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
