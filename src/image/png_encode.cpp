#include "image/png_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <vector>

#include "image/dib_utils.h"

namespace {

// Selects the conversion in FillRow. The encoders set it together with colourType and rowBytes,
// and the three must agree: RgbMask, for example, emits 4 bytes per pixel and so needs an
// RGB-with-alpha image and width x 4 row bytes.
enum class RowKind {
    Palette,      // the row's bytes as stored
    GreyMask,     // grey byte, then the mask byte
    RgbMask,      // red, green, blue, then the mask byte
    Rgb,          // from blue, green, red
    Rgba,         // from blue, green, red, alpha = 255 - fourth byte (or 0)
    GreyAlpha,    // grey index through the palette, then the alpha byte
    BitFields16,  // 16-bit words expanded to red, green, blue
};

// Trades size for speed: level 0 stores the data uncompressed, level 1 is the fastest real
// compression, and trying all filters costs time for smaller output. Plain Level1 leaves the
// filter choice to libpng.
enum class Compression { NoFilterLevel0, AllFiltersLevel1, Level1 };

// A PNG side may reach 2^31 - 1 pixels, as far as a DIB's signed size goes; libpng stops at a
// million unless told otherwise.
constexpr uint32_t kPngSideMax = PNG_UINT_31_MAX;

// The pixel, mask and row pointers are borrowed, so what they point to has to outlive the call to
// Encode. Encode sets row itself; the encoders fill in the rest.
struct PngJob {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    Compression compression = Compression::Level1;
    std::vector<png_color> palette;

