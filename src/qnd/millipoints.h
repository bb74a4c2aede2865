// Pixels to millipoints (72,000 to the inch) at a resolution in dots per inch: the one
// conversion behind every length the page and the text writers put in the document.
#pragma once

#include <cstdint>

constexpr int32_t kMillipointsPerInch = 72000;

// trunc(pixels × 72000 ÷ dpi), evaluated in double precision in that order (exact for whole
// pixels of any page, so pages above 29,826 pixels convert too). A result outside the 32-bit
// range saturates, a pixel value that is not a number gives 0, and so does a resolution that
// is zero, negative or not a number, rather than a division fault.
int32_t PixelsToMillipoints(double pixels, double dpi);
