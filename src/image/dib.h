// The packed device-independent bitmap: one heap block holding a 40-byte header, the palette
// and the pixel rows bottom-up, each row padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/heap_block.h"
#include "platform/win32.h"

// The header at the start of every DIB block, laid out as the Windows bitmap info header.
struct DIB {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(DIB) == 40, "DIB header must be 40 bytes");

static_assert(sizeof(RGBQUAD) == 4, "palette entry must be 4 bytes");

constexpr uint32_t kDibHeaderSize = 40;

// Bytes per row of a bitmap of `width` pixels at `depth` bits, rounded up to 4 bytes.
constexpr uint64_t DibStride(uint64_t width, uint32_t depth) {
    return ((width * depth + 31) / 32) * 4;
}

// The palette that follows the header.
inline RGBQUAD* DibPalette(DIB* dib) {
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(dib) + dib->biSize);
}
inline const RGBQUAD* DibPalette(const DIB* dib) {
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(dib) + dib->biSize);
}

// The first (bottom) pixel row, 40 + 4 x biClrUsed bytes from the start of the block.
inline uint8_t* DibPixels(DIB* dib) {
    return reinterpret_cast<uint8_t*>(dib) + dib->biSize + 4 * size_t{dib->biClrUsed};
}
inline const uint8_t* DibPixels(const DIB* dib) {
    return reinterpret_cast<const uint8_t*>(dib) + dib->biSize + 4 * size_t{dib->biClrUsed};
}

// DIB blocks are allocated with std::malloc; whoever owns one frees it with FreeDib.
void FreeDib(DIB* dib);

// Owns a DIB until it is handed on (release()) or freed.
using DibPtr = HeapPtr<DIB>;
