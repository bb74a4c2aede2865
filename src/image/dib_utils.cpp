/*
 * Builds packed bitmaps in one malloc block and edits their palettes and pixels in place. Both
 * creation routines validate their arguments, let AllocateHeader size the block and fill in the
 * header, then write the palette and hand the block to the caller, who frees it with FreeDib. The
 * palette count stored in the header also fixes where the pixel rows begin, so it has to agree
 * with the space reserved. The run-length decoder works apart from this, on a plain buffer
 * supplied by the caller.
 */
#include "image/dib_utils.h"

#include <cstdlib>
#include <cstring>

namespace {

// Red, green, blue.
constexpr uint8_t kDefaultPalette[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

bool IsValidDepth(int32_t depth) {
    switch (depth) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

// Allocates and fills the header; the palette and pixels are left to the caller.
BErrorCode AllocateHeader(int32_t width, int32_t height, int32_t depth, uint32_t entries,
                          uint32_t important, DIB*& dib, uint32_t& totalSize) {
    // Computed in 64 bits: even the largest positive width and height at 32 bits per pixel stay
    // below 2^64, so the limit check below sees the true size.
    const uint64_t imageSize =
        DibStride(static_cast<uint64_t>(width), static_cast<uint32_t>(depth)) *
        static_cast<uint64_t>(height);
    // For 10 x 2 pixels at 24 bits a row takes 32 bytes, so the total is 40 + 0 + 64 = 104.
    const uint64_t total = kDibHeaderSize + 4 * uint64_t{entries} + imageSize;
    if (total > UINT32_MAX) {
        return BERR_OUT_OF_MEMORY;
    }
    auto* block = static_cast<DIB*>(std::malloc(static_cast<size_t>(total)));
    if (block == nullptr) {
        return BERR_OUT_OF_MEMORY;
    }
    block->biSize = kDibHeaderSize;
    block->biWidth = width;
    block->biHeight = height;
    block->biPlanes = 1;
    block->biBitCount = static_cast<uint16_t>(depth);
    block->biCompression = BI_RGB;
    block->biSizeImage = static_cast<uint32_t>(imageSize);
    block->biXPelsPerMeter = 0;
    block->biYPelsPerMeter = 0;
    // This is the number of entries reserved, and DibPixels derives the pixel offset from it. The
    // count of important colours may be smaller and moves nothing.
    block->biClrUsed = entries;
    block->biClrImportant = important;
    dib = block;
    totalSize = static_cast<uint32_t>(total);
    return BERR_NONE;
}

// RGBQUAD stores blue first, so the arguments are reordered here and callers can think in red,
// green, blue.
RGBQUAD Quad(uint8_t red, uint8_t green, uint8_t blue, uint8_t reserved) {
    return RGBQUAD{blue, green, red, reserved};
}

}  // namespace

void FreeDib(DIB* dib) {
    std::free(dib);
}

ErrorResult AllocateDib(int32_t width, int32_t height, int32_t depth, DIB*& dib,
                        uint32_t& totalSize) {
    // AllocateHeader casts width and height to unsigned, so zero and negative values have to be
    // refused before it is called.
    if (width < 1 || height < 1 || !IsValidDepth(depth)) {
        return ErrorResult(BERR_INVALID_PARAMETER);
    }
    // A 16-bit bitmap reserves 65536 entries here, while CreateDibWithPalette reserves 256 for the
    // same depth.
    const uint32_t entries = (depth == 24 || depth == 32) ? 0 : (1u << depth);
    DIB* block = nullptr;
    uint32_t size = 0;
    const BErrorCode code = AllocateHeader(width, height, depth, entries, entries, block, size);
    if (code != BERR_NONE) {
        return ErrorResult(code);
    }
    RGBQUAD* palette = DibPalette(block);
    if (depth == 8) {
        for (uint32_t i = 0; i < 256; ++i) {
            const auto level = static_cast<uint8_t>(i);
            palette[i] = Quad(level, level, level, level);
        }
    } else if (entries > 0) {
        std::memset(palette, 0, 4 * size_t{entries});
    }
    // The outputs are set on success alone; after an error the caller's variables hold what they
    // held before.
    dib = block;
    totalSize = size;
    return ErrorResult(BERR_NONE);
}

ErrorResult CreateDibWithPalette(int32_t width, int32_t height, int32_t depth, bool grey,
                                 const RGBQUAD* palette, int32_t count, DIB*& dib,
                                 uint32_t& totalSize) {
    // Grey is accepted for 8 and 16 bits, the depths that get 256 entries below.
    if (width < 1 || height < 1 || (grey && depth != 8 && depth != 16) || !IsValidDepth(depth)) {
        return ErrorResult(BERR_INVALID_PARAMETER);
    }
    uint32_t entries = 0;
    if (depth <= 8) {
        entries = 1u << depth;
    } else if (depth == 16) {
        entries = 256;
    }
    // n is how many entries get a colour, while the block still reserves all of them. With 8 bits,
    // a count of 100 gives n = 100, and 0, -1 or 300 gives n = 256.
    const uint32_t n = (count >= 1 && static_cast<uint32_t>(count) <= entries)
                           ? static_cast<uint32_t>(count)
                           : entries;
    DIB* block = nullptr;
    uint32_t size = 0;
    const BErrorCode code = AllocateHeader(width, height, depth, entries, n, block, size);
    if (code != BERR_NONE) {
        return ErrorResult(code);
    }
    RGBQUAD* out = DibPalette(block);
    // Entries past the first n, and those after the colour cube, stay zero.
    std::memset(out, 0, 4 * size_t{entries});
    if (grey) {
        for (uint32_t i = 0; i < n; ++i) {
            const auto level = static_cast<uint8_t>(i);
            out[i] = Quad(level, level, level, 0);
        }
    } else if (palette != nullptr) {
        // The caller's array must hold at least n entries, which means the full palette of the
        // depth when count was out of range.
        std::memcpy(out, palette, 4 * size_t{n});
    } else if (n == 2) {
        // White gets a reserved byte of 255 here, unlike the other built-in colours, which get 0.
        out[0] = Quad(0, 0, 0, 0);
        out[1] = Quad(255, 255, 255, 255);
    } else if (n <= 16) {
        // The branch condition keeps i inside the 16 rows of the table. A smaller n takes the
        // first n colours.
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = Quad(kDefaultPalette[i][0], kDefaultPalette[i][1], kDefaultPalette[i][2], 0);
        }
    } else {
        for (uint32_t g = 0; g < 6; ++g) {
            for (uint32_t r = 0; r < 6; ++r) {
                for (uint32_t b = 0; b < 6; ++b) {
                    // Green varies slowest and blue fastest, in steps of 51. Red 5, green 0, blue
                    // 0 lands at index 30 as pure red, and index 215 is white.
                    const uint32_t index = g * 36 + r * 6 + b;
                    // A count between 17 and 215 cuts the cube short.
                    if (index < n) {
                        out[index] =
                            Quad(static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g),
                                 static_cast<uint8_t>(51 * b), 0);
                    }
                }
            }
        }
    }
    dib = block;
    totalSize = size;
    return ErrorResult(BERR_NONE);
}

