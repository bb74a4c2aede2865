// The type-tool story writer over EngineData written in the test: placement, frame, fonts,
// paragraphs, pieces and their character attributes, and what it does with bad blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "qnd/fixed16.h"
#include "qnd/record_tags.h"
#include "support/recording_exporter.h"
#include "text/type_tool_header.h"
#include "text/type_tool_runs.h"
#include "text/type_tool_story.h"
#include "type_tool_fixtures.h"

namespace {

using tttest::Run;
using tttest::StoryData;
using tttest::Transform;
using Tags = std::vector<uint32_t>;

const auto* const g_Fonts = ::testing::AddGlobalTestEnvironment(new tttest::FakeFonts);

// The outcome of one write. The record references and pointers that the helpers hand out point
// into the exporter, so this object must outlive them; the write functions return it by
// unique_ptr.
struct Written {
    rgtest::RecordingExporter exporter;
    int result = 0;
    bool blockReleased = false;

    // Throws when the record is missing, with the full dump in the message. gtest reports the
    // exception as a failure of that test, and the other tests still run.
    const QndRecord& First(uint32_t tag) const {
        const auto found = exporter.WithTag(tag);
        if (found.empty()) {
            throw std::out_of_range("no record " + std::to_string(tag) + "\n" + exporter.Dump());
        }
        return *found.front();
    }
    // Collects one field from the matching records in the order they were written. With no match
    // the result is empty, so comparing with a list checks both count and order.
    std::vector<int64_t> Values(uint32_t tag, const char* field = "value") const {
        std::vector<int64_t> values;
        for (const QndRecord* record : exporter.WithTag(tag)) {
            values.push_back(record->Int(field));
        }
        return values;
    }
    size_t Count(uint32_t tag) const { return exporter.WithTag(tag).size(); }
    // The tags from the first record `from` on, up to but not including the next `to`.
    Tags Span(uint32_t from, uint32_t to, size_t skip = 0) const {
        Tags tags;
        bool inside = false;
        for (const QndRecord& record : exporter.Records()) {
            // The decrement is reached only for a matching record outside the span, so `skip`
            // counts earlier matches: 1 starts at the second `from`. The record that opens the
            // span is not tested against `to`, so Span(X, X) runs from one X up to the next. A
            // missing start gives an empty list, a missing end runs to the last record.
            if (!inside && record.tag == from && skip-- == 0) {
                inside = true;
            } else if (inside && record.tag == to) {
                break;
            }
            if (inside) {
                tags.push_back(record.tag);
            }
        }
        return tags;
    }
};

// When `layer` is given it is the one written and `block` is ignored, which is why such callers
// pass {}. Level balance is checked here for each write, including refusals.
std::unique_ptr<Written> WriteBlock(const std::vector<uint8_t>& block, bool visible = true,
                                    tttest::Layer* layer = nullptr) {
    // Must live until the write is done. The expected positions and sizes in these tests take one
    // pixel as 1000 units, so 30 pixels come out as 30000.
    tttest::Resolution72 dpi;
    auto written = std::make_unique<Written>();
    tttest::Layer own(block);
    tttest::Layer& target = layer != nullptr ? *layer : own;
    written->result = WriteTypeToolTextStory(&written->exporter, *target.info, visible);
    // Also true for an empty block, whose pointer is null from the start.
    written->blockReleased = target.info->typeToolData == nullptr;
    EXPECT_TRUE(written->exporter.LevelsBalanced());
    return written;
}

// For stories that must succeed. The check is not fatal, so after a failure the caller still gets
// the object, and a later First() throws with the dump.
std::unique_ptr<Written> Write(const StoryData& story, const Transform& transform = {}) {
    auto written = WriteBlock(tttest::TySh(tttest::EngineData(story), transform));
    EXPECT_EQ(written->result, kTypeToolStoryWritten) << written->exporter.Dump();
    return written;
}

// One paragraph, one style run over the whole text.
StoryData Simple(const std::u16string& text, const std::string& style = "/FontSize 12",
                 const std::string& paragraph = "") {
    StoryData story;
    story.text = text;
    // Run lengths count UTF-16 units, the same unit as size() of the text.
    story.paragraphs = {{static_cast<int>(text.size()), paragraph}};
    story.styles = {{static_cast<int>(text.size()), style}};
    return story;
}

// 16.16 fixed point, rounded to nearest. The cast truncates toward zero, so the half is added with
// the value's sign: 1.1 * 65536 = 72089.6 gives 72090.
constexpr int32_t Fixed(double v) {
    return static_cast<int32_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
}

TEST(TypeToolStory, PointTextWritesTheStoryInOrder) {
    StoryData story = Simple(u"Hi", "/FontSize 12 /AutoKerning true");
    // A pure translation takes the plain anchor instead of the matrix one.
    const auto w = Write(story, Transform{1, 0, 0, 1, 30, 40});
    // The order matters to a reader: the font definition (2000) comes before the reference to it
    // (2907), and the colour (50) before its reference (150). Tag 1 opens a level and 0 closes
    // one, so the three opens here need the three closes.
    EXPECT_EQ(w->exporter.Tags(), (Tags{2100, 1, 4432, 189,  2150, 152, 193, 2000, 2200, 1,
                                        2201, 1, 2907, 2906, 50,   150, 0,   2203, 0,    0}))
        << w->exporter.Dump();
    const QndRecord& anchor = w->First(REC_TEXT_STORY);
    EXPECT_EQ(anchor.Int("x"), 30000);
    // Story y grows upward from the document's bottom, layer y downward from its top: 500 - 40 =
    // 460 pixels.
    EXPECT_EQ(anchor.Int("y"), (500 - 40) * 1000);
    EXPECT_EQ(anchor.Int("value"), 1);  // automatic kerning
    EXPECT_EQ(w->First(REC_NAMED_PROPERTY).Text("value"), u"Text");
    EXPECT_EQ(w->First(REC_TEXT_STORY_WIDTH).Int("width"), 100000);  // layer 10 .. 110
    EXPECT_EQ(w->First(REC_TEXT_STORY_WIDTH).Int("area"), 0);
    EXPECT_EQ(w->First(REC_FONT_DEFINITION).Text("face"), u"Sample Sans");
    EXPECT_EQ(w->First(REC_TEXT_STRING).Text("text"), u"Hi");
    // References carry the number of the definition record, not its index in the font table.
    EXPECT_EQ(w->First(REC_TEXT_FONT_REF).Int("font"), w->First(REC_FONT_DEFINITION).number);
    EXPECT_EQ(w->First(REC_TEXT_FONT_SIZE).Int("value"), 12000);
    EXPECT_TRUE(w->blockReleased);
}

TEST(TypeToolStory, LayerVisibilityNameAndTransparency) {
    StoryData story = Simple(u"Hi");
    // Only the part after the last backslash becomes the story's name.
    tttest::Layer layer(tttest::TySh(tttest::EngineData(story)), u"Group\\Sub\\Caption");
    layer.info->opacity = 200;
    layer.info->blendMode = 3;
    const auto w = WriteBlock({}, false, &layer);
    EXPECT_EQ(w->Span(REC_TEXT_STORY, REC_TEXT_STORY_WIDTH), (Tags{2100, 1, 4190, 4432, 189, 166}));
    EXPECT_EQ(w->First(REC_VISIBILITY).Int("flags"), 0);
    EXPECT_EQ(w->First(REC_NAMED_PROPERTY).Text("value"), u"Caption");
    // Transparency is the inverse of the layer's opacity: 255 - 200 = 55.
    EXPECT_EQ(w->First(REC_TRANSPARENCY).Int("amount"), 55);

    tttest::Layer unnamed(tttest::TySh(tttest::EngineData(story)), u"");
    // Default values cost no record: a visible, opaque layer without a name keeps just the anchor,
    // its level and 4432.
    const auto plain = WriteBlock({}, true, &unnamed);
    EXPECT_EQ(plain->Span(REC_TEXT_STORY, REC_TEXT_STORY_WIDTH), (Tags{2100, 1, 4432}));
}

TEST(TypeToolStory, AreaTextTakesItsBox) {
    StoryData story = Simple(u"Hi");
    // The box alone turns the story into area text. Its width of 200 pixels replaces the width of
    // the layer's bounds, and its height goes into 4205.
    story.box = std::array<double, 4>{0, 0, 200, 80};
    const auto w = Write(story, Transform{1, 0, 0, 1, 100, 50});
    EXPECT_EQ(w->Span(REC_TEXT_STORY_WIDTH, REC_FONT_DEFINITION), (Tags{2150, 4205, 152, 193}));
    EXPECT_EQ(w->First(REC_TEXT_STORY).Int("x"), 100000);
    EXPECT_EQ(w->First(REC_TEXT_STORY).Int("y"), 450000);
    EXPECT_EQ(w->First(REC_TEXT_STORY_WIDTH).Int("width"), 200000);
    EXPECT_EQ(w->First(REC_TEXT_STORY_WIDTH).Int("area"), 1);
    EXPECT_EQ(w->Values(REC_4205), (std::vector<int64_t>{80000}));
}

// Expected results for one transform. a to d are 16.16 fixed point, so 65536 stands for 1.
struct TransformCase {
    const char* name;
    Transform transform;
    int32_t a, b, c, d;
    int64_t fontSize;             // of a 12-pixel font
    std::vector<int64_t> aspect;  // the story's 2919, if any
};

TEST(TypeToolStory, TransformsComposeIntoTheStoryMatrix) {
    // Scale is taken out of the matrix and put into the type. A uniform 2 leaves an identity
    // matrix and makes 12 pixels 24000; a horizontal 2 with a vertical 1 leaves the size at 12000
    // and gives an aspect of 2.0. Mirroring stays in the matrix. The quarter turn shows the
    // off-diagonal terms changing sign, because the story's y axis points the other way from the
    // layer's.
    const TransformCase cases[] = {
        {"uniform scale", {2, 0, 0, 2, 10, 20}, 65536, 0, 0, 65536, 24000, {}},
        {"horizontal scale", {2, 0, 0, 1, 10, 20}, 65536, 0, 0, 65536, 12000, {Fixed(2.0)}},
        {"mirrored", {1, 0, 0, -1, 10, 20}, 65536, 0, 0, -65536, 12000, {}},
        {"quarter turn", {0, 1, -1, 0, 10, 20}, 0, -65536, 65536, 0, 12000, {}},
    };
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoryData story = Simple(u"Hi");
        const auto w = Write(story, c.transform);
        ASSERT_EQ(w->Count(REC_TEXT_STORY), 0u);
        const QndRecord& m = w->First(REC_TEXT_STORY_MATRIX);
        // A difference of 2 units, about 0.00003, allows for rounding when the matrix is split
        // into parts.
        EXPECT_NEAR(m.Int("a"), c.a, 2);
        EXPECT_NEAR(m.Int("b"), c.b, 2);
        EXPECT_NEAR(m.Int("c"), c.c, 2);
        EXPECT_NEAR(m.Int("d"), c.d, 2);
        EXPECT_EQ(m.Int("x"), 10000);
        // 500 - 20 = 480 pixels, the same flip of y as for a plain anchor.
        EXPECT_EQ(m.Int("y"), 480000);
        EXPECT_EQ(w->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{c.fontSize}));
        // Between the width record and 152 stands nothing but the story's aspect, if there is one.
        // If no width record were found, the subtraction would wrap round and the comparison would
        // fail.
        EXPECT_EQ(w->Span(REC_TEXT_STORY_WIDTH, REC_152).size() - 1, c.aspect.size());
        if (!c.aspect.empty()) {
            EXPECT_EQ(w->Values(REC_TEXT_ASPECT).front(), c.aspect.front());
        }
    }
}

