// Row routines of the TIFF page reader's by-hand routes.
#pragma once

#include <lcms2.h>
#include <tiffio.h>

#include <cstdint>

#include "image/dib.h"

// How a and b of a Lab page are stored: signed bytes (CIELab), or unsigned with 128 as
// neutral (ICC Lab).
enum class LabEncoding { SignedAB, UnsignedAB };

// Unpacks one row of samples of 1 to 8 bits into `destination` (spp × width bytes, each
// sample scaled to 8 bits). Contiguous samples follow one another bit by bit, most
// significant first; with separate planes, plane s of the row lies s × rows × its row bytes
// ((width × bitsPerSample + 7) / 8) after `source`. Other sample sizes leave it untouched.
void UnpackSamples(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t rows,
                   uint16_t bitsPerSample, uint16_t samplesPerPixel, uint16_t planarConfig);

// A colour level stored premultiplied by `alpha` (associated alpha) as a straight level:
// level × 255 / alpha rounded, at most 255; a level at alpha 0 stays as it is.
inline uint8_t StraightLevel(uint8_t level, uint8_t alpha) {
    if (alpha == 0 || alpha == 255) {
        return level;
    }
    const uint32_t straight = (uint32_t{level} * 255 + alpha / 2u) / alpha;
    return static_cast<uint8_t>(straight > 255 ? 255 : straight);
}

// Brings `count` pixels (`step` bytes apart) stored with associated alpha back to straight
// colour: the first `colours` bytes of each pixel are levels, the byte after them the alpha.
// With `whiteIsZero` the stored levels count down from white, so they are turned into
// intensities for the division and back.
void UnpremultiplyRow(uint8_t* row, uint32_t count, uint32_t step, uint32_t colours,
                      bool whiteIsZero);

// Exchanges bytes 0 and 2 of each of `count` pixels `step` bytes apart (step of 3 or more).
void SwapRedBlue(uint8_t* row, uint32_t count, uint32_t step);

// Converts `count` Lab pixels (`step` bytes apart, step of 3 or more) to B, G, R in place
// through a TYPE_Lab_DBL to TYPE_BGR_8 transform.
void ConvertLabRow(cmsHTRANSFORM transform, uint8_t* row, uint32_t count, uint32_t step,
                   LabEncoding encoding = LabEncoding::SignedAB);

// Gives a grey bitmap of a min-is-black or min-is-white page its grey ramp; other pages'
// bitmaps are left as they are.
void SetupTiffPalette(DIB* dib, TIFF* tif);

// Copies `bytes` of each of `rows` rows, advancing the destination by bytes + destinationSkip
// and the source by bytes + sourceSkip.
void CopyStridedRows(uint8_t* destination, const uint8_t* source, uint32_t rows, uint32_t bytes,
                     uint32_t destinationSkip, uint32_t sourceSkip);
