/*
 * Builds small Photoshop layer blocks in memory, runs them through ReadPhotoshopLayerData and
 * checks the layer records and error codes that come back. Layer and GroupRecord make the parts of
 * a PsdDocument, Read writes the document in the chosen byte order, and ReadBlock passes the bytes
 * on with the page settings and image resources from Options. Tests that need damaged or cut bytes
 * call ReadBlock themselves. The records come back in a Result, which frees them when it goes out
 * of scope. Many tests run in both byte orders, and several check that the global
 * g_DataLittleEndian is left as it was.
 */
#include "psd/layer_section_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "psd_fixtures.h"
#include "support/psd_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using psdtest::Chan;
using rgtest::PsdBlock;
using rgtest::PsdChannel;
using rgtest::PsdDocument;
using rgtest::PsdLayer;
using rgtest::PsdRect;
using rgtest::PsdResource;
using rgtest::RawBlock;
using rgtest::SectionBlock;
using rgtest::UnicodeNameBlock;

// Page settings for one read. The defaults describe an 8 by 6 RGB page, the size that the
// background of RichDocument fills exactly. One resource is present by default because a read with
// no image resources is refused.
struct Options {
    int32_t colourMode = kPsdColourModeRgb;
    bool layersAsObjects = true;
    uint32_t width = 8;
    uint32_t height = 6;
    uint16_t bitsPerSample = 8;
    std::vector<PsdResource> resources{rgtest::ResolutionResource(150)};
};

// Owns the record array that the reader hands out. Copying is deleted because two owners would
// release the same array twice. A refused read leaves layers null, which ReleaseLayerInfoArray
// accepts.
struct Result {
    BErrorCode code = BERR_NONE;
    LayerInfo* layers = nullptr;
    uint32_t count = 0;
    Result() = default;
    Result(const Result&) = delete;
    ~Result() { ReleaseLayerInfoArray(layers, count); }
    const LayerInfo& operator[](uint32_t i) const { return layers[i]; }
    std::string Describe() const { return rgtest::DescribeLayerRecords(layers, count); }
};

// The flag describes the layer block only, so it must match the order in which block was written.
std::unique_ptr<Result> ReadBlock(const Bytes& block, bool littleEndian,
                                  const Options& options = {}) {
    // Result can be neither copied nor moved, so it lives on the heap and its pointer is passed
    // around instead.
    auto result = std::make_unique<Result>();
    const Bytes resources = rgtest::WriteImageResources(options.resources);
    result->code = ReadPhotoshopLayerData(
        littleEndian, options.layersAsObjects, options.colourMode, options.width, options.height,
        options.bitsPerSample, resources.data(), static_cast<uint32_t>(resources.size()),
        block.data(), static_cast<uint32_t>(block.size()), &result->layers, &result->count);
    return result;
}

// Uses one flag for both writing and reading, so the two can't disagree.
std::unique_ptr<Result> Read(const PsdDocument& document, bool littleEndian = false,
                             const Options& options = {}) {
    return ReadBlock(rgtest::WriteLayerBlock(document, littleEndian), littleEndian, options);
}