TEST(TypeToolStory, DegenerateTransformsGiveFiniteSaturatedValues) {
    const double nan = std::nan("");
    const double huge = 1e300;
    // These cover a zero matrix, two singular ones (1 * 4 - 2 * 2 = 0), NaN, values whose squares
    // overflow to infinity, and values so small that their product underflows to 0.
    const Transform cases[] = {
        {0, 0, 0, 0, 5, 5},
        {0, 0, 1, 1, 5, 5},
        {1, 2, 2, 4, 5, 5},
        {nan, 0, 0, 1, nan, nan},
        {huge, huge, 0, huge, huge, -huge},
        {1e-300, 0, 0, 1e-300, 0, 0},
    };
    for (const Transform& t : cases) {
        SCOPED_TRACE(testing::Message() << t.xx << " " << t.xy << " " << t.yx << " " << t.yy);
        StoryData story = Simple(u"Hi", "/FontSize 12 /AutoLeading false /Leading 14");
        story.box = std::array<double, 4>{0, 0, 200, 80};
        const auto w = Write(story, t);
        // Every value is a saturated integer or fixed-point number; the sanitizers would
        // stop an undefined conversion.
        EXPECT_EQ(w->Count(REC_TEXT_STORY_MATRIX), 1u);
        EXPECT_EQ(w->Count(REC_TEXT_STRING), 1u);
    }
    StoryData story = Simple(u"Hi");
    const auto collapsed = Write(story, Transform{0, 0, 0, 0, 5, 5});
    // A scale of 0 gives a size of 0 and no aspect, since there is no ratio to speak of.
    EXPECT_EQ(collapsed->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{0}));
    EXPECT_EQ(collapsed->Count(REC_TEXT_ASPECT), 0u);
}

