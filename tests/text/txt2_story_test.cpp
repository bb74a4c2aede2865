/*
 * Writes Txt2 stories through TextContext into a RecordingExporter and compares the recorded tags,
 * fields and levels with what the block should give. Most tests build a Document, pass it to
 * Write, which supplies byte order, type-tool header and layer, and then read the result through
 * Written or regroup it with Items. The header has to be accepted before a story is written,
 * because the anchor of the frame goes through its transform. Lengths are expected in thousandths,
 * so 12.0 appears as 12000, and y is counted from the bottom of the document. Tests that need
 * several stories from one context, or a failing step, drive TextContext directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "qnd/fixed16.h"
#include "support/recording_exporter.h"
#include "text/text_context.h"
#include "txt2_fixture.h"

namespace {

using rgtest::RecordingExporter;
using txt2test::Document;
using txt2test::Frame;
using txt2test::Header;
using txt2test::Object;
using txt2test::Run;

// googletest takes ownership of the environment, so it must not be deleted here. The variable
// exists to make the registration run during static initialisation, before RUN_ALL_TESTS sets the
// environments up.
const auto* const g_Fonts = ::testing::AddGlobalTestEnvironment(new tttest::FakeFonts);

// One text item as written: the item record (2202, 2203 or the kerning 2204) and the
// records of its level, by tag (the last of each tag).
struct Item {
    // Points into the exporter's record list, as do the children, so an Item is usable only while
    // that exporter lives and records nothing more.
    const QndRecord* record = nullptr;
    std::vector<const QndRecord*> children;

    // Gives '\0' for breaks (2203) and kerning items (2204), whose text field is not read.
    char16_t Unit() const { return record->tag == 2202 ? record->Text("text")[0] : u'\0'; }
    bool Has(uint32_t tag) const { return Find(tag) != nullptr; }
    const QndRecord* Find(uint32_t tag) const {
        const QndRecord* found = nullptr;
        for (const QndRecord* child : children) {
            if (child->tag == tag) {
                found = child;
            }
        }
        return found;
    }
    // A missing record is reported as a test failure without ending the test. The lowest int64_t
    // is returned so that the caller's comparison has a value to work with and no null pointer is
    // followed.
    int64_t Value(uint32_t tag, const char* field = "value") const {
        const QndRecord* found = Find(tag);
        if (found == nullptr) {
            ADD_FAILURE() << "no record " << tag << " in the item";
            return std::numeric_limits<int64_t>::min();
        }
        return found->Int(field);
    }
};

// Rebuilds the item structure from the flat record list, using the depth stored with each record.
// The items come back in the order written, with kerning items among the text units.
std::vector<Item> Items(const RecordingExporter& out) {
    const std::vector<QndRecord>& records = out.Records();
    std::vector<Item> items;
    for (size_t i = 0; i < records.size(); ++i) {
        const QndRecord& r = records[i];
        if (r.tag != 2202 && r.tag != 2203 && r.tag != 2204) {
            continue;
        }
        Item item;
        item.record = &r;
        // Starts two records on, because the one directly after an item opens its level and is not
        // an attribute. The scan ends at the first record that is no deeper than the item.
        for (size_t j = i + 2; j < records.size() && records[j].depth > r.depth; ++j) {
            // Keeps the item's immediate level only. The 4505 inside a 2918 group lies one level
            // further down and is passed over.
            if (records[j].depth == r.depth + 1) {
                item.children.push_back(&records[j]);
            }
        }
        items.push_back(item);
    }
    return items;
}

// The units of the text items, 2203 as '\r', kerning items left out.
std::u16string ItemText(const std::vector<Item>& items) {
    std::u16string text;
    for (const Item& item : items) {
        if (item.record->tag == 2202) {
            text += item.Unit();
        } else if (item.record->tag == 2203) {
            text += u'\r';
        }
    }
    return text;
}

// Drops the kerning items so that an index here counts text units. The pointers refer to elements
// of the vector passed in, which must therefore be a named variable that outlives the result, not
// a temporary.
std::vector<const Item*> UnitItems(const std::vector<Item>& items) {
    std::vector<const Item*> units;
    for (const Item& item : items) {
        if (item.record->tag != 2204) {
            units.push_back(&item);
        }
    }
    return units;
}

// What one call of Write leaves behind: the return value, the recorder and the context that wrote
// into it.
struct Written {
    int result = 0;
    // Held by pointer so that the recorder keeps its address when a Written is moved; the context
    // was given that address. It is declared before the context and is therefore destroyed after
    // it.
    std::unique_ptr<RecordingExporter> out = std::make_unique<RecordingExporter>();
    std::unique_ptr<TextContext> context;

    const RecordingExporter& Out() const { return *out; }
    std::vector<uint32_t> Tags() const { return out->Tags(); }
    size_t Count(uint32_t tag) const { return out->WithTag(tag).size(); }
    // Throws when the tag was not recorded, since an ASSERT cannot be used in a function that
    // returns a value. The exception carries the full dump, so the failing test shows what was
    // written instead.
    const QndRecord& First(uint32_t tag) const {
        const auto found = out->WithTag(tag);
        if (found.empty()) {
            throw std::out_of_range("no record " + std::to_string(tag) + "\n" + out->Dump());
        }
        return *found.front();
    }
};

class Txt2Story : public ::testing::Test {
protected:
    // The matrix part leaves sizes alone and only the translation moves the text, which keeps
    // expected positions easy to work out: the anchor plus tx and ty.
    static std::vector<uint8_t> IdentityAt(double tx, double ty) {
        return Header(1, 0, 0, 1, tx, ty);
    }

    // Writes story `index` of the block for a layer with `header`.
    static Written Write(const std::string& block, uint32_t index = 0,
                         const std::vector<uint8_t>& header = IdentityAt(0, 0),
                         const LayerInfo* layer = nullptr, bool visible = true) {
        Written w;
        // 1 selects little-endian, the order in which Header writes by default. The guard stays in
        // force while the header is read and the story is written.
        const ByteOrderGuard order(1);
        w.context = std::make_unique<TextContext>(w.out.get(),
                                                  reinterpret_cast<const uint8_t*>(block.data()),
                                                  static_cast<uint32_t>(block.size()));
        // Made even when the caller passes a layer; as a local it outlives the call that may refer
        // to it.
        const auto defaultLayer = txt2test::Layer();
        // EXPECT is used because ASSERT returns without a value and would not compile in a
        // function returning Written. A rejected header is still reported, and the story is then
        // attempted anyway.
        EXPECT_TRUE(
            w.context->SetTypeToolHeader(header.data(), static_cast<uint32_t>(header.size())));
        w.result = w.context->WriteTxt2TextStory(index, layer ? *layer : *defaultLayer, visible);
        // Checked for every story written through this helper, declined ones included, so the
        // single tests need not repeat it.
        EXPECT_TRUE(w.out->LevelsBalanced());
        return w;
    }
    static Written Write(const Document& document, uint32_t index = 0,
                         const std::vector<uint8_t>& header = IdentityAt(0, 0),
                         const LayerInfo* layer = nullptr) {
        return Write(txt2test::Render(document), index, header, layer);
    }

    // A document of one object with one paragraph and one style run over the text.
    static Document OneRun(const std::u16string& text, const std::string& style = "",
                           const std::string& paragraph = "") {
        Document d;
        Object o;
        o.text = text;
        // Run lengths count UTF-16 units, as does size(), so both runs end exactly at the end of
        // the text.
        o.paragraphs = {{static_cast<int64_t>(text.size()), paragraph}};
        o.styles = {{static_cast<int64_t>(text.size()), style}};
        d.objects = {o};
        return d;
    }

private:
    // A member of the fixture, so it is constructed before each test body and destroyed after it.
    tttest::Resolution72 m_resolution;
};

TEST_F(Txt2Story, PointTextWithIdentityTransform) {
    Document d = OneRun(u"Hi\r");
    d.objects[0].frame = Frame(0, 0);
    auto layer = txt2test::Layer(500);
    std::u16string name = u"Group\\Title";
    // The copy adds no terminator, so the name ends where the array already holds a zero. Only the
    // part after the backslash is expected in record 189.
    std::copy(name.begin(), name.end(), layer->name);
    const Written w = Write(d, 0, IdentityAt(100, 50), layer.get());
    ASSERT_EQ(w.result, 1) << w.Out().Dump();

    // The records that must open a point text story, in this order. The two 1s open the level of
    // the story and that of the paragraph, and the two 0s checked at the end of the list close
    // them again.
    const std::vector<uint32_t> story = {2100, 1, 4432, 189, 2150, 2000, 2200, 1};
    const std::vector<uint32_t> tags = w.Tags();
    ASSERT_GE(tags.size(), story.size());
    EXPECT_EQ(std::vector<uint32_t>(tags.begin(), tags.begin() + story.size()), story)
        << w.Out().Dump();
    EXPECT_EQ((std::vector<uint32_t>(tags.end() - 2, tags.end())), (std::vector<uint32_t>{0, 0}));

    EXPECT_EQ(w.First(2100).Int("x"), 100000);
    // The y axis is turned over: a height of 500 less a translation of 50 is 450, written as
    // 450000.
    EXPECT_EQ(w.First(2100).Int("y"), 450000);
    EXPECT_EQ(w.First(2100).Int("value"), 0);
    EXPECT_EQ(w.First(189).Text("value"), u"Title");
    EXPECT_EQ(w.First(2150).Int("width"), 0);
    EXPECT_EQ(w.First(2150).Int("area"), 0);
    EXPECT_EQ(w.Count(4205), 0u);
    EXPECT_EQ(w.First(2000).Text("face"), u"Sample Sans");

    const std::vector<Item> items = Items(w.Out());
    EXPECT_EQ(ItemText(items), u"Hi\r");
    for (const Item& item : items) {
        EXPECT_EQ(item.Value(2907, "font"), w.First(2000).number);
        EXPECT_EQ(item.Value(2906), 12000);
        EXPECT_EQ(item.Value(150, "colour"), -1);  // no fill colour anywhere
        EXPECT_TRUE(item.Has(193));                // nor a stroke colour: no stroke
        EXPECT_EQ(item.Value(152), 0);
    }
}

TEST_F(Txt2Story, HiddenTranslucentLayerWritesVisibilityAndTransparency) {
    auto layer = txt2test::Layer();
    layer->opacity = 128;
    layer->blendMode = 0;
    Written w;
    const std::string block = txt2test::Render(OneRun(u"a"));
    {
        // The guard is confined to the writing; the checks below read only what was recorded.
        const ByteOrderGuard order(1);
        w.context = std::make_unique<TextContext>(w.out.get(),
                                                  reinterpret_cast<const uint8_t*>(block.data()),
                                                  static_cast<uint32_t>(block.size()));
        const auto header = IdentityAt(0, 0);
        ASSERT_TRUE(w.context->SetTypeToolHeader(header.data(), 56));
        w.result = w.context->WriteTxt2TextStory(0, *layer, false);
    }
    ASSERT_EQ(w.result, 1);
    EXPECT_EQ(w.First(4190).Int("flags"), 0);
    // The record holds transparency, not opacity: 255 - 128 = 127.
    EXPECT_EQ(w.First(166).Int("amount"), 127);
    EXPECT_TRUE(w.Out().LevelsBalanced());
}

TEST_F(Txt2Story, AreaTextFrameAndAnchorThroughTheTransform) {
    Document d = OneRun(u"Box");
    d.objects[0].frame = Frame(10, 20, 200, 80);
    const Written w = Write(d, 0, IdentityAt(100, 50));
    ASSERT_EQ(w.result, 1);
    // The anchor is added to the translation before y is turned over: x is 10 + 100 = 110, and y
    // is 500 - (20 + 50) = 430.
    EXPECT_EQ(w.First(2100).Int("x"), 110000);
    EXPECT_EQ(w.First(2100).Int("y"), 430000);
    EXPECT_EQ(w.First(2150).Int("width"), 200000);
    EXPECT_EQ(w.First(2150).Int("area"), 1);
    EXPECT_EQ(w.First(4205).Int("value"), 80000);

    // A box of negative width is point text holding that width.
    d.objects[0].frame = Frame(0, 0, -5, 10);
    const Written negative = Write(d);
    EXPECT_EQ(negative.First(2150).Int("area"), 0);
    // The cast compares the low 32 bits as a signed number, so -5000 matches whether the field was
    // recorded signed or unsigned.
    EXPECT_EQ(static_cast<int32_t>(negative.First(2150).Int("width")), -5000);
    EXPECT_EQ(negative.Count(4205), 0u);
}

TEST_F(Txt2Story, TransformsGiveMatrixAndStoryScale) {
    Document d = OneRun(u"a", "/4 false /5 14.0");
    struct Case {
        std::vector<uint8_t> header;
        int64_t size, leading;
    };
    // A transform that is more than a translation gives 2101 with a matrix in place of 2100. Its
    // scale goes into the text: with a factor of 2 the size 12 becomes 24 and the leading 14
    // becomes 28. The mirrored transform has scale 1 and leaves both as they are.
    const Case cases[] = {
        {Header(2, 0, 0, 2, 10, 20), 24000, 28000},
        {Header(1, 0, 0, -1, 10, 20), 12000, 14000},
    };
    for (const Case& c : cases) {
        const Written w = Write(d, 0, c.header);
        ASSERT_EQ(w.result, 1);
        ASSERT_EQ(w.Count(2100), 0u);
        const QndRecord& m = w.First(2101);
        EXPECT_EQ(m.Int("x"), 10000);
        EXPECT_EQ(m.Int("y"), 480000);
        EXPECT_EQ(w.First(2901).Int("value"), c.leading);
        EXPECT_EQ(Items(w.Out())[0].Value(2906), c.size);
    }
    // Scaled alike in both directions: the orientation alone is the identity.
    const Written same = Write(d, 0, Header(2, 0, 0, 2, 10, 20));
    const QndRecord& scaled = same.First(2101);
    // 65536 is 1.0 in 16.16 fixed point. The factor 2 is already in the sizes; if it stayed in the
    // matrix as well, the text would be scaled twice.
    EXPECT_EQ(scaled.Int("a"), 65536);
    EXPECT_EQ(scaled.Int("b"), 0);
    EXPECT_EQ(scaled.Int("c"), 0);
    EXPECT_EQ(scaled.Int("d"), 65536);
}

TEST_F(Txt2Story, HeaderInEitherByteOrder) {
    const std::string block = txt2test::Render(OneRun(u"a"));
    for (const bool little : {false, true}) {
        RecordingExporter out;
        // The guard must name the same order as the header built below it, since the header's
        // numbers are binary. The Txt2 block is text and serves both rounds unchanged.
        const ByteOrderGuard order(little ? 1 : 0);
        TextContext context(&out, reinterpret_cast<const uint8_t*>(block.data()),
                            static_cast<uint32_t>(block.size()));
        const std::vector<uint8_t> header = Header(1, 0, 0, 1, 30, 40, little);
        ASSERT_TRUE(context.SetTypeToolHeader(header.data(), 56));
        ASSERT_EQ(context.WriteTxt2TextStory(0, *txt2test::Layer(), true), 1);
        EXPECT_EQ(out.WithTag(2100).at(0)->Int("x"), 30000) << little;
        EXPECT_EQ(out.WithTag(2100).at(0)->Int("y"), 460000) << little;
        EXPECT_TRUE(out.LevelsBalanced());
    }
}

TEST_F(Txt2Story, AlignmentAndDirectionFlag) {
    struct Case {
        int alignment;
        std::string direction;  // the paragraph's "33", or none
        std::string sheets;     // document default
        uint32_t record;        // 0: none
    };
    const std::string ltrDefault = "/0 [ << /0 << /5 << /33 1.0 >> >> >> ]";
    const std::string secondSheetSets =
        "/0 [ << /0 << /5 << /33 0.0 >> >> >> << /0 << /5 << /33 1.0 >> >> >> ]";
    // A direction of 1.0 exchanges the meaning of alignments 0 and 1: 0 then writes 2904 and 1
    // writes nothing, while 2 keeps its 2903. The paragraph's own value comes first, so 0.0 there
    // cancels a default of 1.0. In the last row the first sheet says 0.0 and the second 1.0, and
    // the 1.0 still takes effect.
    const Case cases[] = {
        {0, "", "", 0},
        {1, "", "", 2904},
        {2, "", "", 2903},
        {3, "", "", 2905},
        {4, "", "", 2905},
        {6, "", "", 2905},
        {7, "", "", 0},
        {-1, "", "", 0},
        {0, "1.0", "", 2904},
        {1, "1.0", "", 0},
        {2, "1.0", "", 2903},
        {0, "", ltrDefault, 2904},
        {0, "0.0", ltrDefault, 0},
        {0, "", secondSheetSets, 2904},
    };
    for (const Case& c : cases) {
        std::string props = "/0 " + std::to_string(c.alignment);
        if (!c.direction.empty()) {
            props += " /33 " + c.direction;
        }
        Document d = OneRun(u"x", "", props);
        d.sheets = c.sheets;
        const Written w = Write(d);
        ASSERT_EQ(w.result, 1);
        // All three tags are counted for each case, so a wrong alignment record fails just as a
        // missing one does.
        for (const uint32_t tag : {2903u, 2904u, 2905u}) {
            EXPECT_EQ(w.Count(tag), tag == c.record ? 1u : 0u)
                << "alignment " << c.alignment << " direction '" << c.direction << "' sheets '"
                << c.sheets << "'";
        }
    }
}

TEST_F(Txt2Story, ParagraphsEndOnBreaksAndMergeOtherwise) {
    // Runs: "ab" (no break), "c\r" (break), "d\x01" (control), "e".
    Document d;
    Object o;
    // The literal is split because a hexadecimal escape takes in as many digits as follow: "\x01e"
    // would be the single unit 0x1E.
    o.text =
        u"abc\rd\x01"
        u"e";
    // The first run ends on 'b', which is no break, so the second run joins it and its own "/0 1"
    // is dropped. The run ending on \x01 closes its paragraph in point text only, which is why the
    // counts below differ by one.
    o.paragraphs = {{2, "/0 2 /1 5.0"}, {2, "/0 1"}, {2, "/0 3"}, {1, "/0 1"}};
    o.styles = {{7, ""}};
    d.objects = {o};
    for (const bool area : {false, true}) {
        d.objects[0].frame = area ? Frame(0, 0, 100, 100) : Frame(0, 0);
        const Written w = Write(d);
        ASSERT_EQ(w.result, 1);
        // Point text: "abc\r" | "d\1" | "e"; area text: "abc\r" | "d\1e".
        EXPECT_EQ(w.Count(2200), area ? 2u : 3u) << area;
        EXPECT_EQ(w.Count(4202), 1u);  // the first run's properties cover the merged paragraph
        EXPECT_EQ(w.First(4202).Int("value"), 5000);
        EXPECT_EQ(w.Count(2903), 1u);  // "/0 2" of the first run, not the second run's 1
        EXPECT_EQ(ItemText(Items(w.Out())), u"abc\rde");
    }
}

TEST_F(Txt2Story, IndentsAndSpacingFromParagraphProperties) {
    const Written w = Write(OneRun(u"x", "", "/1 10.0 /2 5.0 /3 3.0 /4 2.0 /5 1.0"));
    ASSERT_EQ(w.result, 1);
    // The value is the sum of "/1" and "/2", 10 + 5 = 15: "/1" is relative to the indent "/2",
    // which is also written by itself as 4201.
    EXPECT_EQ(w.First(4202).Int("value"), 15000);
    EXPECT_EQ(w.First(4201).Int("value"), 5000);
    EXPECT_EQ(w.First(4203).Int("value"), 3000);
    EXPECT_EQ(w.First(4208).Int("value"), 2000);
    EXPECT_EQ(w.First(4209).Int("value"), 1000);

    // An indent this close to zero counts as zero, and a zero indent writes no record.
    const Written tiny = Write(OneRun(u"x", "", "/1 0.000000001 /2 0.0"));
    EXPECT_EQ(tiny.Count(4202) + tiny.Count(4201), 0u);
}

TEST_F(Txt2Story, NoParagraphRunsIsOneParagraph) {
    Document d;
    Object o;
    // The break inside the text does not split it. Paragraph ends are looked for where paragraph
    // runs end, and without runs there is just the one paragraph, with '\r' written as an ordinary
    // item in it.
    o.text = u"one\rtwo";
    o.styles = {{7, ""}};
    d.objects = {o};
    const Written w = Write(d);
    ASSERT_EQ(w.result, 1);
    EXPECT_EQ(w.Count(2200), 1u);
    EXPECT_EQ(ItemText(Items(w.Out())), u"one\rtwo");
}

TEST_F(Txt2Story, StyleRunsAndFonts) {
    Document d;
    d.fonts = {"SampleSans", "SampleSans-Bold", "SampleSerif-Italic", ""};
    Object o;
    o.text = u"abcde";
    o.paragraphs = {{5, ""}};
    // One unit per case: the bold font, the italic font with two further attributes, the empty
    // font name, an index past the table, and no font at all. 2908 and 2910 have no key of their
    // own in these runs; they follow from the font chosen.
    o.styles = {{1, "/0 1"}, {1, "/0 2 /16 1.0 /15 1.0"}, {1, "/0 3"}, {1, "/0 99"}, {1, ""}};
    d.objects = {o};
    d.defaultStyle = "/0 2 /1 12.0";
    const Written w = Write(d);
    ASSERT_EQ(w.result, 1);
    const auto fonts = w.Out().WithTag(2000);
    const std::vector<Item> items = Items(w.Out());
    ASSERT_EQ(items.size(), 5u);
    ASSERT_GE(fonts.size(), 2u);

    EXPECT_EQ(items[0].Value(2907, "font"), fonts[1]->number);
    EXPECT_TRUE(items[0].Has(2908));
    EXPECT_FALSE(items[0].Has(2910));
    EXPECT_TRUE(items[1].Has(2910));
    EXPECT_TRUE(items[1].Has(2912));
    EXPECT_TRUE(items[1].Has(2921));
    EXPECT_FALSE(items[2].Has(2912));
    // A name that maps to no face keeps its place; an index past the table reads no font.
    EXPECT_EQ(items[2].Value(2907, "font"), -1);
    EXPECT_EQ(items[3].Value(2907, "font"), -1);
    // No "0" of its own: the document's default font index.
    EXPECT_EQ(items[4].Value(2907, "font"), fonts[fonts.size() - 1]->number);
}

// Runs that list only what differs from their sheets: a key a run lacks comes from the sheet
// it names as its parent, then from the normal sheet the text settings name.
TEST_F(Txt2Story, SparseRunsTakeTheirSheetsValues) {
    Document d;
    d.fonts = {"SampleSans", "SampleSans-Bold"};
    // Sheet 0 of each kind is the normal sheet, named by the settings below; sheet 1 is the parent
    // that the second runs name. Values overlap on purpose, so that the order of the lookup shows
    // in the result.
    d.styleSheets =
        "/0 [ << /0 << /6 << /0 1 /1 20.0 /8 50.0 >> >> >> << /0 << /6 << /1 30.0 /16 1.0 >> "
        ">> >> ]";
    d.sheets = "/0 [ << /0 << /5 << /0 2 /2 5.0 >> >> >> << /0 << /5 << /3 7.0 >> >> >> ]";
    d.settings = "/1 0 /2 0";
    Object o;
    o.text = u"ab\rcd";
    o.paragraphs = {{3, ""}, {2, "/0 1", "/6 1"}};
    // The second style run begins at the '\r', not at 'c', so the break already takes size 40 and
    // the parent's underline. A run names its parent under "/5" for styles and "/6" for
    // paragraphs, beside the body.
    o.styles = {{2, ""}, {3, "/1 40.0", "/5 1"}};
    d.objects = {o};
    const Written w = Write(d);
    ASSERT_EQ(w.result, 1);
    const auto fonts = w.Out().WithTag(2000);
    ASSERT_EQ(fonts.size(), 2u);
    const std::vector<Item> items = Items(w.Out());
    ASSERT_EQ(ItemText(items), u"ab\rcd");
    // The first two units have no size of their own and no parent, and take the normal sheet's 20.
    // The others have their own 40, which goes before the parent's 30.
    const std::vector<int64_t> sizes = {20000, 20000, 40000, 40000, 40000};
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].Value(2906), sizes[i]);
        EXPECT_EQ(items[i].Value(2907, "font"), fonts[1]->number) << "the normal sheet's font";
        EXPECT_TRUE(items[i].Has(2918)) << "the normal sheet's tracking";
        EXPECT_EQ(items[i].Has(2912), i >= 2) << "the parent sheet's underline";
    }
    // The first paragraph takes the normal sheet's alignment and indent; the second its own
    // alignment, its parent's end indent and the normal sheet's start indent.
    EXPECT_EQ(w.Count(2903), 1u);
    EXPECT_EQ(w.Count(2904), 1u);
    std::vector<int64_t> starts;
    for (const QndRecord* record : w.Out().WithTag(4201)) {
        starts.push_back(record->Int("value"));
    }
    // Both paragraphs get the start indent of 5 from the normal sheet, the second because neither
    // it nor its parent sets "/2".
    EXPECT_EQ(starts, (std::vector<int64_t>{5000, 5000}));
    EXPECT_EQ(w.First(4203).Int("value"), 7000);
}

TEST_F(Txt2Story, CharacterAttributes) {
    struct Case {
        std::string style;
        std::vector<uint32_t> present;
        std::vector<uint32_t> absent;
        std::vector<std::pair<uint32_t, int64_t>> values;  // field "value"
    };
    // Values that come to nothing write no record: tracking 0.4 rounds to 0, and "/9 0.0004" is
    // less than half a thousandth. Scales are compared with 1 within a tolerance, so 1.000000005
    // counts as unscaled and 1.00000002 does not. A vertical scale of 2 goes into the size, 12 * 2
    // = 24, and the width ratio makes up for it with 1/2, which is 32768 in 16.16.
    const Case cases[] = {
        {"/9 2.0", {2920}, {}, {{2920, 2000}}},
        {"/9 0.0004", {}, {2920}, {}},
        {"/8 2.5", {2918}, {}, {{2918, 3}}},
        {"/8 -2.5", {2918}, {}, {{2918, -3}}},
        {"/8 0.4", {}, {2918}, {}},
        {"/6 2.0", {2919}, {}, {{2919, 131072}}},
        {"/6 1.000000005", {}, {2919}, {}},
        {"/6 1.00000002", {2919}, {}, {}},
        {"/7 2.0", {2919}, {}, {{2919, 32768}, {2906, 24000}}},
        // A vertical scale of 0: the ratio saturates, the size is 0.
        {"/7 0.0", {2919}, {}, {{2919, std::numeric_limits<int32_t>::max()}, {2906, 0}}},
        {"/1 20.0", {}, {2919, 2914}, {{2906, 20000}}},
        {"/13 1", {2914}, {}, {{2906, 12000}}},
        {"/55 << /0 0 /1 1.0 >>", {}, {166, 173}, {}},
        {"/55 << /1 0.25 >>", {166, 173}, {}, {{166, -1}}},
    };
    for (const Case& c : cases) {
        const Written w = Write(OneRun(u"a", c.style));
        ASSERT_EQ(w.result, 1) << c.style;
        const std::vector<Item> items = Items(w.Out());
        ASSERT_EQ(items.size(), 1u) << c.style;
        for (uint32_t tag : c.present) {
            EXPECT_TRUE(items[0].Has(tag)) << c.style << " " << tag;
        }
        for (uint32_t tag : c.absent) {
            EXPECT_FALSE(items[0].Has(tag)) << c.style << " " << tag;
        }
        for (const auto& [tag, value] : c.values) {
            // -1 marks a record whose number is not in the field "value". The amounts of 166 and
            // 173 are compared further down.
            if (value != -1) {
                EXPECT_EQ(items[0].Value(tag), value) << c.style << " " << tag;
            }
        }
    }
    // Tracking is a group of its own: 2918, 1, 4505, 0.
    const Written tracked = Write(OneRun(u"a", "/8 40.0"));
    const std::vector<uint32_t> tags = tracked.Tags();
    const auto at = std::find(tags.begin(), tags.end(), 2918u);
    ASSERT_NE(at, tags.end());
    EXPECT_EQ(std::vector<uint32_t>(at, at + 4), (std::vector<uint32_t>{2918, 1, 4505, 0}));

    const Written opacity = Write(OneRun(u"a", "/55 << /1 0.25 >>"));
    // Opacity 0.25 leaves a transparency of 0.75 * 255 = 191.25, written as 191 for both the fill
    // and the stroke.
    EXPECT_EQ(opacity.First(166).Int("amount"), 191);
    EXPECT_EQ(opacity.First(173).Int("amount"), 191);
}

TEST_F(Txt2Story, SuperscriptAndSubscriptFromTheTextSettings) {
    const Written super = Write(OneRun(u"a", "/13 1"));
    const QndRecord& up = super.First(2914);
    // Without settings of its own the document uses 0.333 of the size for the shift and 0.583 for
    // the reduced size. The expectation repeats the same products, so it goes through the same
    // fixed-point rounding.
    EXPECT_EQ(up.Int("value1"), FIXED16(0.333 * 12.0).Raw());
    EXPECT_EQ(up.Int("value2"), FIXED16(0.583 * 12.0).Raw());

    const Written sub = Write(OneRun(u"a", "/13 2"));
    EXPECT_EQ(sub.First(2914).Int("value1"), FIXED16(-(0.333 * 12.0)).Raw());
    EXPECT_EQ(sub.First(2914).Int("value2"), FIXED16(0.583 * 12.0).Raw());

    Document settings = OneRun(u"a", "/13 2");
    // With size 12, "/5" gives the reduced size 0.5 * 12 = 6 and "/6" the shift 0.25 * 12 = 3,
    // which is negative for subscript.
    settings.settings = "/5 0.5 /6 0.25";
    const Written own = Write(settings);
    EXPECT_EQ(own.First(2914).Int("value1"), FIXED16(-3.0).Raw());
    EXPECT_EQ(own.First(2914).Int("value2"), FIXED16(6.0).Raw());
}

TEST_F(Txt2Story, Colours) {
    struct Case {
        std::string style;
        std::string defaults;
        std::vector<uint32_t> tags;  // the records before the first item
    };
    const std::string red = "/53 << /0 << /0 1 /1 [ 1.0 1.0 0.0 0.0 ] >> >>";
    // The first number of a colour is its opacity, and the components follow. Full opacity writes
    // the colour record alone; 0.5 adds a 166 after a fill colour or a 173 after a stroke colour.
    // RGB gives record 50, grey and CMYK give 51. A colour in the default style serves a run
    // without one, unless "/56 false" turns the fill off.
    const Case cases[] = {
        {red, "", {50}},
        {"/53 << /0 << /0 1 /1 [ 0.5 1.0 0.0 0.0 ] >> >>", "", {50, 166}},
        {"/53 << /0 << /0 0 /1 [ 1.0 0.5 ] >> >>", "", {51}},
        {"/53 << /0 << /0 2 /1 [ 1.0 0.25 0.5 0.75 1.0 ] >> >>", "", {51}},
        {"/54 << /0 << /0 1 /1 [ 0.5 0.0 0.0 1.0 ] >> >>", "", {50, 173}},
        {"", red, {50}},
        {"/56 false", red, {}},
        // Present but holding no values: no colour record to refer to.
        {"/53 << /0 << /0 1 >> >>", "", {}},
    };
    for (const Case& c : cases) {
        Document d = OneRun(u"a", c.style);
        d.defaultStyle += " " + c.defaults;
        const Written w = Write(d);
        ASSERT_EQ(w.result, 1) << c.style;
        std::vector<uint32_t> before;
        for (const uint32_t tag : w.Tags()) {
            // Stops at the first text item, because 166 and 173 also occur inside items, where
            // they belong to the character's own opacity.
            if (tag == 2202) {
                break;
            }
            if (tag == 50 || tag == 51 || tag == 166 || tag == 173) {
                before.push_back(tag);
            }
        }
        EXPECT_EQ(before, c.tags) << c.style << " / " << c.defaults;
    }

    const Written rgb = Write(OneRun(u"a", red));
    EXPECT_EQ(rgb.First(50).Int("red"), 255);
    EXPECT_EQ(rgb.First(50).Int("green"), 0);
    EXPECT_EQ(Items(rgb.Out())[0].Value(150, "colour"), rgb.First(50).number);

    const Written half = Write(OneRun(u"a", "/53 << /0 << /0 1 /1 [ 0.5 1.0 0.0 0.0 ] >> >>"));
    // Half opacity is 127.5 of 255 and is cut to 127.
    EXPECT_EQ(half.First(166).Int("amount"), 127);
    EXPECT_EQ(half.First(166).Int("type"), 1);

    const Written grey = Write(OneRun(u"a", "/53 << /0 << /0 0 /1 [ 1.0 0.5 ] >> >>"));
    const QndRecord& g = grey.First(51);
    EXPECT_EQ(g.Int("red"), 127);
    EXPECT_EQ(g.Int("blue"), 127);
    EXPECT_EQ(g.Int("model"), 5);
    for (const char* component : {"component1", "component2", "component3", "component4"}) {
        // Components are fractions of 2^24, so 0.5 is 8388608. A grey value is repeated in all
        // four of them.
        EXPECT_EQ(g.Int(component), 8388608);
    }

    const Written cmyk =
        Write(OneRun(u"a", "/53 << /0 << /0 2 /1 [ 1.0 0.25 0.5 0.75 1.0 ] >> >>"));
    EXPECT_EQ(cmyk.First(51).Int("model"), 3);
    // The opacity in front is not a component: component1 is the 0.25, 4194304 of 2^24, and
    // component4 the final 1.0.
    EXPECT_EQ(cmyk.First(51).Int("component1"), 4194304);
    EXPECT_EQ(cmyk.First(51).Int("component4"), 16777216);
}

TEST_F(Txt2Story, StrokeRecords) {
    const std::string blue = "/54 << /0 << /0 1 /1 [ 1.0 0.0 0.0 1.0 ] >> >>";
    const Written on = Write(OneRun(u"a", blue + " /61 3.0 /62 260.0 /63 2.0"));
    // The Item is copied out of the temporary vector. Its record pointers stay valid because they
    // lead into the exporter owned by `on`.
    const Item item = Items(on.Out())[0];
    EXPECT_EQ(item.Value(152), 2000);
    EXPECT_EQ(item.Value(174), 3);
    EXPECT_EQ(item.Value(176), 4);  // low 8 bits of 260
    EXPECT_EQ(item.Value(151, "colour"), on.First(50).number);
    EXPECT_FALSE(item.Has(193));

    const Written off = Write(OneRun(u"a", blue + " /57 false"));
    const Item plain = Items(off.Out())[0];
    EXPECT_EQ(plain.Value(152), 0);
    EXPECT_TRUE(plain.Has(193));
    EXPECT_FALSE(plain.Has(174) || plain.Has(176) || plain.Has(151));
    // With the stroke turned off, its colour record is left out as well, since nothing in the item
    // would refer to it.
    EXPECT_EQ(off.Count(50), 0u);
}

TEST_F(Txt2Story, EachPieceWritesItsOwnColourRecord) {
    Document d;
    Object o;
    const std::string red = "/53 << /0 << /0 1 /1 [ 1.0 1.0 0.0 0.0 ] >> >>";
    o.text = u"ab";
    o.paragraphs = {{2, ""}};
    // The runs share their colour and differ only in "/16". The colour is still recorded twice,
    // and each item refers to the record written for its own run.
    o.styles = {{1, red}, {1, red + " /16 1.0"}};
    d.objects = {o};
    const Written w = Write(d);
    const auto colours = w.Out().WithTag(50);
    ASSERT_EQ(colours.size(), 2u);
    const std::vector<Item> items = Items(w.Out());
    EXPECT_EQ(items[0].Value(150, "colour"), colours[0]->number);
    EXPECT_EQ(items[1].Value(150, "colour"), colours[1]->number);
}

TEST_F(Txt2Story, KerningItemsPrecedeTheirUnits) {
    Document d = OneRun(u"abc", "/8 40.0");
    // Element 0 is "/7"; the runs give positions 1 and 2.
    d.objects[0].more =
        "/7 0 /8 << /0 [ << /0 << /0 25.0 >> /1 1 >> << /0 << /0 -7 >> /1 1 >> ] >>";
    const Written w = Write(d);
    ASSERT_EQ(w.result, 1);
    const std::vector<Item> items = Items(w.Out());
    // Three units and two kerning items. The value 0 in front of 'a' adds no item.
    ASSERT_EQ(items.size(), 5u) << w.Out().Dump();
    EXPECT_EQ(items[0].Unit(), u'a');
    EXPECT_EQ(items[1].record->tag, 2204u);
    EXPECT_EQ(items[1].record->Int("x"), 25);  // not converted: the value as stored
    EXPECT_EQ(items[1].record->Int("y"), 0);
    EXPECT_TRUE(items[1].Has(2907));
    EXPECT_TRUE(items[1].Has(4504));
    EXPECT_EQ(items[2].Unit(), u'b');
    EXPECT_EQ(items[3].record->Int("x"), -7);
    EXPECT_EQ(items[4].Unit(), u'c');
    // With tracking, a tracking group follows the kerning item as well as each unit's.
    EXPECT_EQ(w.Count(2918), 5u);
}

TEST_F(Txt2Story, KerningListStopsAtTheTextsLength) {
    Document d = OneRun(u"ab");
    // The run claims two billion elements, but the list stops at the limit of 2 passed in below:
    // the 3 of "/7" and a single 5. Without that limit a few bytes in a block could demand
    // gigabytes.
    d.objects[0].more = "/7 3 /8 << /0 [ << /0 << /0 5 >> /1 2000000000 >> ] >>";
    const std::string block = txt2test::Render(d);
    AdobeEPSDictProcessor processor(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    ASSERT_TRUE(processor.Parse());
    const DictValue object = processor.Root().Get("1").Get("1").Items().at(0);
    std::vector<int32_t> list;
    EXPECT_TRUE(TextContext::BuildKerningList(object, list, 2));
    EXPECT_EQ(list, (std::vector<int32_t>{3, 5}));

    std::vector<int32_t> none;
    d.objects[0].more = "/7 4";
    const std::string plain = txt2test::Render(d);
    AdobeEPSDictProcessor p2(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    ASSERT_TRUE(p2.Parse());
    // The return value says whether kerning runs were found, not whether the list is empty. The
    // element from "/7" is in the list even when the result is false, and the story written below
    // uses it.
    EXPECT_FALSE(TextContext::BuildKerningList(p2.Root().Get("1").Get("1").Items().at(0), none, 2));
    EXPECT_EQ(none, (std::vector<int32_t>{4}));

    const Written w = Write(d);
    EXPECT_EQ(w.Count(2204), 1u);  // element 0 kerns the first unit
}

TEST_F(Txt2Story, AllCapitalsUpperCasesOnlyAsciiLetters) {
    const Written w = Write(OneRun(u"ab\u00E9", "/12 2"));
    ASSERT_EQ(w.result, 1);
    EXPECT_EQ(ItemText(Items(w.Out())), u"AB\u00E9");
}

TEST_F(Txt2Story, SmallCapitalsReduceLowerCaseStretches) {
    Document d = OneRun(u"aB\u00E9\u00DF.", "/12 1 /1 10.0");
    d.settings = "/7 0.5";
    // Kerning 1..5 at positions 0..4 shows the text position each stretch is written at.
    d.objects[0].more =
        "/7 1 /8 << /0 [ << /0 << /0 2 >> /1 1 >> << /0 << /0 3 >> /1 1 >> << /0 << /0 4 >> "
        "/1 1 >> << /0 << /0 5 >> /1 1 >> ] >>";
    const Written w = Write(d);
    ASSERT_EQ(w.result, 1);
    const std::vector<Item> items = Items(w.Out());
    const std::vector<const Item*> units = UnitItems(items);
    ASSERT_EQ(units.size(), 5u);
    EXPECT_EQ(ItemText(items), u"AB\u00E9\u00DF.");
    const int64_t sizes[] = {5000, 10000, 5000, 5000, 10000};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(units[i]->Value(2906), sizes[i]) << i;
    }
    std::vector<int64_t> kerns;
    for (const Item& item : items) {
        if (item.record->tag == 2204) {
            kerns.push_back(item.record->Int("x"));
        }
    }
    // A stretch that counted its positions from 0 again would repeat the 1 instead of going on
    // through the list.
    EXPECT_EQ(kerns, (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST_F(Txt2Story, SmallCapitalsLeaveTheSharedTreeAsParsed) {
    // The style has no size of its own: the default style's 10 is reduced.
    Document d = OneRun(u"ab", "/12 1");
    d.defaultStyle = "/0 0 /1 10.0";
    // The second object is the same text without small capitals. It relies on the same default
    // size and so shows whether the first story changed it.
    Object second = d.objects[0];
    second.styles = {{2, ""}};
    d.objects.push_back(second);

    const std::string block = txt2test::Render(d);
    RecordingExporter out;
    const ByteOrderGuard order(1);
    // One context is kept for all the stories here, because Write makes a new one, with a freshly
    // parsed tree, for each call.
    TextContext context(&out, reinterpret_cast<const uint8_t*>(block.data()),
                        static_cast<uint32_t>(block.size()));
    const auto header = IdentityAt(0, 0);
    ASSERT_TRUE(context.SetTypeToolHeader(header.data(), 56));
    ASSERT_EQ(context.WriteTxt2TextStory(0, *txt2test::Layer(), true), 1);
    const DictValue style = context.Processor()
                                .Root()
                                .Get("1")
                                .Get("1")
                                .Items()[0]
                                .Get("0")
                                .Get("6")
                                .Get("0")
                                .Items()[0]
                                .Get("0")
                                .Get("0")
                                .Get("6");
    // The reduced size must not be stored in the run's style, nor in the default style it was
    // taken from.
    EXPECT_FALSE(style.Get("1").IsPresent());
    EXPECT_EQ(context.Processor().Root().Get("1").Get("2").Get("1").GetNumber(), 10.0);

    // The page's next layer, and the same story again, read the sizes as parsed.
    ASSERT_EQ(context.WriteTxt2TextStory(1, *txt2test::Layer(), true), 1);
    ASSERT_EQ(context.WriteTxt2TextStory(0, *txt2test::Layer(), true), 1);
    std::vector<int64_t> sizes;
    for (const QndRecord* size : out.WithTag(2906)) {
        sizes.push_back(size->Int("value"));
    }
    // Without a factor in the settings, small capitals take 0.7 of the size: 10 becomes 7. The
    // third story gives 7000 once more; a reduction left in the tree would have made it 4900.
    EXPECT_EQ(sizes, (std::vector<int64_t>{7000, 7000, 10000, 10000, 7000, 7000}));
    EXPECT_TRUE(out.LevelsBalanced());
}

TEST_F(Txt2Story, UnitThreeEndsAnAreaTextPiece) {
    for (const bool area : {false, true}) {
        Document d = OneRun(u"a\x03");
        d.objects[0].frame = area ? Frame(0, 0, 100, 50) : Frame(0, 0);
        const Written w = Write(d);
        ASSERT_EQ(w.result, 1);
        // The unit 0x03 writes a 4211 in area text and has no such effect in point text.
        EXPECT_EQ(w.Count(4211), area ? 1u : 0u);
        EXPECT_EQ(ItemText(Items(w.Out())), u"a");  // a unit below 9 is no item
    }
}

TEST_F(Txt2Story, DeclinedLayersWriteNothing) {
    Document two = OneRun(u"a");
    two.objects.push_back(two.objects[0]);
    // The index counts from 0, so 2 is the first one past two objects and 1 is still written.
    const Written third = Write(two, 2);
    EXPECT_EQ(third.result, 0);
    EXPECT_TRUE(third.Tags().empty());
    EXPECT_EQ(Write(two, 1).result, 1);

    const char* const blocks[] = {
        "",
        ("<< /1 << /1 [ << /0 << /0 (\xFE\xFF\x00"
         "a) >> >> ] >> >>\n"),                                  // no root "0"
        "<< /0 << >> >>\n",                                      // no root "1"
        "<< /0 << >> /1 << /1 [ << /0 << /5 1 >> >> ] >> >>\n",  // no text
        "not a dictionary at all\n",
    };
    for (const char* block : blocks) {
        const Written w = Write(std::string(block));
        EXPECT_EQ(w.result, 0) << block;
        EXPECT_TRUE(w.Tags().empty()) << block;
    }
}

TEST_F(Txt2Story, ShortTypeToolBlockIsDeclined) {
    const std::string block = txt2test::Render(OneRun(u"a"));
    RecordingExporter out;
    TextContext context(&out, reinterpret_cast<const uint8_t*>(block.data()),
                        static_cast<uint32_t>(block.size()));
    const auto header = IdentityAt(0, 0);
    // 56 bytes are the least that is accepted. Until a header has been accepted a story is
    // declined with 0 and nothing is recorded. A rejected header does no lasting harm: the same
    // context takes the full one afterwards and writes.
    EXPECT_FALSE(context.SetTypeToolHeader(header.data(), 55));
    EXPECT_FALSE(context.SetTypeToolHeader(nullptr, 56));
    EXPECT_EQ(context.WriteTxt2TextStory(0, *txt2test::Layer(), true), 0);
    EXPECT_TRUE(out.Tags().empty());
    ASSERT_TRUE(context.SetTypeToolHeader(header.data(), 56));
    EXPECT_EQ(context.WriteTxt2TextStory(0, *txt2test::Layer(), true), 1);
    EXPECT_TRUE(out.LevelsBalanced());
}

TEST_F(Txt2Story, FailedWritesEndTheStoryWithZero) {
    const std::string block = txt2test::Render(OneRun(u"abc"));
    RecordingExporter out(false);  // never started: every write fails
    TextContext context(&out, reinterpret_cast<const uint8_t*>(block.data()),
                        static_cast<uint32_t>(block.size()));
    const auto header = IdentityAt(0, 0);
    ASSERT_TRUE(context.SetTypeToolHeader(header.data(), 56));
    // The header is accepted because reading it writes nothing. Result 0 thus stands for failed
    // writes as well as for declined layers.
    EXPECT_EQ(context.WriteTxt2TextStory(0, *txt2test::Layer(), true), 0);
}

TEST_F(Txt2Story, OddRunsAndFramesStillWriteBalancedStories) {
    struct Case {
        const char* name;
        std::vector<txt2test::Run> paragraphs;
        std::vector<txt2test::Run> styles;
        std::string frame;
        std::u16string text;  // what the items spell
        size_t paragraphCount;
    };
    // Runs are cut at the end of the six units. A paragraph run that begins past the end still
    // counts as a paragraph, so the lengths 4, 9 and 3 give three. Units not covered by a style
    // run are not written: a style run of 2 leaves only "ab". The huge lengths exceed 32 bits and
    // must neither wrap nor turn negative when added up.
    const Case cases[] = {
        {"paragraph run past the text", {{50, ""}}, {{50, ""}}, "", u"abc\rde", 1},
        {"runs after the text's end", {{4, ""}, {9, ""}, {3, ""}}, {{6, ""}}, "", u"abc\rde", 3},
        {"style runs short of the text", {{6, ""}}, {{2, ""}}, "", u"ab", 1},
        {"no style runs", {{6, ""}}, {}, "", u"", 1},
        {"negative and zero lengths",
         {{-5, ""}, {0, ""}, {4, ""}, {2, ""}},
         {{-3, ""}, {6, ""}},
         "",
         u"abc\rde",
         2},  // the empty runs join the first paragraph
        {"huge lengths", {{4, ""}, {4000000000, ""}}, {{9000000000, ""}}, "", u"abc\rde", 2},
        {"anchor with one element",
         {{6, ""}},
         {{6, ""}},
         "/2 [ << /6 [ << /0 << /0 [ 5.0 ] >> /1 [ 1.0 ] >> ] >> ]",
         u"abc\rde",
         1},
        {"empty frame arrays", {{6, ""}}, {{6, ""}}, "/2 [ << /6 [ ] >> ]", u"abc\rde", 1},
        {"frame of the wrong kinds", {{6, ""}}, {{6, ""}}, "/2 << /6 5 >>", u"abc\rde", 1},
    };
    for (const Case& c : cases) {
        Document d;
        Object o;
        o.text = u"abc\rde";
        o.paragraphs = c.paragraphs;
        o.styles = c.styles;
        o.frame = c.frame;
        d.objects = {o};
        const Written w = Write(d);
        ASSERT_EQ(w.result, 1) << c.name;
        EXPECT_EQ(ItemText(Items(w.Out())), c.text) << c.name;
        EXPECT_EQ(w.Count(2200), c.paragraphCount) << c.name << "\n" << w.Out().Dump();
    }
    // The anchor's missing y reads as 0.
    Document d = OneRun(u"a");
    // The bounds have three of their four numbers. The width 7 is enough to make this area text,
    // and the absent height reads as 0 and is still written as 4205.
    d.objects[0].frame = "/2 [ << /6 [ << /0 << /0 [ 5.0 ] >> /1 [ 0.0 0.0 7.0 ] >> ] >> ]";
    const Written w = Write(d, 0, IdentityAt(0, 0));
    EXPECT_EQ(w.First(2100).Int("x"), 5000);
    EXPECT_EQ(w.First(2100).Int("y"), 500000);
    EXPECT_EQ(w.First(2150).Int("width"), 7000);
    EXPECT_EQ(w.First(4205).Int("value"), 0);
}

// Every prefix of a story's block, and the block with single bytes garbled, ends in a story
// with balanced levels or in nothing written.
TEST_F(Txt2Story, TruncatedAndGarbledBlocks) {
    Document d;
    d.fonts = {"SampleSans", "SampleSans-Bold"};
    d.settings = "/7 0.5";
    Object o;
    // Eight units, matched by the paragraph runs of 5 + 3 and the style runs of 2 + 6. The object
    // combines small capitals, colour, tracking, superscript, opacity, kerning and a frame, so
    // that damage reaches many branches of the writer.
    o.text = u"Ab c\rde\r";
    o.paragraphs = {{5, "/0 1 /1 2.0"}, {3, "/0 2"}};
    o.styles = {{2, "/0 1 /12 1 /53 << /0 << /0 1 /1 [ 1.0 0.2 0.4 0.6 ] >> >>"},
                {6, "/8 3.0 /13 1 /55 << /1 0.5 >>"}};
    o.more = "/7 1 /8 << /0 [ << /0 << /0 2 >> /1 3 >> ] >>";
    o.frame = Frame(3, 4, 100, 60);
    d.objects = {o};
    const std::string block = txt2test::Render(d);

    size_t written = 0;
    // Runs from the empty block to the complete one. Write checks the balance of the levels each
    // time; the check here adds that a declined block has left no records behind.
    for (size_t n = 0; n <= block.size(); ++n) {
        const Written w = Write(block.substr(0, n));
        if (w.result == 0) {
            EXPECT_TRUE(w.Tags().empty()) << n;
        } else {
            ++written;
        }
    }
    // Keeps the loop from passing merely because every prefix was declined; at least the complete
    // block has to be written.
    EXPECT_GT(written, 0u);

    // One garbling byte per position, taken in turn: every byte of the block is hit once.
    const char garbles[] = {'\0', ')', '<', ']', '9', '/'};
    for (size_t at = 0; at < block.size(); ++at) {
        std::string bad = block;
        bad[at] = garbles[at % std::size(garbles)];
        const Written w = Write(bad);
        if (w.result == 0) {
            EXPECT_TRUE(w.Tags().empty()) << at;
        }
    }
}

TEST_F(Txt2Story, RunLengthsSearch) {
    const std::string block = "<< /0 [ << /1 2 >> << /1 0 >> << /1 -4 >> << /1 3.9 >> ] >> ";
    AdobeEPSDictProcessor processor(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    ASSERT_TRUE(processor.Parse());
    const Txt2Runs runs(processor.Root().Get("0"));
    ASSERT_EQ(runs.Count(), 4u);
    EXPECT_EQ(runs.Length(2), 0);  // negative counts as 0
    EXPECT_EQ(runs.Length(3), 3);  // truncated
    struct Case {
        int64_t position;
        bool found;
        size_t index;
        int64_t end;
    };
    // The lengths count as 2, 0, 0 and 3, so the runs cover positions 0 to 1 and 2 to 4. Position
    // 2 skips the two empty runs and lands in run 3, whose end is 2 + 3 = 5. Position 5 is past
    // the last run and, like -1, is not found.
    const Case cases[] = {{0, true, 0, 2}, {1, true, 0, 2},  {2, true, 3, 5},
                          {4, true, 3, 5}, {5, false, 0, 0}, {-1, false, 0, 0}};
    for (const Case& c : cases) {
        // Both outputs start at values that no row expects, so a successful search that left one
        // of them unset would fail the comparison. After an unsuccessful search they are not
        // looked at.
        size_t index = 99;
        int64_t end = -1;
        EXPECT_EQ(runs.Find(c.position, index, end), c.found) << c.position;
        if (c.found) {
            EXPECT_EQ(index, c.index) << c.position;
            EXPECT_EQ(end, c.end) << c.position;
        }
    }
}

}  // namespace