// Makes names comparable with plain string literals. Units from 0x80 up become a question mark, so
// a test that cares about such a unit has to look at layer.name itself.
std::string Name(const LayerInfo& layer) {
    std::string name;
    for (const char16_t* c = layer.name; *c != 0; ++c) {
        name += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    return name;
}

// Gives a layer three uncompressed colour channels, each filled with one value: 10, 11 and 12 for
// ids 0, 1 and 2. The rectangle is in the order top, left, bottom, right, so {1, 2, 4, 5} is 3 by
// 3 with its left edge at 2.
PsdLayer Layer(const std::string& name, PsdRect rect = {0, 0, 2, 2}) {
    PsdLayer layer;
    layer.rect = rect;
    layer.name = name;
    // A negative product would turn into a huge size_t, so it is raised to 0 before the channel
    // data is allocated.
    const size_t pixels = static_cast<size_t>(std::max(rect.Width() * rect.Height(), 0));
    for (int16_t id : {0, 1, 2}) {
        layer.channels.push_back(Chan(id, 0, Bytes(pixels, static_cast<uint8_t>(10 + id))));
    }
    return layer;
}

// A group takes two of these records. Layers are listed bottom-most first, so the type 3 marker
// comes before the members and the record with the group's name, type 1 or 2, comes after them.
// The empty rectangle means that its channels carry no pixels.
PsdLayer GroupRecord(const std::string& name, uint32_t type, uint8_t flags = 0) {
    PsdLayer layer = Layer(name, {0, 0, 0, 0});
    layer.channels.push_back(Chan(-1, 0, {}));
    layer.blocks.push_back(SectionBlock(type, true));
    layer.flags = flags;
    return layer;
}

// A background, then a group holding a PackBits layer with transparency, a blend key,
// opacity, hidden flag and a Unicode name.
PsdDocument RichDocument() {
    PsdDocument document;
    PsdLayer background = Layer("Background", {0, 0, 6, 8});
    document.layers.push_back(background);
    PsdLayer shape = Layer("shape", {1, 2, 4, 5});
    // Gives the three colour channels the same rows, 1 1 1, 2 3 4 and 9 9 9. The middle row has no
    // repeats and the outer ones are runs, so PackBits has both kinds to handle.
    for (PsdChannel& channel : shape.channels) {
        channel.compression = 1;
        channel.pixels = {1, 1, 1, 2, 3, 4, 9, 9, 9};
    }
    // Added after the loop, so the transparency channel keeps pixels of its own: rows 0 128 255,
    // 255 255 255 and 0 0 0.
    shape.channels.push_back(Chan(-1, 1, {0, 128, 255, 255, 255, 255, 0, 0, 0}));
    shape.blendKey = "mul ";
    shape.opacity = 128;
    // Flag value 2 marks the layer as hidden; the record then has hidden set to 1.
    shape.flags = 2;
    shape.blocks.push_back(UnicodeNameBlock(u"Form \u00e9"));
    shape.blocks.push_back(RawBlock("lyid", {0, 0, 0, 7}));
    document.layers.push_back(GroupRecord("</Layer group>", 3));
    document.layers.push_back(shape);
    document.layers.push_back(GroupRecord("Group", 2));
    document.documentBlocks.push_back(RawBlock("Txt2", Bytes{1, 2, 3, 4, 5}));
    return document;
}

TEST(LayerSectionReader, ReadsEveryFieldOfTheRecords) {
    const auto result = Read(RichDocument());
    ASSERT_EQ(result->code, BERR_NONE);
    // The marker and the group record count as layers too: 0 is the background, 1 the marker, 2
    // the shape and 3 the group.
    ASSERT_EQ(result->count, 4u);
    const LayerInfo& background = (*result)[0];
    EXPECT_EQ(Name(background), "Background");
    EXPECT_EQ(background.docWidth, 8);
    EXPECT_EQ(background.docHeight, 6);
    EXPECT_EQ(background.layerRight, 8);
    EXPECT_EQ(background.layerBottom, 6);
    ASSERT_NE(background.colourDib, nullptr);
    EXPECT_EQ(background.colourDib->biBitCount, 24);
    EXPECT_EQ(background.alphaDib, nullptr);
    EXPECT_EQ(background.dpi, 150);
    EXPECT_EQ(background.layerKind, 1);
    EXPECT_EQ(background.flatPage, 0);
    ASSERT_NE(background.txt2Data, nullptr);
    EXPECT_EQ(background.txt2Size, 8u);  // the rounded length, zero-filled
    EXPECT_EQ(Bytes(background.txt2Data, background.txt2Data + 8), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));

    const LayerInfo& shape = (*result)[2];
    EXPECT_EQ(Name(shape), "Group\\Form ?");
    // "Group" takes units 0 to 4, the separator 5, "Form" 6 to 9 and the space 10, so the accented
    // letter is at 11. Name would show it only as a question mark.
    EXPECT_EQ(shape.name[11], u'\u00e9');
    EXPECT_EQ(shape.layerLeft, 2);
    EXPECT_EQ(shape.layerTop, 1);
    EXPECT_EQ(shape.layerRight, 5);
    EXPECT_EQ(shape.layerBottom, 4);
    EXPECT_EQ(shape.opacity, 128);
    EXPECT_EQ(shape.blendMode, 7);
    EXPECT_EQ(shape.hidden, 1);
    // The document's Txt2 data hangs on the first record alone, so it has a single owner to free
    // it.
    EXPECT_EQ(shape.txt2Data, nullptr);
    ASSERT_NE(shape.colourDib, nullptr);
    ASSERT_NE(shape.alphaDib, nullptr);
    // Top row of the alpha: 0 128 255; of the colour: red 10+0 etc. came through PackBits.
    const uint8_t* alphaTop = DibPixels(shape.alphaDib) + 2 * 4;
    // DIB rows run bottom-up and are padded to 4 bytes. Three alpha bytes take 4, so the top of
    // the three rows starts at 2 * 4 = 8.
    EXPECT_EQ(Bytes(alphaTop, alphaTop + 3), (Bytes{0, 128, 255}));
    // Three pixels of 3 bytes make 9, padded to 12, and row 1 is the middle one either way up. All
    // channels hold 2 3 4 there, so each value appears three times.
    const uint8_t* colourMiddle = DibPixels(shape.colourDib) + 1 * 12;
    EXPECT_EQ(Bytes(colourMiddle, colourMiddle + 9), (Bytes{2, 2, 2, 3, 3, 3, 4, 4, 4}));

    EXPECT_EQ((*result)[1].sectionType, 3);
    EXPECT_EQ((*result)[3].sectionType, 2);
    EXPECT_EQ(Name((*result)[3]), "Group");
    EXPECT_EQ((*result)[3].colourDib, nullptr);
    EXPECT_EQ((*result)[3].alphaDib, nullptr);
    // The record past the last is all zero.
    const LayerInfo& past = result->layers[4];
    // The array holds one record more than count says, which is why index 4 can be read here.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&past);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof past, [](uint8_t b) { return b == 0; }));
}

