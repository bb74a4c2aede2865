/*
 * Converts pixels to whole millipoints, dropping the fraction and saturating at the 32-bit limits;
 * 36 pixels at 72 dpi give 36000.
 */
#include "qnd/millipoints.h"

#include <cmath>
#include <limits>

int32_t PixelsToMillipoints(double pixels, double dpi) {
    // Written as a negation so that a NaN resolution is caught too.
    if (!(dpi > 0.0)) {
        return 0;
    }
    const double value = std::trunc(pixels * kMillipointsPerInch / dpi);
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}
