/*
 * Turns the layer and mask data of a Photoshop page into an array of LayerInfo records.
 * ReadPhotoshopLayerData reads the image resources, sets the byte order and hands the section to
 * ParseLayerAndMaskInfo, which runs Parse. Parse reads the layer records first, then the channel
 * data that follows them in the same order, then works out group paths and visibility, and finally
 * moves the results into the output array. Helpers report overruns and lack of memory by throwing;
 * ParseLayerAndMaskInfo turns both into result codes. The caller's pointers are filled as the last
 * step, so a failure leaves them null and 0.
 */
#include "psd/layer_section_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_order.h"
#include "platform/services.h"
#include "psd/channel_image.h"
#include "psd/data_cursor.h"
#include "psd/image_resources.h"
#include "psd/legacy_type_tool.h"
#include "psd/tagged_blocks.h"

namespace {

// One unit stays free for the terminating NUL.
constexpr size_t kMaxNameUnits = kLayerNameUnits - 1;
// Rectangle, channel count, blend signature and key, four bytes of opacity to filler, and
// the extra-data length: a record with no channel and no extra data.
constexpr uint64_t kSmallestRecordBytes = 16 + 2 + 4 + 4 + 4 + 4;
// An id of 2 bytes and a length of 4.
constexpr uint64_t kChannelEntryBytes = 6;
// Four 32-bit edges; mask data shorter than this leaves maskRect unset.
constexpr uint32_t kMaskRectBytes = 16;

struct BlendKey {
    const char* key;
    int32_t mode;
};

// Keys are four characters long, so the trailing space in "mul " or "hue " is part of the key.
constexpr BlendKey kBlendKeys[] = {
    {"norm", 0},  {"dark", 1},  {"lite", 2},  {"hue ", 3},  {"sat ", 4},  {"colr", 5},
    {"lum ", 6},  {"mul ", 7},  {"scrn", 8},  {"diss", 9},  {"over", 10}, {"hLit", 11},
    {"sLit", 12}, {"diff", 13}, {"div ", 14}, {"idiv", 15}, {"smud", 16},
};

// Adjustment and effect keys: a first block with one of them and no data makes a layer
// without pixels.
constexpr const char* kAdjustmentKeys[] = {"levl", "curv", "brit", "blnc", "hue ", "hue2",
                                           "selc", "thrs", "nvrt", "post", "mixr", "lrFX"};

bool IsKey(const char* stored, const char* name) {
    return CompareKey(stored, name) == 0;
}

void CutName(std::u16string& name) {
    if (name.size() > kMaxNameUnits) {
        name.resize(kMaxNameUnits);
    }
}

// A failed conversion gives an empty name, which ReadLayerRecord replaces with "Untitled". The
// text ends at its first NUL; without one, find returns npos and substr keeps it whole.
std::u16string AnsiName(const uint8_t* bytes, uint32_t length) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), length);
    const std::u16string name = Widen(text, CP_ACP).value_or(std::u16string());
    return name.substr(0, name.find(u'\0'));
}

// The first block alone decides the kind. "levl" with length 0 gives NonPixel, "levl" with length
// 12 gives Pixel, and so does an unknown key or none.
PsdLayerKind KindOfFirstBlock(const char* key, uint32_t length) {
    if (key[0] == '\0') {
        return PsdLayerKind::Pixel;
    }
    if (IsKey(key, "TySh")) {
        return PsdLayerKind::Text;
    }
    if (IsKey(key, "tySh")) {
        return PsdLayerKind::LegacyText;
    }
    for (const char* adjustment : kAdjustmentKeys) {
        if (IsKey(key, adjustment)) {
            return length == 0 ? PsdLayerKind::NonPixel : PsdLayerKind::Pixel;
        }
    }
    return PsdLayerKind::Pixel;
}

bool IsKeptKey(const char* key) {
    return IsKey(key, "Txt2") || IsKey(key, "TySh") || IsKey(key, "tySh");
}