// The same document is written four ways: with and without the tagged wrapper, each in both byte
// orders. Comparing descriptions checks the records as a whole instead of field by field.
TEST(LayerSectionReader, BothByteOrdersAndFormsGiveTheSameRecords) {
    for (const bool tagged : {true, false}) {
        PsdDocument document = RichDocument();
        document.tagged = tagged;
        document.globalMask = Bytes{0, 0, 0, 0, 0, 0};
        const auto bigEndian = Read(document, false);
        const auto littleEndian = Read(document, true);
        ASSERT_EQ(bigEndian->code, BERR_NONE) << tagged;
        ASSERT_EQ(littleEndian->code, BERR_NONE) << tagged;
        EXPECT_EQ(bigEndian->count, 4u);
        EXPECT_EQ(littleEndian->Describe(), bigEndian->Describe()) << tagged;
        // A little-endian read has just finished, so a 0 here shows that it put the global flag
        // back.
        EXPECT_EQ(g_DataLittleEndian, 0);
    }
}

// Each case changes one setting of an otherwise good two-layer read. The resource with one group
// id disagrees with the two layers and is refused, while the one with two ids passes.
TEST(LayerSectionReader, EntryRefusals) {
    struct Case {
        const char* name;
        Options options;
        BErrorCode code;
    };
    Options lab;
    lab.colourMode = kPsdColourModeLab;
    Options noResources;
    noResources.resources.clear();
    Options tooFewIds;
    tooFewIds.resources.push_back(rgtest::LayerGroupIdsResource(1));
    Options matchingIds;
    matchingIds.resources.push_back(rgtest::LayerGroupIdsResource(2));
    Options grey;
    grey.colourMode = kPsdColourModeGrey;
    const Case cases[] = {
        {"a CIELab page", lab, BERR_16_BIT_CHANNELS},
        {"no image resources", noResources, BERR_INVALID_PARAMETER},
        {"group-id count differs from the layer count", tooFewIds, BERR_BAD_PSD},
        {"group-id count matches", matchingIds, BERR_NONE},
        {"grey page of RGB layers reads channel 0", grey, BERR_NONE},
    };
    PsdDocument document;
    document.layers = {Layer("a"), Layer("b")};
    for (const Case& c : cases) {
        const auto result = Read(document, false, c.options);
        EXPECT_EQ(result->code, c.code) << c.name;
        // A refusal must leave both outputs empty, so a caller can't mistake a partly read page
        // for a result.
        EXPECT_EQ(result->count, c.code == BERR_NONE ? 2u : 0u) << c.name;
        if (c.code != BERR_NONE) {
            EXPECT_EQ(result->layers, nullptr) << c.name;
        }
    }
}

TEST(LayerSectionReader, ResolutionAndLayerCounts) {
    PsdDocument document;
    document.layers = {Layer("a"), Layer("b"), Layer("c")};
    // The layer count may be stored as a negative number; its size still gives the number of
    // layers, three here.
    document.negativeCount = true;
    Options noResolution;
    // This resource carries no resolution, so dpi stays 0. It can't simply be left out, since an
    // empty resource list is refused before any layer is read.
    noResolution.resources = {PsdResource{1000, "x", Bytes(3, 0)}};
    const auto result = Read(document, false, noResolution);
    ASSERT_EQ(result->code, BERR_NONE);
    EXPECT_EQ(result->count, 3u);
    EXPECT_EQ((*result)[2].dpi, 0);

    // A block of 36 bytes or less, and layer information of length 0, hold no layers.
    const Bytes header = rgtest::WriteLayerBlock(PsdDocument{}, false);
    // Cut to exactly 36 bytes, the largest size that still counts as holding no layers. The result
    // is success, not an error.
    EXPECT_EQ(ReadBlock(Bytes(header.begin(), header.begin() + 36), false)->code, BERR_NONE);
    PsdDocument empty;
    empty.layers = {Layer("a")};
    empty.infoLength = 0;
    for (const bool tagged : {true, false}) {
        empty.tagged = tagged;
        const auto none = Read(empty);
        EXPECT_EQ(none->code, BERR_NONE);
        EXPECT_EQ(none->count, 0u);
        EXPECT_EQ(none->layers, nullptr);
    }
}

