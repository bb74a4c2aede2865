// Type layers through the layer builder: which story writer each one goes to, and that each
// gets its own text inside its layer or object, in both arrangements.
#include "page/text_layers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/dib_utils.h"
#include "page/page_writer.h"
#include "qnd/record_tags.h"
#include "qnd/resolution.h"
#include "support/import_result.h"
#include "support/recording_exporter.h"
#include "text/plain_story_fixtures.h"

namespace {

using rgtest::RecordingExporter;

const auto* const g_Fonts = ::testing::AddGlobalTestEnvironment(new tttest::FakeFonts);

DIB* MakeDib(int32_t width, int32_t height) {
    DIB* dib = nullptr;
    uint32_t size = 0;
    if (AllocateDib(width, height, 24, dib, size).GetError() != 0 || dib == nullptr) {
        ADD_FAILURE() << "AllocateDib";
        return nullptr;
    }
    std::memset(DibPixels(dib), 0x80, static_cast<size_t>(DibStride(width, 24)) * height);
    return dib;
}

struct Page {
    explicit Page(uint32_t n) : count(n), layers(AllocateLayerInfoArray(n)) {}
    ~Page() { ReleaseLayerInfoArray(layers, count); }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    LayerInfo& Base(uint32_t i, const std::u16string& name, bool pixels) {
        LayerInfo& layer = layers[i];
        layer.docWidth = 40;
        layer.docHeight = 20;
        layer.layerRight = 40;
        layer.layerBottom = 20;
        layer.colourDib = pixels ? MakeDib(40, 20) : nullptr;
        layer.opacity = 255;
        layer.dpi = 72;
        std::char_traits<char16_t>::copy(layer.name, name.c_str(), name.size() + 1);
        return layer;
    }
    void Pixel(uint32_t i, const std::u16string& name) { Base(i, name, true).layerKind = 1; }
    // A layer whose own type-tool block holds `text`.
    void TypeTool(uint32_t i, const std::u16string& text, bool pixels = true) {
        LayerInfo& layer = Base(i, text, pixels);
        layer.layerKind = 4;
        const std::vector<uint8_t> block = storytest::PlainTySh(text);
        layer.typeToolData = static_cast<uint8_t*>(std::malloc(block.size()));
        std::memcpy(layer.typeToolData, block.data(), block.size());
        layer.typeToolSize = static_cast<uint32_t>(block.size());
    }
    // A layer of the older type tool: one paragraph, one style, `text`.
    void Legacy(uint32_t i, const std::string& text, bool pixels = true) {
        LayerInfo& layer = Base(i, std::u16string(text.begin(), text.end()), pixels);
        layer.layerKind = 4;
        LegacyTextBlock& block = layer.legacyText;
        block.matrixXX = block.matrixYY = 1;
        block.runCount = static_cast<uint32_t>(text.size() + 2);
        block.runs =
            static_cast<LegacyTextRun*>(std::calloc(block.runCount, sizeof(LegacyTextRun)));
        block.runs[0].runKind = LegacyRunParagraph;
        block.runs[1].runKind = LegacyRunStyle;
        block.runs[1].fontSize = 12;
        block.runs[1].weight = 400;
        std::strcpy(block.runs[1].faceName, "Sample Sans");
        for (size_t k = 0; k < text.size(); ++k) {
            block.runs[k + 2].runKind = LegacyRunCharacter;
            block.runs[k + 2].charCode = static_cast<uint8_t>(text[k]);
        }
    }

    // The page's Txt2 block, on the first record, with one text object per text.
    void Txt2(const std::vector<std::u16string>& texts) {
        const std::string block = storytest::PlainTxt2(texts);
        layers[0].txt2Data = static_cast<uint8_t*>(std::malloc(block.size()));
        std::memcpy(layers[0].txt2Data, block.data(), block.size());
        layers[0].txt2Size = static_cast<uint32_t>(block.size());
    }