TEST(TypeToolStory, DegenerateTransformPartsAreNumbers) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const TypeToolHeader cases[] = {
        {1, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 0, 0, 1, 1, 0, 0, 0, 0},
        {1, nan, 0, 0, 1, 0, 0, 0, 0},
        {1, inf, inf, 0, inf, 0, 0, 0, 0},
        {1, 1e300, 1e300, 1e300, -1e300, 0, 0, 0, 0},
    };
    for (const TypeToolHeader& h : cases) {
        SCOPED_TRACE(testing::Message() << h.xx << " " << h.xy << " " << h.yx << " " << h.yy);
        // Tests the decomposition directly, because the saturation that follows it would hide a
        // bad intermediate value in the written records.
        const TypeTransformParts parts = DecomposeTypeTransform(h);
        EXPECT_TRUE(std::isfinite(parts.scale));
        // Infinity is allowed, as a later conversion saturates it. NaN is not, since it has no
        // place in an ordered range.
        EXPECT_FALSE(std::isnan(parts.aspect));
    }
}

TEST(TypeToolStory, ParagraphsEndOnBreaksInsideTheText) {
    StoryData story;
    story.text = u"Hello\rWorld";
    story.paragraphs = {{6, "/Justification 2"}, {5, "/Justification 1"}};
    // One style run over both paragraphs: the writer has to split it at the paragraph's end, so
    // each paragraph gets its own string and attributes.
    story.styles = {{11, "/FontSize 10"}};
    const auto w = Write(story);
    EXPECT_EQ(w->Count(REC_TEXT_LINE), 2u);
    EXPECT_EQ(w->Span(REC_TEXT_LINE, REC_TEXT_LINE_END),
              (Tags{2200, 1, 2903, 2201, 1, 2907, 2906, 50, 150, 0}));
    EXPECT_EQ(w->Span(REC_TEXT_LINE, REC_TEXT_LINE_END, 1),
              (Tags{2200, 1, 2904, 2201, 1, 2907, 2906, 50, 150, 0}));
    // The carriage return ends its paragraph but is not written as text.
    EXPECT_EQ(w->exporter.Text(), u"HelloWorld");

    // Runs that do not end on a break merge: the first run's properties serve the paragraph.
    story.text = u"Hello World";
    // The run lengths are still 6 and 5, but unit 5 is now a space, so the first run does not end
    // a paragraph. Its centred alignment wins and the second run's is dropped.
    const auto merged = Write(story);
    EXPECT_EQ(merged->Count(REC_TEXT_LINE), 1u);
    EXPECT_EQ(merged->Count(REC_2903), 1u);
    EXPECT_EQ(merged->Count(REC_2904), 0u);
}

