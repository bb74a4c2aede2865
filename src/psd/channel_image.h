// Photoshop channel image data: decoding each channel of a layer record into an 8-bit (or
// 1-bit) grey bitmap, and building the layer's colour and transparency bitmaps from them.
// Results are 0 or a message id: BERR_INVALID_PARAMETER, BERR_OUT_OF_MEMORY, BERR_BAD_PSD for
// data past the end, BERR_16_BIT_CHANNELS for an unsupported depth, BERR_PSD_COMPRESSION.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "image/dib.h"
#include "psd/layer_record.h"

constexpr uint16_t kChannelRaw = 0;
constexpr uint16_t kChannelRunLength = 1;

// PackBits (TIFF 6.0). False when an argument is null or zero, or the input ends inside a
// run (that run is not written); a run that would pass the end of the output ends it quietly.
bool DecodePackBits(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                    uint32_t outputLength);

// A zeroed width x height bitmap of `depth` (1 or 8) with its grey (or black-and-white)
// palette; BERR_OUT_OF_MEMORY when it cannot be allocated or would exceed 2^31 - 1 bytes.
BErrorCode AllocateChannelBitmap(int64_t width, int64_t height, uint32_t depth, DibPtr& bitmap);

// One channel's data (its compression field first). Rows the data does not reach stay 0.
BErrorCode DecodeChannelImage(const uint8_t* data, uint32_t length, int64_t width, int64_t height,
                              int32_t bitsPerSample, DibPtr& bitmap);

// Decodes the record's channels from `position`, which moves on by every channel's declared
// length. BERR_BAD_PSD (before anything is decoded) when those lengths pass `end`. On failure the
// bitmaps already decoded for this record are released.
BErrorCode DecodeLayerChannels(const uint8_t*& position, const uint8_t* end, LayerRecord& record,
                               int32_t bitsPerSample);

// The last transparency channel becomes the record's alphaDib; a channel without a bitmap
// (an empty rectangle) means no transparency.
BErrorCode BuildTransparencyBitmap(LayerRecord& record);

// Grey (mode 1) from channel 0, RGB (mode 3) from channels 0, 1 and 2; the last channel of an
// id counts. Every channel bitmap is released afterwards. An empty rectangle gets no bitmap.
BErrorCode BuildColourBitmap(LayerRecord& record, int32_t colourMode);

// A new 8-bit grey bitmap of the rectangle's size holding the channel's pixels.
BErrorCode PlaceChannelBitmap(const DIB* channel, const LayerRect& rect, DibPtr& bitmap);

// A new 24-bit bitmap (blue, green, red bytes) from three 8-bit channels of the rectangle's
// size, each taken through its palette.
BErrorCode MergeRgbChannels(const DIB* red, const DIB* green, const DIB* blue,
                            const LayerRect& rect, DibPtr& bitmap);