// Only the first block sets the kind: TySh gives 4, levl or lrFX of length 0 gives 2, and the
// other cases here give 1. TySh data is likewise kept only when it comes first, but
// hasTypeToolBlock is also set by a later TySh block. A luni block supplies the name without
// making the layer anything but a pixel layer.
TEST(LayerSectionReader, FirstAdditionalBlockDecidesTheKind) {
    struct Case {
        const char* name;
        std::vector<PsdBlock> blocks;
        int32_t kind;
        std::string layerName;
        uint32_t typeToolSize;
        uint8_t hasTypeToolBlock;  // wherever it stands
    };
    const Bytes tySh = {9, 8, 7, 6, 5};
    const Case cases[] = {
        {"no blocks", {}, 1, "pascal", 0, 0},
        {"luni first, TySh second: a pixel layer with the Unicode name",
         {UnicodeNameBlock(u"wide"), RawBlock("TySh", tySh)},
         1,
         "wide",
         0,
         1},
        {"TySh first with data", {RawBlock("TySh", tySh)}, 4, "pascal", 5, 1},
        {"TySh first of length 0", {RawBlock("TySh", {})}, 4, "pascal", 0, 1},
        {"levl with data", {RawBlock("levl", {0, 1})}, 1, "pascal", 0, 0},
        {"levl of length 0", {RawBlock("levl", {})}, 2, "pascal", 0, 0},
        {"lrFX of length 0", {RawBlock("lrFX", {})}, 2, "pascal", 0, 0},
        {"lfx2 first", {RawBlock("lfx2", {}), RawBlock("TySh", tySh)}, 1, "pascal", 0, 1},
        {"Txt2 first is kept and discarded", {RawBlock("Txt2", {1, 2, 3, 4})}, 1, "pascal", 0, 0},
        {"a first block without 8BIM", {PsdBlock{"TySh", nullptr, "8B64"}}, 1, "pascal", 0, 0},
        {"an unknown key", {RawBlock("abcd", {})}, 1, "pascal", 0, 0},
    };
    for (const bool littleEndian : {false, true}) {
        for (const Case& c : cases) {
            PsdDocument document;
            PsdLayer layer = Layer("pascal");
            layer.blocks = c.blocks;
            document.layers = {layer};
            const auto result = Read(document, littleEndian);
            ASSERT_EQ(result->code, BERR_NONE) << c.name;
            EXPECT_EQ((*result)[0].layerKind, c.kind) << c.name;
            EXPECT_EQ(Name((*result)[0]), c.layerName) << c.name;
            EXPECT_EQ((*result)[0].typeToolSize, c.typeToolSize) << c.name;
            // A TySh block of length 0 sets the kind to 4 but leaves no data, so the pointer has
            // to be null exactly when the size is 0.
            EXPECT_EQ((*result)[0].typeToolData != nullptr, c.typeToolSize != 0) << c.name;
            EXPECT_EQ((*result)[0].hasTypeToolBlock, c.hasTypeToolBlock) << c.name;
            if (c.typeToolSize != 0) {
                EXPECT_EQ(Bytes((*result)[0].typeToolData, (*result)[0].typeToolData + 5), tySh);
            }
            // TySh data is kept as raw bytes; it isn't turned into legacy runs.
            EXPECT_EQ((*result)[0].legacyText.runs, nullptr) << c.name;
        }
    }
}

// A block header is 12 bytes: signature, key and length, 4 each. The name "pascal" takes a length
// byte and 6 letters, padded to 8. With 11 bytes left there is no header to read, so neither the
// Unicode name nor the TySh block has any effect.
TEST(LayerSectionReader, FewerThan12BytesAfterTheNameAreNoBlocks) {
    PsdDocument document;
    PsdLayer layer = Layer("pascal");
    layer.blocks = {UnicodeNameBlock(u"unused"), RawBlock("TySh", {1, 2, 3})};
    // Mask size, blending ranges (4 + 8), the padded name (8), then 11 bytes of a block.
    layer.extraLength = 4 + 12 + 8 + 11;
    document.layers = {layer};
    const auto result = Read(document);
    ASSERT_EQ(result->code, BERR_NONE);
    EXPECT_EQ((*result)[0].layerKind, 1);
    EXPECT_EQ(Name((*result)[0]), "pascal");
    layer.extraLength = 4 + 12 + 8 + 12;  // the header of the luni block fits, its data not
    document.layers = {layer};
    const auto walked = Read(document);
    ASSERT_EQ(walked->code, BERR_NONE);
    // The luni header is complete but its data lies beyond the extra data. The walk stops there,
    // the Pascal name stays and the read still succeeds.
    EXPECT_EQ(Name((*walked)[0]), "pascal");
}