// `allocated` must be at least `length`, and the caller has to know that `data` holds `length`
// bytes. The rest is zeroed: 5 bytes in a block of 8 are followed by 3 zeros. Callers rule out a
// length of 0, for which malloc may return null and look like lack of memory. The block comes from
// malloc because LayerInfo's owned blocks are released with free.
HeapBytes CopyBytes(const uint8_t* data, uint64_t length, uint64_t allocated) {
    HeapBytes copy(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(allocated))));
    if (copy == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(copy.get(), data, static_cast<size_t>(length));
    std::memset(copy.get() + length, 0, static_cast<size_t>(allocated - length));
    return copy;
}

// The additional-information blocks that follow the name inside the extra data.
void ReadAdditionalInformation(DataCursor& extra, LayerRecord& record) {
    // Too short for even one block header: the record keeps its ANSI name and stays a pixel layer.
    if (extra.Remaining() < kTaggedBlockHeaderBytes) {
        return;
    }
    // This walks the blocks through a cursor of its own, so `extra` still stands at the first
    // block for the header read below. A Unicode name found here replaces the ANSI one.
    ReadSectionAndUnicodeName(record, extra.Here(), static_cast<uint32_t>(extra.Remaining()));
    TaggedBlockHeader first;
    if (ReadTaggedBlockHeader(extra, first)) {
        std::memcpy(record.firstKey, first.key, sizeof first.key);
        record.firstLength = first.length;
    }
    if (record.firstLength != 0 && IsKeptKey(record.firstKey)) {
        // A text block that claims more than the extra data holds fails the whole parse. The test
        // comes before the copy, which checks nothing itself.
        extra.Require(record.firstLength);
        record.firstData = CopyBytes(extra.Here(), record.firstLength, record.firstLength);
    }
    record.kind = KindOfFirstBlock(record.firstKey, record.firstLength);
}

BErrorCode ReadLayerRecord(DataCursor& cursor, LayerRecord& record) {
    record.rect.top = cursor.I32();
    record.rect.left = cursor.I32();
    record.rect.bottom = cursor.I32();
    record.rect.right = cursor.I32();
    const uint16_t channelCount = cursor.U16();
    // Tested before the resize, so a channel count the data cannot back allocates nothing.
    cursor.Require(channelCount * kChannelEntryBytes);
    record.channels.resize(channelCount);
    for (ChannelInfo& channel : record.channels) {
        channel.id = cursor.I16();
        channel.length = cursor.U32();
    }
    char signature[5];
    cursor.Key(signature);
    if (!IsKey(signature, "8BIM")) {
        return BERR_BAD_PSD;
    }
    cursor.Key(record.blendKey);
    // An unknown key is no error; the layer is treated as normal.
    if (!BlendModeFromKey(record.blendKey, record.blendMode)) {
        record.blendMode = 0;
    }
    record.opacity = cursor.U8();
    cursor.U8();  // clipping
    record.flags = cursor.U8();
    cursor.U8();  // filler
    const uint32_t extraLength = cursor.U32();
    cursor.Require(extraLength);
    // Everything below stays inside the extra data; the next record follows it whatever the
    // blocks inside said.
    DataCursor extra(cursor.Here(), extraLength);
    cursor.Skip(extraLength);

    const uint32_t maskSize = extra.U32();
    extra.Require(maskSize);
    if (maskSize >= kMaskRectBytes) {
        // The mask gets its own cursor, so `extra` can skip the full stored size below, however
        // much of it was read here.
        DataCursor mask(extra.Here(), maskSize);
        LayerRect rect;
        rect.top = mask.I32();
        rect.left = mask.I32();
        rect.bottom = mask.I32();
        rect.right = mask.I32();
        record.maskRect = rect;
    }
    extra.Skip(maskSize);
    // The inner call reads the length and moves past it, then the outer one skips that many bytes.
    extra.Skip(extra.U32());  // blending ranges

    const uint8_t nameLength = extra.U8();
    extra.Require(nameLength);
    record.name = AnsiName(extra.Here(), nameLength);
    if (record.name.empty()) {
        record.name = u"Untitled";
    }
    // Length byte and text padded to a multiple of 4, never past the extra data.
    const uint64_t padded = ((uint64_t{nameLength} + 1 + 3) & ~uint64_t{3}) - 1;
    // The length byte is already read, hence the 1 taken off. A 5-character name takes 6 bytes,
    // padded to 8, so 7 are skipped; an empty name still skips 3. The smaller value is used
    // because the padding may be cut off at the end of the extra data.
    extra.Skip(std::min(padded, extra.Remaining()));
    ReadAdditionalInformation(extra, record);
    return BERR_NONE;
}

