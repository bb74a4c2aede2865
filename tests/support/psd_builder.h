// Builds Photoshop data for the tests: layer blocks (TIFF tag 37724) in either byte order, in
// the tagged ("8BIM" "Layr") or bare form, image resources (tag 34377, always big-endian),
// legacy type-tool ("tySh") blocks, and TIFF files carrying them.
//
// Little-endian data has every integer little-endian and every four-character signature and
// key stored with its bytes reversed, as a little-endian TIFF carries it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "psd/layer_info.h"
#include "support/tiff_builder.h"

namespace rgtest {

// Appends numbers and keys in one byte order.
class PsdWriter {
public:
    explicit PsdWriter(bool littleEndian) : m_littleEndian(littleEndian) {}

    void U8(uint8_t value) { m_bytes.push_back(value); }
    void U16(uint16_t value) { Number(value, 2); }
    void I16(int16_t value) { Number(static_cast<uint16_t>(value), 2); }
    void U32(uint32_t value) { Number(value, 4); }
    void I32(int32_t value) { Number(static_cast<uint32_t>(value), 4); }
    void Double(double value);
    // Four characters, reversed in little-endian data.
    void Key(const std::string& key);
    void Bytes(const std::vector<uint8_t>& bytes);
    void Bytes(const void* data, size_t size);
    // Pascal string: length byte and text, not padded.
    void Pascal(const std::string& text);
    // Zeros up to a multiple of `multiple` bytes.
    void Pad(size_t multiple);
    void PatchU32(size_t at, uint32_t value);

    bool LittleEndian() const { return m_littleEndian; }
    size_t Size() const { return m_bytes.size(); }
    std::vector<uint8_t>& Data() { return m_bytes; }

private:
    void Number(uint64_t value, int bytes);