// Builds a text layer in the older block format, whose text is parsed into runs instead of being
// kept as bytes. That is why typeToolData is null although the kind is 4.
TEST(LayerSectionReader, LegacyTypeToolLayersGetTheirRuns) {
    rgtest::LegacyTypeText typeText;
    typeText.faces.push_back({1, "f", "", "Regular", {}});
    typeText.styles.push_back({0, 1, 10, 0, 0, 0, 14, 0, 0});
    typeText.units = {{'O', 0}, {'K', 0}};
    typeText.horizontal = 3;
    PsdDocument document;
    PsdLayer layer = Layer("legacy");
    layer.blocks = {rgtest::LegacyTypeBlock(typeText)};
    document.layers = {layer};
    for (const bool littleEndian : {false, true}) {
        const auto result = Read(document, littleEndian);
        ASSERT_EQ(result->code, BERR_NONE);
        const LayerInfo& text = (*result)[0];
        EXPECT_EQ(text.layerKind, 4);
        EXPECT_EQ(text.typeToolData, nullptr);
        // Two characters give three runs: runs[0] carries the leading of 14 from the style, and
        // the characters follow, which puts 'K' at index 2.
        ASSERT_EQ(text.legacyText.runCount, 3u);
        EXPECT_EQ(text.legacyText.runs[0].leading, 14);
        EXPECT_EQ(text.legacyText.runs[2].charCode, 'K');
        EXPECT_EQ(text.legacyText.anchorX, 3);
    }
    // A malformed legacy block ends the parse.
    typeText.version = 2;
    typeText.fontVersion = 5;
    document.layers[0].blocks = {rgtest::LegacyTypeBlock(typeText)};
    // The whole read fails; the reader doesn't fall back to a page without this text.
    EXPECT_EQ(Read(document)->code, BERR_BAD_PSD);
}

// A member's name is its group path plus its own name, joined by backslashes. Backslashes inside a
// name are doubled so that they can't be taken for separators. The groups' own records get no
// path: "B\\C" in the nested case isn't prefixed with "A".
TEST(LayerSectionReader, NamesAndGroupPaths) {
    struct Case {
        const char* name;
        std::vector<PsdLayer> layers;  // bottom-most first
        bool layersAsObjects;
        std::vector<std::string> names;
        std::vector<int> hidden;
    };
    // Two markers open two levels, and B\C closes the inner one before A closes the outer. L
    // therefore ends up as A, then B\C with its backslash doubled, then L.
    std::vector<PsdLayer> nested = {GroupRecord("</Layer group>", 3),
                                    GroupRecord("</Layer group>", 3), Layer("L"),
                                    GroupRecord("B\\C", 1), GroupRecord("A", 2)};
    // Only G has the hidden flag. Its marker is reported hidden in both modes, but the member is
    // hidden only when layersAsObjects is false; "outside" lies above the group and stays visible.
    std::vector<PsdLayer> hiddenGroup = {GroupRecord("end", 3), Layer("inside"),
                                         GroupRecord("G", 1, 2), Layer("outside")};
    PsdLayer emptyName = Layer("");
    // An empty Pascal name becomes "Untitled", but an empty luni block still counts as a name and
    // leaves the record with none.
    PsdLayer emptyLuni = Layer("pascal");
    emptyLuni.blocks = {UnicodeNameBlock(u"")};
    const Case cases[] = {
        {"nested groups",
         nested,
         true,
         {"</Layer group>", "</Layer group>", "A\\B\\\\C\\L", "B\\\\C", "A"},
         {0, 0, 0, 0, 0}},
        {"one layer with a backslash", {Layer("a\\b")}, true, {"a\\\\b"}, {0}},
        {"a hidden group as objects",
         hiddenGroup,
         true,
         {"end", "G\\inside", "G", "outside"},
         {1, 0, 1, 0}},
        {"a hidden group flattened",
         hiddenGroup,
         false,
         {"end", "G\\inside", "G", "outside"},
         {1, 1, 1, 0}},
        {"an empty Pascal name", {emptyName}, true, {"Untitled"}, {0}},
        {"an empty Unicode name replaces the Pascal one", {emptyLuni}, true, {""}, {0}},
        {"a marker without a group",
         {GroupRecord("end", 3), Layer("x")},
         false,
         {"end", "x"},
         {0, 0}},
    };
    for (const Case& c : cases) {
        PsdDocument document;
        document.layers = c.layers;
        Options options;
        options.layersAsObjects = c.layersAsObjects;
        const auto result = Read(document, false, options);
        ASSERT_EQ(result->code, BERR_NONE) << c.name;
        ASSERT_EQ(result->count, c.names.size()) << c.name;
        for (uint32_t i = 0; i < result->count; ++i) {
            EXPECT_EQ(Name((*result)[i]), c.names[i]) << c.name << " #" << i;
            EXPECT_EQ((*result)[i].hidden, c.hidden[i]) << c.name << " #" << i;
        }
    }
}