    RowKind kind = RowKind::Rgb;
    const uint8_t* pixels = nullptr;  // bottom row first
    uint64_t stride = 0;
    uint64_t rowBytes = 0;  // bytes of one PNG row
    const uint8_t* mask = nullptr;
    uint64_t maskStride = 0;
    bool invertMask = false;
    bool zeroAlpha = false;
    uint32_t fieldMask[3] = {};
    uint32_t fieldShift[3] = {};
    uint8_t greyLevels[256] = {};
    uint8_t* row = nullptr;
};

// What the write callback needs, and the exception it caught for the encoder to rethrow.
struct PngOutput {
    vcFile* file = nullptr;
    std::exception_ptr error;
};

// Hands each block of PNG bytes to the file. Nothing may unwind through libpng, so an
// exception is kept and reported to libpng as an error once its handler has ended.
void PngWriteToFile(png_structp png, png_bytep data, png_size_t length) {
    auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
    // Write takes a 32-bit length, so a larger block is refused instead of being cut short.
    bool failed = length > UINT32_MAX;
    if (!failed) {
        try {
            output->file->Write(data, static_cast<uint32_t>(length));
        } catch (...) {
            output->error = std::current_exception();
            failed = true;
        }
    }
    if (failed) {
        // png_error does not return: it jumps to the setjmp in RunPngWrite, which answers false.
        // Encode then rethrows the stored exception, or just answers false when the length was the
        // problem and nothing was stored.
        png_error(png, "cannot write the PNG data");
    }
}

// libpng's default flush takes the I/O pointer for a C stream; the file needs none.
void PngFlushNothing(png_structp) {}

// PNG wants the top row first while the bitmap stores the bottom row first. With a height of 10, y
// = 0 reads memory row 9 and y = 9 reads memory row 0. The mask is read at the same memory row, so
// both must have the same height.
void FillRow(const PngJob& job, uint32_t y) {
    const uint64_t memoryRow = uint64_t{job.height} - 1 - y;
    const uint8_t* source = job.pixels + memoryRow * job.stride;
    const uint8_t* mask = job.mask != nullptr ? job.mask + memoryRow * job.maskStride : nullptr;
    uint8_t* out = job.row;
    // Used by the two mask kinds alone, since mask is null for the others.
    auto alpha = [&](uint32_t x) {
        return job.invertMask ? static_cast<uint8_t>(255 - mask[x]) : mask[x];
    };
    switch (job.kind) {
        case RowKind::Palette:
            // rowBytes counts the packed pixels without the bitmap's row padding, and the bit
            // order within a byte is the same in both formats.
            std::memcpy(out, source, static_cast<size_t>(job.rowBytes));
            break;
        case RowKind::GreyAlpha:
            for (uint32_t x = 0; x < job.width; ++x, source += 2) {
                *out++ = job.greyLevels[source[0]];
                *out++ = source[1];
            }
            break;
        case RowKind::GreyMask:
            for (uint32_t x = 0; x < job.width; ++x) {
                *out++ = source[x];
                *out++ = alpha(x);
            }
            break;
        case RowKind::RgbMask:
            for (uint32_t x = 0; x < job.width; ++x, source += 3) {
                *out++ = source[2];
                *out++ = source[1];
                *out++ = source[0];
                *out++ = alpha(x);
            }
            break;
        case RowKind::Rgb:
            for (uint32_t x = 0; x < job.width; ++x, source += 3) {
                *out++ = source[2];
                *out++ = source[1];
                *out++ = source[0];
            }
            break;
        // The fourth byte counts the opposite way to PNG alpha: 0 becomes 255, fully opaque, and
        // 255 becomes 0. With zeroAlpha set, each pixel is written fully transparent.
        case RowKind::Rgba:
            for (uint32_t x = 0; x < job.width; ++x, source += 4) {
                *out++ = source[2];
                *out++ = source[1];
                *out++ = source[0];
                *out++ = job.zeroAlpha ? 0 : static_cast<uint8_t>(255 - source[3]);
            }
            break;
        case RowKind::BitFields16:
            for (uint32_t x = 0; x < job.width; ++x, source += 2) {
                // The word is put together from its bytes, low byte first, so the row needs no
                // 16-bit alignment.
                const uint32_t pixel = source[0] | (uint32_t{source[1]} << 8);
                for (int c = 0; c < 3; ++c) {
                    // fieldMask is already shifted down, so it is also the field's largest value.
                    // In a 5-bit field 31 becomes 31 * 255 / 31 = 255 and 16 becomes 131. The
                    // 64-bit product leaves room for wide masks.
                    const uint64_t value = (pixel >> job.fieldShift[c]) & job.fieldMask[c];
                    *out++ = static_cast<uint8_t>(value * 255 / job.fieldMask[c]);
                }
            }
            break;
    }
}

// The libpng calls under one error return point. This frame holds nothing that needs
// destroying, so libpng's long jump back to it skips no destructor.
bool RunPngWrite(png_structp png, png_infop info, const PngJob& job) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_user_limits(png, kPngSideMax, kPngSideMax);
    switch (job.compression) {
        case Compression::NoFilterLevel0:
            png_set_filter(png, 0, PNG_FILTER_VALUE_NONE);
            png_set_compression_level(png, 0);
            break;
        case Compression::AllFiltersLevel1:
            png_set_filter(png, 0, PNG_ALL_FILTERS);
            png_set_compression_level(png, 1);
            break;
        case Compression::Level1:
            png_set_compression_level(png, 1);
            break;
    }
    png_set_IHDR(png, info, job.width, job.height, job.bitDepth, job.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, job.palette.data(), static_cast<int>(job.palette.size()));
    }
    png_write_info(png, info);
    for (uint32_t y = 0; y < job.height; ++y) {
        FillRow(job, y);
        png_write_row(png, job.row);
    }
    png_write_end(png, nullptr);
    return true;
}

