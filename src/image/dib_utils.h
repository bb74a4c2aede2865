// Creating, filling and inverting DIBs. The routines that can fail answer an ErrorResult
// holding 0, BERR_INVALID_PARAMETER or BERR_OUT_OF_MEMORY.
#pragma once

#include <cstdint>

#include "base/cb_exception.h"
#include "image/dib.h"

// Header for a width x height bitmap of `depth` bits, biClrUsed = biClrImportant = 2^depth
// (0 for 24 and 32 bits); an 8-bit bitmap gets the grey palette with reserved byte i, other
// palettes are zeroed. The pixels are not initialised.
ErrorResult AllocateDib(int32_t width, int32_t height, int32_t depth, DIB*& dib,
                        uint32_t& totalSize);

// A bitmap with a palette chosen by, in order: grey levels; the given `palette` (its first
// `count` entries); black and white for 2 entries; the default 16 colours; the 6 x 6 x 6
// colour cube. `count` outside 1..entries means all entries. The pixels are not initialised.
ErrorResult CreateDibWithPalette(int32_t width, int32_t height, int32_t depth, bool grey,
                                 const RGBQUAD* palette, int32_t count, DIB*& dib,
                                 uint32_t& totalSize);

// Every colour byte b becomes 255 - b in place; a 32-bit pixel keeps its fourth byte.
// Depths other than 8, 16, 24 and 32: 101.
ErrorResult InvertDib(DIB* dib);

// Copies `count` entries (negative: the whole palette of the depth) after the header and
// sets biClrUsed to it. The palette of a depth is 2^depth entries, at most 256, none above
// 16 bits.
void SetDibPalette(DIB* dib, const RGBQUAD* entries, int32_t count);

// Expands 8-bit run-length data into `destination`, which holds stride x height bytes; the
// first row decoded is the last one in memory.
void DecodeRle8(uint8_t* destination, const uint8_t* data, uint32_t length, int32_t width,
                int32_t height);
