// Number conversions shared by the text-story writers. Stored text data is outside input, so
// every conversion to an integer is defined for NaN, infinities and out-of-range values.
#pragma once

#include <cstdint>

#include "platform/win32.h"  // MulDiv

// Truncates toward zero; values beyond the range saturate and NaN gives 0.
int32_t TruncToInt32(double value);
uint32_t TruncToUInt32(double value);
int64_t TruncToInt64(double value);

// Rounds halves away from zero as trunc(v + 0.5) for v > 0, else trunc(v - 0.5), evaluated in
// that order (2.5 gives 3, -2.5 gives -3); saturating like TruncToInt32.
int32_t RoundHalfAwayToInt32(double value);