TEST(TypeToolStory, EndOfTextUnitEndsParagraphsInPointTextOnly) {
    StoryData story;
    story.text = u"Hello\x03World";
    // The first run ends right after the 0x03 unit, which counts as a break in point text.
    story.paragraphs = {{6, ""}, {5, ""}};
    story.styles = {{11, "/FontSize 10"}};
    const auto point = Write(story);
    EXPECT_EQ(point->Count(REC_TEXT_LINE), 2u);
    EXPECT_EQ(point->Count(REC_4211), 0u);

    story.box = std::array<double, 4>{0, 0, 200, 80};
    // The styles are split after the 0x03 as well, so that the unit closes the first piece. The
    // piece then holds "Hello" and ends in 4211, and the paragraph goes on.
    story.styles = {{6, "/FontSize 10"}, {5, "/FontSize 10"}};
    const auto area = Write(story);
    EXPECT_EQ(area->Count(REC_TEXT_LINE), 1u);
    const Tags run = area->Span(REC_TEXT_STRING, REC_TEXT_STRING);
    EXPECT_EQ(run.back(), REC_4211);
    EXPECT_EQ(area->First(REC_TEXT_STRING).Text("text"), u"Hello");
}

TEST(TypeToolStory, AlignmentAndSpacingRecords) {
    // Justifications 3, 4 and 6 share one record. The values 0, 7 and -1 give none, so an unknown
    // value falls back to the default alignment without failing.
    const std::pair<int, Tags> alignments[] = {{0, {}},     {1, {2904}}, {2, {2903}}, {3, {2905}},
                                               {4, {2905}}, {6, {2905}}, {7, {}},     {-1, {}}};
    for (const auto& [justification, tags] : alignments) {
        const auto w =
            Write(Simple(u"Hi", "/FontSize 1", "/Justification " + std::to_string(justification)));
        Tags expected = {2200, 1};
        expected.insert(expected.end(), tags.begin(), tags.end());
        EXPECT_EQ(w->Span(REC_TEXT_LINE, REC_TEXT_STRING), expected) << justification;
    }

    // An indent of 0 writes no record.
    const auto firstLine = Write(Simple(u"Hi", "", "/FirstLineIndent 10 /StartIndent 0"));
    EXPECT_EQ(firstLine->Values(REC_TEXT_FIRST_INDENT), (std::vector<int64_t>{10000}));
    EXPECT_EQ(firstLine->Count(REC_TEXT_START_INDENT), 0u);

    const auto all = Write(Simple(u"Hi", "",
                                  "/FirstLineIndent 1.5 /StartIndent 5 /EndIndent 2 "
                                  "/SpaceBefore 3 /SpaceAfter 0.000000001"));
    EXPECT_EQ(all->Span(REC_TEXT_LINE, REC_TEXT_STRING), (Tags{2200, 1, 4202, 4201, 4203, 4208}));
    // The first line's indent is written as an absolute distance, the sum of both indents: 1.5 + 5
    // = 6.5. A space after of 0.000000001 counts as zero, which is why four records are expected
    // and not five.
    EXPECT_EQ(all->Values(REC_TEXT_FIRST_INDENT), (std::vector<int64_t>{6500}));
    EXPECT_EQ(all->Values(REC_TEXT_START_INDENT), (std::vector<int64_t>{5000}));
    EXPECT_EQ(all->Values(REC_TEXT_END_INDENT), (std::vector<int64_t>{2000}));
    EXPECT_EQ(all->Values(REC_TEXT_SPACE_BEFORE), (std::vector<int64_t>{3000}));

    const auto leading =
        Write(Simple(u"Hi", "/AutoLeading false /Leading 14"), Transform{2, 0, 0, 2, 0, 0});
    // Leading follows the transform's scale, 14 * 2 = 28. With automatic leading on, the stored
    // number is ignored.
    EXPECT_EQ(leading->Values(REC_TEXT_LEADING), (std::vector<int64_t>{28000}));
    EXPECT_EQ(Write(Simple(u"Hi", "/AutoLeading true /Leading 14"))->Count(REC_TEXT_LEADING), 0u);
}

