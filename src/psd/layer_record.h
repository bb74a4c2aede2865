// The layer reader's working record for one Photoshop layer record, from its fields through
// its decoded channels to the bitmaps that move into the page's LayerInfo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/heap_block.h"

// top, left, bottom, right as stored; right and bottom are exclusive.
struct LayerRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;

    int64_t Width() const { return int64_t{right} - left; }
    int64_t Height() const { return int64_t{bottom} - top; }
    bool IsEmpty() const { return Width() <= 0 || Height() <= 0; }
};

constexpr int16_t kTransparencyChannel = -1;
constexpr int16_t kUserMaskChannel = -2;

struct ChannelInfo {
    int16_t id = 0;
    uint32_t length = 0;  // bytes of channel image data, the compression field included
    DibPtr bitmap;        // decoded; none for an empty rectangle
};

enum class PsdLayerKind { Pixel, NonPixel, Text, LegacyText };

constexpr uint8_t kLayerFlagHidden = 2;

struct LayerRecord {
    LayerRect rect;
    std::vector<ChannelInfo> channels;
    char blendKey[5] = {};
    int32_t blendMode = 0;
    uint8_t opacity = 0;
    uint8_t flags = 0;
    std::optional<LayerRect> maskRect;  // present when the record has mask data
    std::u16string name;
    int32_t sectionType = 0;
    // The first additional-information block: its key (empty without "8BIM"), length and,
    // for the text keys, a copy of its data.
    char firstKey[5] = {};
    uint32_t firstLength = 0;
    HeapBytes firstData;
    PsdLayerKind kind = PsdLayerKind::Pixel;
    // A "TySh" block among the additional blocks, first or later.
    bool hasTypeToolBlock = false;
    DibPtr colourDib;
    DibPtr alphaDib;
};
