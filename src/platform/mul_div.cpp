/*
 * Divides the exact 64-bit product with truncation, then moves the quotient one step away from
 * zero when the remainder is at least half the divisor.
 */
#include "platform/mul_div.h"

#include <cstdlib>
#include <limits>

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) {
        return -1;
    }
    const int64_t product = static_cast<int64_t>(number) * numerator;
    // |product| < 2^62, so doubling the remainder cannot overflow.
    int64_t quotient = product / denominator;
    const int64_t remainder = product % denominator;
    if (2 * std::llabs(remainder) >= std::llabs(static_cast<int64_t>(denominator))) {
        // The operands give the sign because the quotient may be 0: -1 × 1 ÷ 2 starts at 0 and
        // becomes -1.
        quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
    }
    if (quotient > std::numeric_limits<int32_t>::max() ||
        quotient < std::numeric_limits<int32_t>::min()) {
        return -1;
    }
    return static_cast<int32_t>(quotient);
}