TEST(TypeToolStory, StyleRunsSplitPiecesAndCarryTheirAttributes) {
    StoryData story;
    story.text = u"Hello\r";
    story.paragraphs = {{6, ""}};
    // The style boundary falls inside the word, so one paragraph gets two pieces. The attribute
    // records follow font and size within each piece and come before the colour.
    story.styles = {{2, "/FontSize 10 /FauxBold true /Underline true /FontBaseline 1"},
                    {4, "/FontSize 8 /FauxItalic true /Strikethrough true /FontBaseline 2"}};
    const auto w = Write(story);
    const auto strings = w->exporter.WithTag(REC_TEXT_STRING);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0]->Text("text"), u"He");
    EXPECT_EQ(strings[1]->Text("text"), u"llo");  // the CR is dropped
    EXPECT_EQ(w->Span(REC_TEXT_STRING, REC_FILL_COLOUR_REF),
              (Tags{2201, 1, 2907, 2906, 2908, 2912, 2916, 50}));
    // The second piece repeats font and size in full; nothing carries over from the piece before.
    // The raised or lowered baseline does not change the size, which stays at 10000 and 8000.
    EXPECT_EQ(w->Span(REC_TEXT_STRING, REC_FILL_COLOUR_REF, 1),
              (Tags{2201, 1, 2907, 2906, 2910, 2921, 2917, 50}));
    EXPECT_EQ(w->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{10000, 8000}));
}

TEST(TypeToolStory, ABreakOnItsOwnWritesOnlyItsAttributes) {
    StoryData story;
    story.text = u"Hi\r";
    story.paragraphs = {{3, ""}};
    // The second run covers just the carriage return. Its font, size and bold are still written,
    // so the break keeps its own height, but without a string, a level or a colour.
    story.styles = {{2, "/FontSize 10"}, {1, "/FontSize 20 /FauxBold true"}};
    const auto w = Write(story);
    EXPECT_EQ(w->Span(REC_TEXT_STRING, REC_TEXT_LINE_END),
              (Tags{2201, 1, 2907, 2906, 50, 150, 0, 2907, 2906, 2908}));
}

// Runs that list only what differs from their sheets: a key a run lacks comes from the sheet
// it names as its parent, then from the normal sheet.
TEST(TypeToolStory, SparseRunsTakeTheirSheetsValues) {
    StoryData story;
    story.text = u"ab\rcd";
    story.fonts = {"SampleSans", "SampleSans-Bold"};
    // The second run covers the carriage return and "cd", so it is written as two pieces. With
    // "ab" that makes three, which explains the counts of 3 and 2 below.
    story.styles = {{2, ""}, {3, "/FontSize 40", "/Parent 1"}};
    story.resources =
        "/TheNormalStyleSheet 0 /StyleSheetSet [ << /StyleSheetData << /Font 1 /FontSize 20 "
        "/Tracking 50 >> >> << /StyleSheetData << /FontSize 30 /FauxItalic true /Underline "
        "true >> >> ] /TheNormalParagraphSheet 0 /ParagraphSheetSet [ << /Properties << "
        "/Justification 2 /StartIndent 5 >> >> << /Properties << /EndIndent 7 >> >> ]";
    story.paragraphs = {{3, ""}, {2, "/Justification 1", "/Parent 1"}};
    const auto w = Write(story);

    // The first run has no size and takes 20 from the normal sheet. The second has its own 40,
    // which beats the 30 of its parent sheet.
    EXPECT_EQ(w->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{20000, 40000, 40000}))
        << w->exporter.Dump();
    const auto fonts = w->exporter.WithTag(REC_FONT_DEFINITION);
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(w->Values(REC_TEXT_FONT_REF, "font"),
              (std::vector<int64_t>(3, static_cast<int64_t>(fonts[1]->number))))
        << "the normal sheet's font";
    // No style asks for bold; it comes from the face of font 1, which all three pieces use.
    EXPECT_EQ(w->Count(REC_TEXT_BOLD), 3u);
    EXPECT_EQ(w->Count(REC_TEXT_ITALIC), 2u) << "the parent sheet's, second run only";
    EXPECT_EQ(w->Count(REC_TEXT_UNDERLINE), 2u);
    // Two and not three: the piece that holds only the break writes no tracking, though it does
    // write the underline.
    EXPECT_EQ(w->Values(REC_TEXT_TRACKING), (std::vector<int64_t>{50, 50}));
    // The first paragraph takes the normal sheet's alignment and indent; the second its own
    // alignment, its parent's end indent and the normal sheet's start indent.
    EXPECT_EQ(w->Count(REC_2903), 1u);
    EXPECT_EQ(w->Count(REC_2904), 1u);
    EXPECT_EQ(w->Values(REC_TEXT_START_INDENT), (std::vector<int64_t>{5000, 5000}));
    EXPECT_EQ(w->Values(REC_TEXT_END_INDENT), (std::vector<int64_t>{7000}));
}

