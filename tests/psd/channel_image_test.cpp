/*
 * Checks how channel bytes become bitmaps and how a layer's bitmaps are combined. A channel is a
 * 2-byte compression code followed by its rows, which DecodeChannelImage turns into a bottom-up
 * bitmap. DecodeLayerChannels does this for the channels of a LayerRecord while moving a position
 * through the data; BuildTransparencyBitmap and then BuildColourBitmap turn the channel bitmaps
 * into the layer's alpha and colour bitmaps. The helpers build such input in memory and read
 * pixels back top row first, so expected values can be written in the order of the source data.
 */
#include "psd/channel_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "support/psd_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pixel (x, y), y counted from the top, of an 8-bit or 24-bit bitmap.
const uint8_t* PixelAt(const DIB* dib, int32_t x, int32_t y) {
    // Rows are padded to a multiple of 4 bytes, so the stride is not simply the width: a 3-pixel
    // row of 8 bits takes 4 bytes. Rows are stored bottom first, so in a bitmap 2 rows high the
    // top row, y = 0, starts at byte (2 - 1 - 0) * 4 = 4.
    const uint64_t stride = DibStride(static_cast<uint64_t>(dib->biWidth), dib->biBitCount);
    // At 1 bit per pixel biBitCount / 8 is 0 and every x would give the same byte, which is why
    // the one-bit test reads its rows directly. Neither x nor y is checked against the bitmap's
    // size.
    return DibPixels(dib) + (dib->biHeight - 1 - y) * stride + x * (dib->biBitCount / 8);
}

// Takes one byte per pixel and leaves out the row padding. For a 24-bit bitmap that byte is the
// blue one, so comparing the other two colours needs PixelAt.
Bytes TopDownPixels(const DIB* dib) {
    Bytes out;
    for (int32_t y = 0; y < dib->biHeight; ++y) {
        for (int32_t x = 0; x < dib->biWidth; ++x) {
            out.push_back(*PixelAt(dib, x, y));
        }
    }
    return out;
}

// Only the compression code follows littleEndian. The body is copied as it is, so 16-bit row
// counts inside it must already be in the wanted byte order.
Bytes Channel(uint16_t compression, const Bytes& body, bool littleEndian = false) {
    rgtest::PsdWriter w(littleEndian);
    w.U16(compression);
    w.Bytes(body);
    return w.Data();
}

