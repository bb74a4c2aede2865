// Type-tool (TySh) blocks written in the test: EngineData from a small description of the
// story, the block's header in either byte order, and a layer record that owns the block.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fonts/font_mapper.h"
#include "psd/layer_info.h"
#include "qnd/resolution.h"
#include "support/fake_font_environment.h"
#include "text/story_records.h"

namespace tttest {

// The story writers' font table comes from a catalogue of the test's own. Sample Sans Bold is
// a bold face of its own, Sample Serif Italic an italic one.
class FakeFonts : public rgtest::FakeFontEnvironment {
public:
    FakeFonts()
        : FakeFontEnvironment(
              [](rgtest::FakeFontCatalog& catalog) {
                  rgtest::AddSampleSans(catalog);
                  catalog.AddTrueTypeFace(u"Sample Serif", 400, true, {u"SampleSerif-Italic"});
              },
              [] {
                  g_FontMapperBuilt = 0;
                  EnsureFontMapperBuilt();
              }) {}
};

// A string token: the byte-order mark and the text as UTF-16 big-endian, with the bytes that
// would end or escape the string escaped.
inline std::string Str(const std::u16string& text) {
    std::string out = "(\xFE\xFF";
    const auto put = [&out](char byte) {
        if (byte == '(' || byte == ')' || byte == '\\') {
            out += '\\';
        }
        out += byte;
    };
    for (char16_t unit : text) {
        put(static_cast<char>(unit >> 8));
        put(static_cast<char>(unit & 0xFF));
    }
    return out + ")";
}

struct Run {
    Run() = default;
    Run(int runLength, std::string runValues, std::string runSheet = "")
        : length(runLength), values(std::move(runValues)), sheet(std::move(runSheet)) {}

    int length = 0;
    std::string values;  // dictionary entries, e.g. "/FontSize 12 /FauxBold true"
    std::string sheet;   // entries of the run's sheet beside its values, e.g. "/Parent 1"
};

struct StoryData {
    std::u16string text;
    std::vector<Run> paragraphs;  // "Properties" of each paragraph run
    std::vector<Run> styles;      // "StyleSheetData" of each style run
    // PostScript names of the font set; a missing one writes an entry without "Name".
    std::vector<std::optional<std::string>> fonts = {"SampleSans"};
    std::optional<std::array<double, 4>> box;  // left, top, right, bottom
    // Lengths of their own, when the test wants them apart from the runs.
    std::optional<std::string> paragraphLengths;
    std::optional<std::string> styleLengths;
    std::string resources;  // entries of "ResourceDict" beside the font set (style sheets)
};

inline std::string Lengths(const std::vector<Run>& runs) {
    std::string out = "[";
    for (const Run& run : runs) {
        out += " " + std::to_string(run.length);
    }
    return out + " ]";
}

inline std::string EngineData(const StoryData& story) {
    std::string out = "\n\n<<\n/EngineDict\n<<\n/Editor << /Text " + Str(story.text) + " >>\n";
    out += "/ParagraphRun << /RunArray [";
    for (const Run& run : story.paragraphs) {
        out +=
            " << /ParagraphSheet << " + run.sheet + " /Properties << " + run.values + " >> >> >>";
    }
    out += " ] /RunLengthArray " + story.paragraphLengths.value_or(Lengths(story.paragraphs)) +
           " >>\n";
    out += "/StyleRun << /RunArray [";
    for (const Run& run : story.styles) {
        out +=
            " << /StyleSheet << " + run.sheet + " /StyleSheetData << " + run.values + " >> >> >>";
    }
    out += " ] /RunLengthArray " + story.styleLengths.value_or(Lengths(story.styles)) + " >>\n";
    if (story.box) {
        const auto& b = *story.box;
        out += "/Rendered << /Shapes << /Children [ << /Cookie << /Photoshop << /BoxBounds [ " +
               std::to_string(b[0]) + " " + std::to_string(b[1]) + " " + std::to_string(b[2]) +
               " " + std::to_string(b[3]) + " ] >> >> >> ] >> >>\n";
    }
    out += ">>\n/ResourceDict << " + story.resources + " /FontSet [";
    for (const std::optional<std::string>& font : story.fonts) {
        out += !font ? " << /Type 0 >>"
                     : " << /Name " + Str(std::u16string(font->begin(), font->end())) + " >>";
    }
    return out + " ] >>\n>>\n";
}

struct Transform {
    double xx = 1, xy = 0, yx = 0, yy = 1, tx = 0, ty = 0;
};

// The block: header, a few descriptor bytes, then the EngineData item.
inline std::vector<uint8_t> TySh(const std::string& engineData, const Transform& t = {},
                                 bool littleEndian = false) {
    std::vector<uint8_t> out;
    const auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = littleEndian ? 8 * i : 8 * (bytes - 1 - i);
            out.push_back(static_cast<uint8_t>(value >> shift));
        }
    };
    const auto putDouble = [&](double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        put(bits, 8);
    };
    put(1, 2);
    for (double v : {t.xx, t.xy, t.yx, t.yy, t.tx, t.ty}) {
        putDouble(v);
    }
    put(50, 2);
    put(16, 4);
    const std::string descriptor = std::string("\0\0\0\x01\0\0\0\0TxLr", 12);
    out.insert(out.end(), descriptor.begin(), descriptor.end());
    const std::string item = "EngineDatatdta";
    out.insert(out.end(), item.begin(), item.end());
    put(engineData.size(), 4);
    out.insert(out.end(), engineData.begin(), engineData.end());
    return out;
}

// One layer record owning a copy of a block, released with the record.
class Layer {
public:
    explicit Layer(const std::vector<uint8_t>& block, const std::u16string& name = u"Text") {
        info = AllocateLayerInfoArray(1);
        info->docWidth = 400;
        info->docHeight = 500;
        info->layerLeft = 10;
        info->layerTop = 20;
        info->layerRight = 110;
        info->layerBottom = 60;
        info->opacity = 255;
        info->layerKind = 2;
        std::memcpy(info->name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
        if (!block.empty()) {
            info->typeToolData = static_cast<uint8_t*>(std::malloc(block.size()));
            std::memcpy(info->typeToolData, block.data(), block.size());
            info->typeToolSize = static_cast<uint32_t>(block.size());
        }
    }
    ~Layer() { ReleaseLayerInfoArray(info, 1); }
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    LayerInfo* info;
};

// 72 dpi, so one pixel is 1000 millipoints.
class Resolution72 {
public:
    Resolution72() : m_saved(g_HorzDpi) { g_HorzDpi = 72.0; }
    ~Resolution72() { g_HorzDpi = m_saved; }
    Resolution72(const Resolution72&) = delete;
    Resolution72& operator=(const Resolution72&) = delete;

private:
    double m_saved;
};

}  // namespace tttest
