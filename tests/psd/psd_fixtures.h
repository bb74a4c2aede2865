// Layer-block fixtures shared by the reader's tests: documents that use every part of the
// format (groups, Unicode names, masks, raw and PackBits channels, type-tool blocks, Txt2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/psd_builder.h"

namespace psdtest {

using Bytes = std::vector<uint8_t>;

inline rgtest::PsdChannel Chan(int16_t id, uint16_t compression, Bytes pixels) {
    rgtest::PsdChannel channel;
    channel.id = id;
    channel.compression = compression;
    channel.pixels = std::move(pixels);
    return channel;
}

// Pixel value of channel `id` at (x, y) in the fixtures.
inline uint8_t FixturePixel(int16_t id, int32_t x, int32_t y) {
    return static_cast<uint8_t>(40 * (id + 1) + 7 * x + 13 * y);
}

inline rgtest::PsdLayer PixelLayer(const std::string& name, rgtest::PsdRect rect,
                                   uint16_t compression, bool alpha) {
    rgtest::PsdLayer layer;
    layer.rect = rect;
    layer.name = name;
    std::vector<int16_t> ids = {0, 1, 2};
    if (alpha) {
        ids.insert(ids.begin(), -1);
    }
    for (int16_t id : ids) {
        Bytes pixels;
        for (int32_t y = 0; y < rect.Height(); ++y) {
            for (int32_t x = 0; x < rect.Width(); ++x) {
                pixels.push_back(FixturePixel(id, x, y));
            }
        }
        layer.channels.push_back(Chan(id, compression, pixels));
    }
    return layer;
}

inline rgtest::PsdLayer SectionRecord(const std::string& name, uint32_t type, uint8_t flags) {
    rgtest::PsdLayer layer;
    layer.name = name;
    layer.flags = flags;
    for (int16_t id : {-1, 0, 1, 2}) {
        layer.channels.push_back(Chan(id, 0, {}));
    }
    layer.blocks.push_back(rgtest::SectionBlock(type, true));
    return layer;
}

// Bottom-most first: a raw background; a closed hidden group "Group" holding a PackBits layer
// with a Unicode name, a user mask and blend key, and a text layer; a legacy text layer.
inline rgtest::PsdDocument FullDocument(bool tagged) {
    rgtest::PsdDocument document;
    document.tagged = tagged;
    document.layers.push_back(PixelLayer("Background", {0, 0, 6, 8}, 0, false));
    document.layers.push_back(SectionRecord("</Layer group>", 3, 0));
    rgtest::PsdLayer masked = PixelLayer("masked", {1, 1, 4, 6}, 1, true);
    masked.blendKey = "scrn";
    masked.opacity = 200;
    masked.maskRect = rgtest::PsdRect{0, 0, 2, 2};
    masked.channels.push_back(Chan(-2, 1, {255, 0, 0, 255}));
    masked.blocks.push_back(rgtest::UnicodeNameBlock(u"Masked \u00c4\\x"));
    masked.blocks.push_back(rgtest::RawBlock("lyid", {0, 0, 0, 3}));
    document.layers.push_back(masked);
    rgtest::PsdLayer text = PixelLayer("Type", {2, 2, 3, 4}, 1, true);
    text.blocks.push_back(rgtest::RawBlock("TySh", Bytes{0, 1, 0, 0, 0, 0, 0, 0, 9, 9}));
    text.blocks.push_back(rgtest::UnicodeNameBlock(u"Type"));
    document.layers.push_back(text);
    document.layers.push_back(SectionRecord("Group", 2, 2));
    rgtest::LegacyTypeText typeText;
    typeText.faces.push_back({1, "Face", "SampleSans-Bold", "Bold Italic", {7}});
    typeText.styles.push_back({3, 1, 24, 0, 10, 0, 30, 0, 1});
    typeText.units = {{'H', 3}, {'i', 3}, {'\r', 3}, {'!', 3}};
    typeText.colourSpace = 1;
    typeText.colour = {0, 0, 65535, 0};
    rgtest::PsdLayer legacy = PixelLayer("Old type", {0, 5, 1, 8}, 0, true);
    legacy.blocks.push_back(rgtest::LegacyTypeBlock(typeText));
    document.layers.push_back(legacy);
    document.globalMask = Bytes(8, 0);
    document.documentBlocks.push_back(rgtest::RawBlock("Patt", Bytes(6, 1)));
    document.documentBlocks.push_back(rgtest::RawBlock("Txt2", Bytes(11, 2)));
    return document;
}

inline std::vector<uint8_t> FixtureResources() {
    return rgtest::WriteImageResources(
        {rgtest::ResolutionResource(300), rgtest::LayerGroupIdsResource(6)});
}

}  // namespace psdtest