// Appends each channel's bytes to data in the order given and sets its length to the whole size,
// compression code included: Channel(0, {1}) counts as 3. The record keeps lengths but no
// pointers, so take data.data() only after this call, as the vector may move while it grows.
LayerRecord RecordWith(LayerRect rect, std::vector<std::pair<int16_t, Bytes>> channels,
                       Bytes& data) {
    LayerRecord record;
    record.rect = rect;
    for (auto& [id, bytes] : channels) {
        ChannelInfo channel;
        channel.id = id;
        channel.length = static_cast<uint32_t>(bytes.size());
        record.channels.push_back(std::move(channel));
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return record;
}

// A header n of 0 to 127 copies the next n + 1 bytes, 129 to 255 repeats the next byte 257 - n
// times, and 128 does nothing. So 0xFE gives 3 copies, 0xFD 4 and 0xFC 5.
TEST(PackBits, Cases) {
    struct Case {
        const char* name;
        Bytes input;
        uint32_t outputLength;
        bool result;
        Bytes output;  // the whole output buffer afterwards (starts zeroed)
    };
    // Input that ends inside a run gives false, and nothing of that run is written: header 0x02
    // wants 3 bytes, finds 2, and the output stays zero. A run too long for the output is dropped
    // whole yet gives true: after the literal 5, 0xFC asks for 5 copies where 2 fit. Once the
    // output is full the rest of the input no longer matters, so the lone 0x02 in the last case
    // does no harm.
    const Case cases[] = {
        {"repeat", {0xFE, 0x07}, 3, true, {7, 7, 7}},
        {"no-op header then literal", {0x80, 0x02, 0x41, 0x42, 0x43}, 3, true, {0x41, 0x42, 0x43}},
        {"literal then repeat", {0x01, 1, 2, 0xFF, 9}, 4, true, {1, 2, 9, 9}},
        {"literal short of input", {0x02, 1, 2}, 3, false, {0, 0, 0}},
        {"repeat without its byte", {0x00, 5, 0xFD}, 4, false, {5, 0, 0, 0}},
        {"run past the output is not written", {0x00, 5, 0xFC, 6}, 3, true, {5, 0, 0}},
        {"output full stops the input", {0x01, 1, 2, 0x02}, 2, true, {1, 2}},
    };
    for (const Case& c : cases) {
        // The buffer has exactly outputLength bytes, so a write past it shows up under the
        // sanitizers, and bytes that were not written can be told by their 0.
        Bytes output(c.outputLength, 0);
        EXPECT_EQ(DecodePackBits(c.input.data(), static_cast<uint32_t>(c.input.size()),
                                 output.data(), c.outputLength),
                  c.result)
            << c.name;
        EXPECT_EQ(output, c.output) << c.name;
    }
    // A null pointer or a zero length on either side is refused. The input itself is a valid run
    // of two bytes, so it is not the reason for the false.
    uint8_t out[2] = {};
    const uint8_t in[2] = {0xFF, 1};
    EXPECT_FALSE(DecodePackBits(nullptr, 2, out, 2));
    EXPECT_FALSE(DecodePackBits(in, 0, out, 2));
    EXPECT_FALSE(DecodePackBits(in, 2, nullptr, 2));
    EXPECT_FALSE(DecodePackBits(in, 2, out, 0));
}

TEST(ChannelImage, RawRowsGoBottomUpWithGreyPalette) {
    const Bytes data = Channel(0, {1, 2, 3, 4, 5, 6});
    DibPtr dib;
    ASSERT_EQ(DecodeChannelImage(data.data(), static_cast<uint32_t>(data.size()), 3, 2, 8, dib),
              BERR_NONE);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->biSize, 40u);
    EXPECT_EQ(dib->biBitCount, 8);
    EXPECT_EQ(dib->biClrUsed, 256u);
    EXPECT_EQ(dib->biClrImportant, 256u);
    EXPECT_EQ(dib->biSizeImage, 8u);  // two rows of 4 bytes
    const uint8_t* stored = DibPixels(dib.get());
    // The second row, 4 5 6, comes first in memory, and each row ends with one zero byte of
    // padding.
    EXPECT_EQ(Bytes(stored, stored + 8), (Bytes{4, 5, 6, 0, 1, 2, 3, 0}));
    const RGBQUAD* palette = DibPalette(dib.get());
    // Each palette entry maps an index to the same grey level. MergeRgbChannels reads colours
    // through the palettes, so a different palette here would change the merged colours.
    for (int i : {0, 77, 255}) {
        EXPECT_EQ(palette[i].rgbRed, i);
        EXPECT_EQ(palette[i].rgbGreen, i);
        EXPECT_EQ(palette[i].rgbBlue, i);
    }
}