// The document-level blocks after the layer information: the last "Txt2" goes to the first
// record.
void ReadDocumentTxt2(DataCursor cursor, LayerInfo& first) {
    // Without a signature at the start, a global mask block with its own length comes first and is
    // stepped over. Data too short for it just means there is no Txt2, not an error.
    if (!StartsWithSignature(cursor)) {
        if (!cursor.Has(4)) {
            return;
        }
        const uint32_t globalMaskLength = cursor.U32();
        if (!cursor.Has(globalMaskLength)) {
            return;
        }
        cursor.Skip(globalMaskLength);
    }
    // The lengths of these blocks are rounded up to a multiple of 4.
    TaggedBlockWalker blocks(cursor, 4);
    while (blocks.Next()) {
        const uint64_t rounded = blocks.PaddedLength();
        if (blocks.IsKey("Txt2") && blocks.Length() != 0 && rounded <= UINT32_MAX) {
            // The copy is made before the earlier block is freed, so if it throws, the record
            // still owns a valid pointer. The stored size includes the zeroed padding.
            HeapBytes copy = CopyBytes(blocks.Block().Here(), blocks.Length(), rounded);
            std::free(first.txt2Data);
            first.txt2Data = copy.release();
            first.txt2Size = static_cast<uint32_t>(rounded);
        }
    }
}

int32_t LayerKindCode(PsdLayerKind kind) {
    switch (kind) {
        case PsdLayerKind::NonPixel:
            return 2;
        case PsdLayerKind::Text:
        case PsdLayerKind::LegacyText:
            return 4;
        default:
            return 1;
    }
}

struct ParseContext {
    int32_t colourMode;
    uint32_t width;
    uint32_t height;
    uint16_t bitsPerSample;
    // Unset when the resources held no layer-group list; the layer count is then not checked
    // against it.
    std::optional<uint32_t> groupIdCount;
    // When true, a hidden group does not hide the layers inside it.
    bool layersAsObjects;
    std::optional<int32_t> resolution;
};