ErrorResult InvertDib(DIB* dib) {
    if (dib == nullptr) {
        return ErrorResult(BERR_INVALID_PARAMETER);
    }
    // How far to step per pixel and how many leading bytes of it to invert. At 16 bits the second
    // byte is kept, which the PNG encoder writes as alpha in its grey-with-alpha mode. At 8 bits
    // the stored bytes change and the palette does not.
    uint32_t bytesPerPixel = 0;
    uint32_t inverted = 0;
    switch (dib->biBitCount) {
        case 8:
            bytesPerPixel = 1;
            inverted = 1;
            break;
        case 16:
            bytesPerPixel = 2;
            inverted = 1;
            break;
        case 24:
            bytesPerPixel = 3;
            inverted = 3;
            break;
        case 32:
            bytesPerPixel = 4;
            inverted = 3;
            break;
        default:
            return ErrorResult(BERR_INVALID_PARAMETER);
    }
    // Widened to 64 bits before taking the absolute value, since the smallest 32-bit integer has
    // no positive counterpart in 32 bits.
    const uint64_t width = static_cast<uint64_t>(std::abs(int64_t{dib->biWidth}));
    const uint64_t height = static_cast<uint64_t>(std::abs(int64_t{dib->biHeight}));
    const uint64_t stride = DibStride(width, dib->biBitCount);
    uint8_t* pixels = DibPixels(dib);
    for (uint64_t y = 0; y < height; ++y) {
        // Each row is addressed from the stride, so the padding bytes at its end are skipped and
        // stay unchanged.
        uint8_t* pixel = pixels + y * stride;
        for (uint64_t x = 0; x < width; ++x, pixel += bytesPerPixel) {
            for (uint32_t c = 0; c < inverted; ++c) {
                pixel[c] = static_cast<uint8_t>(255 - pixel[c]);
            }
        }
    }
    return ErrorResult(BERR_NONE);
}