TEST(ChannelImage, DecodingCases) {
    struct Case {
        const char* name;
        Bytes data;
        int32_t width;
        int32_t height;
        int32_t depth;
        BErrorCode code;
        Bytes topDown;  // 8-bit pixels top row first, when decoded
    };
    // With compression 1 a table of one 16-bit byte count per row comes before the packed rows.
    // Here each of the three rows takes 2 bytes, for instance 0xFE 9 for 9 9 9.
    const Bytes packedRows = [] {
        rgtest::PsdWriter w(false);
        w.U16(1);
        w.U16(2);
        w.U16(2);
        w.U16(2);
        w.Bytes({0xFE, 9, 0xFE, 8, 0xFE, 7});
        return w.Data();
    }();
    // Removes the whole third row, while the count table still promises 2 bytes for it.
    Bytes truncatedRows(packedRows.begin(), packedRows.end() - 2);
    const Bytes overclaiming = [] {
        rgtest::PsdWriter w(false);
        w.U16(1);
        w.U16(2);
        // Only 3 bytes are left for this row: a header asking for 3 literals and 2 of them. The
        // literal is incomplete, so nothing is copied and the row stays 0.
        w.U16(200);  // claims more than there is
        w.Bytes({0xFE, 5, 0x02, 1, 2});
        return w.Data();
    }();
    // Data that is too short is not an error: the bitmap is still made and what could not be read
    // stays 0. Error codes come from an unsupported compression or depth, or from a size that is
    // zero or too large for a bitmap.
    const Case cases[] = {
        {"packbits rows", packedRows, 3, 3, 8, BERR_NONE, {9, 9, 9, 8, 8, 8, 7, 7, 7}},
        {"packbits cut short: the last row stays 0",
         truncatedRows,
         3,
         3,
         8,
         BERR_NONE,
         {9, 9, 9, 8, 8, 8, 0, 0, 0}},
        {"row counts claiming more than the data",
         overclaiming,
         3,
         2,
         8,
         BERR_NONE,
         {5, 5, 5, 0, 0, 0}},
        {"count table cut off", Channel(1, {0, 2}), 2, 2, 8, BERR_NONE, {0, 0, 0, 0}},
        {"raw data ends inside a row", Channel(0, {1, 2, 3}), 2, 2, 8, BERR_NONE, {1, 2, 3, 0}},
        {"fewer than 2 bytes is used up", Bytes{0}, 2, 1, 8, BERR_NONE, {0, 0}},
        {"no bytes at all", Bytes{}, 1, 1, 8, BERR_NONE, {0}},
        {"compression 2", Channel(2, {1, 2}), 2, 1, 8, BERR_PSD_COMPRESSION, {}},
        {"compression 3 (zip with prediction)", Channel(3, {1}), 1, 1, 8, BERR_PSD_COMPRESSION, {}},
        {"16 bits per sample", Channel(0, {1, 2}), 1, 1, 16, BERR_16_BIT_CHANNELS, {}},
        {"32 bits per sample", Channel(0, {1, 2}), 1, 1, 32, BERR_16_BIT_CHANNELS, {}},
        {"rectangle too big for a bitmap",
         Channel(0, {}),
         0x7FFFFFFF,
         2,
         8,
         BERR_OUT_OF_MEMORY,
         {}},
        {"zero width", Channel(0, {}), 0, 1, 8, BERR_INVALID_PARAMETER, {}},
    };
    for (const Case& c : cases) {
        // Starts out null for each case, so the check after a failure shows that no bitmap was
        // handed out.
        DibPtr dib;
        EXPECT_EQ(DecodeChannelImage(c.data.data(), static_cast<uint32_t>(c.data.size()), c.width,
                                     c.height, c.depth, dib),
                  c.code)
            << c.name;
        if (c.code == BERR_NONE) {
            ASSERT_NE(dib, nullptr) << c.name;
            EXPECT_EQ(TopDownPixels(dib.get()), c.topDown) << c.name;
        } else {
            EXPECT_EQ(dib, nullptr) << c.name;
        }
    }
    // A width of 2^32 becomes 0 if it is cut to 32 bits, and would then be reported as
    // BERR_INVALID_PARAMETER like the zero width above. The expected code shows that the full
    // 64-bit value is judged.
    DibPtr huge;
    EXPECT_EQ(DecodeChannelImage(nullptr, 0, int64_t{1} << 32, 1, 8, huge), BERR_OUT_OF_MEMORY);
}