bool Encode(vcFile* file, PngJob& job) {
    std::vector<uint8_t> row;
    if (job.rowBytes > std::numeric_limits<size_t>::max() / 2) {
        return false;  // a row this process cannot hold, nor libpng's filter rows
    }
    try {
        row.resize(static_cast<size_t>(job.rowBytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    job.row = row.data();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    PngOutput output;
    output.file = file;
    png_set_write_fn(png, &output, PngWriteToFile, PngFlushNothing);
    const bool ok = RunPngWrite(png, info, job);
    png_destroy_write_struct(&png, &info);
    if (output.error) {
        std::rethrow_exception(output.error);
    }
    return ok;
}

// Width and height as the encoders see them; false beyond what a PNG holds.
bool ImageSize(const DIB* dib, uint32_t& width, uint32_t& height) {
    const int64_t w = std::abs(int64_t{dib->biWidth});
    const int64_t h = std::abs(int64_t{dib->biHeight});
    if (w < 1 || h < 1 || w > kPngSideMax || h > kPngSideMax) {
        return false;
    }
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

bool SetPalette(PngJob& job, const RGBQUAD* entries, uint32_t count) {
    // A PNG palette holds at most 256 colours, while a bitmap header may state more.
    if (count > 256) {
        count = 256;
    }
    try {
        job.palette.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The reserved byte is dropped, and the colours go from blue-first to red-first order.
        job.palette[i] = png_color{entries[i].rgbRed, entries[i].rgbGreen, entries[i].rgbBlue};
    }
    return true;
}

}  // namespace

bool EncodeDibWithMaskAsPng(vcFile* file, const DIB* colour, const DIB* mask, bool invertMask,
                            bool fast) {
    if (file == nullptr || colour == nullptr) {
        return false;
    }
    PngJob job;
    if (!ImageSize(colour, job.width, job.height)) {
        return false;
    }
    const uint32_t depth = colour->biBitCount;
    if (mask != nullptr) {
        // The mask gives one alpha byte per colour pixel: anything else would be read past.
        uint32_t maskWidth = 0;
        uint32_t maskHeight = 0;
        if (mask->biBitCount != 8 || !ImageSize(mask, maskWidth, maskHeight) ||
            maskWidth != job.width || maskHeight != job.height) {
            return false;
        }
        // An 8-bit colour bitmap is taken as grey levels here: FillRow copies its bytes without
        // looking at its palette.
        if (depth == 8) {
            job.kind = RowKind::GreyMask;
            job.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
            job.rowBytes = uint64_t{job.width} * 2;
        } else if (depth == 24) {
            job.kind = RowKind::RgbMask;
            job.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
            job.rowBytes = uint64_t{job.width} * 4;
        } else {
            return false;
        }
        job.mask = DibPixels(mask);
        // The mask was checked to be as wide as the colour bitmap, so the job's width gives its
        // stride too.
        job.maskStride = DibStride(job.width, 8);
        job.invertMask = invertMask;
    } else if (depth == 1 || depth == 4 || depth == 8) {
        job.kind = RowKind::Palette;
        job.colourType = PNG_COLOR_TYPE_PALETTE;
        job.bitDepth = static_cast<int>(depth);
        // Rounded up to whole bytes: 10 pixels at 1 bit take 2 bytes in the PNG row, though the
        // bitmap's row takes 4.
        job.rowBytes = (uint64_t{job.width} * depth + 7) / 8;
        if (!SetPalette(job, DibPalette(colour), colour->biClrUsed)) {
            return false;
        }
    } else if (depth == 24) {
        job.kind = RowKind::Rgb;
        job.colourType = PNG_COLOR_TYPE_RGB;
        job.rowBytes = uint64_t{job.width} * 3;
    } else {
        return false;
    }
    job.pixels = DibPixels(colour);
    job.stride = DibStride(job.width, depth);
    // Fast output is uncompressed and unfiltered, so the file grows to about the size of the raw
    // pixels.
    job.compression = fast ? Compression::NoFilterLevel0 : Compression::Level1;
    return Encode(file, job);
}

bool EncodeDibAsPng(vcFile* file, const DIB* dib, bool zeroAlpha, bool expand16, bool allFilters) {
    if (file == nullptr || dib == nullptr) {
        return false;
    }
    PngJob job;
    if (!ImageSize(dib, job.width, job.height)) {
        return false;
    }
    const uint32_t depth = dib->biBitCount;
    uint32_t entries = dib->biClrUsed;
    // A count of 0 in the header stands for the full palette of the depth, so an 8-bit bitmap gets
    // 256 entries.
    if (entries == 0) {
        if (depth <= 8) {
            entries = 1u << depth;
        } else if (dib->biCompression == BI_BITFIELDS) {
            entries = 3;  // the three bit masks
        }
    }
    const auto* base = reinterpret_cast<const uint8_t*>(dib);
    // DibPixels would take a stored count of 0 literally and point at the palette or the bit
    // masks, so the offset is built from the corrected count.
    job.pixels = base + dib->biSize + 4 * uint64_t{entries};
    job.stride = DibStride(job.width, depth);
    job.zeroAlpha = zeroAlpha;
    switch (depth) {
        case 1:
        case 4:
        case 8:
            job.kind = RowKind::Palette;
            job.colourType = PNG_COLOR_TYPE_PALETTE;
            job.bitDepth = static_cast<int>(depth);
            job.rowBytes = (uint64_t{job.width} * depth + 7) / 8;
            if (!SetPalette(job, DibPalette(dib), entries)) {
                return false;
            }
            break;
        case 16:
            if (expand16) {
                // The default layout has 5 bits per colour, used when the bitmap does not bring
                // its own masks directly after the header.
                uint32_t masks[3] = {0x7C00, 0x3E0, 0x1F};
                if (dib->biCompression == BI_BITFIELDS) {
                    std::memcpy(masks, base + dib->biSize, sizeof masks);
                }
                for (int c = 0; c < 3; ++c) {
                    // An empty mask would keep the shift loop below running forever and make
                    // FillRow divide by zero.
                    if (masks[c] == 0) {
                        return false;
                    }
                    uint32_t shift = 0;
                    // Moves the mask down to bit 0 and counts the steps: 0x3E0 becomes 0x1F with a
                    // shift of 5.
                    while ((masks[c] & 1) == 0) {
                        masks[c] >>= 1;
                        ++shift;
                    }
                    job.fieldMask[c] = masks[c];
                    job.fieldShift[c] = shift;
                }
                job.kind = RowKind::BitFields16;
                job.colourType = PNG_COLOR_TYPE_RGB;
                job.rowBytes = uint64_t{job.width} * 3;
            } else {
                job.kind = RowKind::GreyAlpha;
                job.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
                job.rowBytes = uint64_t{job.width} * 2;
                // The grey byte is an index into the bitmap's grey palette, which is inverted
                // for a white-is-zero page; without a full palette it is the level itself.
                const RGBQUAD* palette = DibPalette(dib);
                for (uint32_t i = 0; i < 256; ++i) {
                    job.greyLevels[i] =
                        dib->biClrUsed >= 256 ? palette[i].rgbRed : static_cast<uint8_t>(i);
                }
            }
            break;
        case 24:
            job.kind = RowKind::Rgb;
            job.colourType = PNG_COLOR_TYPE_RGB;
            job.rowBytes = uint64_t{job.width} * 3;
            break;
        case 32:
            job.kind = RowKind::Rgba;
            job.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
            job.rowBytes = uint64_t{job.width} * 4;
            break;
        default:
            return false;
    }
    job.compression = allFilters ? Compression::AllFiltersLevel1 : Compression::Level1;

    // A run-length bitmap is expanded into a buffer that then stands for its pixels.
    std::vector<uint8_t> expanded;
    // The decoder writes rows in the same bottom-up layout, so FillRow reads the result like any
    // stored bitmap.
    if (dib->biCompression == BI_RLE8 && depth == 8) {
        // DecodeRle8 works out the same stride from the width at 8 bits, so this is exactly the
        // space it may write to.
        const uint64_t size = job.stride * job.height;
        if (size > UINT32_MAX) {
            return false;
        }
        try {
            // Pixels that the data skips or never reaches keep palette index 0.
            expanded.assign(static_cast<size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        // For compressed data biSizeImage is the number of encoded bytes, so it bounds what the
        // decoder reads.
        DecodeRle8(expanded.data(), job.pixels, dib->biSizeImage, static_cast<int32_t>(job.width),
                   static_cast<int32_t>(job.height));
        job.pixels = expanded.data();
    }
    // expanded is still alive during this call, as job.pixels may point into it.
    return Encode(file, job);
}