// Expects the caller to have set the outputs to null and 0: a return of BERR_NONE before the end
// means a page without layers.
BErrorCode Parse(DataCursor& cursor, const ParseContext& context, LayerInfo** records,
                 uint32_t* count) {
    uint64_t lengthPosition = 0;
    // Data that starts with a signature is a run of tagged blocks, and the layer information sits
    // in the one keyed "Layr". Otherwise the length field is at offset 0.
    if (StartsWithSignature(cursor)) {
        bool found = false;
        // The bound of 8 covers the key and the length after it, so both can be read wherever the
        // key is found.
        for (uint64_t at = 0; at + 8 <= cursor.Size(); ++at) {
            if (CompareKeyN(cursor.At(at), "Layr", 4) == 0) {
                lengthPosition = at + 4;
                found = true;
                break;
            }
        }
        if (!found) {
            return BERR_BAD_PSD;
        }
    }
    cursor.Seek(lengthPosition);
    const uint32_t infoLength = cursor.U32();
    // Worked out now, while the cursor stands right behind the length field. A length of 10 is
    // rounded up to 12.
    const uint64_t afterInfo = cursor.Position() + ((uint64_t{infoLength} + 3) & ~uint64_t{3});
    if (infoLength == 0) {
        return BERR_NONE;
    }
    const int16_t storedCount = cursor.I16();
    // A negative count stands for the same number of layers: -3 gives 3. Widening before the
    // negation keeps -32768 from overflowing 16 bits.
    const uint32_t layerCount =
        static_cast<uint32_t>(storedCount < 0 ? -int32_t{storedCount} : storedCount);
    if (context.groupIdCount && *context.groupIdCount != layerCount) {
        return BERR_BAD_PSD;
    }
    if (layerCount == 0) {
        return BERR_NONE;
    }
    // Each record needs at least 34 bytes, so a count the data cannot hold is refused before the
    // vector is allocated.
    cursor.Require(layerCount * kSmallestRecordBytes);

    std::vector<LayerRecord> layers(layerCount);
    for (LayerRecord& layer : layers) {
        const BErrorCode code = ReadLayerRecord(cursor, layer);
        if (code != BERR_NONE) {
            return code;
        }
    }

    // `position` is shared by all passes of the loop and moves past each layer's channels, so
    // layers must be decoded in record order. The cursor itself stays where the records ended.
    const uint8_t* position = cursor.Here();
    const uint8_t* end = cursor.At(cursor.Size());
    for (LayerRecord& layer : layers) {
        BErrorCode code = DecodeLayerChannels(position, end, layer, context.bitsPerSample);
        // Transparency has to come before colour, because BuildColourBitmap releases the channel
        // bitmaps when it is done.
        if (code == BERR_NONE) {
            code = BuildTransparencyBitmap(layer);
        }
        if (code == BERR_NONE) {
            code = BuildColourBitmap(layer, context.colourMode);
        }
        if (code != BERR_NONE) {
            return code;
        }
    }

    // Needs all records read, since a layer's path and visibility depend on its groups, and must
    // run before names and flags are copied out.
    BuildGroupPaths(layers.data(), layers.size(), !context.layersAsObjects);

    LayerInfoArray out;
    // One record more than there are layers; it stays zeroed and ends the array. The count given
    // to the caller leaves it out.
    out.layers = AllocateLayerInfoArray(layerCount + 1);
    if (out.layers == nullptr) {
        return BERR_OUT_OF_MEMORY;
    }
    // Set before the loop, so an early return frees whatever was already moved into the records.
    out.count = layerCount + 1;
    for (uint32_t i = 0; i < layerCount; ++i) {
        LayerRecord& layer = layers[i];
        LayerInfo& info = out.layers[i];
        info.docLeft = 0;
        info.docTop = 0;
        info.docWidth = static_cast<int32_t>(context.width);
        info.docHeight = static_cast<int32_t>(context.height);
        // Ownership passes from the working record to the output array, which frees the bitmap if
        // a later layer fails.
        info.colourDib = layer.colourDib.release();
        info.alphaDib = layer.alphaDib.release();
        info.layerLeft = layer.rect.left;
        info.layerTop = layer.rect.top;
        info.layerRight = layer.rect.right;
        info.layerBottom = layer.rect.bottom;
        const size_t units = std::min(layer.name.size(), kMaxNameUnits);
        std::copy_n(layer.name.data(), units, info.name);
        info.name[units] = u'\0';
        info.opacity = layer.opacity;
        info.blendMode = layer.blendMode;
        info.sectionType = layer.sectionType;
        info.hidden = (layer.flags & kLayerFlagHidden) != 0 ? 1 : 0;
        info.layerKind = LayerKindCode(layer.kind);
        info.dpi = context.resolution.value_or(0);
        info.hasTypeToolBlock = layer.hasTypeToolBlock ? 1 : 0;
        if (layer.firstData != nullptr && layer.kind == PsdLayerKind::Text) {
            info.typeToolData = layer.firstData.release();
            info.typeToolSize = layer.firstLength;
        } else if (layer.firstData != nullptr && layer.kind == PsdLayerKind::LegacyText) {
            // Here the block stays with the working record and is freed with it; the output gets
            // the parsed text instead of the raw bytes.
            const BErrorCode code =
                ParseLegacyTypeToolData(layer.firstData.get(), layer.firstLength, info);
            if (code != BERR_NONE) {
                return code;
            }
        }
    }

    // The place comes from the declared length, not from where channel decoding stopped.
    if (afterInfo < cursor.Size()) {
        cursor.Seek(afterInfo);
        ReadDocumentTxt2(cursor, out.layers[0]);
    }

    *records = out.Release();
    *count = layerCount;
    return BERR_NONE;
}

}  // namespace