TEST(ChannelImage, LittleEndianCountsAndCompression) {
    // DecodeChannelImage takes no byte order argument, so the order is set around the call and
    // must still be in force when it runs. Read big-endian, the compression code 1 would be 256
    // and the row count 2 would be 512.
    const ByteOrderGuard order(1);
    rgtest::PsdWriter w(true);
    w.U16(1);
    w.U16(2);
    w.Bytes({0xFD, 4});
    DibPtr dib;
    ASSERT_EQ(DecodeChannelImage(w.Data().data(), static_cast<uint32_t>(w.Size()), 4, 1, 8, dib),
              BERR_NONE);
    EXPECT_EQ(TopDownPixels(dib.get()), (Bytes{4, 4, 4, 4}));
}

TEST(ChannelImage, OneBitRawRowsAreInvertedAndCannotBePlaced) {
    // One byte holds a row of 8 pixels. Palette entry 0 is black, so inverting the bits makes a 1
    // in the channel data come out black.
    const Bytes data = Channel(0, {0xF0, 0x0F});
    DibPtr dib;
    ASSERT_EQ(DecodeChannelImage(data.data(), static_cast<uint32_t>(data.size()), 8, 2, 1, dib),
              BERR_NONE);
    EXPECT_EQ(dib->biBitCount, 1);
    EXPECT_EQ(dib->biClrUsed, 2u);
    const RGBQUAD* palette = DibPalette(dib.get());
    EXPECT_EQ(palette[0].rgbRed, 0);
    EXPECT_EQ(palette[1].rgbRed, 255);
    const uint8_t* rows = DibPixels(dib.get());
    EXPECT_EQ(rows[0], 0xF0);  // the bottom row is the second one, inverted
    // A row of one byte is padded to 4, so the top row starts at byte 4; it holds 0xF0 inverted.
    EXPECT_EQ(rows[4], 0x0F);
    DibPtr placed;
    // The rectangle is given as top, left, bottom, right and matches the 8 x 2 bitmap exactly, so
    // the refusal comes from the bit depth and not from a size mismatch.
    LayerRect rect{0, 0, 2, 8};
    EXPECT_EQ(PlaceChannelBitmap(dib.get(), rect, placed), BERR_INVALID_PARAMETER);
}

TEST(ChannelImage, LayerChannelsMoveByTheirDeclaredLength) {
    // Layer 2 x 1; the user mask (1 x 1) declares 5 bytes but needs 3.
    Bytes data;
    // The mask sits between the colour channels on purpose. If the position moved by the 3 bytes
    // used instead of the 5 declared, the next channel would take 0xEE 0xEE for its compression
    // code.
    LayerRecord record = RecordWith({0, 0, 1, 2},
                                    {{0, Channel(0, {10, 20})},
                                     {kUserMaskChannel, Channel(0, {99, 0xEE, 0xEE})},
                                     {1, Channel(0, {30, 40})},
                                     {2, Channel(0, {50, 60})},
                                     {kTransparencyChannel, Channel(0, {1, 255})}},
                                    data);
    // The mask channel takes its size from this rectangle and not from the layer's, hence its
    // width of 1 in a layer 2 pixels wide.
    record.maskRect = LayerRect{0, 0, 1, 1};
    const uint8_t* position = data.data();
    ASSERT_EQ(DecodeLayerChannels(position, data.data() + data.size(), record, 8), BERR_NONE);
    EXPECT_EQ(position, data.data() + data.size());
    ASSERT_NE(record.channels[1].bitmap, nullptr);
    EXPECT_EQ(record.channels[1].bitmap->biWidth, 1);
    EXPECT_EQ(*DibPixels(record.channels[1].bitmap.get()), 99);
    // The mask's pixel has to be checked before this point: after the two build steps no channel
    // holds a bitmap any more, not even the mask, which appears in neither result.
    ASSERT_EQ(BuildTransparencyBitmap(record), BERR_NONE);
    ASSERT_EQ(BuildColourBitmap(record, 3), BERR_NONE);
    ASSERT_NE(record.colourDib, nullptr);
    EXPECT_EQ(record.colourDib->biBitCount, 24);
    const uint8_t* left = PixelAt(record.colourDib.get(), 0, 0);
    const uint8_t* right = PixelAt(record.colourDib.get(), 1, 0);
    EXPECT_EQ(Bytes(left, left + 3), (Bytes{50, 30, 10}));  // blue, green, red
    EXPECT_EQ(Bytes(right, right + 3), (Bytes{60, 40, 20}));
    ASSERT_NE(record.alphaDib, nullptr);
    EXPECT_EQ(TopDownPixels(record.alphaDib.get()), (Bytes{1, 255}));
    for (const ChannelInfo& channel : record.channels) {
        EXPECT_EQ(channel.bitmap, nullptr);
    }
}