// The limit applies to the finished name, after backslashes are doubled and the group path is put
// in front, not to the name as stored.
TEST(LayerSectionReader, LongNamesAreCutTo2047Units) {
    const std::u16string long2047(2047, u'n');
    const std::u16string long3000(3000, u'n');
    PsdLayer exact = Layer("x");
    exact.blocks = {UnicodeNameBlock(long2047)};
    PsdLayer tooLong = Layer("x");
    tooLong.blocks = {UnicodeNameBlock(long3000)};
    PsdLayer backslashes = Layer("x");
    // 1500 backslashes double to 3000 units, so a name that would fit as stored is still cut.
    backslashes.blocks = {UnicodeNameBlock(std::u16string(1500, u'\\'))};
    PsdLayer group = GroupRecord("g", 1);
    // The group's name alone fills 2047 units, so the path of "member" is cut before its own name
    // begins.
    group.blocks.push_back(UnicodeNameBlock(long2047));
    PsdDocument document;
    document.layers = {exact, tooLong, backslashes, GroupRecord("e", 3), Layer("member"), group};
    const auto result = Read(document);
    ASSERT_EQ(result->code, BERR_NONE);
    for (uint32_t i = 0; i < result->count; ++i) {
        // Index 3 is the marker "e", the one short name in the list.
        EXPECT_EQ(std::u16string((*result)[i].name).size(), i == 3 ? 1u : 2047u) << i;
    }
    EXPECT_EQ(std::u16string((*result)[0].name), long2047);
}

TEST(LayerSectionReader, BlendKeys) {
    const std::pair<const char*, int32_t> keys[] = {
        {"norm", 0},  {"dark", 1},  {"lite", 2},  {"hue ", 3},  {"sat ", 4},
        {"colr", 5},  {"lum ", 6},  {"mul ", 7},  {"scrn", 8},  {"diss", 9},
        {"over", 10}, {"hLit", 11}, {"sLit", 12}, {"diff", 13}, {"div ", 14},
        {"idiv", 15}, {"smud", 16}, {"pass", 0},  {"lddg", 0},
    };
    PsdDocument document;
    // Layers are added in the order of keys, so record i can be checked against keys[i]. The keys
    // "pass" and "lddg" come out as 0, the same as "norm".
    for (const auto& [key, mode] : keys) {
        PsdLayer layer = Layer(key);
        layer.blendKey = key;
        document.layers.push_back(layer);
    }
    for (const bool littleEndian : {false, true}) {
        const auto result = Read(document, littleEndian);
        ASSERT_EQ(result->code, BERR_NONE);
        for (uint32_t i = 0; i < result->count; ++i) {
            EXPECT_EQ((*result)[i].blendMode, keys[i].second) << keys[i].first;
        }
    }
    int32_t mode = 5;
    EXPECT_FALSE(BlendModeFromKey("xxxx", mode));
    // A wrong blend signature in one layer refuses the whole read. This is stricter than for
    // additional blocks, where a signature other than 8BIM just ends the walk.
    document.layers[1].blendSignature = "8B64";
    EXPECT_EQ(Read(document)->code, BERR_BAD_PSD);
}

// Data is zero-filled up to a multiple of 4: {5, 6} is kept as {5, 6, 0, 0} with a size of 4. When
// Txt2 occurs twice the last one counts, and its data replaces the earlier data instead of being
// added to it.
TEST(LayerSectionReader, DocumentTxt2Blocks) {
    struct Case {
        const char* name;
        bool tagged;
        std::vector<PsdBlock> blocks;
        std::optional<Bytes> globalMask;
        Bytes txt2;  // empty: none
    };
    const Case cases[] = {
        {"tagged", true, {RawBlock("Patt", {1}), RawBlock("Txt2", {7, 7, 7, 7})}, {}, {7, 7, 7, 7}},
        {"bare after the global mask",
         false,
         {RawBlock("Txt2", {5, 6})},
         Bytes(10, 1),
         {5, 6, 0, 0}},
        {"a later Txt2 replaces an earlier one",
         true,
         {RawBlock("Txt2", {1}), RawBlock("Txt2", {2, 2})},
         {},
         {2, 2, 0, 0}},
        {"an empty Txt2 is not copied", true, {RawBlock("Txt2", {})}, {}, {}},
        {"a block without 8BIM ends the walk",
         true,
         {PsdBlock{"Patt", nullptr, "8B64"}, RawBlock("Txt2", {1})},
         {},
         {}},
    };
    for (const bool littleEndian : {false, true}) {
        for (const Case& c : cases) {
            PsdDocument document;
            document.tagged = c.tagged;
            document.layers = {Layer("a"), Layer("b")};
            document.documentBlocks = c.blocks;
            document.globalMask = c.globalMask;
            const auto result = Read(document, littleEndian);
            ASSERT_EQ(result->code, BERR_NONE) << c.name;
            const LayerInfo& first = (*result)[0];
            // An empty txt2 stands for "none", so the size must be 0 both when Txt2 is empty and
            // when the walk ended before reaching it.
            EXPECT_EQ(first.txt2Size, c.txt2.size()) << c.name;
            if (!c.txt2.empty()) {
                ASSERT_NE(first.txt2Data, nullptr) << c.name;
                EXPECT_EQ(Bytes(first.txt2Data, first.txt2Data + first.txt2Size), c.txt2) << c.name;
            }
            EXPECT_EQ((*result)[1].txt2Data, nullptr) << c.name;
        }
    }
}

