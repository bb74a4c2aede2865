// A layered TIFF with several type layers imported through librastergate.so: each type layer
// arrives as a story of its own text, in both LayersAsObjects settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/registry_sandbox.h"
#include "host/qnd_reader/qnd_reader.h"
#include "psd/psd_fixtures.h"
#include "support/module_import.h"
#include "support/psd_builder.h"
#include "support/tiff_builder.h"
#include "text/plain_story_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Starts from an ordinary pixel layer, so the layer carries pixels as well as text, and puts its
// TySh block ahead of the blocks already there. The layer's name is the text narrowed unit by
// unit, which keeps it readable for ASCII text.
rgtest::PsdLayer TypeToolLayer(const std::u16string& text, rgtest::PsdRect rect) {
    rgtest::PsdLayer layer =
        psdtest::PixelLayer(std::string(text.begin(), text.end()), rect, 0, true);
    layer.blocks.insert(layer.blocks.begin(), rgtest::RawBlock("TySh", storytest::PlainTySh(text)));
    return layer;
}

// The marks tie the parts together: the one style refers to face mark 1, and each character
// becomes a unit that refers to style mark 1. "Older" therefore gives five units, and the block's
// character count is derived from them.
rgtest::PsdLayer LegacyLayer(const std::string& text, rgtest::PsdRect rect) {
    rgtest::LegacyTypeText typeText;
    typeText.faces.push_back({1, "Sample Sans", "SampleSans", "Regular", {}});
    typeText.styles.push_back({1, 1, 12, 0, 0, 0, 0, 0, 0});
    for (char c : text) {
        typeText.units.push_back({static_cast<uint16_t>(c), 1});
    }
    rgtest::PsdLayer layer = psdtest::PixelLayer(text, rect, 0, true);
    layer.blocks.insert(layer.blocks.begin(), rgtest::LegacyTypeBlock(typeText));
    return layer;
}

// The stories' texts in document order.
std::vector<std::u16string> StoryTexts(const QndDocument& doc) {
    // Goes two levels down from a story record: its children, then their children, whose "text"
    // fields are joined in order when tagged 2201 or 2202.
    std::vector<std::u16string> texts;
    for (const QndRecord& record : doc.records) {
        if (record.tag != 2100 && record.tag != 2101) {
            continue;
        }
        std::u16string text;
        for (uint32_t child : record.children) {
            for (uint32_t unit : doc.Record(child).children) {
                const QndRecord& u = doc.Record(unit);
                if (u.tag == 2201 || u.tag == 2202) {
                    text += u.Text("text");
                }
            }
        }
        // Added even when empty, so a story that lost its text shows up as an empty entry in the
        // comparison instead of shortening the list.
        texts.push_back(text);
    }
    return texts;
}

class TypeLayersEndToEnd : public ::testing::Test {
protected:
    // Load answers with the reason for a failure, which the assertion prints. A fatal failure here
    // keeps the test body from running without a filter.
    void SetUp() override { ASSERT_EQ(module_.Load(rgtest::ModulePath()), ""); }

    // Layers bottom first: a background, a type-tool layer, a legacy one, a second type-tool
    // layer; `txt2` gives the document's Txt2 block its objects.
    std::vector<std::u16string> Import(const std::vector<std::u16string>& txt2, bool bigEndian,
                                       DWORD asObjects) {
        rgtest::PsdDocument document;
        document.layers.push_back(psdtest::PixelLayer("Background", {0, 0, 6, 8}, 0, false));
        document.layers.push_back(TypeToolLayer(u"First own", {1, 1, 3, 5}));
        document.layers.push_back(LegacyLayer("Older", {2, 2, 4, 6}));
        document.layers.push_back(TypeToolLayer(u"Second own", {3, 1, 5, 7}));
        // An empty list leaves the block out altogether, so the type layers have just their own
        // blocks to take text from.
        if (!txt2.empty()) {
            const std::string block = storytest::PlainTxt2(txt2);
            document.documentBlocks.push_back(
                rgtest::RawBlock("Txt2", Bytes(block.begin(), block.end())));
        }
        rgtest::TiffPage composite;
        composite.width = 8;
        composite.height = 6;
        composite.photometric = 2;
        composite.samplesPerPixel = 3;
        composite.pixels.assign(8 * 6 * 3, 90);
        const Bytes resources = rgtest::WriteImageResources(
            {rgtest::ResolutionResource(72),
             rgtest::LayerGroupIdsResource(static_cast<uint16_t>(document.layers.size()))});
        // The two writers take opposite flags: WriteLayerBlock asks for little-endian,
        // WriteLayeredTiff for big-endian. The negation keeps the layer block in the byte order of
        // the TIFF around it.
        rgtest::TempFile file(rgtest::WriteLayeredTiff(
            composite, resources, rgtest::WriteLayerBlock(document, !bigEndian), bigEndian));
        const rgtest::ModuleImport imported = module_.Import(file.Path16(), asObjects);
        // These are EXPECT checks because a fatal ASSERT needs a function returning void, and this
        // one returns the texts.
        EXPECT_EQ(imported.result, S_OK);
        EXPECT_TRUE(imported.doc.complete);
        EXPECT_EQ(imported.doc.WithTag(198).size(), 1u) << "only the background is a bitmap";
        return StoryTexts(imported.doc);
    }

    // Declared before the module so that it is built first and destroyed last: the filter is
    // released and the library closed while the sandbox still stands.
    RegistrySandbox registry_;
    rgtest::ModuleFilter module_;
};

TEST_F(TypeLayersEndToEnd, EachTypeLayerHasItsOwnText) {
    for (const bool bigEndian : {true, false}) {
        for (const DWORD asObjects : {DWORD{1}, DWORD{0}}) {
            SCOPED_TRACE(std::string(bigEndian ? "MM" : "II") +
                         (asObjects ? ", layers as objects" : ", one layer per record"));
            EXPECT_EQ(Import({}, bigEndian, asObjects),
                      (std::vector<std::u16string>{u"First own", u"Older", u"Second own"}));
            // The legacy layer between the two type-tool layers uses up no Txt2 object, so the
            // second object belongs to the third text, not to "Older".
            EXPECT_EQ(
                Import({u"First from Txt2", u"Second from Txt2"}, bigEndian, asObjects),
                (std::vector<std::u16string>{u"First from Txt2", u"Older", u"Second from Txt2"}));
            // A Txt2 block with one object: the second type-tool layer is written from its own.
            EXPECT_EQ(Import({u"Only object"}, bigEndian, asObjects),
                      (std::vector<std::u16string>{u"Only object", u"Older", u"Second own"}));
        }
    }
}

}  // namespace