TEST(ChannelImage, ChannelDataPastTheEndIs325) {
    Bytes data;
    LayerRecord record = RecordWith({0, 0, 1, 1}, {{0, Channel(0, {1})}}, data);
    // The channel has 3 bytes, so 4 reaches one byte past the end. Unlike rows that are too short
    // inside a channel, this fails instead of being filled with zeros.
    record.channels[0].length = 4;
    const uint8_t* position = data.data();
    EXPECT_EQ(DecodeLayerChannels(position, data.data() + data.size(), record, 8), BERR_BAD_PSD);
    EXPECT_EQ(record.channels[0].bitmap, nullptr);
}

// Channel 0 is valid and compression 5 in channel 1 stops the decoding. Channel 0 must then be
// without a bitmap, so a failed record is not left half filled.
TEST(ChannelImage, FailureReleasesTheRecordsBitmaps) {
    Bytes data;
    LayerRecord record =
        RecordWith({0, 0, 1, 1}, {{0, Channel(0, {1})}, {1, Channel(5, {1})}}, data);
    const uint8_t* position = data.data();
    EXPECT_EQ(DecodeLayerChannels(position, data.data() + data.size(), record, 8),
              BERR_PSD_COMPRESSION);
    EXPECT_EQ(record.channels[0].bitmap, nullptr);
}

TEST(ChannelImage, LayerBitmapCases) {
    struct Case {
        const char* name;
        LayerRect rect;
        std::vector<std::pair<int16_t, Bytes>> channels;
        int32_t mode;
        BErrorCode code;
        int colourDepth;      // 0: no colour bitmap
        Bytes alpha;          // empty: no transparency bitmap
        Bytes colourTopDown;  // first byte of each pixel
    };
    // Mode 1 is grey and uses channel 0; mode 3 is RGB and needs channels 0, 1 and 2. Where an id
    // occurs twice the later channel wins. A rectangle without area, including one whose bottom
    // lies above its top (3, 3, 2, 2), succeeds without bitmaps even when colour channels are
    // absent; with an area, a missing colour channel is an error.
    const Case cases[] = {
        {"grey takes channel 0",
         {0, 0, 1, 2},
         {{0, Channel(0, {7, 8})}, {-1, Channel(0, {0, 9})}},
         1,
         BERR_NONE,
         8,
         {0, 9},
         {7, 8}},
        {"the second transparency channel counts",
         {0, 0, 1, 1},
         {{-1, Channel(0, {1})}, {0, Channel(0, {3})}, {-1, Channel(0, {2})}},
         1,
         BERR_NONE,
         8,
         {2},
         {3}},
        {"the last of two colour channels counts",
         {0, 0, 1, 1},
         {{0, Channel(0, {1})}, {0, Channel(0, {4})}},
         1,
         BERR_NONE,
         8,
         {},
         {4}},
        {"empty rectangle in grey",
         {5, 5, 5, 9},
         {{0, Channel(0, {})}, {-1, Channel(0, {})}},
         1,
         BERR_NONE,
         0,
         {},
         {}},
        {"empty rectangle in RGB", {3, 3, 2, 2}, {{-1, Channel(0, {})}}, 3, BERR_NONE, 0, {}, {}},
        {"RGB without channel 2",
         {0, 0, 1, 1},
         {{0, Channel(0, {1})}, {1, Channel(0, {1})}},
         3,
         BERR_INVALID_PARAMETER,
         0,
         {},
         {}},
        {"grey without channel 0",
         {0, 0, 1, 1},
         {{1, Channel(0, {1})}},
         1,
         BERR_INVALID_PARAMETER,
         0,
         {},
         {}},
        {"extra channels are ignored",
         {0, 0, 1, 1},
         {{0, Channel(0, {6})}, {4, Channel(0, {1})}, {-2, Channel(0, {1})}},
         1,
         BERR_NONE,
         8,
         {},
         {6}},
    };
    for (const Case& c : cases) {
        Bytes data;
        LayerRecord record = RecordWith(c.rect, c.channels, data);
        const uint8_t* position = data.data();
        // Decoding has to succeed in every case, including those that expect an error, because
        // c.code describes the build steps alone.
        ASSERT_EQ(DecodeLayerChannels(position, data.data() + data.size(), record, 8), BERR_NONE)
            << c.name;
        // Colour is built only if transparency succeeded, so the code compared below is that of
        // the first step to fail.
        BErrorCode code = BuildTransparencyBitmap(record);
        if (code == BERR_NONE) {
            code = BuildColourBitmap(record, c.mode);
        }
        EXPECT_EQ(code, c.code) << c.name;
        if (c.code != BERR_NONE) {
            continue;
        }
        EXPECT_EQ(record.colourDib ? record.colourDib->biBitCount : 0, c.colourDepth) << c.name;
        if (record.colourDib) {
            EXPECT_EQ(TopDownPixels(record.colourDib.get()), c.colourTopDown) << c.name;
        }
        if (c.alpha.empty()) {
            EXPECT_EQ(record.alphaDib, nullptr) << c.name;
        } else {
            ASSERT_NE(record.alphaDib, nullptr) << c.name;
            EXPECT_EQ(TopDownPixels(record.alphaDib.get()), c.alpha) << c.name;
        }
    }
}