TEST(TypeToolStory, KerningTrackingAndBaselineShift) {
    // Kerning and tracking are rounded to whole numbers first, so 0.4 becomes 0 and is left out. A
    // shift of 5e-8 is close enough to zero to be dropped too.
    const auto none =
        Write(Simple(u"Hi", "/FontSize 10 /Kerning 0.4 /Tracking 0.4 /BaselineShift 5e-8"));
    EXPECT_EQ(none->Count(REC_TEXT_KERN), 0u);
    EXPECT_EQ(none->Count(REC_TEXT_TRACKING), 0u);
    EXPECT_EQ(none->Count(REC_TEXT_BASELINE_SHIFT), 0u);

    const auto w = Write(Simple(u"Hi", "/FontSize 10 /Kerning -0.6 /Tracking 2.5 /BaselineShift 2"),
                         Transform{3, 0, 0, 3, 0, 0});
    // Kerning comes as a record of its own before the string, with font and size repeated in its
    // level. Tracking sits inside the string's level, and the baseline shift follows the colour.
    EXPECT_EQ(w->Span(REC_TEXT_KERN, REC_TEXT_LINE_END),
              (Tags{2204, 1, 2907, 2906, 4504, 0, 2201, 1, 2907, 2906, 2918, 1, 4505, 0, 50, 150,
                    2920, 0}));
    // -0.6 rounds to -1 and 2.5 rounds up to 3. Neither is multiplied by the transform's scale,
    // unlike the shift.
    EXPECT_EQ(w->First(REC_TEXT_KERN).Int("x"), -1);
    EXPECT_EQ(w->First(REC_TEXT_KERN).Int("y"), 0);
    EXPECT_EQ(w->Values(REC_TEXT_TRACKING), (std::vector<int64_t>{3}));
    EXPECT_EQ(w->Values(REC_TEXT_BASELINE_SHIFT), (std::vector<int64_t>{6000}));  // × scale 3
}

TEST(TypeToolStory, FillColours) {
    // Text without a fill colour is black, and the colour record is still written so that the
    // reference has a target.
    const auto black = Write(Simple(u"Hi"));
    const QndRecord& rgb = black->First(REC_COLOUR_RGB);
    EXPECT_EQ(rgb.Int("red") + rgb.Int("green") + rgb.Int("blue"), 0);
    EXPECT_EQ(black->Values(REC_FILL_COLOUR_REF, "colour"),
              (std::vector<int64_t>{static_cast<int64_t>(rgb.number)}));

    const auto orange = Write(Simple(u"Hi", "/FillColor << /Type 1 /Values [ 1 1 0.5 0 ] >>"));
    const QndRecord& o = orange->First(REC_COLOUR_RGB);
    // The first of the four values is not a colour component; red, green and blue are the other
    // three. 0.5 * 255 = 127.5 is cut to 127, not rounded.
    EXPECT_EQ((std::vector<int64_t>{o.Int("red"), o.Int("green"), o.Int("blue")}),
              (std::vector<int64_t>{255, 127, 0}));

    const auto cmyk = Write(Simple(u"Hi", "/FillColor << /Type 2 /Values [ 1 0.5 0.25 0 1 ] >>"));
    const QndRecord& c = cmyk->First(REC_COLOUR_COMPONENTS);
    EXPECT_EQ(c.Int("model"), 3);
    EXPECT_EQ(c.Int("red"), 255);
    // Components are scaled by 2^24, again leaving out the first value: 0.5 gives 8388608, 0.25
    // gives 4194304 and 1 gives 16777216.
    EXPECT_EQ((std::vector<int64_t>{c.Int("component1"), c.Int("component2"), c.Int("component3"),
                                    c.Int("component4")}),
              (std::vector<int64_t>{8388608, 4194304, 0, 16777216}));
    EXPECT_EQ(cmyk->Values(REC_FILL_COLOUR_REF, "colour"),
              (std::vector<int64_t>{static_cast<int64_t>(c.number)}));

    // A colour without values reads zeros; a model without a colour record refers to none.
    const auto bare = Write(Simple(u"Hi", "/FillColor << /Type 1 >>"));
    EXPECT_EQ(bare->First(REC_COLOUR_RGB).Int("red"), 0);
    const auto other = Write(Simple(u"Hi", "/FillColor << /Type 7 /Values [ 1 1 1 1 ] >>"));
    EXPECT_EQ(other->Count(REC_COLOUR_RGB) + other->Count(REC_COLOUR_COMPONENTS), 0u);
    // The reference is still written, with 0 in place of a record number.
    EXPECT_EQ(other->Values(REC_FILL_COLOUR_REF, "colour"), (std::vector<int64_t>{0}));
}

