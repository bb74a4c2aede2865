/*
 * Decodes a layer record's channel data into one bitmap per channel and combines these into the
 * record's colourDib and alphaDib. DecodeLayerChannels walks the channels and has
 * DecodeChannelImage unpack raw or run-length rows into bottom-up DIBs, which the record holds
 * until the build step. BuildTransparencyBitmap has to run before BuildColourBitmap, which
 * releases the channel bitmaps: called afterwards, it finds no alpha bitmap and reports success
 * without transparency. Output bitmaps are replaced only on success.
 */
#include "psd/channel_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"

namespace {

constexpr uint64_t kMaxBitmapBytes = 0x7FFFFFFF;

// A zeroed bitmap with the palette its depth needs: 256 grey levels for 8 bits, black and
// white for 1 bit, none for 24 bits.
BErrorCode AllocateBitmap(int64_t width, int64_t height, uint32_t depth, DibPtr& bitmap) {
    if (width <= 0 || height <= 0) {
        return BERR_INVALID_PARAMETER;
    }
    // Larger sides would not fit biWidth and biHeight. The limit also keeps the product below
    // under 2^64 at up to 3 bytes a pixel, so the size check sees the true value.
    if (width > INT32_MAX || height > INT32_MAX) {
        return BERR_OUT_OF_MEMORY;
    }
    const uint32_t entries = depth == 8 ? 256 : (depth == 1 ? 2 : 0);
    const uint64_t imageSize =
        DibStride(static_cast<uint64_t>(width), depth) * static_cast<uint64_t>(height);
    if (imageSize > kMaxBitmapBytes) {
        return BERR_OUT_OF_MEMORY;
    }
    const uint64_t total = kDibHeaderSize + 4 * uint64_t{entries} + imageSize;
    if (total > kMaxBitmapBytes) {
        return BERR_OUT_OF_MEMORY;
    }
    // The zeroed memory is what keeps pixels without data at 0. It comes from calloc, so DibPtr
    // has to release it with free.
    auto* dib = static_cast<DIB*>(std::calloc(1, static_cast<size_t>(total)));
    if (dib == nullptr) {
        return BERR_OUT_OF_MEMORY;
    }
    dib->biSize = kDibHeaderSize;
    dib->biWidth = static_cast<int32_t>(width);
    dib->biHeight = static_cast<int32_t>(height);
    dib->biPlanes = 1;
    dib->biBitCount = static_cast<uint16_t>(depth);
    dib->biCompression = BI_RGB;
    dib->biSizeImage = static_cast<uint32_t>(imageSize);
    dib->biClrUsed = entries;
    dib->biClrImportant = entries;
    RGBQUAD* palette = DibPalette(dib);
    if (depth == 8) {
        for (uint32_t i = 0; i < 256; ++i) {
            const auto level = static_cast<uint8_t>(i);
            palette[i] = RGBQUAD{level, level, level, 0};
        }
    } else if (depth == 1) {
        palette[0] = RGBQUAD{0, 0, 0, 0};
        palette[1] = RGBQUAD{255, 255, 255, 0};
    }
    bitmap.reset(dib);
    return BERR_NONE;
}

uint64_t Stride(const DIB* dib) {
    return DibStride(static_cast<uint64_t>(dib->biWidth), dib->biBitCount);
}

// Row `row` counted from the top of the image.
uint8_t* TopDownRow(DIB* dib, uint64_t row) {
    // A positive biHeight means that the bottom row is stored first: with a height of 3, row 0 of
    // the image is the third row in memory.
    return DibPixels(dib) + (static_cast<uint64_t>(dib->biHeight) - 1 - row) * Stride(dib);
}

bool SameSize(const DIB* channel, const LayerRect& rect) {
    return channel->biWidth == rect.Width() && channel->biHeight == rect.Height();
}

// The last channel with `id`; earlier ones with it lose their bitmaps.
ChannelInfo* LastChannel(LayerRecord& record, int16_t id) {
    ChannelInfo* last = nullptr;
    for (ChannelInfo& channel : record.channels) {
        if (channel.id != id) {
            continue;
        }
        if (last != nullptr) {
            last->bitmap.reset();
        }
        last = &channel;
    }
    return last;
}

const DIB* BitmapOf(const ChannelInfo* channel) {
    return channel != nullptr ? channel->bitmap.get() : nullptr;
}

void ReleaseChannelBitmaps(LayerRecord& record) {
    for (ChannelInfo& channel : record.channels) {
        channel.bitmap.reset();
    }
}

}  // namespace

