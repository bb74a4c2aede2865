/*
 * Checks the helpers that allocate, fill, invert and decode device-independent bitmaps held in one
 * memory block. A block is a 40-byte header, a palette of four-byte entries and then pixel rows
 * padded to four bytes, and the size checks follow from that layout. Blocks come back as raw
 * pointers and are handed to a DibPtr, which owns them for the rest of the test. The decoder tests
 * use plain byte buffers instead and need no header.
 */
#include "image/dib_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Hands whatever pointer comes back to out before returning the code, so callers can assert on the
// result without losing the block. On the tested failures only the code is looked at.
BErrorCode Create(int32_t width, int32_t height, int32_t depth, bool grey, const RGBQUAD* palette,
                  int32_t count, DibPtr& out, uint32_t& size) {
    DIB* dib = nullptr;
    ErrorResult result =
        CreateDibWithPalette(width, height, depth, grey, palette, count, dib, size);
    out.reset(dib);
    return result.GetError();
}

TEST(AllocateDib, HeaderAndSizes) {
    struct Case {
        int32_t width, height, depth;
        uint32_t entries, total;
    };
    // Each total is header, palette and rows. For 33 pixels at 1 bit, a row needs 33 bits, which
    // rounds up to 64 bits or 8 bytes, giving 40 + 8 + 8 * 2 = 64.
    const Case cases[] = {
        {1, 1, 24, 0, 44},
        {3, 2, 32, 0, 40 + 12 * 2},
        {3, 1, 8, 256, 40 + 1024 + 4},
        {33, 2, 1, 2, 40 + 8 + 8 * 2},
    };
    for (const Case& c : cases) {
        DIB* dib = nullptr;
        uint32_t total = 0;
        ErrorResult result = AllocateDib(c.width, c.height, c.depth, dib, total);
        ASSERT_EQ(result.GetError(), BERR_NONE) << c.depth;
        // Ownership is taken straight after the success check, so a later failing check cannot
        // leak the block.
        DibPtr owner(dib);
        EXPECT_EQ(total, c.total) << c.depth;
        EXPECT_EQ(dib->biSize, 40u);
        EXPECT_EQ(dib->biWidth, c.width);
        EXPECT_EQ(dib->biHeight, c.height);
        EXPECT_EQ(dib->biPlanes, 1);
        EXPECT_EQ(dib->biBitCount, c.depth);
        EXPECT_EQ(dib->biClrUsed, c.entries);
        EXPECT_EQ(dib->biClrImportant, c.entries);
        EXPECT_EQ(dib->biSizeImage, c.total - 40 - 4 * c.entries);
        if (c.depth == 8) {
            const RGBQUAD* palette = DibPalette(dib);
            for (int i = 0; i < 256; ++i) {
                EXPECT_EQ(palette[i].rgbRed, i);
                EXPECT_EQ(palette[i].rgbGreen, i);
                EXPECT_EQ(palette[i].rgbBlue, i);
                // The grey ramp made here also fills the reserved byte with the index, whereas the
                // grey palette from CreateDibWithPalette leaves it 0.
                EXPECT_EQ(palette[i].rgbReserved, i);
            }
        }
    }
}

TEST(AllocateDib, RefusesBadArgumentsAndOversizedBlocks) {
    struct Case {
        int32_t width, height, depth;
        BErrorCode code;
    };
    // The last case needs 280000 * 70000 bytes, about 19.6 billion, which does not fit the 32-bit
    // total. It must be refused as out of memory rather than wrap to a small block. The output
    // pointer stays null in each case.
    const Case cases[] = {
        {0, 1, 24, BERR_INVALID_PARAMETER},
        {1, -1, 24, BERR_INVALID_PARAMETER},
        {1, 1, 12, BERR_INVALID_PARAMETER},
        {70000, 70000, 32, BERR_OUT_OF_MEMORY},
    };
    for (const Case& c : cases) {
        DIB* dib = nullptr;
        uint32_t total = 0;
        ErrorResult result = AllocateDib(c.width, c.height, c.depth, dib, total);
        EXPECT_EQ(result.GetError(), c.code) << c.width << "x" << c.height << "x" << c.depth;
        EXPECT_EQ(dib, nullptr);
    }
}