TEST(ChannelImage, MergeTakesEachChannelThroughItsPalette) {
    LayerRect rect{0, 0, 1, 1};
    DibPtr red;
    DibPtr green;
    DibPtr blue;
    ASSERT_EQ(AllocateChannelBitmap(1, 1, 8, red), BERR_NONE);
    ASSERT_EQ(AllocateChannelBitmap(1, 1, 8, green), BERR_NONE);
    ASSERT_EQ(AllocateChannelBitmap(1, 1, 8, blue), BERR_NONE);
    *DibPixels(red.get()) = 1;
    *DibPixels(green.get()) = 2;
    *DibPixels(blue.get()) = 3;
    // Each bitmap's single pixel is an index into its own palette, and only that entry is changed,
    // in that channel's colour. Copying the indexes would give 3, 2, 1; looking them up gives 100,
    // 150, 200 in blue, green, red order.
    DibPalette(red.get())[1].rgbRed = 200;
    DibPalette(green.get())[2].rgbGreen = 150;
    DibPalette(blue.get())[3].rgbBlue = 100;
    DibPtr merged;
    ASSERT_EQ(MergeRgbChannels(red.get(), green.get(), blue.get(), rect, merged), BERR_NONE);
    const uint8_t* pixel = DibPixels(merged.get());
    EXPECT_EQ(Bytes(pixel, pixel + 3), (Bytes{100, 150, 200}));

    // Two pixels wide against a rectangle of one: a channel that does not match the rectangle is
    // refused, as is a missing one.
    DibPtr wide;
    ASSERT_EQ(AllocateChannelBitmap(2, 1, 8, wide), BERR_NONE);
    EXPECT_EQ(MergeRgbChannels(red.get(), wide.get(), blue.get(), rect, merged),
              BERR_INVALID_PARAMETER);
    EXPECT_EQ(MergeRgbChannels(red.get(), nullptr, blue.get(), rect, merged),
              BERR_INVALID_PARAMETER);
    EXPECT_EQ(PlaceChannelBitmap(nullptr, rect, merged), BERR_INVALID_PARAMETER);
}

}  // namespace