TEST(TypeToolStory, GlyphAspect) {
    // The aspect is the horizontal scale over the vertical one, and the vertical scale is
    // multiplied into the size. A ratio close enough to 1 writes no aspect.
    const auto wide = Write(Simple(u"Hi", "/FontSize 10 /HorizontalScale 1.1 /VerticalScale 1"));
    EXPECT_EQ(wide->Values(REC_TEXT_ASPECT), (std::vector<int64_t>{Fixed(1.1)}));
    const auto close = Write(Simple(u"Hi", "/HorizontalScale 1.000000005"));
    EXPECT_EQ(close->Count(REC_TEXT_ASPECT), 0u);
    // A vertical scale of 0 makes the ratio infinite: it saturates, and the size is 0.
    const auto flat = Write(Simple(u"Hi", "/FontSize 10 /HorizontalScale 1 /VerticalScale 0"));
    EXPECT_EQ(flat->Values(REC_TEXT_ASPECT), (std::vector<int64_t>{INT32_MAX}));
    EXPECT_EQ(flat->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{0}));
    // The missing horizontal scale counts as 1, so the ratio is 1 / 2 and the size 10 * 2 = 20.
    const auto tall = Write(Simple(u"Hi", "/FontSize 10 /VerticalScale 2"));
    EXPECT_EQ(tall->Values(REC_TEXT_ASPECT), (std::vector<int64_t>{Fixed(0.5)}));
    EXPECT_EQ(tall->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{20000}));
}

TEST(TypeToolStory, SmallAndAllCapitals) {
    const auto small = Write(Simple(u"aBc", "/FontSize 10 /FontCaps 1"));
    // Small capitals cut a piece where lower case meets other characters. "aBc" gives three
    // stretches of one unit, and a single unit is written as a character record instead of a
    // string.
    const auto strings = small->exporter.WithTag(REC_TEXT_CHAR);
    ASSERT_EQ(strings.size(), 3u);
    EXPECT_EQ(small->exporter.Text(), u"ABC");
    // Lower-case letters are written as capitals at 0.66 of the size; a letter that was a capital
    // already keeps the full 10.
    EXPECT_EQ(small->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{6600, 10000, 6600}));

    // Lower-case letters beyond a to z take the smaller size in their own form.
    const auto greek = Write(Simple(u"\u03B1\u00DFX", "/FontSize 10 /FontCaps 1"));
    EXPECT_EQ(greek->exporter.Text(), u"\u03B1\u00DFX");
    // Two sizes for three characters: the first two are both lower case and stay in one stretch.
    EXPECT_EQ(greek->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{6600, 10000}));

    // All capitals change a to z and leave the size alone, so nothing splits the text.
    const auto all = Write(Simple(u"az\u00DF", "/FontSize 10 /FontCaps 2"));
    EXPECT_EQ(all->exporter.Text(), u"AZ\u00DF");
    EXPECT_EQ(all->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{10000}));
}

TEST(TypeToolStory, AStretchOfDroppedUnitsWritesNoCharacter) {
    // Small capitals end at the paragraph's CR: that stretch of one unit writes its attributes
    // alone, as a piece of one break unit does, and no character record holding 0.
    const auto w = Write(Simple(u"ab\r", "/FontSize 10 /FontCaps 1"));
    EXPECT_EQ(w->Count(REC_TEXT_CHAR), 0u) << w->exporter.Dump();
    EXPECT_EQ(w->exporter.Text(), u"AB");
    EXPECT_EQ(w->Span(REC_TEXT_STRING, REC_TEXT_LINE_END),
              (Tags{REC_TEXT_STRING, REC_OPEN_LEVEL, REC_TEXT_FONT_REF, REC_TEXT_FONT_SIZE,
                    REC_COLOUR_RGB, REC_FILL_COLOUR_REF, REC_CLOSE_LEVEL, REC_TEXT_FONT_REF,
                    REC_TEXT_FONT_SIZE}));
    // The carriage return is not a lower-case letter, so it leaves the small stretch and takes the
    // full size.
    EXPECT_EQ(w->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{6600, 10000}));
}

TEST(TypeToolStory, FontTableKeepsItsPlacesAndChecksIndices) {
    StoryData story;
    story.text = u"abcde";
    story.paragraphs = {{5, ""}};
    // One unit per style, so the font references below line up with the indices 0, 1, 2, 3 and -4.
    story.styles = {
        {1, "/Font 0"}, {1, "/Font 1"}, {1, "/Font 2"}, {1, "/Font 3"}, {1, "/Font -4"}};
    story.fonts = {"SampleSans", std::nullopt, "SampleSans-Bold", "SampleSerif-Italic"};
    const auto w = Write(story);
    const auto fonts = w->exporter.WithTag(REC_FONT_DEFINITION);
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_EQ(fonts[2]->Text("face"), u"Sample Serif");
    // The missing name at index 1 writes no definition but still takes up its index, so font 2 is
    // the second definition and font 3 the third. Closing the gap would shift the later fonts. A
    // missing font or an index outside the table gives -1.
    EXPECT_EQ(w->Values(REC_TEXT_FONT_REF, "font"),
              (std::vector<int64_t>{fonts[0]->number, -1, fonts[1]->number, fonts[2]->number, -1}));
    // The mapped face's own weight and slant.
    EXPECT_EQ(w->Span(REC_TEXT_FONT_REF, REC_COLOUR_RGB, 2), (Tags{2907, 2906, 2908}));
    EXPECT_EQ(w->Span(REC_TEXT_FONT_REF, REC_COLOUR_RGB, 3), (Tags{2907, 2906, 2910}));

    // An empty name maps to no face; it keeps its place too.
    story.fonts = {"SampleSans", ""};
    story.styles = {{5, "/Font 1"}};
    const auto unnamed = Write(story);
    EXPECT_EQ(unnamed->Values(REC_TEXT_FONT_REF, "font"), (std::vector<int64_t>{-1}));
}

