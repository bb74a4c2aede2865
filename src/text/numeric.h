// Number conversions shared by the text-story writers. Stored text data is outside input, so
// every conversion to an integer is defined for NaN, infinities and out-of-range values.
#pragma once

#include <cstdint>

// Truncates toward zero; values beyond the range saturate and NaN gives 0.
int32_t TruncToInt32(double value);
uint32_t TruncToUInt32(double value);
int64_t TruncToInt64(double value);

// Rounds halves away from zero as trunc(v + 0.5) for v > 0, else trunc(v - 0.5), evaluated in
// that order (2.5 gives 3, -2.5 gives -3); saturating like TruncToInt32.
int32_t RoundHalfAwayToInt32(double value);

// Pixels to millipoints: trunc(pixels × 72000 ÷ dpi), evaluated in that order. A resolution
// of 0 gives a saturated value, never a fault.
int32_t MillipointsFromPixels(double pixels, double dpi);

#ifdef _WIN32
#include <windows.h>
#else
// number × numerator ÷ denominator with a 64-bit product, rounded halves away from zero;
// -1 when the denominator is 0 or the result does not fit in 32 bits (as the Windows call).
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);
#endif