TEST(LayerSectionReader, TaggedFormFindsLayrAnywhere) {
    PsdDocument document;
    document.layers = {Layer("a")};
    // One leading block is empty and the other has 3 bytes, so the reader must step over odd
    // lengths correctly to find Layr.
    document.leadingBlocks = {RawBlock("MTrn", {}), RawBlock("Mt16", {1, 2, 3})};
    EXPECT_EQ(Read(document, true)->count, 1u);
    // Changes the key Layr to Xayr in the written bytes. With no layer block to find, the read is
    // refused instead of reporting a page without layers.
    Bytes block = rgtest::WriteLayerBlock(document, false);
    const Bytes layr = {'L', 'a', 'y', 'r'};
    const auto at = std::search(block.begin(), block.end(), layr.begin(), layr.end());
    ASSERT_NE(at, block.end());
    *at = 'X';
    EXPECT_EQ(ReadBlock(block, false)->code, BERR_BAD_PSD);
}

// Each case damages one length, count or code in a good two-layer document. Sizes that run past
// the data refuse the read, while a missing pad byte, a short mask or a bad block later in the
// walk is tolerated.
TEST(LayerSectionReader, StructuresPastTheirBoundsAre325) {
    struct Case {
        const char* name;
        std::function<void(PsdDocument&)> change;
        BErrorCode code;
    };
    // The extra data holds a mask size (4), blending ranges (4 + 8) and the name. "ab" needs 3
    // bytes and a pad byte: with 2 bytes left for it the name is cut and refused, with 3 only the
    // padding is missing and the read succeeds. A channel length of 0xFFFFFFF0 is there because
    // adding it to an offset in 32 bits would wrap: 0xFFFFFFF0 + 0x20 gives 0x10.
    const Case cases[] = {
        {"layer count beyond what the bytes hold", [](PsdDocument& d) { d.storedCount = 30000; },
         BERR_BAD_PSD},
        {"channel data past the end",
         [](PsdDocument& d) { d.layers[1].channels[0].declaredLength = 100000; }, BERR_BAD_PSD},
        {"channel length near 2^32",
         [](PsdDocument& d) { d.layers[0].channels[0].declaredLength = 0xFFFFFFF0; }, BERR_BAD_PSD},
        {"extra data past the end", [](PsdDocument& d) { d.layers[1].extraLength = 0x7FFFFFFF; },
         BERR_BAD_PSD},
        {"extra data too short for the mask size",
         [](PsdDocument& d) { d.layers[0].extraLength = 2; }, BERR_BAD_PSD},
        {"mask data past the extra data",
         [](PsdDocument& d) { d.layers[0].shortMaskBytes = 20, d.layers[0].extraLength = 12; },
         BERR_BAD_PSD},
        {"name past the extra data",
         [](PsdDocument& d) { d.layers[0].extraLength = 4 + 4 + 8 + 2; }, BERR_BAD_PSD},
        {"TySh copy longer than the extra data",
         [](PsdDocument& d) {
             d.layers[0].blocks = {RawBlock("TySh", Bytes(20, 1))};
             // Mask size, ranges, padded name and block header, then room for only 10 of the 20
             // TySh bytes. Since TySh comes first its data would be copied, so the overrun is an
             // error here.
             d.layers[0].extraLength = 4 + 4 + 8 + 4 + 12 + 10;
         },
         BERR_BAD_PSD},
        {"name padding cut at the extra data's end",
         [](PsdDocument& d) { d.layers[0].extraLength = 4 + 4 + 8 + 2 + 1; }, BERR_NONE},
        {"a short mask is skipped", [](PsdDocument& d) { d.layers[0].shortMaskBytes = 12; },
         BERR_NONE},
        {"an oversized block in the walk ends it",
         [](PsdDocument& d) {
             d.layers[0].blocks = {PsdBlock{"luni",
                                            [](bool le) {
                                                // The data is made while the document is being
                                                // written, because the number must follow the byte
                                                // order of that run.
                                                rgtest::PsdWriter w(le);
                                                w.U32(0x7FFFFFFF);
                                                return w.Data();
                                            }},
                                   RawBlock("lsct", {0, 0, 0, 1})};
         },
         BERR_NONE},
        {"a channel with compression 3",
         [](PsdDocument& d) { d.layers[1].channels[2].compression = 3; }, BERR_PSD_COMPRESSION},
    };
    for (const bool littleEndian : {false, true}) {
        for (const Case& c : cases) {
            PsdDocument document;
            document.layers = {Layer("ab"), Layer("cd")};
            // The document is built anew for each case, so one case's damage can't carry over into
            // the next.
            c.change(document);
            const auto result = Read(document, littleEndian);
            EXPECT_EQ(result->code, c.code) << c.name;
            EXPECT_EQ(result->layers == nullptr, c.code != BERR_NONE) << c.name;
            // Checked after failures too: a read that stops early must still restore the global
            // flag.
            EXPECT_EQ(g_DataLittleEndian, 0) << c.name;
        }
    }
}