void SetDibPalette(DIB* dib, const RGBQUAD* entries, int32_t count) {
    if (dib == nullptr) {
        return;
    }
    uint32_t size = 0;
    if (dib->biBitCount <= 16) {
        size = dib->biBitCount >= 8 ? 256 : (1u << dib->biBitCount);
    }
    // The block has room only for the entries it was made with: more would run the pixel
    // rows past its end.
    if (size > dib->biClrUsed) {
        size = dib->biClrUsed;
    }
    // For an 8-bit block made with 256 entries, a count of -1 or 300 gives 256 and a count of 16
    // gives 16.
    uint32_t n = count < 0 ? size : static_cast<uint32_t>(count);
    if (n > size) {
        n = size;
    }
    if (n > 0 && entries == nullptr) {
        return;
    }
    // DibPixels computes the pixel start from this field, so lowering it moves the rows towards
    // the header: from 256 to 16 entries they begin 960 bytes earlier. Pointers obtained before
    // this call no longer match, and existing pixels are not moved.
    dib->biClrUsed = n;
    if (n > 0) {
        std::memcpy(DibPalette(dib), entries, 4 * size_t{n});
    }
}

// Reads the data as byte pairs. A nonzero first byte repeats the second byte that many times; a
// zero first byte makes the second an escape code. Decoding stops quietly at the end marker, at
// truncated input or when a write would leave the buffer, and bytes not reached keep their old
// value, so the caller should fill the buffer beforehand.
void DecodeRle8(uint8_t* destination, const uint8_t* data, uint32_t length, int32_t width,
                int32_t height) {
    if (destination == nullptr || data == nullptr || width < 1 || height < 1) {
        return;
    }
    const int64_t stride = static_cast<int64_t>(DibStride(static_cast<uint64_t>(width), 8));
    const int64_t end = stride * height;
    // Write offset; rows are decoded from the last in memory towards the first.
    int64_t rowStart = stride * (height - 1);
    int64_t column = 0;
    bool wrapped = false;
    uint32_t i = 0;

    // Answers false once the write would leave the destination.
    auto put = [&](uint8_t value) {
        // rowStart turns negative after the row at the start of the buffer has been finished.
        if (rowStart < 0) {
            return false;
        }
        destination[rowStart + column] = value;
        wrapped = false;
        // Rows wrap at the stride, not at the width, so data that also encodes the padding bytes
        // stays aligned.
        if (++column == stride) {
            column = 0;
            rowStart -= stride;
            wrapped = true;
        }
        return true;
    };

    // i never exceeds length at this point, so the unsigned subtraction cannot wrap around.
    while (length - i >= 2) {
        const uint8_t first = data[i];
        const uint8_t second = data[i + 1];
        i += 2;
        if (first != 0) {
            for (uint32_t k = 0; k < first; ++k) {
                if (!put(second)) {
                    return;
                }
            }
            continue;
        }
        switch (second) {
            case 0:  // end of line
                // A row that filled the whole stride has already moved on in put, so its
                // end-of-line code must not move again. With stride 4, a run of 4 followed by this
                // code advances one row in total; a run of 3 advances here.
                if (!wrapped) {
                    rowStart -= stride;
                    column = 0;
                }
                wrapped = false;
                break;
            case 1:  // end of bitmap
                return;
            case 2: {  // delta: right and towards the start of the buffer
                if (length - i < 2) {
                    return;
                }
                // With stride 8, rowStart 24 and column 2, a delta of 3 and 1 gives 24 + 2 + 3 - 8
                // = 21, which splits into row start 16 and column 5.
                const int64_t target = rowStart + column + data[i] - stride * data[i + 1];
                i += 2;
                if (target < 0 || target >= end) {
                    return;
                }
                rowStart = target / stride * stride;
                column = target % stride;
                wrapped = false;
                break;
            }
            default: {  // absolute run, padded to an even length
                const uint32_t count = second;
                for (uint32_t k = 0; k < count; ++k) {
                    if (i >= length || !put(data[i])) {
                        return;
                    }
                    ++i;
                }
                // A run of 3 literal bytes is followed by one filler byte, so the next pair starts
                // at an even distance.
                if ((count & 1) != 0) {
                    ++i;
                }
                // The filler byte may be absent at the end of the data. Leaving here keeps the
                // loop's subtraction from wrapping.
                if (i > length) {
                    return;
                }
                break;
            }
        }
    }
}