// A header of 0 to 127 copies that many bytes plus one, -1 to -127 repeats the next byte 1 -
// header times, and -128 does nothing. FE AA 02 80 00 2A repeats AA 1 - (-2) = 3 times, then
// copies the three bytes after 02, giving AA AA AA 80 00 2A.
bool DecodePackBits(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                    uint32_t outputLength) {
    if (input == nullptr || inputLength == 0 || output == nullptr || outputLength == 0) {
        return false;
    }
    uint32_t in = 0;
    uint32_t out = 0;
    while (in < inputLength && out < outputLength) {
        const auto header = static_cast<int8_t>(input[in++]);
        if (header >= 0) {
            const uint32_t count = static_cast<uint32_t>(header) + 1;
            if (inputLength - in < count) {
                return false;
            }
            if (outputLength - out < count) {
                return true;
            }
            std::memcpy(output + out, input + in, count);
            in += count;
            out += count;
        } else if (header != -128) {
            const uint32_t count = 1 - static_cast<int32_t>(header);
            if (in >= inputLength) {
                return false;
            }
            if (outputLength - out < count) {
                return true;
            }
            std::memset(output + out, input[in], count);
            in += 1;
            out += count;
        }
    }
    return true;
}

BErrorCode AllocateChannelBitmap(int64_t width, int64_t height, uint32_t depth, DibPtr& bitmap) {
    // AllocateBitmap itself would also take 24, so the channel depths are enforced here.
    if (depth != 1 && depth != 8) {
        return BERR_16_BIT_CHANNELS;
    }
    return AllocateBitmap(width, height, depth, bitmap);
}

// Works on a local image and hands it over only on success, so after an error the caller's bitmap
// keeps what it held. Data that is missing or cut short does not count as an error.
BErrorCode DecodeChannelImage(const uint8_t* data, uint32_t length, int64_t width, int64_t height,
                              int32_t bitsPerSample, DibPtr& bitmap) {
    if (bitsPerSample != 1 && bitsPerSample != 8) {
        return BERR_16_BIT_CHANNELS;
    }
    DibPtr image;
    const BErrorCode code =
        AllocateBitmap(width, height, static_cast<uint32_t>(bitsPerSample), image);
    if (code != BERR_NONE) {
        return code;
    }
    if (data == nullptr || length < 2) {
        bitmap = std::move(image);  // used up before the compression field
        return BERR_NONE;
    }
    uint16_t compression = 0;
    std::memcpy(&compression, data, 2);
    SwapUInt16(compression);
    if (compression != kChannelRaw && compression != kChannelRunLength) {
        return BERR_PSD_COMPRESSION;
    }
    const bool oneBit = bitsPerSample == 1;
    // Rows in the data fill whole bytes but lack the DIB's padding to 4 bytes: 10 pixels of 1 bit
    // take 2 bytes here and 4 in the bitmap.
    const uint64_t rowBytes =
        oneBit ? (static_cast<uint64_t>(width) + 7) / 8 : static_cast<uint64_t>(width);
    const auto rows = static_cast<uint64_t>(height);
    DIB* dib = image.get();
    if (compression == kChannelRaw) {
        uint64_t pos = 2;
        for (uint64_t row = 0; row < rows && pos < length; ++row) {
            const uint64_t count = std::min<uint64_t>(rowBytes, length - pos);
            uint8_t* target = TopDownRow(dib, row);
            std::memcpy(target, data + pos, static_cast<size_t>(count));
            // A stored 1 becomes index 0, which the palette shows as black. Only the copied bytes
            // are inverted, so those the data does not reach stay 0.
            if (oneBit) {
                for (uint64_t i = 0; i < count; ++i) {
                    target[i] = static_cast<uint8_t>(~target[i]);
                }
            }
            pos += rowBytes;
        }
    } else {
        // One u16 byte count per row, then the rows; both are cut off by the data's end.
        uint64_t rowPos = 2 + 2 * rows;
        // With 3 rows the counts lie at 2, 4 and 6 and the first row at 8; counts of 5 and 4 then
        // put the next rows at 13 and 17.
        for (uint64_t row = 0; row < rows; ++row) {
            const uint64_t countPos = 2 + 2 * row;
            if (countPos + 2 > length || rowPos >= length) {
                break;
            }
            uint16_t count = 0;
            std::memcpy(&count, data + countPos, 2);
            SwapUInt16(count);
            const uint64_t available = std::min<uint64_t>(count, length - rowPos);
            // The result can be ignored because the next row's position comes from the count
            // table: a damaged row keeps what was decoded and does not shift the rows after it.
            DecodePackBits(data + rowPos, static_cast<uint32_t>(available), TopDownRow(dib, row),
                           static_cast<uint32_t>(rowBytes));
            rowPos += count;
        }
    }
    bitmap = std::move(image);
    return BERR_NONE;
}