TEST(CreateDibWithPalette, ArgumentChecks) {
    struct Case {
        int32_t width, height, depth;
        bool grey;
        BErrorCode code;
    };
    // Grey is accepted at 8 and 16 bits and refused at 4 and 24. Depth 2 is refused even without
    // grey.
    const Case cases[] = {
        {1, 1, 24, true, BERR_INVALID_PARAMETER},
        {0, 1, 8, false, BERR_INVALID_PARAMETER},
        {1, 0, 8, false, BERR_INVALID_PARAMETER},
        {1, 1, 2, false, BERR_INVALID_PARAMETER},
        {1, 1, 4, true, BERR_INVALID_PARAMETER},
        {1, 1, 16, true, BERR_NONE},
        {1, 1, 8, true, BERR_NONE},
        {70000, 70000, 24, false, BERR_OUT_OF_MEMORY},
    };
    for (const Case& c : cases) {
        DibPtr dib;
        uint32_t size = 0;
        EXPECT_EQ(Create(c.width, c.height, c.depth, c.grey, nullptr, 0, dib, size), c.code)
            << c.width << "x" << c.height << "x" << c.depth << " grey " << c.grey;
    }
}

TEST(CreateDibWithPalette, GreyEightBit) {
    DibPtr dib;
    uint32_t size = 0;
    ASSERT_EQ(Create(3, 1, 8, true, nullptr, 0, dib, size), BERR_NONE);
    EXPECT_EQ(size, 1068u);
    EXPECT_EQ(dib->biClrUsed, 256u);
    EXPECT_EQ(dib->biClrImportant, 256u);
    EXPECT_EQ(dib->biSizeImage, 4u);
    const RGBQUAD* palette = DibPalette(dib.get());
    EXPECT_EQ(palette[200].rgbRed, 200);
    EXPECT_EQ(palette[200].rgbBlue, 200);
    EXPECT_EQ(palette[200].rgbReserved, 0);
}

TEST(CreateDibWithPalette, SixteenBitGreyHasGreyPalette) {
    DibPtr dib;
    uint32_t size = 0;
    ASSERT_EQ(Create(2, 2, 16, true, nullptr, 0, dib, size), BERR_NONE);
    EXPECT_EQ(dib->biClrUsed, 256u);
    // A 16-bit grey bitmap still carries 256 palette entries, so its pixels start 1024 bytes
    // further on than the header alone suggests. Two pixels fill a four-byte row exactly, with no
    // padding.
    EXPECT_EQ(size, 40u + 1024 + 4 * 2);
    EXPECT_EQ(DibPalette(dib.get())[77].rgbGreen, 77);
}