// Leaves `mode` untouched when the key is unknown.
bool BlendModeFromKey(const char* key, int32_t& mode) {
    for (const BlendKey& entry : kBlendKeys) {
        if (IsKey(key, entry.key)) {
            mode = entry.mode;
            return true;
        }
    }
    return false;
}

// Where a block repeats, the last one counts. The result is false when the walk stopped at
// something without a block signature; what was read before that stays in the record.
bool ReadSectionAndUnicodeName(LayerRecord& record, const uint8_t* data, uint32_t length) {
    DataCursor cursor(data, length);
    // Lengths are taken as stored here, with no rounding, unlike the document-level blocks.
    TaggedBlockWalker blocks(cursor, 1);
    while (blocks.Next()) {
        const uint32_t blockLength = blocks.Length();
        DataCursor block = blocks.Block();
        if (blocks.IsKey("lsct") && blockLength >= 4) {
            record.sectionType = static_cast<int32_t>(block.U32());
        } else if (blocks.IsKey("luni") && blockLength >= 4) {
            const uint32_t stored = block.U32();
            // The stored count is limited to what the block holds: a 12-byte block has room for
            // (12 - 4) / 2 = 4 units, even if it claims 100.
            const uint64_t units = std::min<uint64_t>(stored, (uint64_t{blockLength} - 4) / 2);
            std::u16string name(static_cast<size_t>(std::min<uint64_t>(units, kMaxNameUnits)),
                                u'\0');
            // Copied as raw bytes, since the block may start at an odd address, then brought into
            // native byte order in place.
            std::memcpy(name.data(), block.Here(), name.size() * sizeof(char16_t));
            SwapUtf16Run(name.data(), static_cast<int32_t>(name.size()));
            record.name = name.substr(0, name.find(u'\0'));
        } else if (blocks.IsKey("TySh")) {
            record.hasTypeToolBlock = true;
        }
    }
    return !blocks.EndedWithoutSignature();
}

