// The page writer and layer builder over layer records made here, written through the exporter
// onto a memory stream and read back with the host's reader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/cb_exception.h"
#include "host/qnd_reader/qnd_reader.h"
#include "image/dib_utils.h"
#include "image/icc_profile.h"
#include "page/format_wide_string.h"
#include "page/layer_bitmap.h"
#include "page/layer_records.h"
#include "page/page_writer.h"
#include "psd/layer_record.h"
#include "qnd/exporter.h"
#include "qnd/resolution.h"
#include "support/import_result.h"
#include "support/memory_stream.h"

namespace {

using Tags = std::vector<uint32_t>;

// The layer reader's working record and the page writer's PNG hold their heap blocks through
// one owner type, so one file takes both headers and a block moves from one to the other.
static_assert(std::is_same_v<decltype(LayerPng::data), decltype(LayerRecord::firstData)>);

// A bitmap whose every pixel has the bytes `fill` (B, G, R[, fourth]); 8-bit bitmaps get the
// grey palette.
DIB* MakeDib(int32_t width, int32_t height, int32_t depth, uint8_t fill = 0x40) {
    DIB* dib = nullptr;
    uint32_t size = 0;
    // 16 bits: grey and alpha bytes with the grey palette, as the page reader makes them.
    ErrorResult result =
        depth == 16 ? CreateDibWithPalette(width, height, depth, true, nullptr, 0, dib, size)
                    : AllocateDib(width, height, depth, dib, size);
    // ADD_FAILURE marks the test as failed without leaving it, so the caller goes on with a null
    // bitmap. It is used because the fatal ASSERT macros need a function that returns void.
    if (result.GetError() != 0 || dib == nullptr) {
        ADD_FAILURE() << "AllocateDib " << width << "x" << height << "x" << depth;
        return nullptr;
    }
    // The fill covers whole rows as stored, stride times height, so any padding bytes get the
    // value too.
    std::memset(DibPixels(dib), fill,
                static_cast<size_t>(DibStride(static_cast<uint64_t>(width), depth)) * height);
    return dib;
}

// Owns a record array for one test. The count is kept because the release call needs it again, and
// copying is deleted because two owners would release the same array twice. Records are filled by
// index with no range check, so an index has to stay below the count.
struct Layers {
    explicit Layers(uint32_t n) : count(n), array(AllocateLayerInfoArray(n)) {}
    ~Layers() { ReleaseLayerInfoArray(array, count); }
    Layers(const Layers&) = delete;
    Layers& operator=(const Layers&) = delete;

    // A pixel layer of the whole document with a 24-bit bitmap.
    LayerInfo& Pixel(uint32_t i, const std::u16string& name, int32_t width = 4, int32_t height = 2,
                     int32_t depth = 24) {
        LayerInfo& layer = array[i];
        layer.docWidth = width;
        layer.docHeight = height;
        layer.colourDib = MakeDib(width, height, depth);
        layer.layerRight = width;
        layer.layerBottom = height;
        // Copies the terminating zero along with the text, hence size plus one. Nothing checks the
        // length, so a name has to fit the record's fixed array; the longest one used in these
        // tests is 265 units plus the zero.
        std::char_traits<char16_t>::copy(layer.name, name.c_str(), name.size() + 1);
        // Full opacity together with blend mode 0 is the combination that produces no transparency
        // record 166. Tests that want one change the opacity or the blend mode after this call.
        layer.opacity = 255;
        layer.layerKind = 1;
        layer.dpi = 96;
        return layer;
    }
    // A group record (folder or end marker) without pixels.
    LayerInfo& Section(uint32_t i, int32_t sectionType, const std::u16string& name,
                       bool hidden = false) {
        // Document size, dpi and bitmap are left as the allocation made them, so a section placed
        // first in the array gives the writer no page measurements of its own.
        LayerInfo& layer = array[i];
        layer.sectionType = sectionType;
        std::char_traits<char16_t>::copy(layer.name, name.c_str(), name.size() + 1);
        layer.opacity = 255;
        layer.hidden = hidden ? 1 : 0;
        layer.layerKind = 1;
        return layer;
    }

    uint32_t count;
    LayerInfo* array;
};

// The writer's return code next to the document read back from the stream, so that a test can
// check both.
struct Written {
    uint32_t result = 0;
    QndDocument doc;

