#include "qnd/fixed16.h"

#include <cmath>
#include <limits>
#include <numbers>

int32_t RoundToInt32Saturated(double raw) {
    if (std::isnan(raw)) {
        return 0;
    }
    // nearbyint follows the processor's rounding mode: to nearest, halves to even.
    const double rounded = std::nearbyint(raw);
    if (rounded >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (rounded <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(rounded);
}

FIXED16::FIXED16(double x) : value(RoundToInt32Saturated(x * 65536.0)) {}

namespace {

double DegreesToRadians(FIXED16 degrees) {
    return (degrees.value / 65536.0) / 180.0 * std::numbers::pi;
}

}  // namespace

FIXED16 FixedCos(FIXED16 degrees) {
    return FIXED16(std::cos(DegreesToRadians(degrees)));
}

FIXED16 FixedSin(FIXED16 degrees) {
    return FIXED16(std::sin(DegreesToRadians(degrees)));
}

FIXED16 FixedMul(FIXED16 x, FIXED16 y) {
    const int64_t product = static_cast<int64_t>(x.value) * y.value;
    // Arithmetic shift; the result wraps to 32 bits like the document's own arithmetic.
    return FIXED16::FromRaw(static_cast<int32_t>((product + 0x8000) >> 16));
}