// Walks from the last record to the first, so a group's own record (1 or 2) comes before its
// members and its end marker (3) after them. Groups push a level and markers pop it. With layer
// "c" in group "B" inside group "A", the paths are "A\" and "A\B\", and the layer becomes "A\B\c";
// group records keep their own names.
void BuildGroupPaths(LayerRecord* records, size_t count, bool propagateHidden) {
    // Backslashes inside names are doubled so they differ from the separators. This must be
    // finished before any path is joined, or the separators would be doubled too.
    for (size_t i = 0; i < count; ++i) {
        std::u16string doubled;
        for (char16_t unit : records[i].name) {
            doubled += unit;
            if (unit == u'\\') {
                doubled += u'\\';
            }
        }
        records[i].name = std::move(doubled);
    }
    // Each level holds the path of its group: the enclosing names, each followed by a
    // backslash, cut to what a name can hold.
    std::vector<std::u16string> paths;
    // Filled only while hiding is passed down, whereas groupFlags is kept in either case; that is
    // why the stacks are tested separately.
    std::vector<bool> hiddenStates;
    std::vector<uint8_t> groupFlags;
    for (size_t i = count; i-- > 0;) {
        LayerRecord& record = records[i];
        if (record.sectionType == 1 || record.sectionType == 2) {
            if (propagateHidden) {
                // Looking at the nearest level is enough, as it already includes the state of the
                // groups around it.
                const bool hidden = (record.flags & kLayerFlagHidden) != 0 ||
                                    (!hiddenStates.empty() && hiddenStates.back());
                hiddenStates.push_back(hidden);
                if (hidden) {
                    record.flags |= kLayerFlagHidden;
                }
            }
            std::u16string path = paths.empty() ? std::u16string() : paths.back();
            path += record.name;
            path += u'\\';
            CutName(path);
            paths.push_back(std::move(path));
            // Saved after the hidden bit was updated, so the end marker receives the inherited
            // state as well.
            groupFlags.push_back(record.flags);
        } else if (record.sectionType == 3) {
            // A marker with no open group pops nothing and keeps its own flags.
            if (!paths.empty()) {
                paths.pop_back();
            }
            if (propagateHidden && !hiddenStates.empty()) {
                hiddenStates.pop_back();
            }
            if (!groupFlags.empty()) {
                record.flags = groupFlags.back();
                groupFlags.pop_back();
            }
        } else {
            if (!paths.empty()) {
                record.name = paths.back() + record.name;
            }
            if (propagateHidden && !hiddenStates.empty() && hiddenStates.back()) {
                record.flags |= kLayerFlagHidden;
            }
        }
        // Doubling and the group path can both push a name past the limit.
        CutName(record.name);
    }
}

// The byte-order flag must already match the section, because the cursor's reads depend on it.
BErrorCode ParseLayerAndMaskInfo(const uint8_t* section, uint32_t size, int32_t colourMode,
                                 uint32_t width, uint32_t height, uint16_t bitsPerSample,
                                 std::optional<uint32_t> groupIdCount, bool layersAsObjects,
                                 std::optional<int32_t> resolution, LayerInfo** records,
                                 uint32_t* count) {
    *records = nullptr;
    *count = 0;
    const ParseContext context{colourMode,   width,           height,    bitsPerSample,
                               groupIdCount, layersAsObjects, resolution};
    DataCursor cursor(section, size);
    try {
        return Parse(cursor, context, records, count);
    } catch (const PsdDataOverrun&) {
        // Unwinding has already released the working records and the output array.
        return BERR_BAD_PSD;
    } catch (const std::bad_alloc&) {
        return BERR_OUT_OF_MEMORY;
    }
}

BErrorCode ReadPhotoshopLayerData(bool littleEndian, bool layersAsObjects, int32_t colourMode,
                                  uint32_t width, uint32_t height, uint16_t bitsPerSample,
                                  const uint8_t* resourceData, uint32_t resourceSize,
                                  const uint8_t* layerData, uint32_t layerSize, LayerInfo** records,
                                  uint32_t* count) {
    *records = nullptr;
    *count = 0;
    if (colourMode != kPsdColourModeGrey && colourMode != kPsdColourModeRgb) {
        return BERR_16_BIT_CHANNELS;
    }
    // Resources are required: without them the call fails even when layer data is present.
    if (resourceData == nullptr || resourceSize == 0) {
        return BERR_INVALID_PARAMETER;
    }
    ImageResourceInfo resources;
    // Must run before the byte order is switched below, as the resource blocks are big-endian
    // whatever order the layer data uses.
    const BErrorCode code = ReadImageResources(resourceData, resourceSize, resources);
    if (code != BERR_NONE) {
        return code;
    }
    // Nothing beyond the block header is a page without layers, not an error.
    if (layerData == nullptr || layerSize <= kLayerBlockHeaderSize) {
        return BERR_NONE;
    }
    const ByteOrderGuard byteOrder(littleEndian ? 1 : 0);
    return ParseLayerAndMaskInfo(layerData + kLayerBlockHeaderSize,
                                 layerSize - kLayerBlockHeaderSize, colourMode, width, height,
                                 bitsPerSample, resources.GroupIdCount(), layersAsObjects,
                                 resources.resolution, records, count);
}
