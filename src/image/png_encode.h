// The two PNG encoders over libpng: a DIB alone, or a DIB with an 8-bit mask as its alpha.
// Both write into a vcFile (in the system a CFileMemory) and answer false when libpng fails
// or the input is not one they accept; the file may then hold a partial PNG. An exception
// thrown by the file is passed on to the caller once libpng has been cleaned up.
#pragma once

#include "files/vc_file.h"
#include "image/dib.h"

// Accepted: an 8-bit colour DIB (grey with alpha) or a 24-bit one (RGBA) with an 8-bit mask
// of the same width and height; without a mask a 1-, 4- or 8-bit DIB (palette) or a 24-bit
// one (RGB). `invertMask` writes 255 minus each mask byte. `fast`: no filtering and no
// compression, else compression level 1.
bool EncodeDibWithMaskAsPng(vcFile* file, const DIB* colour, const DIB* mask, bool invertMask,
                            bool fast);

// Depths 1, 4, 8 (palette), 16 (grey index, through the grey palette, and alpha bytes; or with
// `expand16` RGB bit fields written as 24 bits), 24 (RGB), 32 (RGBA with alpha = 255 minus the
// fourth byte, or 0 with `zeroAlpha`). An 8-bit run-length DIB is expanded first. `allFilters`
// lets libpng choose among all filters.
bool EncodeDibAsPng(vcFile* file, const DIB* dib, bool zeroAlpha, bool expand16, bool allFilters);