BErrorCode DecodeLayerChannels(const uint8_t*& position, const uint8_t* end, LayerRecord& record,
                               int32_t bitsPerSample) {
    uint64_t total = 0;
    for (const ChannelInfo& channel : record.channels) {
        total += channel.length;
    }
    // Checking the 64-bit sum here lets the loop below move position without further bounds
    // checks. position > end is tested first, since a negative difference would turn into a huge
    // unsigned number.
    if (position > end || total > static_cast<uint64_t>(end - position)) {
        return BERR_BAD_PSD;
    }
    // The mask channel uses its own rectangle when the record holds one. A channel with an empty
    // rectangle gets no bitmap, but its data is still stepped over.
    for (ChannelInfo& channel : record.channels) {
        const LayerRect& rect =
            channel.id == kUserMaskChannel && record.maskRect ? *record.maskRect : record.rect;
        if (!rect.IsEmpty()) {
            const BErrorCode code =
                DecodeChannelImage(position, channel.length, rect.Width(), rect.Height(),
                                   bitsPerSample, channel.bitmap);
            if (code != BERR_NONE) {
                // position is left at the start of the failing channel's data, so the next record
                // cannot be read from there.
                ReleaseChannelBitmaps(record);
                return code;
            }
        }
        position += channel.length;
    }
    return BERR_NONE;
}

BErrorCode BuildTransparencyBitmap(LayerRecord& record) {
    ChannelInfo* alpha = LastChannel(record, kTransparencyChannel);
    if (alpha == nullptr || alpha->bitmap == nullptr) {
        return BERR_NONE;
    }
    const BErrorCode code = PlaceChannelBitmap(alpha->bitmap.get(), record.rect, record.alphaDib);
    alpha->bitmap.reset();
    return code;
}

BErrorCode BuildColourBitmap(LayerRecord& record, int32_t colourMode) {
    BErrorCode code = BERR_NONE;
    if (record.rect.IsEmpty()) {
        // nothing to build
    } else if (colourMode == 1) {
        code = PlaceChannelBitmap(BitmapOf(LastChannel(record, 0)), record.rect, record.colourDib);
    } else if (colourMode == 3) {
        // Each lookup releases only duplicates of its own id, so red stays valid while green and
        // blue are looked up.
        const DIB* red = BitmapOf(LastChannel(record, 0));
        const DIB* green = BitmapOf(LastChannel(record, 1));
        const DIB* blue = BitmapOf(LastChannel(record, 2));
        code = MergeRgbChannels(red, green, blue, record.rect, record.colourDib);
    } else {
        code = BERR_INVALID_PARAMETER;
    }
    // Reached with an empty rectangle and an unsupported mode too, and it also releases the
    // transparency and mask bitmaps.
    ReleaseChannelBitmaps(record);
    return code;
}

BErrorCode PlaceChannelBitmap(const DIB* channel, const LayerRect& rect, DibPtr& bitmap) {
    if (channel == nullptr || channel->biBitCount != 8 || !SameSize(channel, rect)) {
        return BERR_INVALID_PARAMETER;
    }
    DibPtr placed;
    const BErrorCode code = AllocateBitmap(rect.Width(), rect.Height(), 8, placed);
    if (code != BERR_NONE) {
        return code;
    }
    // Equal width and depth give equal strides, so one copy moves all rows with their padding. The
    // channel's palette is not copied; the result has the grey one from AllocateBitmap.
    std::memcpy(DibPixels(placed.get()), DibPixels(channel), placed->biSizeImage);
    bitmap = std::move(placed);
    return BERR_NONE;
}

BErrorCode MergeRgbChannels(const DIB* red, const DIB* green, const DIB* blue,
                            const LayerRect& rect, DibPtr& bitmap) {
    // A pixel byte can index up to entry 255, so a palette declared shorter than 256 is refused,
    // as is a biClrUsed of 0.
    for (const DIB* channel : {red, green, blue}) {
        if (channel == nullptr || channel->biBitCount != 8 || channel->biClrUsed < 256 ||
            !SameSize(channel, rect)) {
            return BERR_INVALID_PARAMETER;
        }
    }
    DibPtr merged;
    const BErrorCode code = AllocateBitmap(rect.Width(), rect.Height(), 24, merged);
    if (code != BERR_NONE) {
        return code;
    }
    const RGBQUAD* redPalette = DibPalette(red);
    const RGBQUAD* greenPalette = DibPalette(green);
    const RGBQUAD* bluePalette = DibPalette(blue);
    const auto width = static_cast<uint64_t>(rect.Width());
    const auto height = static_cast<uint64_t>(rect.Height());
    // The checks above make one stride fit all three channels. At a width of 5 it is 8 bytes,
    // while the merged row's 15 bytes are padded to 16. Both sides are bottom-up, so rows pair up
    // in memory order.
    const uint64_t channelStride = Stride(red);
    const uint64_t stride = Stride(merged.get());
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* r = DibPixels(red) + y * channelStride;
        const uint8_t* g = DibPixels(green) + y * channelStride;
        const uint8_t* b = DibPixels(blue) + y * channelStride;
        uint8_t* out = DibPixels(merged.get()) + y * stride;
        for (uint64_t x = 0; x < width; ++x) {
            out[3 * x] = bluePalette[b[x]].rgbBlue;
            out[3 * x + 1] = greenPalette[g[x]].rgbGreen;
            out[3 * x + 2] = redPalette[r[x]].rgbRed;
        }
    }
    bitmap = std::move(merged);
    return BERR_NONE;
}