TEST(CreateDibWithPalette, PaletteRules) {
    const RGBQUAD given[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    {
        DibPtr dib;
        uint32_t size = 0;
        ASSERT_EQ(Create(1, 1, 4, false, given, 3, dib, size), BERR_NONE);
        // The block has room for the full 16 entries of its depth, while the important count
        // records the 3 supplied. The supplied entries are copied unchanged, reserved bytes
        // included.
        EXPECT_EQ(dib->biClrUsed, 16u);
        EXPECT_EQ(dib->biClrImportant, 3u);
        EXPECT_EQ(std::memcmp(DibPalette(dib.get()), given, sizeof given), 0);
    }
    {  // two entries: black, then white with reserved 255
        DibPtr dib;
        uint32_t size = 0;
        ASSERT_EQ(Create(1, 1, 1, false, nullptr, 0, dib, size), BERR_NONE);
        const RGBQUAD* p = DibPalette(dib.get());
        EXPECT_EQ(p[0].rgbRed + p[0].rgbGreen + p[0].rgbBlue + p[0].rgbReserved, 0);
        EXPECT_EQ(p[1].rgbRed, 255);
        EXPECT_EQ(p[1].rgbReserved, 255);
    }
    {  // sixteen entries: the default colours
        DibPtr dib;
        uint32_t size = 0;
        ASSERT_EQ(Create(1, 1, 4, false, nullptr, 0, dib, size), BERR_NONE);
        const RGBQUAD* p = DibPalette(dib.get());
        EXPECT_EQ(p[1].rgbRed, 128);
        EXPECT_EQ(p[1].rgbGreen, 0);
        EXPECT_EQ(p[7].rgbRed, 192);
        EXPECT_EQ(p[12].rgbBlue, 255);
        EXPECT_EQ(p[12].rgbRed, 0);
    }
    {  // 256 entries: the colour cube, then 40 zero entries
        DibPtr dib;
        uint32_t size = 0;
        ASSERT_EQ(Create(1, 1, 8, false, nullptr, 0, dib, size), BERR_NONE);
        const RGBQUAD* p = DibPalette(dib.get());
        // The cube has six steps of 51 per channel, with green slowest and blue fastest. Entry 2 *
        // 36 + 5 * 6 + 1 = 103 therefore holds green 102, red 255 and blue 51, and the cube ends
        // at 6 * 6 * 6 = 216.
        const int g = 2, r = 5, b = 1;
        const RGBQUAD& entry = p[g * 36 + r * 6 + b];
        EXPECT_EQ(entry.rgbGreen, 102);
        EXPECT_EQ(entry.rgbRed, 255);
        EXPECT_EQ(entry.rgbBlue, 51);
        for (int i = 216; i < 256; ++i) {
            EXPECT_EQ(p[i].rgbRed | p[i].rgbGreen | p[i].rgbBlue | p[i].rgbReserved, 0) << i;
        }
    }
}

TEST(InvertDib, InvertsColourBytesOnly) {
    struct Case {
        int32_t depth;
        std::vector<uint8_t> before, after;
    };
    // One 1-pixel-wide row each, padded to 4 bytes.
    const Case cases[] = {
        {8, {10, 0xAA, 0xAA, 0xAA}, {245, 0xAA, 0xAA, 0xAA}},
        {16, {10, 20, 0xAA, 0xAA}, {245, 20, 0xAA, 0xAA}},
        {24, {1, 2, 3, 0xAA}, {254, 253, 252, 0xAA}},
        {32, {1, 2, 3, 4}, {254, 253, 252, 4}},
    };
    for (const Case& c : cases) {
        DIB* raw = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(AllocateDib(1, 1, c.depth, raw, size).GetError(), BERR_NONE);
        DibPtr dib(raw);
        std::memcpy(DibPixels(raw), c.before.data(), 4);
        ASSERT_EQ(InvertDib(raw).GetError(), BERR_NONE);
        EXPECT_EQ(std::vector<uint8_t>(DibPixels(raw), DibPixels(raw) + 4), c.after) << c.depth;
    }
    DIB* raw = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(AllocateDib(2, 1, 4, raw, size).GetError(), BERR_NONE);
    DibPtr dib(raw);
    // Two 4-bit pixels share this byte. The depth is refused, and the byte must be left as it was.
    DibPixels(raw)[0] = 0x12;
    EXPECT_EQ(InvertDib(raw).GetError(), BERR_INVALID_PARAMETER);
    EXPECT_EQ(DibPixels(raw)[0], 0x12);
}

TEST(SetDibPalette, ClampsToTheDepthAndTheBlock) {
    RGBQUAD entries[256];
    for (int i = 0; i < 256; ++i) {
        // The first member is blue, so entry 3 has blue 252, which cannot be confused with the 3
        // that the grey ramp held there.
        entries[i] = RGBQUAD{static_cast<uint8_t>(255 - i), 0, 0, 0};
    }
    DibPtr dib;
    uint32_t size = 0;
    ASSERT_EQ(Create(4, 1, 8, true, nullptr, 0, dib, size), BERR_NONE);
    SetDibPalette(dib.get(), entries, 10);
    EXPECT_EQ(dib->biClrUsed, 10u);
    EXPECT_EQ(DibPalette(dib.get())[3].rgbBlue, 252);
    // More than the block was made with is cut to what it holds.
    SetDibPalette(dib.get(), entries, -1);
    EXPECT_EQ(dib->biClrUsed, 10u);

    DibPtr one;
    ASSERT_EQ(Create(4, 1, 1, false, nullptr, 0, one, size), BERR_NONE);
    SetDibPalette(one.get(), entries, 100);
    EXPECT_EQ(one->biClrUsed, 2u);

    DibPtr rgb;
    ASSERT_EQ(Create(4, 1, 24, false, nullptr, 0, rgb, size), BERR_NONE);
    SetDibPalette(rgb.get(), entries, -1);
    EXPECT_EQ(rgb->biClrUsed, 0u);
}

// Decodes into a buffer of stride x height bytes guarded by a canary on both sides.
std::vector<uint8_t> Rle(const std::vector<uint8_t>& data, int32_t width, int32_t height) {
    const size_t stride = ((width * 8 + 31) / 32) * 4;
    // The fill value does two jobs: it guards four bytes at each end and marks pixels the decoder
    // never wrote. Test data should therefore not use 0xEE as a pixel value.
    std::vector<uint8_t> buffer(stride * height + 8, 0xEE);
    std::vector<uint8_t> copy = data;  // exact-size heap block, so ASan sees an overread
    DecodeRle8(buffer.data() + 4, copy.data(), static_cast<uint32_t>(copy.size()), width, height);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buffer[i], 0xEE);
        EXPECT_EQ(buffer[buffer.size() - 1 - i], 0xEE);
    }
    return std::vector<uint8_t>(buffer.begin() + 4, buffer.end() - 4);
}

