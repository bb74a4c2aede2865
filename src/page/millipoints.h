// Pixels to millipoints (72,000 to the inch) at a resolution in dots per inch.
#pragma once

#include <cstdint>

constexpr int32_t kMillipointsPerInch = 72000;

// pixels × 72000 / dpi truncated toward zero. The product is formed in 64 bits so that pages
// above 29,826 pixels convert too; a result outside the 32-bit range is clamped to it, and a
// resolution that is zero, negative or not a number gives 0 rather than a division fault.
int32_t PixelsToMillipoints(int64_t pixels, double dpi);