    // Tags after the page's 42, 1, 45 and before its closing 0.
    Tags Content() const {
        Tags tags = doc.Tags();
        // Needs at least four tags in the document; with fewer, the two iterators would cross. The
        // page's own level is therefore taken for granted, and tests of the page header compare
        // the full tag list instead.
        return Tags(tags.begin() + 3, tags.end() - 1);
    }
};

// Runs one page through a real exporter and parses the bytes it produced. The default count of ~0u
// stands for all records of the array, which leaves 0 free to mean a page with no records at all.
Written Write(Layers& layers, bool asObjects, const PSD_ICCProfile* profile = nullptr,
              bool firstPage = true, uint32_t count = ~0u) {
    // Declared outside the inner block so that the stream outlives the exporter. The exporter is
    // flushed and destroyed at the end of that block, before the bytes are read.
    MemoryStream stream;
    Written out;
    {
        std::unique_ptr<CExporter> exporter(CreateExporter());
        EXPECT_TRUE(exporter->StartExportToStream(&stream));
        out.result = WriteImagePage(exporter.get(), u"ignored.tif", firstPage, asObjects,
                                    layers.array, count == ~0u ? layers.count : count, profile);
        EXPECT_TRUE(exporter->Flush());
    }
    out.doc = rgtest::ReadBackQnd(stream.Bytes());
    return out;
}

// The result holds pointers to records rather than copies, so the Written it was given must stay
// alive while they are used. An absent tag gives an empty vector, which is why callers use at(0):
// it throws instead of reading out of bounds.
std::vector<const QndRecord*> Find(const Written& w, uint32_t tag) {
    return w.doc.WithTag(tag);
}

// The two resolution globals are both input and output of the page writer: it reads them for the
// page size and may replace them from a layer's dpi. Resetting them before each test keeps one
// test's page from changing the next one's measurements.
class PageWriter : public ::testing::Test {
protected:
    void SetUp() override {
        g_HorzDpi = 96.0;
        g_VertDpi = 96.0;
    }
    // Also restored afterwards, for tests in the same program that do not use this fixture.
    void TearDown() override {
        g_HorzDpi = 96.0;
        g_VertDpi = 96.0;
    }
};

TEST_F(PageWriter, FlatPageInOneLayerMode) {
    Layers layers(1);
    layers.Pixel(0, u"TIFF Image 1").flatPage = 1;
    const Written w = Write(layers, true);
    SCOPED_TRACE(w.doc.Dump());
    EXPECT_EQ(w.result, 0u);
    EXPECT_EQ(w.doc.Tags(),
              (Tags{42, 1, 45, 43, 1, 48, 68, 4115, 198, 1, 189, 152, 190, 193, 0, 0, 0}));
    const QndRecord& layer = *Find(w, 48).at(0);
    EXPECT_EQ(layer.Int("flags"), 13);
    EXPECT_EQ(layer.Text("name"), u"Layer 1");
    const QndRecord& bitmap = *Find(w, 68).at(0);
    EXPECT_EQ(bitmap.Text("name"), u"TIFF Image 1");
    ASSERT_TRUE(bitmap.image.has_value());
    EXPECT_EQ(bitmap.image->width, 4u);
    EXPECT_EQ(bitmap.image->Pixel(3, 1), (std::vector<uint8_t>{0x40, 0x40, 0x40, 255}));
    EXPECT_EQ(Find(w, 4115).at(0)->Int("bitmap"), static_cast<int64_t>(bitmap.number));
    const QndRecord& object = *Find(w, 198).at(0);
    EXPECT_EQ(object.Int("bitmap"), static_cast<int64_t>(bitmap.number));
    EXPECT_EQ(object.Int("topLeftX"), 0);
    EXPECT_EQ(object.Int("topLeftY"), 1500);  // 2 px at 96 dpi
    EXPECT_EQ(object.Int("bottomRightX"), 3000);
    EXPECT_EQ(object.Int("bottomRightY"), 0);
    EXPECT_EQ(Find(w, 189).at(0)->Text("value"), u"TIFF Image 1");
    EXPECT_EQ(Find(w, 152).at(0)->Int("value"), 72);
    const QndRecord& size = *Find(w, 45).at(0);
    EXPECT_EQ(size.Int("width"), 3000);
    EXPECT_EQ(size.Int("height"), 1500);
}

TEST_F(PageWriter, FlatPageInPerLayerModeAndLaterPage) {
    Layers layers(1);
    layers.Pixel(0, u"TIFF Image 1").flatPage = 1;
    const Written w = Write(layers, false, nullptr, false);
    EXPECT_EQ(w.result, 0u);
    // A later page starts with 4131 instead of 42. Record 189, which carries the name inside the
    // object in one-layer mode, is gone here because the layer's own record 48 has the name.
    EXPECT_EQ(w.doc.Tags(),
              (Tags{4131, 1, 45, 43, 1, 48, 68, 4115, 198, 1, 152, 190, 193, 0, 0, 0}));
    // The flat page keeps 13 in this mode too, while an ordinary visible record in per-layer mode
    // gets 5.
    EXPECT_EQ(Find(w, 48).at(0)->Int("flags"), 13);
    EXPECT_EQ(Find(w, 48).at(0)->Text("name"), u"TIFF Image 1");
}

TEST_F(PageWriter, ProfileRecordBeforeEveryBitmap) {
    PSD_ICCProfile profile;
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(profile.SetData(bytes, sizeof bytes));
    Layers layers(2);
    layers.Pixel(0, u"a");
    layers.Pixel(1, u"");
    const Written w = Write(layers, true, &profile);
    // The profile is repeated for the second bitmap rather than shared with the first. The second
    // object has no record 189 because its layer has no name.
    EXPECT_EQ(w.Content(), (Tags{43, 1,    48, 4151, 68,  4115, 198, 1,   189, 152, 190, 193,
                                 0,  4151, 68, 4115, 198, 1,    152, 190, 193, 0,   0}));
    EXPECT_EQ(Find(w, 4151).at(1)->Bytes("profile"), std::vector<uint8_t>(bytes, bytes + 5));
    // An unnamed layer's bitmap is named by its position.
    EXPECT_EQ(Find(w, 68).at(1)->Text("name"), u"Bitmap2");
}

TEST_F(PageWriter, TransparencyAndVisibility) {
    struct Case {
        int32_t opacity;
        int32_t blend;
        bool hidden;
        bool asObjects;
        Tags objectChildren;  // of record 198
        std::vector<int64_t> transparency;
        int64_t layerFlags;  // -1: the one-layer mode's own layer
    };
    // The amount is 255 minus the opacity, so 128 gives 127 and 0 gives 255. Record 166 is also
    // needed at full opacity when the blend mode is not 0, as in the second case with amount 0.
    // Hiding shows up as record 4190 on the object in one-layer mode, and as layer flags 4 instead
    // of 5 in per-layer mode.
    const Case cases[] = {
        {128, 7, false, true, {189, 166, 152, 190, 193}, {127, 2}, -1},
        {255, 14, false, true, {189, 166, 152, 190, 193}, {0, 61}, -1},
        {255, 0, true, true, {4190, 189, 152, 190, 193}, {}, -1},
        {0, 0, false, false, {166, 152, 190, 193}, {255, 1}, 5},
        {255, 0, true, false, {152, 190, 193}, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opacity " << c.opacity << " blend " << c.blend
                                        << " hidden " << c.hidden << " objects " << c.asObjects);
        Layers layers(1);
        LayerInfo& layer = layers.Pixel(0, u"x");
        layer.opacity = c.opacity;
        layer.blendMode = c.blend;
        layer.hidden = c.hidden ? 1 : 0;
        const Written w = Write(layers, c.asObjects);
        const QndRecord& object = *Find(w, 198).at(0);
        EXPECT_EQ(w.doc.ChildTags(object.number), c.objectChildren);
        // The cases without transparency need no check of their own, since the exact child list
        // above already shows that 166 is absent.
        if (!c.transparency.empty()) {
            const QndRecord& t = *Find(w, 166).at(0);
            // The extra parentheses are needed because the preprocessor does not treat braces as
            // grouping and would split the macro's arguments at the comma.
            EXPECT_EQ((std::vector<int64_t>{t.Int("amount"), t.Int("type")}), c.transparency);
        }
        if (c.hidden && c.asObjects) {
            EXPECT_EQ(Find(w, 4190).at(0)->Int("flags"), 0);
        }
        if (c.layerFlags >= 0) {
            EXPECT_EQ(Find(w, 48).at(0)->Int("flags"), c.layerFlags);
            EXPECT_TRUE(Find(w, 4190).empty());
        }
    }
}

TEST_F(PageWriter, GroupPathsBecomeNestedGroups) {
    // Photoshop order, bottom-most first: group markers before their members, folders after.
    Layers layers(8);
    layers.Section(0, 3, u"");        // end of A
    layers.Section(1, 3, u"", true);  // end of B, hidden
    layers.Pixel(2, u"A\\B\\x");
    layers.Section(3, 1, u"B", true).opacity = 100;
    layers.Section(4, 3, u"");  // end of C
    layers.Pixel(5, u"A\\C\\y");
    layers.Section(6, 2, u"C");
    layers.Section(7, 1, u"A");
    const Written w = Write(layers, true);
    SCOPED_TRACE(w.doc.Dump());
    EXPECT_EQ(w.result, 0u);
    const auto groups = Find(w, 104);
    ASSERT_EQ(groups.size(), 3u);
    // A holds B and C; B is hidden and carries its folder's transparency.
    EXPECT_EQ(w.doc.ChildTags(groups[0]->number), (Tags{189, 104, 104}));
    EXPECT_EQ(w.doc.ChildTags(groups[1]->number), (Tags{4190, 189, 68, 4115, 198, 166}));
    EXPECT_EQ(w.doc.ChildTags(groups[2]->number), (Tags{189, 68, 4115, 198}));
    EXPECT_EQ(w.doc.Record(groups[1]->number + 2).Int("flags"), 0);
    const QndRecord& folderTransparency = *Find(w, 166).at(0);
    EXPECT_EQ(folderTransparency.Int("amount"), 155);
    std::vector<std::u16string> names;
    for (const QndRecord* r : Find(w, 189)) {
        names.push_back(r->Text("value"));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B", u"x", u"C", u"y"}));
    EXPECT_TRUE(Find(w, 68).at(0)->Text("name") == u"x");
}

TEST_F(PageWriter, EmptyGroupFolderDoesNotCloseTheGroupAroundIt) {
    // The empty group may even carry the name of the group around it.
    for (const std::u16string emptyGroup : {u"E", u"A"}) {
        SCOPED_TRACE(std::string(emptyGroup.begin(), emptyGroup.end()));
        Layers layers(6);
        layers.Section(0, 3, u"");  // end of A
        layers.Pixel(1, u"A\\x");
        layers.Section(2, 3, u"");  // end of the empty group
        // Its transparency has nothing to apply to; written here it would land on A.
        layers.Section(3, 1, emptyGroup).opacity = 10;
        layers.Pixel(4, u"A\\y");
        layers.Section(5, 1, u"A");
        const Written w = Write(layers, true);
        const auto groups = Find(w, 104);
        // A single group proves that y joined the A that x had opened. Had the empty folder closed
        // A, y would have had to open a second record 104.
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(w.doc.ChildTags(groups[0]->number), (Tags{189, 68, 4115, 198, 68, 4115, 198}));
        EXPECT_TRUE(Find(w, 166).empty());
    }
}

TEST_F(PageWriter, PerLayerModeWritesNoGroups) {
    Layers layers(4);
    layers.Section(0, 3, u"");
    layers.Pixel(1, u"A\\x");
    layers.Section(2, 1, u"A");
    layers.Pixel(3, u"");
    const Written w = Write(layers, false);
    EXPECT_EQ(w.Content(), (Tags{43, 1, 48, 68, 4115, 198, 1, 152, 190, 193, 0, 0,
                                 43, 1, 48, 68, 4115, 198, 1, 152, 190, 193, 0, 0}));
    const auto details = Find(w, 48);
    // With no group records in this mode, the path stays in the layer's name, while the bitmap
    // gets only the part after the last backslash.
    EXPECT_EQ(details.at(0)->Text("name"), u"A\\x");
    EXPECT_EQ(details.at(0)->Int("flags"), 5);
    // The number is the record's position in the array, index 3 plus one, and not its place among
    // the two layers written.
    EXPECT_EQ(details.at(1)->Text("name"), u"Layer 4");
    EXPECT_EQ(Find(w, 68).at(0)->Text("name"), u"x");
}

TEST_F(PageWriter, SkipsRecordsWithoutAWritableBitmap) {
    Layers layers(5);
    layers.Pixel(0, u"one bit", 4, 2, 1);
    LayerInfo& empty = layers.Pixel(1, u"no pixels");
    FreeDib(empty.colourDib);
    empty.colourDib = nullptr;
    layers.Pixel(2, u"non-pixel").layerKind = 2;
    layers.Pixel(3, u"grey with alpha", 4, 2, 16);
    LayerInfo& masked = layers.Pixel(4, u"masked");
    masked.alphaDib = MakeDib(4, 2, 8, 0xC0);
    const Written w = Write(layers, false);
    const auto details = Find(w, 48);
    ASSERT_EQ(details.size(), 3u);  // the non-pixel layer gets an empty layer
    EXPECT_EQ(details[0]->Text("name"), u"non-pixel");
    EXPECT_EQ(details[1]->Text("name"), u"grey with alpha");
    EXPECT_EQ(details[2]->Text("name"), u"masked");
    const auto bitmaps = Find(w, 68);
    ASSERT_EQ(bitmaps.size(), 2u);
    ASSERT_TRUE(bitmaps[0]->image.has_value());
    EXPECT_EQ(bitmaps[0]->image->Pixel(0, 0), (std::vector<uint8_t>{0x40, 0x40, 0x40, 0x40}));
    // The first record is not 8-bit, so the mask is inverted.
    ASSERT_TRUE(bitmaps[1]->image.has_value());
    EXPECT_EQ(bitmaps[1]->image->Pixel(0, 0)[3], 0x3F);
}

TEST_F(PageWriter, GreyOrColourAlphaIsTheFirstBitmapsAndNotTheFirstRecords) {
    // The transparency channel (0xC0 here) goes into the PNG as it is on a grey page and
    // inverted on a colour page; a record without pixels before the first bitmap, as an empty
    // bottom layer or a group marker is, does not change which.
    for (const int32_t depth : {8, 24}) {
        for (const bool leadingEmpty : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << depth << "-bit, empty first record " << leadingEmpty);
            Layers layers(leadingEmpty ? 2 : 1);
            if (leadingEmpty) {
                // Section type 0 makes this neither an end marker (3) nor a folder (1 or 2), just
                // a record without a bitmap.
                layers.Section(0, 0, u"empty");
            }
            LayerInfo& layer = layers.Pixel(leadingEmpty ? 1 : 0, u"masked", 4, 2, depth);
            layer.alphaDib = MakeDib(4, 2, 8, 0xC0);
            const Written w = Write(layers, true);
            const auto bitmaps = Find(w, 68);
            ASSERT_EQ(bitmaps.size(), 1u);
            ASSERT_TRUE(bitmaps[0]->image.has_value());
            EXPECT_EQ(bitmaps[0]->image->Pixel(1, 1)[3], depth == 8 ? 0xC0 : 0xFF - 0xC0);
        }
    }
}

TEST_F(PageWriter, ResolutionOfThePage) {
    struct Case {
        int32_t dpi;
        double horzBefore;
        double vertBefore;
        double horz;
        double vert;
        int64_t width;
        int64_t height;
    };
    // A 720 × 360 pixel page.
    const Case cases[] = {
        {72, 50, 72, 96, 96, 540000, 270000},
        {300, 50, 150, 300, 150, 172800, 172800},
        {0, 200, 96, 200, 96, 259200, 270000},  // no usable dpi: the current one stays
        {-5, 0, 96, 96, 96, 540000, 270000},    // ... or 96 when that is not positive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dpi " << c.dpi);
        // Set again in every round, because the write of the previous case has changed both
        // globals.
        g_HorzDpi = c.horzBefore;
        g_VertDpi = c.vertBefore;
        Layers layers(1);
        layers.Pixel(0, u"p", 720, 360).dpi = c.dpi;
        const Written w = Write(layers, true);
        EXPECT_EQ(g_HorzDpi, c.horz);
        EXPECT_EQ(g_VertDpi, c.vert);
        EXPECT_EQ(Find(w, 45).at(0)->Int("width"), c.width);
        EXPECT_EQ(Find(w, 45).at(0)->Int("height"), c.height);
    }
}

TEST_F(PageWriter, EmptyPageKeepsTheResolution) {
    g_HorzDpi = 300;
    g_VertDpi = 72;
    Layers layers(1);
    layers.Pixel(0, u"p").dpi = 200;
    // The array does hold a record with 200 dpi, but a count of 0 keeps the writer from using it.
    // Even the vertical 72 stays as it was, and the page still gets its one empty layer.
    const Written w = Write(layers, true, nullptr, true, 0);
    EXPECT_EQ(w.doc.Tags(), (Tags{42, 1, 45, 43, 1, 48, 0, 0}));
    EXPECT_EQ(Find(w, 45).at(0)->Int("width"), 0);
    EXPECT_EQ(Find(w, 45).at(0)->Int("height"), 0);
    EXPECT_EQ(g_HorzDpi, 300);
    EXPECT_EQ(g_VertDpi, 72);
}

TEST_F(PageWriter, FaxPageBitmapCoversThePage) {
    // 204 × 98 dpi: the bitmap's vertical extent is measured with the vertical resolution.
    g_VertDpi = 98;
    Layers layers(1);
    // The layer's dpi replaces only the horizontal resolution, so the vertical 98 set above
    // survives. Both sides are then exactly one inch, 72000; measured with 204, the height would
    // be 34588.
    layers.Pixel(0, u"fax", 204, 98).dpi = 204;
    const Written w = Write(layers, true);
    const QndRecord& size = *Find(w, 45).at(0);
    const QndRecord& object = *Find(w, 198).at(0);
    EXPECT_EQ(size.Int("width"), 72000);
    EXPECT_EQ(size.Int("height"), 72000);
    EXPECT_EQ(object.Int("topLeftY"), size.Int("height"));
    EXPECT_EQ(object.Int("topRightX"), size.Int("width"));
}

TEST_F(PageWriter, LongNamesAreCutAtAWholeCharacter) {
    Layers layers(2);
    // 253 units, then a surrogate pair across the 254-unit limit of record 48.
    std::u16string longName(253, u'n');
    longName += u"\U0001F600";
    longName += std::u16string(10, u'z');
    layers.Pixel(0, longName);
    std::u16string bitmapName(257, u'b');
    bitmapName += u"\U0001F600tail";
    layers.Pixel(1, u"G\\" + bitmapName);
    const Written w = Write(layers, false);
    const auto details = Find(w, 48);
    // A cut at 254 units would keep the first half of the surrogate pair, so the name ends one
    // unit earlier, at 253.
    EXPECT_EQ(details.at(0)->Text("name"), std::u16string(253, u'n'));
    EXPECT_EQ(Find(w, 68).at(1)->Text("name"), std::u16string(257, u'b'));
    // The leading "G\" counts towards this name but not towards the bitmap's. No pair lies across
    // the limit here, so the name uses its full length.
    EXPECT_EQ(details.at(1)->Text("name").size(), kLayerNameMaxUnits);
}

TEST_F(PageWriter, PicturesPastAMillionPixelsASideAreWritten) {
    // A flat page a pixel wide, a Photoshop layer with transparency a pixel high.
    struct Case {
        int32_t width;
        int32_t height;
        int32_t depth;
        bool masked;
    };
    for (const Case c : {Case{1, 1000001, 24, false}, Case{1200000, 1, 8, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        Layers layers(1);
        LayerInfo& layer = layers.Pixel(0, u"long", c.width, c.height, c.depth);
        if (c.masked) {
            layer.alphaDib = MakeDib(c.width, c.height, 8, 0xFF);
        }
        // The top row (last in memory) differs from the others.
        DibPixels(layer.colourDib)[DibStride(c.width, c.depth) * (c.height - 1)] = 0x10;
        const Written w = Write(layers, true);
        EXPECT_EQ(w.result, 0u);
        const auto bitmaps = Find(w, 68);
        ASSERT_EQ(bitmaps.size(), 1u);
        ASSERT_TRUE(bitmaps[0]->image.has_value());
        const QndImage& image = *bitmaps[0]->image;
        EXPECT_EQ(image.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(image.height, static_cast<uint32_t>(c.height));
        // Red, green, blue from blue, green, red; grey three times. Opaque either way.
        EXPECT_EQ(image.Pixel(0, 0), c.depth == 8 ? (std::vector<uint8_t>{0x10, 0x10, 0x10, 0xFF})
                                                  : (std::vector<uint8_t>{0x40, 0x40, 0x10, 0xFF}));
        EXPECT_EQ(image.Pixel(c.width - 1, c.height - 1),
                  (std::vector<uint8_t>{0x40, 0x40, 0x40, 0xFF}));
    }
}

TEST_F(PageWriter, APictureThatCannotBeWrittenFailsThePage) {
    // A transparency bitmap that does not match its colour bitmap cannot become the PNG's
    // alpha: the page ends there with a message, not as a document without that layer.
    for (bool asObjects : {true, false}) {
        SCOPED_TRACE(asObjects ? "one layer" : "per layer");
        Layers layers(3);
        layers.Pixel(0, u"before");
        LayerInfo& mismatched = layers.Pixel(1, u"bad mask");
        mismatched.alphaDib = MakeDib(3, 2, 8);
        layers.Pixel(2, u"after");
        const Written w = Write(layers, asObjects);
        EXPECT_EQ(w.result, static_cast<uint32_t>(BERR_OUT_OF_MEMORY));
        const auto bitmaps = Find(w, 68);
        ASSERT_EQ(bitmaps.size(), 1u);
        EXPECT_EQ(bitmaps[0]->Text("name"), u"before");
        int depth = 0;
        for (uint32_t tag : w.doc.Tags()) {
            depth += tag == 1 ? 1 : tag == 0 ? -1 : 0;
        }
        EXPECT_EQ(depth, 0) << w.doc.Dump();
    }
}

// Throws for the layer named "boom"; encodes every other layer normally.
bool ThrowingEncoder(const LayerInfo& layer, bool firstLayerIs8Bit, LayerPng& png) {
    // Only the end of the name is compared, so the layer can sit inside groups and still trigger
    // the exception.
    if (std::u16string(layer.name).ends_with(u"boom")) {
        throw CBException(BERR_OUT_OF_MEMORY);
    }
    return EncodeLayerPng(layer, firstLayerIs8Bit, png);
}

TEST_F(PageWriter, EncoderExceptionClosesOpenLevelsAndAnswersItsCode) {
    for (bool asObjects : {true, false}) {
        SCOPED_TRACE(asObjects ? "one layer" : "per layer");
        Layers layers(3);
        layers.Pixel(0, u"A\\B\\x");
        layers.Pixel(1, u"A\\B\\boom");
        layers.Pixel(2, u"after");
        MemoryStream stream;
        uint32_t result = 0;
        {
            std::unique_ptr<CExporter> exporter(CreateExporter());
            ASSERT_TRUE(exporter->StartExportToStream(&stream));
            // Calls the layer builder directly, without the page records around it, which is why
            // the reader below is told to accept an incomplete document.
            result = WriteImageLayersWith(ThrowingEncoder, exporter.get(), layers.array, 3, nullptr,
                                          asObjects, false);
        }
        // The exception does not leave the builder; its code comes back as the return value.
        EXPECT_EQ(result, static_cast<uint32_t>(BERR_OUT_OF_MEMORY));
        QndReadOptions options;
        options.allowIncomplete = true;
        const QndDocument doc = ReadQnd(stream.Bytes(), options);
        const Tags tags = doc.Tags();
        // Every level opened is closed again, and nothing follows the failing layer.
        int depth = 0;
        for (uint32_t tag : tags) {
            depth += tag == 1 ? 1 : tag == 0 ? -1 : 0;
        }
        // The sum shows that there are as many closings as openings, not that they come in a valid
        // order; the check of the ending below adds to that.
        EXPECT_EQ(depth, 0) << doc.Dump();
        EXPECT_EQ(doc.WithTag(68).size(), 1u);
        // One-layer mode ends with the groups A and B and the layer closed.
        const Tags ending = asObjects ? Tags{0, 0, 0} : Tags{0};
        // Guards the subtraction from end() below, which would run past the beginning of a shorter
        // list.
        ASSERT_GE(tags.size(), ending.size());
        EXPECT_EQ(Tags(tags.end() - static_cast<std::ptrdiff_t>(ending.size()), tags.end()),
                  ending);
    }
}

TEST(FormatWideString, FormatsAndSizesFromTheResult) {
    EXPECT_EQ(FormatWideString("Layer %d", 1), u"Layer 1");
    EXPECT_EQ(FormatWideString("Bitmap%d", 123456789), u"Bitmap123456789");
    // 600 + 1 + 1 units: a long result comes back whole instead of being cut at some buffer size.
    EXPECT_EQ(FormatWideString("%s-%s", std::string(600, 'a').c_str(), "b").size(), 602u);
    EXPECT_EQ(FormatWideString("%s", ""), u"");
}

}  // namespace