TEST(DecodeRle8, Codes) {
    const uint8_t E = 0xEE;
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int32_t width, height;
        std::vector<uint8_t> expected;  // memory order: the bottom row first
    };
    // The first decoded row lands in the last row in memory, and each end of line steps back one
    // row. A pair is a count and a value; a zero count introduces 0 for end of line, 1 for end of
    // bitmap, 2 for a move, or a literal run padded to an even length. In the delta case, one
    // pixel then a move of 1 and 1 puts the 4 at column 2 of the next row. A full row followed by
    // an end of line advances only once.
    const Case cases[] = {
        {"run then end of line", {3, 7, 0, 0, 2, 9}, 4, 2, {9, 9, E, E, 7, 7, 7, E}},
        {"end of line right after a wrap", {4, 1, 0, 0, 1, 2}, 4, 2, {2, E, E, E, 1, 1, 1, 1}},
        {"end of bitmap", {2, 5, 0, 1, 2, 6}, 4, 2, {E, E, E, E, 5, 5, E, E}},
        {"delta", {1, 3, 0, 2, 1, 1, 1, 4}, 4, 2, {E, E, 4, E, 3, E, E, E}},
        {"absolute odd with pad", {0, 3, 1, 2, 3, 0, 1, 8}, 4, 2, {E, E, E, E, 1, 2, 3, 8}},
        {"run past the buffer stops", {9, 6}, 4, 2, {6, 6, 6, 6, 6, 6, 6, 6}},
        {"delta out of the buffer stops", {0, 2, 0, 5, 1, 1}, 4, 2, {E, E, E, E, E, E, E, E}},
        {"absolute run cut by the data", {0, 5, 1, 2}, 4, 1, {1, 2, E, E}},
        {"delta cut by the data", {1, 1, 0, 2, 1}, 4, 1, {1, E, E, E}},
        {"odd trailing byte", {1, 1, 0}, 4, 1, {1, E, E, E}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rle(c.data, c.width, c.height), c.expected) << c.name;
    }
}

}  // namespace