TEST(TypeToolStory, RunArraysAndLengthsThatDisagree) {
    // More paragraph elements than lengths: every element gets its (empty) paragraph and
    // the walk ends.
    StoryData story = Simple(u"Hello");
    // The length array is overridden to hold one entry for three paragraph elements, so the last
    // two have no length to go by.
    story.paragraphs = {{5, "/Justification 1"}, {0, ""}, {0, ""}};
    story.paragraphLengths = "[ 5 ]";
    const auto more = Write(story);
    EXPECT_EQ(more->Count(REC_TEXT_LINE), 3u);
    EXPECT_EQ(more->exporter.Text(), u"Hello");

    // A style length without its style element reads as an empty style; negative and
    // overlong lengths neither move backwards nor read past the text.
    story = Simple(u"Hello");
    story.styleLengths = "[ 2 3 ]";
    const auto missing = Write(story);
    // The piece without a style is still written, with a size of 0 rather than the size of the run
    // before it.
    EXPECT_EQ(missing->Values(REC_TEXT_FONT_SIZE), (std::vector<int64_t>{12000, 0}));

    story = Simple(u"Hello");
    // The second length does not fit in 32 bits, and below 4 + 2147483647 would overflow a 32-bit
    // sum. The text must come out exactly once despite the negative entries.
    story.paragraphLengths = "[ -7 99999999999 ]";
    story.styleLengths = "[ -3 4 2147483647 ]";
    const auto odd = Write(story);
    EXPECT_EQ(odd->exporter.Text(), u"Hello");

    // Lengths that cover nothing: paragraphs without pieces.
    story = Simple(u"Hello");
    // With no style runs there are no pieces, so the paragraph stands without its text. The story
    // still counts as written.
    story.styleLengths = "[ ]";
    const auto uncovered = Write(story);
    EXPECT_EQ(uncovered->Count(REC_TEXT_LINE), 1u);
    EXPECT_EQ(uncovered->exporter.Text(), u"");
}

TEST(TypeToolStory, BlocksThatGiveNoStory) {
    const std::string engine = tttest::EngineData(Simple(u"Hi"));
    const std::vector<uint8_t> good = tttest::TySh(engine);

    std::vector<uint8_t> noItem = good;
    // Same length as the key it replaces, so nothing else in the block moves and the only
    // difference is that the item can't be found.
    std::memcpy(noItem.data() + 68, "EngineDataXXXX", 14);
    // The item is there, but a single < does not open a dictionary. That is what separates
    // "unparsed" from "no data".
    std::vector<uint8_t> noDict = tttest::TySh("no dictionary < here >");
    // Ends one byte into the key, so the search must stop at the end of the block.
    const std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 69);

    const std::pair<std::vector<uint8_t>, int> cases[] = {
        {{}, kTypeToolStoryNoData},
        {noItem, kTypeToolStoryNoData},
        {headerOnly, kTypeToolStoryNoData},
        {noDict, kTypeToolStoryUnparsed},
    };
    for (const auto& [block, expected] : cases) {
        const auto w = WriteBlock(block);
        EXPECT_EQ(w->result, expected);
        EXPECT_TRUE(w->exporter.Records().empty()) << w->exporter.Dump();
        // A refused block stays on the layer. The empty one counts as released because its pointer
        // was null before the call.
        EXPECT_EQ(w->blockReleased, block.empty());
    }

    // A block too short for its header is left exactly as it came.
    const std::vector<uint8_t> stub(good.begin(), good.begin() + 40);
    tttest::Layer layer(stub);
    rgtest::RecordingExporter exporter;
    EXPECT_EQ(WriteTypeToolTextStory(&exporter, *layer.info, true), kTypeToolStoryNoData);
    EXPECT_EQ(std::memcmp(layer.info->typeToolData, stub.data(), stub.size()), 0);
}

TEST(TypeToolStory, BothByteOrdersWriteTheSameStory) {
    StoryData story = Simple(u"Hi", "/FontSize 12");
    const std::string engine = tttest::EngineData(story);
    const Transform t{1.5, 0.25, -0.25, 1.5, 12, 34};
    const auto big = WriteBlock(tttest::TySh(engine, t, false));
    std::unique_ptr<Written> little;
    {
        ByteOrderGuard order(1);
        // The little-endian block is built and read while the guard is in force; the scope ends it
        // before the comparison.
        little = WriteBlock(tttest::TySh(engine, t, true));
    }
    // Without this, two refusals would compare as two equal empty dumps and the test would pass.
    ASSERT_EQ(big->result, kTypeToolStoryWritten);
    EXPECT_EQ(little->exporter.Dump(), big->exporter.Dump());
}

}  // namespace
