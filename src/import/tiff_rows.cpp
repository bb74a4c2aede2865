/*
 * Converts rows of TIFF samples between storage layouts and colour forms, mostly one row per call.
 * UnpackSamples writes interleaved 8-bit samples to a second buffer, while the premultiply, swap
 * and Lab routines rewrite a row in place and step over bytes they don't own. That in-place work
 * expects one byte per sample, so packed rows have to be unpacked first. No state is kept between
 * calls, and sizes that don't fit a routine's pixel layout mostly make it return without touching
 * the data.
 */
#include "import/tiff_rows.h"

#include <array>
#include <cstring>
#include <vector>

#include "image/dib_utils.h"

namespace {

// Sample `index` of a run of packed samples, scaled to 8 bits. A sample may straddle two bytes;
// the second is read only when it holds some of the sample's bits.
uint8_t PackedSample(const uint8_t* source, uint64_t index, uint32_t bits) {
    const uint64_t bit = index * bits;
    const uint8_t* at = source + bit / 8;
    const uint32_t offset = static_cast<uint32_t>(bit % 8);
    // The first byte goes in the high half so that a straddling sample reads as one run of bits.
    // With 6-bit samples, index 1 starts at bit 6: the shift of 4 joins the last two bits of at[0]
    // to the first four of at[1].
    uint32_t word = uint32_t{at[0]} << 8;
    if (offset + bits > 8) {
        word |= at[1];
    }
    const uint32_t max = (1u << bits) - 1;
    const uint32_t value = (word >> (16 - bits - offset)) & max;
    // Adding max / 2 rounds to nearest, and full scale maps to 255: a 4-bit 5 gives (1275 + 7) /
    // 15 = 85.
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

}  // namespace

void UnpackSamples(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t rows,
                   uint16_t bitsPerSample, uint16_t samplesPerPixel, uint16_t planarConfig) {
    if (bitsPerSample == 0 || bitsPerSample > 8) {
        return;
    }
    const uint64_t count = uint64_t{width} * samplesPerPixel;
    // With one sample per pixel both layouts are the same, so the planar tag matters only above
    // that.
    const bool separate = samplesPerPixel > 1 && planarConfig == PLANARCONFIG_SEPARATE;
    if (!separate) {
        if (bitsPerSample == 8) {
            std::memcpy(destination, source, count);
            return;
        }
        for (uint64_t i = 0; i < count; ++i) {
            destination[i] = PackedSample(source, i, bitsPerSample);
        }
        return;
    }
    // Rows are padded to whole bytes within each plane: 10 one-bit samples take 2 bytes, so a
    // plane of 8 rows is 16 bytes long.
    const uint64_t planeBytes = uint64_t{rows} * ((uint64_t{width} * bitsPerSample + 7) / 8);
    for (uint32_t s = 0; s < samplesPerPixel; ++s) {
        const uint8_t* plane = source + s * planeBytes;
        for (uint32_t i = 0; i < width; ++i) {
            destination[uint64_t{i} * samplesPerPixel + s] =
                bitsPerSample == 8 ? plane[i] : PackedSample(plane, i, bitsPerSample);
        }
    }
}

void UnpremultiplyRow(uint8_t* row, uint32_t count, uint32_t step, uint32_t colours,
                      bool whiteIsZero) {
    // The alpha byte sits at index `colours`, so it must still lie inside the pixel.
    if (colours >= step) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* pixel = row + uint64_t{i} * step;
        const uint8_t alpha = pixel[colours];
        for (uint32_t c = 0; c < colours; ++c) {
            if (whiteIsZero) {
                // For example, a stored 155 at alpha 128 is intensity 100, which becomes 199 and
                // is stored as 56.
                pixel[c] = static_cast<uint8_t>(255 - StraightLevel(255 - pixel[c], alpha));
            } else {
                pixel[c] = StraightLevel(pixel[c], alpha);
            }
        }
    }
}

void SwapRedBlue(uint8_t* row, uint32_t count, uint32_t step) {
    if (step < 3) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* pixel = row + uint64_t{i} * step;
        std::swap(pixel[0], pixel[2]);
    }
}

void ConvertLabRow(cmsHTRANSFORM transform, uint8_t* row, uint32_t count, uint32_t step,
                   LabEncoding encoding) {
    if (step < 3 || count == 0) {
        return;
    }
    // Three doubles per pixel cannot fit in the row itself, so the transform works between two
    // temporary buffers.
    std::vector<double> lab(uint64_t{count} * 3);
    std::vector<uint8_t> bgr(uint64_t{count} * 3);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* pixel = row + uint64_t{i} * step;
        lab[i * 3uLL] = pixel[0] * 100.0 / 255.0;
        if (encoding == LabEncoding::UnsignedAB) {
            lab[i * 3uLL + 1] = pixel[1] - 128.0;
            lab[i * 3uLL + 2] = pixel[2] - 128.0;
        } else {
            lab[i * 3uLL + 1] = static_cast<int8_t>(pixel[1]);
            lab[i * 3uLL + 2] = static_cast<int8_t>(pixel[2]);
        }
    }
    // One call for the row gives the same pixels as one call per pixel.
    cmsDoTransform(transform, lab.data(), bgr.data(), count);
    // Only three bytes per pixel go back, so an alpha byte after them survives.
    for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(row + uint64_t{i} * step, &bgr[i * 3uLL], 3);
    }
}

void SetupTiffPalette(DIB* dib, TIFF* tif) {
    // If the tag is absent this stays 0, which is PHOTOMETRIC_MINISWHITE.
    uint16_t photometric = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK) {
        return;
    }
    const uint32_t n = dib->biClrUsed;
    // Fewer than 2 entries would divide by zero below, and more than 256 would overrun the table.
    if (n < 2 || n > 256) {
        return;
    }
    std::array<RGBQUAD, 256> table{};
    // 16 entries give a step of 17, so the ramp runs 0, 17, up to 255, or the reverse for
    // min-is-white.
    const uint32_t step = 255 / (n - 1);
    for (uint32_t i = 0; i < n; ++i) {
        const auto level =
            static_cast<uint8_t>(photometric == PHOTOMETRIC_MINISBLACK ? i * step : 255 - i * step);
        table[i] = RGBQUAD{level, level, level, 0};
    }
    SetDibPalette(dib, table.data(), static_cast<int32_t>(n));
}

void CopyStridedRows(uint8_t* destination, const uint8_t* source, uint32_t rows, uint32_t bytes,
                     uint32_t destinationSkip, uint32_t sourceSkip) {
    // Offsets rather than advancing pointers: the step after the last row may lie beyond the
    // end of either buffer.
    const uint64_t destinationStep = uint64_t{bytes} + destinationSkip;
    const uint64_t sourceStep = uint64_t{bytes} + sourceSkip;
    for (uint32_t r = 0; r < rows; ++r) {
        std::memcpy(destination + r * destinationStep, source + r * sourceStep, bytes);
    }
}