    bool m_littleEndian;
    std::vector<uint8_t> m_bytes;
};

// An additional-information or document-level block; its data is made for the byte order
// the block is written in.
struct PsdBlock {
    std::string key;
    std::function<std::vector<uint8_t>(bool littleEndian)> data;
    std::string signature = "8BIM";
};

// The same bytes in both byte orders (opaque data such as a copied TySh block).
PsdBlock RawBlock(const std::string& key, std::vector<uint8_t> bytes);
// "lsct": u32 section type (1 open group, 2 closed group, 3 end of group), then `extra`
// bytes as Photoshop adds ("8BIM" and a blend key).
PsdBlock SectionBlock(uint32_t type, bool withBlendKey = false);
// "luni": u32 count, then the UTF-16 units (and a final 0 unit of padding when odd).
PsdBlock UnicodeNameBlock(const std::u16string& name);

struct PsdRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

struct PsdChannel {
    int16_t id = 0;
    uint16_t compression = 0;     // 0 raw, 1 PackBits; other values are written as they stand
    std::vector<uint8_t> pixels;  // rows top first, of the layer (or user-mask) rectangle
    // When set: the channel's data as it stands, compression field included.
    std::optional<std::vector<uint8_t>> stored;
    // When set: the length written in the record instead of the data's own.
    std::optional<uint32_t> declaredLength;
};

struct PsdLayer {
    PsdRect rect;
    std::vector<PsdChannel> channels;
    std::string blendSignature = "8BIM";
    std::string blendKey = "norm";
    uint8_t opacity = 255;
    uint8_t clipping = 0;
    uint8_t flags = 0;                // 2: hidden
    std::optional<PsdRect> maskRect;  // 20 bytes of mask data
    uint32_t shortMaskBytes = 0;      // without maskRect: mask data of this many zero bytes
    uint32_t blendingRangeBytes = 8;
    std::string name;  // ANSI bytes
    std::vector<PsdBlock> blocks;
    // When set: the extra-data length written instead of the real one; extra data longer
    // than it is cut to it.
    std::optional<uint32_t> extraLength;
};

struct PsdDocument {
    std::vector<PsdLayer> layers;
    bool tagged = true;
    bool negativeCount = false;
    std::optional<int16_t> storedCount;              // written instead of the layer count
    std::optional<uint32_t> infoLength;              // written instead of the real length L
    std::vector<PsdBlock> leadingBlocks;             // tagged form: blocks before "Layr"
    std::optional<std::vector<uint8_t>> globalMask;  // bare: before the blocks; tagged: "LMsk"
    std::vector<PsdBlock> documentBlocks;            // after the layer information ("Txt2", ...)
};

// The layer block with its 36-byte header.
std::vector<uint8_t> WriteLayerBlock(const PsdDocument& document, bool littleEndian);

// The stored channel data of a channel of `width` x `height` pixels; more than 2^24 pixels
// are refused (std::invalid_argument) unless the channel gives its `stored` bytes.
std::vector<uint8_t> EncodeChannel(const PsdChannel& channel, int32_t width, int32_t height,
                                   bool littleEndian);
std::vector<uint8_t> PackBits(const uint8_t* data, size_t size);

struct PsdResource {
    uint16_t id = 0;
    std::string name;
    std::vector<uint8_t> data;
    std::string signature = "8BIM";
};
std::vector<uint8_t> WriteImageResources(const std::vector<PsdResource>& resources);
// 1005: horizontal resolution `ppi` (16.16), its unit, the width unit, the vertical ones.
PsdResource ResolutionResource(uint16_t ppi);
// 1005 with both resolutions as stored 16.16 values (Photoshop's 72 dpi is 0x0047FFFE).
PsdResource FixedResolutionResource(uint32_t horizontal, uint32_t vertical);
// 1026: `count` layer-group ids.
PsdResource LayerGroupIdsResource(uint16_t count);

// A legacy type-tool text, written as a "tySh" block.
struct LegacyTypeFace {
    uint16_t mark = 0;
    std::string fontName;
    std::string secondName;
    std::string styleName;
    std::vector<uint32_t> designVector;
};
struct LegacyTypeStyle {
    uint16_t mark = 0;
    uint16_t faceMark = 0;
    uint16_t sizeInteger = 12;
    uint16_t sizeFraction = 0;
    int32_t tracking = 0;
    int32_t kerning = 0;
    int32_t leading = 0;
    int32_t baselineShift = 0;
    uint8_t autoKern = 0;
};
struct LegacyTypeUnit {
    uint16_t character;
    uint16_t styleMark;
};
struct LegacyTypeText {
    uint16_t version = 1;
    uint16_t fontVersion = 6;
    std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};  // xx, xy, yx, yy, tx, ty
    std::vector<LegacyTypeFace> faces;
    std::vector<LegacyTypeStyle> styles;
    int32_t horizontal = 0;
    int32_t vertical = 0;
    uint16_t itemCount = 1;
    // Written as the stored character count C; the builder writes 2N + C - 2 units, taken from
    // `units` and padded with (0x20, 0) units or cut. Padding of more than 65536 units is
    // refused (std::invalid_argument) unless `unitsWritten` is set.
    std::optional<uint32_t> characterCount;
    std::vector<LegacyTypeUnit> units;
    // When set: only this many units are written, whatever the counts say.
    std::optional<uint32_t> unitsWritten;
    uint16_t colourSpace = 0;
    std::array<uint16_t, 4> colour{};
};
std::vector<uint8_t> WriteLegacyTypeTool(const LegacyTypeText& typeText, bool littleEndian);
PsdBlock LegacyTypeBlock(const LegacyTypeText& typeText);

// A one-page TIFF of `page` (the composite) carrying the resources and the layer block.
std::vector<uint8_t> WriteLayeredTiff(TiffPage page, const std::vector<uint8_t>& resources,
                                      const std::vector<uint8_t>& layerBlock, bool bigEndian);

// Every field of the records, one line each, with the bitmaps, copied blocks and legacy runs
// spelled out, for comparing two readings and for readable failures.
std::string DescribeLayerRecords(const LayerInfo* layers, uint32_t count);

}  // namespace rgtest