    uint32_t count;
    LayerInfo* layers;
};

struct Story {
    std::u16string text;
    int depth = 0;
    uint32_t ownerTag = 0;  // the record that owns the level around the story (43 or 1's owner)
};

// The stories in order, each with the text of its lines and the tag that owns its level.
std::vector<Story> Stories(const RecordingExporter& out) {
    std::vector<Story> stories;
    std::vector<uint32_t> owners;  // owner tags of the open levels
    const std::vector<QndRecord>& records = out.Records();
    bool inStory = false;
    int storyDepth = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const QndRecord& r = records[i];
        if (inStory && r.depth <= storyDepth && r.tag != 1) {
            inStory = false;
        }
        if (r.tag == REC_TEXT_STORY || r.tag == REC_TEXT_STORY_MATRIX) {
            stories.push_back({u"", r.depth, owners.empty() ? 0 : owners.back()});
            inStory = true;
            storyDepth = r.depth;
        } else if (inStory && (r.tag == REC_TEXT_STRING || r.tag == REC_TEXT_CHAR)) {
            stories.back().text += r.Text("text");
        }
        if (r.tag == REC_OPEN_LEVEL && i > 0) {
            owners.push_back(records[i - 1].tag);
        } else if (r.tag == REC_CLOSE_LEVEL && !owners.empty()) {
            owners.pop_back();
        }
    }
    return stories;
}

class TextLayerDispatch : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override {
        g_HorzDpi = 96.0;
        g_VertDpi = 96.0;
    }
};

TEST_P(TextLayerDispatch, EachTypeLayerGetsItsOwnStory) {
    const bool asObjects = GetParam();
    Page page(6);
    page.Pixel(0, u"Background");
    page.TypeTool(1, u"First words");
    page.Legacy(2, "Older words");
    page.TypeTool(3, u"Without pixels", false);
    page.Legacy(4, "Hidden older", false);
    page.TypeTool(5, u"Last words");
    RecordingExporter out;
    EXPECT_EQ(WriteImagePage(&out, u"x.tif", true, asObjects, page.layers, page.count, nullptr),
              0u);
    ASSERT_TRUE(out.LevelsBalanced());

    const std::vector<Story> stories = Stories(out);
    std::vector<std::u16string> texts;
    for (const Story& story : stories) {
        texts.push_back(story.text);
        // One-layer mode: an object of the page's layer; per-layer mode: its own layer.
        EXPECT_EQ(story.ownerTag, REC_LAYER) << rgtest::Narrow(story.text.c_str());
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"First words", u"Older words", u"Last words"}))
        << out.Dump();
    // Only the pixel layer is a bitmap; per-layer mode gives each written layer its record 43.
    EXPECT_EQ(out.WithTag(REC_BITMAP_OBJECT).size(), 1u);
    EXPECT_EQ(out.WithTag(REC_LAYER).size(), asObjects ? 1u : 4u);
}

// Txt2 objects go to the type-tool layers in array order, a layer skipped for having no pixels
// included; a layer past the last object is written from its own block.
TEST_P(TextLayerDispatch, Txt2ObjectsFollowTheTypeToolLayersInArrayOrder) {
    Page page(5);
    page.TypeTool(0, u"own zero", false);
    page.TypeTool(1, u"own one");
    page.Legacy(2, "older");
    page.TypeTool(3, u"own two");
    page.Pixel(4, u"Background");
    page.Txt2({u"Object zero", u"Object one"});
    RecordingExporter out;
    EXPECT_EQ(WriteImagePage(&out, u"x.tif", true, GetParam(), page.layers, page.count, nullptr),
              0u);
    ASSERT_TRUE(out.LevelsBalanced());
    std::vector<std::u16string> texts;
    for (const Story& story : Stories(out)) {
        texts.push_back(story.text);
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Object one", u"older", u"own two"}))
        << out.Dump();
}

INSTANTIATE_TEST_SUITE_P(BothArrangements, TextLayerDispatch, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "LayersAsObjects" : "LayerPerRecord";
                         });

TEST(TextLayers, StoryIndexCountsEveryTypeToolLayerInArrayOrder) {
    Page page(5);
    page.TypeTool(0, u"a", false);
    page.Legacy(1, "b");
    page.TypeTool(2, u"c");
    page.Pixel(3, u"d");
    page.TypeTool(4, u"e");
    TextLayers text(nullptr, nullptr, &page.layers[0]);
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < page.count; ++i) {
        indices.push_back(text.CountLayer(page.layers[i]));
    }
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 1, 2, 2}))
        << "a layer's index is the number of type-tool layers before it";
}

}  // namespace
