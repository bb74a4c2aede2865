/*
 * Checks the records written for a Photoshop legacy type layer. Most tests put together a list of
 * paragraph, style and character runs, wrap it in a Layer and pass it to WriteStory, which runs
 * the writer against a RecordingExporter; they then compare record tags, values and references.
 * The last group starts one step earlier, with a tySh block that goes through the parser first.
 * Positions and sizes depend on the global g_HorzDpi, so tests that check them hold a DpiScope
 * during the write. The run array uses the C allocator and may be replaced by the writer, so it is
 * always freed through the pointer left in the layer.
 */
#include "text/legacy_text_story.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "fonts/font_mapper.h"
#include "psd/legacy_type_tool.h"
#include "qnd/quenda_file_record.h"
#include "qnd/record_tags.h"
#include "qnd/resolution.h"
#include "support/fake_font_environment.h"
#include "support/psd_builder.h"
#include "support/recording_exporter.h"

namespace {

using rgtest::LegacyTypeText;
using rgtest::LegacyTypeUnit;
using rgtest::RecordingExporter;

// Only the regular upright face carries these bytes; bold and italic get different ones, so the
// tests can tell which face of the family was measured.
const std::vector<uint8_t> kSansPanose = {2, 11, 6, 4, 2, 2, 2, 2, 2, 4};

// An OS/2 table of version 0 (78 bytes) with the PANOSE bytes at offset 32.
std::vector<uint8_t> Os2Table(const std::vector<uint8_t>& panose) {
    std::vector<uint8_t> table(78, 0);
    std::copy(panose.begin(), panose.end(), table.begin() + 32);
    return table;
}

// "Sample Sans" regular (with PANOSE), bold and italic (other PANOSE); installed for the
// writer's metrics and for the legacy parser's mapper, which is built once per process.
const auto* const g_Fonts = ::testing::AddGlobalTestEnvironment(new rgtest::FakeFontEnvironment(
    [](rgtest::FakeFontCatalog& catalog) {
        const auto face = [&](int32_t weight, bool italic, const std::u16string& postScript,
                              const std::vector<uint8_t>& panose) {
            // Name 1 is the family, shared by the three faces, and name 6 the PostScript name,
            // which differs for each.
            catalog.AddFace(
                {u"Sample Sans", weight, italic, FontKind::TrueType},
                {{kFontTableName, rgtest::BuildNameTable({{1, rgtest::Utf16BeBytes(u"Sample Sans")},
                                                          {6, rgtest::Utf16BeBytes(postScript)}})},
                 {MakeFontTableTag('O', 'S', '/', '2'), Os2Table(panose)}});
        };
        face(700, false, u"SampleSans-Bold", {9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        face(400, true, u"SampleSans-Italic", {8, 8, 8, 8, 8, 8, 8, 8, 8, 8});
        face(400, false, u"SampleSans", kSansPanose);
        // This face comes without an OS/2 table, so there is no PANOSE to be found for it.
        catalog.AddType1Face(u"Old Type", 400, false, "%!PS-AdobeFont-1.0: OldType");
    },
    [] { LegacyTypeFontMapper(); }, true));

// Sets the global resolution for one scope and puts the old value back, also when an ASSERT leaves
// the test early. At 72 dpi a pixel is one point, so values in thousandths of a point are simply
// pixels x 1000.
class DpiScope {
public:
    explicit DpiScope(double dpi) : saved_(g_HorzDpi) { g_HorzDpi = dpi; }
    ~DpiScope() { g_HorzDpi = saved_; }

private:
    double saved_;
};

// Leading is 16.16 fixed point, so callers shift: 22 << 16 means 22 pixels.
LegacyTextRun Paragraph(int32_t leading = 0) {
    LegacyTextRun run{};
    run.runKind = LegacyRunParagraph;
    run.leading = leading;
    return run;
}

LegacyTextRun Style(const char* face = "Sample Sans") {
    LegacyTextRun run{};
    run.runKind = LegacyRunStyle;
    run.fontSize = 12;
    run.weight = 400;
    // The run starts zeroed and the last byte is never written, so even a face name that fills the
    // field stays terminated.
    std::strncpy(run.faceName, face, sizeof run.faceName - 1);
    run.colourRed = 10;
    run.colourGreen = 20;
    run.colourBlue = 30;
    return run;
}

// A type layer of a 100-pixel-high document whose runs the test gives; frees them at the end.
struct Layer {
    LayerInfo info{};
    explicit Layer(const std::vector<LegacyTextRun>& runs) {
        // The expected values follow from these numbers. At 72 dpi the anchor gives x 12000 and y
        // (100 - 40) x 1000 = 60000, and the bounds give the width (46 - 10) x 1000 = 36000. The
        // identity matrix selects the plain story record.
        info.docHeight = 100;
        info.layerLeft = 10;
        info.layerRight = 46;
        info.opacity = 255;
        info.layerKind = 4;
        info.legacyText.matrixXX = 1;
        info.legacyText.matrixYY = 1;
        info.legacyText.anchorX = 12;
        info.legacyText.anchorY = 40;
        info.legacyText.runCount = static_cast<uint32_t>(runs.size());
        // Allocated with calloc because the writer enlarges the array, and what it leaves is
        // released with free. The extra element makes sure that an empty run list still gets a
        // real block.
        info.legacyText.runs =
            static_cast<LegacyTextRun*>(std::calloc(runs.size() + 1, sizeof(LegacyTextRun)));
        std::copy(runs.begin(), runs.end(), info.legacyText.runs);
    }
    // A copy would free the same run array twice.
    Layer(const Layer&) = delete;
    ~Layer() { std::free(info.legacyText.runs); }
};

void AddChars(std::vector<LegacyTextRun>& runs, const std::string& text) {
    for (char c : text) {
        LegacyTextRun run{};
        run.runKind = LegacyRunCharacter;
        // The detour through uint8_t keeps bytes above 127 from turning into negative character
        // codes.
        run.charCode = static_cast<uint8_t>(c);
        runs.push_back(run);
    }
}

// The head comes first, so with the usual paragraph and style the style is run 1 and the text
// starts at run 2; several tests edit runs[1] on that basis.
std::vector<LegacyTextRun> Runs(std::initializer_list<LegacyTextRun> head,
                                const std::string& text) {
    std::vector<LegacyTextRun> runs(head);
    AddChars(runs, text);
    return runs;
}

// Held through a unique_ptr, so that ParseAndWrite can return null when there is no story.
struct Written {
    RecordingExporter out;
};

// The layer is not const because the writer adds a run to it. The balance of open and close
// records is checked here, so each test that writes a story checks it as well.
std::unique_ptr<Written> WriteStory(LayerInfo& layer, bool visible = true) {
    auto written = std::make_unique<Written>();
    CQuendaFileRecord record(REC_LAYER_DETAILS, -1);
    EXPECT_TRUE(WriteLegacyTypeToolTextStory(record, &written->out, layer, visible));
    EXPECT_TRUE(written->out.LevelsBalanced());
    return written;
}

// The tags after record 193 (the lines), space-separated.
std::string Lines(const RecordingExporter& out) {
    std::string tags;
    bool seen = false;
    for (const QndRecord& record : out.Records()) {
        if (seen) {
            tags += (tags.empty() ? "" : " ") + std::to_string(record.tag);
        }
        // Updated after the append, so record 193 itself stays out of the list. Without a 193 the
        // result is empty.
        seen = seen || record.tag == REC_193;
    }
    return tags;
}

// Uses EXPECT, as a function that returns a value cannot use ASSERT. If the record is missing, the
// empty static stands in, so the test goes on to report its other failures instead of
// dereferencing nothing.
const QndRecord& Only(const RecordingExporter& out, uint32_t tag) {
    const auto found = out.WithTag(tag);
    EXPECT_EQ(found.size(), 1u) << "records " << tag << "\n" << out.Dump();
    static const QndRecord none;
    return found.empty() ? none : *found[0];
}

TEST(LegacyTextStory, OneParagraphTwoLetters) {
    const DpiScope dpi(72);
    Layer layer(Runs({Paragraph(), Style()}, "ab"));
    // The size of the literal includes its terminator. Only the part after the backslash is
    // expected back as the name.
    std::memcpy(layer.info.name, u"Group\\Title", sizeof u"Group\\Title");
    const auto written = WriteStory(layer.info);
    const RecordingExporter& out = written->out;

    // Two head runs and two letters make 4, and the line feed makes 5.
    EXPECT_EQ(layer.info.legacyText.runCount, 5u) << "the writer appends its line feed";
    const std::vector<uint32_t> tags = out.Tags();
    const std::vector<uint32_t> head(tags.begin(), tags.begin() + 8);
    EXPECT_EQ(head, (std::vector<uint32_t>{2100, 1, 189, 4432, 2150, 152, 2000, 193}));
    // Tag 1 opens a level and 0 closes it. The two letters share one 2201 group, the appended line
    // feed has its own 2203 group, and the three zeros at the end close that group, the line and
    // the story.
    EXPECT_EQ(Lines(out), "2200 1 2201 1 2907 2906 50 150 0 2203 1 2907 2906 50 150 0 0 0");
    EXPECT_EQ(out.Text(), u"ab");

    const QndRecord& story = Only(out, REC_TEXT_STORY);
    EXPECT_EQ(story.Int("x"), 12000);
    EXPECT_EQ(story.Int("y"), 60000) << "the anchor's y is flipped against the height";
    EXPECT_EQ(story.Int("value"), 0);
    EXPECT_EQ(Only(out, REC_NAMED_PROPERTY).Text("value"), u"Title");
    EXPECT_EQ(Only(out, REC_TEXT_STORY_WIDTH).Int("width"), 36000);
    EXPECT_EQ(Only(out, REC_152).Int("value"), 36000);

    const QndRecord& font = Only(out, REC_FONT_DEFINITION);
    EXPECT_EQ(font.Text("face"), u"Sample Sans");
    EXPECT_EQ(font.Bytes("panose"), kSansPanose) << "the regular upright face's PANOSE";
    // Both stretches must refer to the one definition by its record number, not define the face
    // again.
    for (const QndRecord* ref : out.WithTag(REC_TEXT_FONT_REF)) {
        EXPECT_EQ(ref->Int("font"), font.number);
    }
    for (const QndRecord* size : out.WithTag(REC_TEXT_FONT_SIZE)) {
        EXPECT_EQ(size->Int("value"), 12000);
    }
    const auto colours = out.WithTag(REC_COLOUR_RGB);
    const auto fills = out.WithTag(REC_FILL_COLOUR_REF);
    // Unlike the font, the colour is written once per stretch: once for the letters and once for
    // the closing line feed, each followed by a fill that refers to it.
    ASSERT_EQ(colours.size(), 2u);
    ASSERT_EQ(fills.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(colours[i]->Int("green"), 20);
        EXPECT_EQ(fills[i]->Int("colour"), colours[i]->number);
    }
}

TEST(LegacyTextStory, ParagraphsLinesAndLeading) {
    const DpiScope dpi(72);
    Layer layer(Runs({Paragraph(11 << 16), Style()}, "A"));
    // Takes the runs back out of a layer that has not been written, so they do not yet contain an
    // appended line feed.
    std::vector<LegacyTextRun> runs(layer.info.legacyText.runs,
                                    layer.info.legacyText.runs + layer.info.legacyText.runCount);
    runs.push_back(Paragraph(22 << 16));
    runs.push_back(Style());
    AddChars(runs, "bc");
    Layer two(runs);
    const auto written = WriteStory(two.info);
    const RecordingExporter& out = written->out;
    // A single character appears as 2202 and two together as 2201. The break between the
    // paragraphs is a bare 2203 without a group, so the 0 behind it closes the line; only the line
    // feed at the very end carries attributes.
    EXPECT_EQ(Lines(out),
              "2200 1 4141 2202 1 2907 2906 50 150 0 2203 0 "
              "2200 1 2201 1 2907 2906 50 150 0 2203 1 2907 2906 50 150 0 0 0");
    // Only also proves that there is a single 4141: the first paragraph's own 11 is not written,
    // and neither is a leading for the last line.
    EXPECT_EQ(Only(out, REC_4141).Int("value"), 22000)
        << "the first line carries the second paragraph's leading";
    EXPECT_EQ(out.Text(), u"Abc");
}

TEST(LegacyTextStory, OpenLinesAreClosedBeforeTheStoryEnds) {
    struct Case {
        const char* name;
        std::vector<LegacyTextRun> runs;
        const char* lines;
    };
    std::vector<LegacyTextRun> trailingBreak = Runs({Paragraph(), Style()}, "A");
    trailingBreak.push_back(Paragraph());
    // The number of closing zeros is what matters here. A trailing break opens a second, empty
    // line that must still be closed. No runs at all leave just the story's own 0. Without a
    // paragraph run no 2200 is opened, so one zero fewer follows the last stretch.
    const Case cases[] = {
        {"text that ends with a paragraph break", trailingBreak,
         "2200 1 2202 1 2907 2906 50 150 0 2203 0 2200 1 2203 0 0"},
        // Without a style run in the block the characters take the defaults (no face).
        {"characters without a style", Runs({Paragraph()}, "ab"),
         "2200 1 2201 1 2906 50 150 0 2203 1 2906 50 150 0 0 0"},
        {"no runs at all", {}, "0"},
        {"a style before any paragraph", Runs({Style()}, "ab"),
         "2201 1 2907 2906 50 150 0 2203 1 2907 2906 50 150 0 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer(c.runs);
        const auto written = WriteStory(layer.info);
        EXPECT_EQ(Lines(written->out), c.lines) << written->out.Dump();
    }
}

TEST(LegacyTextStory, CharactersBeforeTheFirstStyleTakeIt) {
    const DpiScope dpi(72);
    std::vector<LegacyTextRun> runs = Runs({Paragraph()}, "ab");
    // Size and weight differ from the defaults, so the letters ahead of this run can only get 20
    // and bold from it.
    LegacyTextRun bold = Style();
    bold.weight = 700;
    bold.fontSize = 20;
    runs.push_back(bold);
    AddChars(runs, "c");
    Layer layer(runs);
    const auto written = WriteStory(layer.info);
    EXPECT_EQ(written->out.Text(), u"abc");
    // 2908, the bold mark, stands in all three stretches: "ab" before the style, "c" after it and
    // the closing line feed.
    EXPECT_EQ(Lines(written->out),
              "2200 1 2201 1 2907 2906 2908 50 150 0 2202 1 2907 2906 2908 50 150 0 "
              "2203 1 2907 2906 2908 50 150 0 0 0");
    for (const QndRecord* size : written->out.WithTag(REC_TEXT_FONT_SIZE)) {
        EXPECT_EQ(size->Int("value"), 20000);
    }
}

TEST(LegacyTextStory, CharacterAttributes) {
    // Both markers lie outside the 32-bit range, so they cannot be mistaken for an expected value,
    // not even for the saturated INT32_MAX of the last case.
    constexpr int64_t kTagOnly = std::numeric_limits<int64_t>::min();
    constexpr int64_t kAbsent = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        double dpi;
        void (*edit)(LegacyTextRun& style);
        uint32_t tag;   // the record looked at, the first stretch's
        int64_t value;  // its value (2204: x), kTagOnly, or kAbsent when it is not written
    };
    // Sizes go from pixels to thousandths of a point: 16 at 96 dpi is 12 points, so 12000, and the
    // baseline shift 65536 is 1.0 in 16.16, so 1000 at 72 dpi. Kerning rounds halves away from
    // zero, 2.5 to 3 and -2.5 to -3. The group is left out only when the kerning is practically
    // zero: 0.4 is still written, with the value 0.
    const Case cases[] = {
        {"weight 400 is not bold", 72, [](LegacyTextRun& s) { s.weight = 400; }, 2908, kAbsent},
        {"weight 401 is bold", 72, [](LegacyTextRun& s) { s.weight = 401; }, 2908, kTagOnly},
        {"negative weight reads unsigned", 72, [](LegacyTextRun& s) { s.weight = -1; }, 2908,
         kTagOnly},
        {"italic", 72, [](LegacyTextRun& s) { s.italic = 1; }, 2910, kTagOnly},
        {"tracking 100", 72, [](LegacyTextRun& s) { s.tracking = 100; }, 2918, 2},
        {"tracking -100", 72, [](LegacyTextRun& s) { s.tracking = -100; }, 2918, -1},
        {"no tracking", 72, [](LegacyTextRun& s) { s.tracking = 0; }, 2918, kAbsent},
        {"baseline shift 1.0 at 72 dpi", 72, [](LegacyTextRun& s) { s.baselineShift = 65536; },
         2920, 1000},
        {"font size 16 at 96 dpi", 96, [](LegacyTextRun& s) { s.fontSize = 16; }, 2906, 12000},
        {"font size NaN", 96, [](LegacyTextRun& s) { s.fontSize = std::nan(""); }, 2906, 0},
        {"kerning 2.5", 72, [](LegacyTextRun& s) { s.kerning = 2.5; }, 2204, 3},
        {"kerning -2.5", 72, [](LegacyTextRun& s) { s.kerning = -2.5; }, 2204, -3},
        {"kerning 0.4 still writes the group", 72, [](LegacyTextRun& s) { s.kerning = 0.4; }, 2204,
         0},
        {"kerning 1e-11 writes none", 72, [](LegacyTextRun& s) { s.kerning = 1e-11; }, 2204,
         kAbsent},
        {"kerning 1e300 saturates", 72, [](LegacyTextRun& s) { s.kerning = 1e300; }, 2204,
         std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DpiScope dpi(c.dpi);
        std::vector<LegacyTextRun> runs = Runs({Paragraph(), Style()}, "ab");
        // The edit has to come before the Layer is built, because the Layer copies the runs.
        c.edit(runs[1]);
        Layer layer(runs);
        const auto written = WriteStory(layer.info);
        const auto found = written->out.WithTag(c.tag);
        if (c.value == kAbsent) {
            EXPECT_TRUE(found.empty()) << written->out.Dump();
            continue;
        }
        ASSERT_FALSE(found.empty()) << written->out.Dump();
        // The first record found belongs to the stretch "ab". The kerning group keeps its number
        // in the field x, the other records in value.
        if (c.value != kTagOnly) {
            EXPECT_EQ(found[0]->Int(c.tag == 2204 ? "x" : "value"), c.value);
        }
    }
}

TEST(LegacyTextStory, KerningGroupFollowsEveryStretchButTheLineEnd) {
    const DpiScope dpi(72);
    std::vector<LegacyTextRun> runs = Runs({Paragraph(), Style()}, "ab");
    runs[1].kerning = 2;
    Layer layer(runs);
    const auto written = WriteStory(layer.info);
    // The 2204 group with its own font and size follows the letters, but none follows the 2203 of
    // the line end, although the same style applies there.
    EXPECT_EQ(Lines(written->out),
              "2200 1 2201 1 2907 2906 50 150 0 2204 1 4504 2907 2906 0 "
              "2203 1 2907 2906 50 150 0 0 0");
}

TEST(LegacyTextStory, Placement) {
    struct Case {
        const char* name;
        double xx, xy, yx, yy, tx, ty;
        bool matrix;         // 2101 rather than 2100
        int32_t a, b, c, d;  // FIXED16 raw values of the 2101
        int64_t x, y;        // its point
        int64_t aspect;      // 2919 raw value, or -1 for none
    };
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The entries are 16.16: 0.6 x 65536 rounds to 39322 and 0.8 to 52429. The off-diagonal signs
    // change because the y axis is flipped, and for the same reason a ty of 30 gives y (100 - 30)
    // x 1000 = 70000. With scale 2 the first row is divided by its length 2, so a is 1.0, while d
    // stays 2.0 and the aspect record holds 2.0. Values that are not numbers become 0, and huge
    // ones stop at INT32_MAX.
    const Case cases[] = {
        {"pure translation", 1, 0, 0, 1, 10, 30, true, 65536, 0, 0, 65536, 10000, 70000, -1},
        {"scale 2 on both axes", 2, 0, 0, 2, 0, 0, true, 65536, 0, 0, 131072, 0, 100000, 131072},
        {"rotation keeps its unit row", 0.6, 0.8, -0.8, 0.6, 0, 0, true, 39322, -52429, 52429,
         39322, 0, 100000, -1},
        {"zero first row is not divided by", 0, 0, 0, 1, 5, 5, true, 0, 0, 0, 65536, 5000, 95000,
         -1},
        {"not-a-number matrix", kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, true, 0, 0, 0, 0, 0, 0, -1},
        {"huge translation saturates", 1, 0, 0, 1, 1e300, -1e300, true, 65536, 0, 0, 65536,
         std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DpiScope dpi(72);
        Layer layer(Runs({Paragraph(), Style()}, "a"));
        // The layer keeps its anchor of 12, 40, yet the expected points come from tx and ty alone:
        // with a matrix in use, the anchor plays no part in them.
        LegacyTextBlock& text = layer.info.legacyText;
        text.matrixXX = c.xx;
        text.matrixXY = c.xy;
        text.matrixYX = c.yx;
        text.matrixYY = c.yy;
        text.matrixTX = c.tx;
        text.matrixTY = c.ty;
        const auto written = WriteStory(layer.info);
        const RecordingExporter& out = written->out;
        // The matrix record replaces the plain story record; the two must not appear together.
        ASSERT_EQ(out.WithTag(REC_TEXT_STORY).empty(), c.matrix);
        const QndRecord& m = Only(out, REC_TEXT_STORY_MATRIX);
        EXPECT_EQ((std::vector<int64_t>{m.Int("a"), m.Int("b"), m.Int("c"), m.Int("d"), m.Int("x"),
                                        m.Int("y")}),
                  (std::vector<int64_t>{c.a, c.b, c.c, c.d, c.x, c.y}));
        const auto aspect = out.WithTag(REC_TEXT_ASPECT);
        if (c.aspect < 0) {
            EXPECT_TRUE(aspect.empty());
        } else {
            ASSERT_EQ(aspect.size(), 1u);
            EXPECT_EQ(aspect[0]->Int("value"), c.aspect);
        }
    }
}

TEST(LegacyTextStory, ObjectRecordsOfAHiddenTranslucentLayer) {
    Layer layer(Runs({Paragraph(), Style()}, "a"));
    layer.info.opacity = 128;
    layer.info.blendMode = 7;
    // Changes the layer's own copy of the style, which is run 1.
    layer.info.legacyText.runs[1].autoKern = 1;
    const auto written = WriteStory(layer.info, false);
    const RecordingExporter& out = written->out;
    const std::vector<uint32_t> tags = out.Tags();
    const std::vector<uint32_t> head(tags.begin(), tags.begin() + 5);
    EXPECT_EQ(head, (std::vector<uint32_t>{2100, 1, 4190, 4432, 166})) << "no name, so no 189";
    EXPECT_EQ(Only(out, REC_VISIBILITY).Int("flags"), 0);
    // Transparency is the complement of opacity: 255 - 128 = 127.
    EXPECT_EQ(Only(out, REC_TRANSPARENCY).Int("amount"), 127);
    EXPECT_EQ(Only(out, REC_TRANSPARENCY).Int("type"), 2);
    EXPECT_EQ(Only(out, REC_TEXT_STORY).Int("value"), 1) << "the first style's automatic kerning";
}

TEST(LegacyTextStory, FontDefinitionsOnePerFace) {
    std::vector<LegacyTextRun> runs = Runs({Paragraph(), Style()}, "a");
    runs.push_back(Style("Old Type"));
    AddChars(runs, "b");
    // Returns to the first face, which must be found again and not defined a second time: four
    // styles, but three definitions.
    runs.push_back(Style());
    AddChars(runs, "c");
    runs.push_back(Style("Not Installed"));
    AddChars(runs, "d");
    Layer layer(runs);
    const auto written = WriteStory(layer.info);
    const RecordingExporter& out = written->out;
    const auto fonts = out.WithTag(REC_FONT_DEFINITION);
    ASSERT_EQ(fonts.size(), 3u);
    const std::vector<uint8_t> zeros(10, 0);
    EXPECT_EQ(fonts[0]->Bytes("panose"), kSansPanose);
    EXPECT_EQ(fonts[1]->Text("face"), u"Old Type");
    EXPECT_EQ(fonts[1]->Bytes("panose"), zeros) << "a Type 1 face has no outline metrics";
    // A face that is not installed is still defined under the name the run gives, with zeros for
    // the PANOSE.
    EXPECT_EQ(fonts[2]->Text("face"), u"Not Installed");
    EXPECT_EQ(fonts[2]->Bytes("panose"), zeros);
    std::vector<int64_t> refs;
    for (const QndRecord* ref : out.WithTag(REC_TEXT_FONT_REF)) {
        refs.push_back(ref->Int("font"));
    }
    // One per stretch, the closing line feed taking the last style's face.
    EXPECT_EQ(refs, (std::vector<int64_t>{fonts[0]->number, fonts[1]->number, fonts[0]->number,
                                          fonts[2]->number, fonts[2]->number}));
}

TEST(LegacyTextStory, RunHelpers) {
    // The runs end up as 0 paragraph, 1 style, 2 and 3 the letters, 4 the line feed and 5 the
    // second paragraph; the calls below use these positions.
    std::vector<LegacyTextRun> runs = Runs({Paragraph(), Style()}, "ab");
    LegacyTextRun lineFeed{};
    lineFeed.runKind = LegacyRunCharacter;
    lineFeed.charCode = 10;
    runs.push_back(lineFeed);
    runs.push_back(Paragraph());
    const auto count = static_cast<uint32_t>(runs.size());

    // The search covers a half-open range: with the end at 6 it finds the paragraph at 5, with the
    // end at 5 it does not. The start is 1, so the paragraph at 0 is passed over. -1 means none.
    EXPECT_EQ(FindLegacyRunOfKind(runs.data(), LegacyRunParagraph, 1, count), 5);
    EXPECT_EQ(FindLegacyRunOfKind(runs.data(), LegacyRunStyle, 2, count), -1);
    EXPECT_EQ(FindLegacyRunOfKind(runs.data(), LegacyRunParagraph, 1, 5), -1);

    std::u16string units;
    // The result is the number of characters taken from the start position on. Collection stops at
    // a line feed that follows other characters, so the next call can take it by itself.
    EXPECT_EQ(CollectLegacyRunChars(runs.data(), 2, count, units), 2u);
    EXPECT_EQ(units, u"ab") << "a line feed after characters is left";
    units.clear();
    EXPECT_EQ(CollectLegacyRunChars(runs.data(), 4, count, units), 1u);
    EXPECT_EQ(units, u"\n") << "a line feed alone is taken";
    units.clear();
    // Run 1 is a style, so there is nothing to collect.
    EXPECT_EQ(CollectLegacyRunChars(runs.data(), 1, count, units), 0u);

    LegacyTextBlock block{};
    block.runCount = 2;
    block.runs = static_cast<LegacyTextRun*>(std::calloc(2, sizeof(LegacyTextRun)));
    block.runs[1] = Style();
    // Growing by 3 takes the count from 2 to 5 and returns the first new run. The old runs keep
    // their content and the new ones are zero, which the checks on runs[1] and added[2] confirm.
    LegacyTextRun* added = GrowLegacyTextRuns(block, 3);
    EXPECT_EQ(block.runCount, 5u);
    EXPECT_EQ(added, block.runs + 2);
    EXPECT_STREQ(block.runs[1].faceName, "Sample Sans");
    EXPECT_EQ(added[2].runKind, 0);
    // The false count makes the sum exceed 32 bits: UINT32_MAX - 1 + 2 would wrap to 0. The call
    // must throw and leave the array alone, as it is freed just below.
    block.runCount = UINT32_MAX - 1;
    EXPECT_THROW(GrowLegacyTextRuns(block, 2), std::bad_alloc);
    std::free(block.runs);
}

// ---------------------------------------------------------------------------------------------
// From a tySh block, through the parser.

std::vector<LegacyTypeUnit> Units(const std::string& text, uint16_t mark) {
    // The mark is given to each unit; it names the style that the character uses, by the style's
    // own number and not by its position in the list.
    std::vector<LegacyTypeUnit> units;
    for (char c : text) {
        units.push_back({static_cast<uint16_t>(static_cast<uint8_t>(c)), mark});
    }
    return units;
}

// Two paragraphs, split by the 0x0D unit: "Hello" in style 1, the bold face at 16 with a leading
// of 18, and "world" in style 2, the regular face at 12 with a leading of 14. Both faces belong to
// the family "Sample Sans". Placed at 20, 50 in a layer 100 high, the story is expected at x 20000
// and y 50000 at 72 dpi.
LegacyTypeText TwoParagraphText() {
    LegacyTypeText typeText;
    typeText.faces.push_back({1, "Sample Sans", "SampleSans-Bold", "Bold", {}});
    typeText.faces.push_back({2, "Sample Sans", "SampleSans", "Regular", {}});
    typeText.styles.push_back({1, 1, 16, 0, 100, 0, 18 << 16, 0, 0});
    typeText.styles.push_back({2, 2, 12, 0, 0, 0, 14 << 16, 0, 1});
    typeText.units = Units("Hello", 1);
    typeText.units.push_back({0x0D, 1});
    const auto second = Units("world", 2);
    typeText.units.insert(typeText.units.end(), second.begin(), second.end());
    typeText.horizontal = 20;
    typeText.vertical = 50;
    typeText.colour = {0xFF00, 0x8000, 0x0000, 0};
    return typeText;
}

// Parses the block in its byte order and writes the story; none when the parser refuses it.
std::unique_ptr<Written> ParseAndWrite(const std::vector<uint8_t>& block, bool littleEndian) {
    LayerInfo layer{};
    layer.docHeight = 100;
    layer.opacity = 255;
    layer.layerKind = 4;
    BErrorCode code;
    {
        // The byte order applies to the parse alone; the inner block ends the guard before the
        // story is written.
        const ByteOrderGuard order(littleEndian ? 1 : 0);
        code = ParseLegacyTypeToolData(block.data(), static_cast<uint32_t>(block.size()), layer);
    }
    std::unique_ptr<Written> written;
    if (code == BERR_NONE) {
        written = WriteStory(layer);
    } else {
        // A refused block must not leave a run array behind, otherwise the caller would have to
        // know about a partial result.
        EXPECT_EQ(layer.legacyText.runs, nullptr);
    }
    // Reads the pointer after the write, because the writer may have replaced the array. After a
    // refused parse it is null, and free does nothing.
    std::free(layer.legacyText.runs);
    return written;
}

TEST(LegacyTextStory, FromATypeToolBlockInBothByteOrders) {
    for (const bool littleEndian : {false, true}) {
        SCOPED_TRACE(littleEndian ? "little-endian" : "big-endian");
        const DpiScope dpi(72);
        const auto written = ParseAndWrite(
            rgtest::WriteLegacyTypeTool(TwoParagraphText(), littleEndian), littleEndian);
        ASSERT_NE(written, nullptr);
        const RecordingExporter& out = written->out;
        EXPECT_EQ(out.Text(), u"Helloworld");
        EXPECT_EQ(Only(out, REC_TEXT_STORY).Int("x"), 20000);
        EXPECT_EQ(Only(out, REC_TEXT_STORY).Int("y"), 50000);
        // As with the hand-made runs, the first line takes the second paragraph's leading, 14 and
        // not 18, and no other 4141 is written.
        EXPECT_EQ(Only(out, REC_4141).Int("value"), 14000);
        EXPECT_EQ(out.WithTag(REC_TEXT_LINE).size(), 2u);
        EXPECT_EQ(out.WithTag(REC_TEXT_BOLD).size(), 1u) << "the bold face's stretch only";
        EXPECT_EQ(out.WithTag(REC_TEXT_TRACKING).size(), 1u);
        const auto fonts = out.WithTag(REC_FONT_DEFINITION);
        ASSERT_EQ(fonts.size(), 1u) << "both styles map to the one face";
        EXPECT_EQ(fonts[0]->Text("face"), u"Sample Sans");
        const auto sizes = out.WithTag(REC_TEXT_FONT_SIZE);
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes.front()->Int("value"), 16000);
        EXPECT_EQ(sizes.back()->Int("value"), 12000);
        // Colour components are 16-bit in the block and 8-bit in the record: 0x8000 becomes 0x80,
        // or 128.
        EXPECT_EQ(out.WithTag(REC_COLOUR_RGB).front()->Int("green"), 128);
    }
}

TEST(LegacyTextStory, TextOfStyleMarkZeroKeepsItsCharacters) {
    // The parser opens no style run for characters of mark 0 before the first change.
    LegacyTypeText typeText = TwoParagraphText();
    // The first six units are the letters of "Hello" and the paragraph break, so style 1 is no
    // longer used by any character.
    for (size_t i = 0; i < 6; ++i) {
        typeText.units[i].styleMark = 0;
    }
    const DpiScope dpi(72);
    const auto written = ParseAndWrite(rgtest::WriteLegacyTypeTool(typeText, false), false);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->out.Text(), u"Helloworld");
    const auto sizes = written->out.WithTag(REC_TEXT_FONT_SIZE);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.front()->Int("value"), 12000) << "the block's first style, mark 2";
}

TEST(LegacyTextStory, DamagedTypeToolBlocksGiveBalancedStoriesOrNone) {
    const std::vector<uint8_t> good = rgtest::WriteLegacyTypeTool(TwoParagraphText(), false);
    struct Case {
        std::string name;
        std::vector<uint8_t> block;
    };
    std::vector<Case> cases;
    // Starts with an empty block and grows in steps of 3 bytes, so cuts fall inside fields as well
    // as between them.
    for (size_t size = 0; size < good.size(); size += 3) {
        cases.push_back({"cut to " + std::to_string(size), {good.begin(), good.begin() + size}});
    }
    LegacyTypeText unknownStyle = TwoParagraphText();
    // Gives the last letter a mark that neither of the two styles has.
    unknownStyle.units.back().styleMark = 9;
    cases.push_back(
        {"a style mark with no style", rgtest::WriteLegacyTypeTool(unknownStyle, false)});
    LegacyTypeText onlyBreaks;
    onlyBreaks.faces = TwoParagraphText().faces;
    onlyBreaks.styles = TwoParagraphText().styles;
    onlyBreaks.units = {{0x0D, 1}, {0x0D, 2}, {0x0D, 1}};
    cases.push_back({"only paragraph breaks", rgtest::WriteLegacyTypeTool(onlyBreaks, false)});
    LegacyTypeText controls = TwoParagraphText();
    // Inserted after "He", so the control characters interrupt a stretch, and their alternating
    // marks also force style changes.
    controls.units.insert(controls.units.begin() + 2, {{0x0A, 1}, {0x01, 2}, {0x1F, 1}});
    cases.push_back({"control characters", rgtest::WriteLegacyTypeTool(controls, false)});
    LegacyTypeText degenerate = TwoParagraphText();
    // The infinite and the very large entries must come out as finite record values, as the
    // Placement test expects for hand-made layers.
    degenerate.matrix = {0, 0, std::numeric_limits<double>::infinity(), 0, 1e308, -1e308};
    cases.push_back({"degenerate transform", rgtest::WriteLegacyTypeTool(degenerate, false)});
    // Every byte of the block replaced in turn by 0xFF.
    for (size_t at = 0; at < good.size(); ++at) {
        std::vector<uint8_t> block = good;
        block[at] = 0xFF;
        cases.push_back({"byte " + std::to_string(at) + " garbled", block});
    }
    // Counts the blocks that still parse. If the parser refused them all, the loop would check no
    // story, and the test must not pass on that.
    size_t stories = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = ParseAndWrite(c.block, false);
        if (written) {
            ++stories;
            // Repeats WriteStory's balance check as a plain count of open and close records, so a
            // failure shows both numbers beside the name of the case.
            EXPECT_EQ(written->out.WithTag(REC_CLOSE_LEVEL).size(),
                      written->out.WithTag(REC_OPEN_LEVEL).size());
        }
    }
    EXPECT_GT(stories, 0u) << "some damaged blocks still parse and give a story";
}

}  // namespace