// The stored count is only an upper limit. Data of 8 bytes has room for (8 - 4) / 2 = 2 units, so
// a count of 9 yields "hi"; 7 bytes leave one whole unit, "h". With fewer than 4 bytes there is no
// count at all and the Pascal name stays.
TEST(LayerSectionReader, UnicodeNameAndSectionBounds) {
    struct Case {
        const char* name;
        Bytes luni;  // big-endian data
        std::string expected;
    };
    const Case cases[] = {
        {"count larger than the data", {0, 0, 0, 9, 0, 'h', 0, 'i'}, "hi"},
        {"odd data length", {0, 0, 0, 2, 0, 'h', 0}, "h"},
        {"shorter than its count field", {0, 0, 0}, "pascal"},
        {"stops at a zero unit", {0, 0, 0, 3, 0, 'a', 0, 0, 0, 'b'}, "a"},
    };
    for (const Case& c : cases) {
        PsdDocument document;
        PsdLayer layer = Layer("pascal");
        layer.blocks = {RawBlock("luni", c.luni)};
        document.layers = {layer};
        const auto result = Read(document);
        ASSERT_EQ(result->code, BERR_NONE) << c.name;
        EXPECT_EQ(Name((*result)[0]), c.expected) << c.name;
    }
    PsdDocument document;
    PsdLayer layer = Layer("p");
    // Three bytes are too few for the 4-byte section type, so the block is passed over and the
    // type stays 0.
    layer.blocks = {RawBlock("lsct", {0, 0, 1})};
    document.layers = {layer};
    // The temporary Result lives until the comparison is done, so the records still exist when
    // sectionType is read.
    EXPECT_EQ(Read(document)->layers[0].sectionType, 0);
}

// Channel -2 holds the user mask, sized by its own 10 by 10 rectangle and not by the layer's 2 by
// 2. It is put first so that the other channels are read after it.
TEST(LayerSectionReader, UserMaskChannelUsesTheMaskRectangle) {
    PsdDocument document;
    PsdLayer layer = Layer("masked");
    layer.maskRect = PsdRect{0, 0, 10, 10};
    layer.channels.insert(layer.channels.begin(), Chan(-2, 1, Bytes(100, 3)));
    layer.channels.push_back(Chan(-1, 0, {1, 2, 3, 4}));
    document.layers = {layer};
    const auto result = Read(document);
    ASSERT_EQ(result->code, BERR_NONE);
    ASSERT_NE((*result)[0].alphaDib, nullptr);
    EXPECT_EQ((*result)[0].alphaDib->biWidth, 2);  // the layer's rectangle, not the mask's
    // Rows are stored bottom-up, so of the transparency rows 1 2 and 3 4 the second comes first in
    // memory.
    EXPECT_EQ(DibPixels((*result)[0].alphaDib)[0], 3);
}

// The block is always written in the order opposite to the caller's flag (outer == 0 means
// little-endian), so the reader has to change the flag and a missing restore would show.
TEST(LayerSectionReader, ByteOrderFlagIsRestored) {
    for (const BYTE outer : {BYTE{0}, BYTE{1}}) {
        const ByteOrderGuard order(outer);
        PsdDocument document;
        document.layers = {Layer("a")};
        // The resources are read with the caller's flag; build them for it.
        Options options;
        options.resources.clear();
        // A resource without data is enough to keep the list from being empty, which would be
        // refused.
        options.resources.push_back(PsdResource{1000, "", {}});
        EXPECT_EQ(Read(document, outer == 0, options)->code, BERR_NONE);
        EXPECT_EQ(g_DataLittleEndian, outer);
        // The bad signature makes the read fail partway, so the restore is checked on the error
        // path as well.
        document.layers[0].blendSignature = "xxxx";
        EXPECT_EQ(Read(document, outer == 0, options)->code, BERR_BAD_PSD);
        EXPECT_EQ(g_DataLittleEndian, outer);
    }
}

}  // namespace
