// The import driver over TIFF files written here, onto a memory stream, read back with the
// host's reader.
#include "import/import_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "com/registry_sandbox.h"
#include "host/qnd_reader/qnd_reader.h"
#include "import/colour_errors.h"
#include "qnd/exporter.h"
#include "qnd/record_tags.h"
#include "qnd/resolution.h"
#include "support/import_result.h"
#include "support/memory_stream.h"
#include "support/psd_builder.h"
#include "support/tiff_builder.h"
#include "text/plain_story_fixtures.h"

namespace {

using Tags = std::vector<uint32_t>;
using rgtest::TempFile;
using rgtest::TiffPage;
using rgtest::WriteTiff;

// Passed to the import calls as the class that reports an error. The tests here read only the
// error's description, so no expectation depends on this value.
constexpr CLSID kReporter = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// The buffer holds one byte per pixel, which fits a single 8-bit channel. A test that changes
// bitsPerSample or samplesPerPixel must also refill pixels: a 2 x 2 page at 16 bits needs 8 bytes,
// not 4. The cast comes before the multiplication so that the product is formed in size_t.
TiffPage GreyPage(uint32_t width, uint32_t height, uint8_t level = 0x80) {
    TiffPage page;
    page.width = width;
    page.height = height;
    page.pixels.assign(static_cast<size_t>(width) * height, level);
    return page;
}

// An exporter that notes the byte-order flag at every write of a page and can answer false
// for the writes of one page (the bytes still go out, so the document stays readable).
class ProbingExporter : public CExporter {
public:
    bool WriteRecord(CQuendaFileRecord* record, int32_t* number = nullptr) override {
        // The refusal comes before Note(), so a refused record neither moves the page and depth
        // counters nor adds a flag.
        if (record->GetTag() == refuseTag) {
            return false;  // refused, and nothing written
        }
        const bool ok = Note(record->GetTag());
        // The base class call stands first in the condition, so the record is written even when ok
        // is false. With the operands swapped, short-circuiting would drop the bytes and the
        // document could no longer be read to its end.
        return CExporter::WriteRecord(record, number) && ok;
    }
    bool WriteZeroSizeRecord(uint32_t tag, int32_t* number = nullptr) override {
        const bool ok = Note(tag);
        return CExporter::WriteZeroSizeRecord(tag, number) && ok;
    }

    int failPage = 0;          // 1 for the first page; 0 for none
    int throwPage = 0;         // the page whose first record throws std::bad_alloc
    uint32_t refuseTag = ~0u;  // records of this tag are refused
    // One g_DataLittleEndian value for each record noted inside a page, from the page record up to
    // and including its closing record. Records before, between and after pages are left out.
    std::vector<BYTE> flagsInPages;

private:
    // Follows the record stream to know which page is being written and how deep its levels are
    // nested. It runs before the base class writes, so an exception thrown here keeps the current
    // record out of the stream. The result is false only for records of failPage.
    bool Note(uint32_t tag) {
        if (tag == REC_FIRST_PAGE || tag == REC_NEXT_PAGE) {
            ++page_;
            inPage_ = true;
            // A page record restarts the count, so depth_ is relative to the page and not to the
            // document levels already open around it.
            depth_ = 0;
        }
        if (!inPage_) {
            return true;
        }
        flagsInPages.push_back(g_DataLittleEndian);
        // depth_ still counts the levels opened before this record, because it is updated further
        // down. The throw therefore waits for the first record inside two open levels of the page,
        // when the page record itself has already gone out. That is why the out-of-memory test
        // still finds the second page's record.
        if (page_ == throwPage && depth_ > 1) {
            throw std::bad_alloc();
        }
        const bool ok = page_ != failPage;
        // Updated after the checks above, so an opening record counts as outside the level it
        // opens and a closing record as inside the one it closes.
        depth_ += tag == REC_OPEN_LEVEL ? 1 : tag == REC_CLOSE_LEVEL ? -1 : 0;
        // Testing the depth alone would not do: the page record and the opening record after it
        // are also seen around depth 0. Only a closing record that brings the count back to 0 ends
        // the page.
        if (depth_ == 0 && tag == REC_CLOSE_LEVEL) {
            inPage_ = false;  // the page's own closing record
        }
        return ok;
    }
    int page_ = 0;
    int depth_ = 0;
    bool inPage_ = false;
};

// What one import leaves behind: the returned code, the description from the error object (empty
// when none was set) and the document parsed from the bytes written.
struct Imported {
    HRESULT result = S_OK;
    std::string error;
    QndDocument doc;
};

// Also used by the tests that drive ImportTiffDocument with their own exporter. The error object
// is shared state, so it is taken here, before a later import can replace it.
Imported ReadBack(HRESULT result, const MemoryStream& stream) {
    Imported out;
    out.result = result;
    out.error = rgtest::TakeErrorObject().description;
    out.doc = rgtest::ReadBackQnd(stream.Bytes());
    return out;
}

Imported Import(const std::u16string& path) {
    MemoryStream stream;
    const HRESULT result = ImportTiffToStream(path.c_str(), &stream, kReporter);
    // The stream lives on the stack with the one reference it started with. A count of 1
    // afterwards shows that the import gave back each reference it took, on success as well as on
    // failure.
    EXPECT_EQ(stream.RefCount(), 1);
    return ReadBack(result, stream);
}

Imported Import(const std::vector<TiffPage>& pages, bool bigEndian = false) {
    // The temporary file must stay in scope until the import returns, because the import opens it
    // by path.
    TempFile file(WriteTiff(pages, bigEndian));
    return Import(file.Path16());
}

// An import works with process-wide state: the current resolutions and the error object. Both are
// put into a known state before each test. The byte-order flag is not reset here, so a test that
// changes it has to put it back itself.
class ImportDriver : public ::testing::Test {
protected:
    void SetUp() override {
        g_HorzDpi = 96.0;
        g_VertDpi = 96.0;
        rgtest::TakeErrorObject();
    }
    // Creates the settings key and, when data is given, stores the value in it. Null data leaves
    // the key without the value, which is a case of its own. A failing ASSERT returns from this
    // helper only, not from the test that called it.
    void SetSetting(DWORD type, const void* data, DWORD bytes) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (data != nullptr) {
            ASSERT_EQ(RegSetValueExW(key, kLayersAsObjectsValue, 0, type,
                                     static_cast<const BYTE*>(data), bytes),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    RegistrySandbox registry_;
};

// Pins the whole record sequence of the smallest document. Tag 1 opens a level and 0 closes one:
// levels open after 40, 41, 42, 43 and 198, and the five zeros before the final 3 close them. A
// record added or moved anywhere in the import changes this list.
TEST_F(ImportDriver, OnePageDocument) {
    TiffPage page = GreyPage(8, 4);
    // Only the horizontal resolution is set; the vertical one is left to the page reader.
    page.xResolution = 96;
    const Imported imported = Import({page});
    EXPECT_EQ(imported.result, S_OK) << imported.error;
    SCOPED_TRACE(imported.doc.Dump());
    EXPECT_TRUE(imported.doc.complete);
    EXPECT_EQ(imported.doc.Tags(), (Tags{2,    40,  1, 80,  87,  41,  1,   42, 1, 45, 43, 1, 48, 68,
                                         4115, 198, 1, 189, 152, 190, 193, 0,  0, 0,  0,  0, 3}));
    const QndRecord& header = imported.doc.Record(1);
    EXPECT_EQ(header.payload.size(), 31u);
    // The name text starts at offset 15 and its terminating zero is at 25, so the version text
    // starts at 26. The size check before this one makes a changed length show up on its own.
    const uint8_t expected[31] = {'Q', 'D', 'V', 123, 0,   0,   0,   0,   0,   0,   0,
                                  0,   0,   0,   0,   'R', 'a', 's', 't', 'e', 'r', 'G',
                                  'a', 't', 'e', 0,   '7', '.', '0', 0,   0};
    EXPECT_EQ(header.payload, std::vector<uint8_t>(expected, expected + 31));
}

TEST_F(ImportDriver, PagePastAMillionPixelsHighKeepsItsPicture) {
    // Rows are numbered from 0, so Pixel(0, 1000000) further down is the very last row of the
    // 1000001. A reader that stopped at a million rows would fail there or at the height check.
    TiffPage page = GreyPage(1, 1000001);
    const Imported imported = Import({page});
    EXPECT_EQ(imported.result, S_OK) << imported.error;
    const auto bitmaps = imported.doc.WithTag(68);
    ASSERT_EQ(bitmaps.size(), 1u);
    ASSERT_TRUE(bitmaps[0]->image.has_value());
    EXPECT_EQ(bitmaps[0]->image->width, 1u);
    EXPECT_EQ(bitmaps[0]->image->height, 1000001u);
    const uint8_t last = page.pixels.back();
    EXPECT_EQ(bitmaps[0]->image->Pixel(0, 1000000), (std::vector<uint8_t>{last, last, last, 0xFF}));
}

TEST_F(ImportDriver, LayersAsObjectsSetting) {
    struct Case {
        const char* what;
        bool key;
        DWORD type;
        std::vector<uint8_t> value;  // empty: no value
        bool on;
    };
    // The values are the raw bytes of a little-endian DWORD. 256 is {0, 1, 0, 0}: its lowest byte
    // is 0, so reading just that byte would wrongly give off. The text case is also four bytes
    // long and starts with '0', so only its type tells it apart from a number. Just a DWORD of 0
    // turns the setting off.
    const Case cases[] = {
        {"no key", false, REG_DWORD, {}, true},
        {"no value", true, REG_DWORD, {}, true},
        {"0", true, REG_DWORD, {0, 0, 0, 0}, false},
        {"1", true, REG_DWORD, {1, 0, 0, 0}, true},
        {"256", true, REG_DWORD, {0, 1, 0, 0}, true},
        {"a text", true, REG_SZ, {'0', 0, 0, 0}, true},
    };
    TempFile file(WriteTiff({GreyPage(2, 2)}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case stored; otherwise "no key" and "no value" could be
        // answered by an older value.
        RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
        if (c.key) {
            SetSetting(c.type, c.value.empty() ? nullptr : c.value.data(),
                       static_cast<DWORD>(c.value.size()));
        }
        const Imported imported = Import(file.Path16());
        ASSERT_EQ(imported.result, S_OK);
        // WithTag() gives pointers to records inside imported.doc, so the document must outlive
        // this reference. at(0) throws when there is no such record, which fails the test instead
        // of reading past the end.
        const QndRecord& layer = *imported.doc.WithTag(48).at(0);
        // On: one layer "Layer 1" holding the page as an object; off: the page is the layer.
        EXPECT_EQ(layer.Text("name"), c.on ? u"Layer 1" : u"TIFF Image 1");
        EXPECT_EQ(imported.doc.WithTag(189).size(), c.on ? 1u : 0u);
    }
}

// Input that cannot be opened as a TIFF is not an error for the caller: the result is S_OK and the
// document is complete but has no page. The two levels opened after 40 and 41 are closed again and
// the extent stays 0 x 0.
TEST_F(ImportDriver, FileThatIsNoTiffGivesAnEmptyDocument) {
    TempFile garbage(std::vector<uint8_t>(64, 'x'));
    for (const std::u16string& path :
         {garbage.Path16(), std::u16string(u"/nonexistent/rg.tif"), std::u16string()}) {
        const Imported imported = Import(path);
        EXPECT_EQ(imported.result, S_OK);
        EXPECT_EQ(imported.error, "");
        EXPECT_TRUE(imported.doc.complete);
        EXPECT_EQ(imported.doc.Tags(), (Tags{2, 40, 1, 80, 87, 41, 1, 0, 0, 3}));
        const QndRecord& extent = imported.doc.Record(4);
        EXPECT_EQ(extent.Int("width"), 0);
        EXPECT_EQ(extent.Int("height"), 0);
    }
    MemoryStream stream;
    // A null path cannot go through Import(), which takes a string, so the entry point is called
    // directly.
    EXPECT_EQ(ImportTiffToStream(nullptr, &stream, kReporter), S_OK);
    EXPECT_EQ(ReadQnd(stream.Bytes()).Tags(), (Tags{2, 40, 1, 80, 87, 41, 1, 0, 0, 3}));
}

TEST_F(ImportDriver, FailingSecondPageStopsTheImport) {
    TiffPage deep = GreyPage(2, 2);
    deep.bitsPerSample = 16;
    // Four pixels of two bytes each, to match the 16 bits set above.
    deep.pixels.assign(8, 0);
    // The third page is valid on purpose. Its absence from the document shows that the import
    // stops at the failing page and does not skip it.
    const Imported imported = Import({GreyPage(2, 2), deep, GreyPage(2, 2)});
    EXPECT_EQ(imported.result, DISP_E_EXCEPTION);
    EXPECT_EQ(imported.error,
              "16 bits per channel are not supported in this version of application.");
    EXPECT_FALSE(imported.doc.complete);
    const Tags tags = imported.doc.Tags();
    // Tag 42 is the first page's record, 4131 that of a later page and 3 the end of the document.
    // The last two are missing, so the failing page was not even begun and the document was not
    // closed.
    EXPECT_EQ(imported.doc.WithTag(42).size(), 1u);
    EXPECT_TRUE(imported.doc.WithTag(4131).empty());
    EXPECT_TRUE(imported.doc.WithTag(3).empty());
    // The document stops right after the first page's closing record.
    EXPECT_EQ(Tags(tags.end() - 3, tags.end()), (Tags{0, 0, 0}));
}

TEST_F(ImportDriver, FailingFirstPageLeavesTheSetUpRecords) {
    TiffPage deep = GreyPage(30, 20);
    deep.bitsPerSample = 16;
    deep.xResolution = 300.0f;
    deep.yResolution = 150.0f;
    deep.pixels.assign(30 * 20 * 2, 0);
    const Imported imported = Import({deep, GreyPage(2, 2)});
    EXPECT_EQ(imported.result, DISP_E_EXCEPTION);
    EXPECT_EQ(imported.error,
              "16 bits per channel are not supported in this version of application.");
    EXPECT_EQ(imported.doc.Tags(), (Tags{2, 40, 1, 80, 87, 41, 1}));
    // The probe's size at the resolutions the file gives.
    EXPECT_EQ(imported.doc.Record(4).Int("width"), 7200);
    EXPECT_EQ(imported.doc.Record(4).Int("height"), 9600);
}

TEST_F(ImportDriver, DocumentExtentFromTheFirstPage) {
    struct Case {
        uint32_t width;
        uint32_t height;
        std::optional<float> x;
        std::optional<float> y;
        double vertBefore;
        int64_t extentWidth;
        int64_t extentHeight;
    };
    // An extent is pixels * 72000 / dpi: 3000 pixels at 300 dpi give 720000, and 30 pixels at 150
    // dpi give 14400. A stored 72 dpi counts as 96, so 72 pixels give 54000 and not 72000. In the
    // last case 40000 * 72000 is 2,880,000,000, above the signed 32-bit limit, although the result
    // of 30000000 fits.
    const Case cases[] = {
        {3000, 2, 300.0f, 300.0f, 96, 720000, 480},
        {300, 30, 300.0f, 150.0f, 96, 72000, 14400},
        // The vertical resolution is this file's, not the one an earlier import left.
        {96, 96, 96.0f, std::nullopt, 50, 72000, 72000},
        {96, 72, 96.0f, 72.0f, 50, 72000, 54000},      // 72 read as 96
        {720, 360, 72.0f, 72.0f, 96, 540000, 270000},  // ... across as well
        // Without resolutions the current ones stand, as the page reader leaves them.
        {96, 48, std::nullopt, std::nullopt, 48, 72000, 72000},
        // Beyond 29,826 pixels the product with 72000 no longer fits in 32 bits.
        {40000, 1, 96.0f, 96.0f, 96, 30000000, 750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        g_HorzDpi = 96;
        // Stands for the value an earlier import left behind. 50 differs from every expected
        // resolution, so using it by mistake would change the height: 96 pixels would give 138240
        // instead of 72000.
        g_VertDpi = c.vertBefore;
        TiffPage page = GreyPage(c.width, c.height);
        page.xResolution = c.x;
        page.yResolution = c.y;
        const Imported imported = Import({page});
        ASSERT_EQ(imported.result, S_OK) << imported.error;
        const QndRecord& extent = imported.doc.Record(4);
        EXPECT_EQ(extent.Int("width"), c.extentWidth);
        EXPECT_EQ(extent.Int("height"), c.extentHeight);
        // The first page's own size agrees.
        const QndRecord& size = *imported.doc.WithTag(45).at(0);
        EXPECT_EQ(size.Int("width"), c.extentWidth);
        EXPECT_EQ(size.Int("height"), c.extentHeight);
    }
}

TEST_F(ImportDriver, EqualResolutionsGiveSquarePixelsAtAnyUnit) {
    struct Case {
        const char* name;
        float x;
        float y;
        uint16_t unit;
        int64_t width;  // of a 720 x 360 page
        int64_t height;
    };
    // Per centimetre, 118.11 * 2.54 is 299.9994, which must count as 300: 720 * 72000 / 300 =
    // 172800. The division cuts off the fraction: 720 * 72000 / 204 is 254117.6 and gives 254117.
    // With no unit, a ratio of 1 to 2 means 96 across and 192 down, so 360 rows give 360 * 72000 /
    // 192 = 135000.
    const Case cases[] = {
        // 72 dpi stored per centimetre is 72.48 by the unit's rule, 72 as a whole number.
        {"72 dpi per centimetre", 28.34f, 28.34f, 3, 540000, 270000},
        {"300 dpi per centimetre", 118.11f, 118.11f, 3, 172800, 86400},
        {"fractional inches", 150.4f, 150.4f, 2, 345600, 172800},
        // Unequal resolutions keep their two values.
        {"fax page", 204.0f, 196.0f, 2, 254117, 132244},
        // Without a unit: 96 across, and the height keeps the pixels' aspect.
        {"no unit, square", 1.0f, 1.0f, 1, 540000, 270000},
        {"no unit, twice as dense down", 1.0f, 2.0f, 1, 540000, 135000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_HorzDpi = 96;
        g_VertDpi = 96;
        TiffPage page = GreyPage(720, 360);
        page.xResolution = c.x;
        page.yResolution = c.y;
        page.resolutionUnit = c.unit;
        const Imported imported = Import({page});
        ASSERT_EQ(imported.result, S_OK) << imported.error;
        // The document's extent and the first page's size must both follow the rule, so the same
        // check runs on each.
        for (const QndRecord* size : {&imported.doc.Record(4), imported.doc.WithTag(45).at(0)}) {
            EXPECT_EQ(size->Int("width"), c.width);
            EXPECT_EQ(size->Int("height"), c.height);
        }
    }
}

// A layered page of `width` x `height` whose one layer covers it.
std::vector<uint8_t> PhotoshopPage(uint32_t width, uint32_t height,
                                   const std::vector<rgtest::PsdResource>& resources,
                                   std::optional<float> tiffDpi) {
    rgtest::PsdLayer layer;
    // The rectangle is given as top, left, bottom, right, which is why the height comes before the
    // width.
    layer.rect = {0, 0, static_cast<int32_t>(height), static_cast<int32_t>(width)};
    layer.name = "Layer 0";
    // One plane each for red, green and blue; there is no transparency plane.
    for (int16_t channel : {0, 1, 2}) {
        rgtest::PsdChannel plane;
        plane.id = channel;
        plane.pixels.assign(size_t{width} * height, 9);
        layer.channels.push_back(plane);
    }
    rgtest::PsdDocument document;
    document.layers = {layer};
    TiffPage composite = GreyPage(width, height);
    composite.photometric = 2;
    composite.samplesPerPixel = 3;
    composite.pixels.assign(size_t{width} * height * 3, 9);
    // The TIFF's own resolution is the same in both directions, or missing when tiffDpi is empty.
    // A case can thus show whether the sizes came from these tags or from the image resources.
    composite.xResolution = tiffDpi;
    composite.yResolution = tiffDpi;
    return rgtest::WriteLayeredTiff(composite, rgtest::WriteImageResources(resources),
                                    rgtest::WriteLayerBlock(document, true), false);
}

TEST_F(ImportDriver, PhotoshopPageTakesBothDirectionsFromOneResolution) {
    struct Case {
        const char* name;
        std::vector<rgtest::PsdResource> resources;
        std::optional<float> tiffDpi;
        int64_t width;
        int64_t height;
    };
    // The page is 100 x 200. At 96 dpi that is 75000 x 150000, at 300 dpi 24000 x 48000 and at 150
    // dpi 48000 x 96000. Resources of 300 across and 150 down mix the two, 24000 x 96000. The
    // stored values are 16.16 fixed point, hence the shifts by 16.
    const Case cases[] = {
        // Photoshop's 72 dpi is 71.99998: read as 72, and so as 96, across and down.
        {"72 as stored",
         {rgtest::FixedResolutionResource(0x0047FFFE, 0x0047FFFE)},
         {},
         75000,
         150000},
        {"resources win over the tags", {rgtest::ResolutionResource(300)}, 150.0f, 24000, 48000},
        {"vertical from the resources",
         {rgtest::FixedResolutionResource(300 << 16, 150 << 16)},
         {},
         24000,
         96000},
        // Without a usable resolution in the resources both come from the TIFF's tags.
        {"no usable resolution resource",
         {rgtest::PsdResource{1005, "", std::vector<uint8_t>(20)}},
         150.0f,
         48000,
         96000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_HorzDpi = 96;
        g_VertDpi = 96;
        TempFile file(PhotoshopPage(100, 200, c.resources, c.tiffDpi));
        const Imported imported = Import(file.Path16());
        ASSERT_EQ(imported.result, S_OK) << imported.error;
        ASSERT_EQ(imported.doc.WithTag(48).size(), 1u);
        const QndRecord& size = *imported.doc.WithTag(45).at(0);
        EXPECT_EQ(size.Int("width"), c.width);
        EXPECT_EQ(size.Int("height"), c.height);
        // The document's extent is the page's size; the layer covers the page.
        EXPECT_EQ(imported.doc.Record(4).Int("width"), c.width);
        EXPECT_EQ(imported.doc.Record(4).Int("height"), c.height);
        const QndRecord& object = *imported.doc.WithTag(198).at(0);
        EXPECT_EQ(object.Int("topRightX"), c.width);
        // The top edge of the layer lies at the page's full height, because y is counted upwards
        // from the bottom of the page.
        EXPECT_EQ(object.Int("topLeftY"), c.height);
    }
}

// Photoshop stores a type layer's effects before its type-tool block: such a layer reads as
// pixels, yet it owns a text object of the document's Txt2 data all the same.
TEST_F(ImportDriver, TypeLayerWithEffectsKeepsTheNextLayersTextInPlace) {
    // Builds a 4 x 2 layer whose type-tool block comes after the blocks in `before`, since the
    // order of the blocks is what this test is about. The text is widened character by character,
    // which is right for plain ASCII only.
    const auto typeLayer = [](const std::string& text, std::vector<rgtest::PsdBlock> before) {
        rgtest::PsdLayer layer;
        layer.rect = {0, 0, 2, 4};
        layer.name = text;
        for (int16_t channel : {0, 1, 2}) {
            rgtest::PsdChannel plane;
            plane.id = channel;
            plane.pixels.assign(8, 9);
            layer.channels.push_back(plane);
        }
        layer.blocks = std::move(before);
        layer.blocks.push_back(rgtest::RawBlock(
            "TySh", storytest::PlainTySh(std::u16string(text.begin(), text.end()))));
        return layer;
    };
    rgtest::PsdDocument document;
    document.layers = {typeLayer("a", {rgtest::RawBlock("lfx2", {0, 0, 0, 0})}),
                       typeLayer("b", {})};
    // These texts differ from the "a" and "b" in the type-tool blocks, so the result shows which
    // source was used and which entry of it. If the first layer did not use up its entry, the
    // second would come out as "from a".
    const std::string txt2 = storytest::PlainTxt2({u"from a", u"from b"});
    document.documentBlocks = {
        rgtest::RawBlock("Txt2", std::vector<uint8_t>(txt2.begin(), txt2.end()))};
    TiffPage composite = GreyPage(4, 2);
    composite.photometric = 2;
    composite.samplesPerPixel = 3;
    composite.pixels.assign(24, 9);
    TempFile file(rgtest::WriteLayeredTiff(
        composite, rgtest::WriteImageResources({rgtest::ResolutionResource(96)}),
        rgtest::WriteLayerBlock(document, true), false));
    const Imported imported = Import(file.Path16());
    ASSERT_EQ(imported.result, S_OK) << imported.error;
    std::u16string text;
    for (const QndRecord& record : imported.doc.records) {
        // Text can be stored as a string or as single characters, so both kinds are joined in
        // document order before the comparison.
        if (record.tag == REC_TEXT_STRING || record.tag == REC_TEXT_CHAR) {
            text += record.Text("text");
        }
    }
    EXPECT_EQ(text, u"from b");
    // A story is written as one of two record kinds. The sum accepts either, but only one story in
    // all.
    EXPECT_EQ(imported.doc.WithTag(REC_TEXT_STORY).size() +
                  imported.doc.WithTag(REC_TEXT_STORY_MATRIX).size(),
              1u);
    EXPECT_EQ(imported.doc.WithTag(68).size(), 1u);  // "a" is a bitmap
}

TEST_F(ImportDriver, PagesAfterAPhotoshopPageReadFromTheSameOpenFile) {
    rgtest::PsdLayer layer;
    layer.rect = {0, 0, 3, 4};
    layer.name = "Layer 0";
    for (int16_t channel : {0, 1, 2}) {
        rgtest::PsdChannel plane;
        plane.id = channel;
        // The planes hold 40, 90 and 140, while the composite of the same page is filled with 9.
        // The expected pixel {40, 90, 140, 255} can thus come only from the layer data.
        plane.pixels.assign(12, static_cast<uint8_t>(40 + channel * 50));
        layer.channels.push_back(plane);
    }
    rgtest::PsdDocument document;
    document.layers = {layer};
    TiffPage layered = GreyPage(4, 3);
    layered.photometric = 2;
    layered.samplesPerPixel = 3;
    layered.pixels.assign(36, 9);
    layered.rawTags = {{34377, rgtest::WriteImageResources({rgtest::ResolutionResource(72)})},
                       {37724, rgtest::WriteLayerBlock(document, true)}};
    // Plain pages stand on both sides of the layered one. The last shows that reading the layers
    // does not disturb the position in the file from which later pages are read. The three widths
    // 2, 4 and 5 reveal swapped or repeated pages.
    const Imported imported = Import({GreyPage(2, 2, 10), layered, GreyPage(5, 1, 200)});
    ASSERT_EQ(imported.result, S_OK) << imported.error;
    const auto bitmaps = imported.doc.WithTag(68);
    ASSERT_EQ(bitmaps.size(), 3u);
    const std::vector<std::vector<uint8_t>> expected = {
        {10, 10, 10, 255}, {40, 90, 140, 255}, {200, 200, 200, 255}};
    const uint32_t widths[] = {2, 4, 5};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(bitmaps[i]->image.has_value());
        EXPECT_EQ(bitmaps[i]->image->width, widths[i]);
        EXPECT_EQ(bitmaps[i]->image->Pixel(0, 0), expected[i]);
    }
}

TEST_F(ImportDriver, LabPagesShareOneTransformAndKeepTheirColours) {
    std::vector<TiffPage> pages;
    // In 8-bit CIELab the second and third bytes are signed: 0xF0 is -16, and 0x80 and 0x7F are
    // the extremes -128 and 127. Reading them as unsigned would shift the colours.
    for (const std::vector<uint8_t>& lab :
         {std::vector<uint8_t>{50, 10, 20}, {200, 0xF0, 0x30}, {90, 0x80, 0x7F}}) {
        TiffPage page = GreyPage(1, 1);
        page.photometric = 8;  // CIELab
        page.samplesPerPixel = 3;
        page.pixels = lab;
        pages.push_back(page);
    }
    const Imported together = Import(pages);
    ASSERT_EQ(together.result, S_OK) << together.error;
    const auto bitmaps = together.doc.WithTag(68);
    ASSERT_EQ(bitmaps.size(), 3u);
    // Every page comes out as it does imported on its own, the sRGB profile record before it.
    EXPECT_EQ(together.doc.WithTag(4151).size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        // Each page is compared with its own separate import and not with fixed colours, so the
        // test does not depend on the exact rounding of the colour engine.
        const Imported alone = Import({pages[i]});
        ASSERT_EQ(alone.result, S_OK) << alone.error;
        ASSERT_TRUE(bitmaps[i]->image.has_value());
        EXPECT_EQ(bitmaps[i]->image->Pixel(0, 0), alone.doc.WithTag(68).at(0)->image->Pixel(0, 0));
    }
}

TEST_F(ImportDriver, FirstPageByteOrderDuringEveryPageWrite) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        TempFile file(WriteTiff({GreyPage(2, 2), GreyPage(3, 3)}, bigEndian));
        g_DataLittleEndian = 7;  // a value neither order uses, to see it restored
        MemoryStream stream;
        ProbingExporter exporter;
        ASSERT_TRUE(exporter.StartExportToStream(&stream));
        EXPECT_EQ(ImportTiffDocument(&exporter, file.Path16().c_str(), kReporter), S_OK);
        EXPECT_EQ(g_DataLittleEndian, 7);
        // Without this check an empty list would equal the empty vector built from its size, and
        // the comparison below would prove nothing.
        ASSERT_FALSE(exporter.flagsInPages.empty());
        EXPECT_EQ(exporter.flagsInPages,
                  std::vector<BYTE>(exporter.flagsInPages.size(), bigEndian ? 0 : 1));
        // The fixture does not reset this flag, so the marker value must not reach the next test.
        g_DataLittleEndian = 0;
    }
}

// A failed write inside a page does not stop the import. The second page and the closing records
// still follow, and the failure becomes the result only at the end, unlike a page that cannot be
// read, which cuts the document short.
TEST_F(ImportDriver, FirstFailingPageWriteIsReportedAfterTheClosingRecords) {
    TempFile file(WriteTiff({GreyPage(2, 2), GreyPage(2, 2)}));
    MemoryStream stream;
    HRESULT result = S_OK;
    {
        // The exporter lives only inside this block, so its destructor has run before the stream
        // is read back.
        ProbingExporter exporter;
        exporter.failPage = 1;
        ASSERT_TRUE(exporter.StartExportToStream(&stream));
        result = ImportTiffDocument(&exporter, file.Path16().c_str(), kReporter);
    }
    const Imported imported = ReadBack(result, stream);
    EXPECT_EQ(imported.result, DISP_E_EXCEPTION);
    EXPECT_EQ(imported.error, "An error has occurred while trying to write to the file.");
    EXPECT_TRUE(imported.doc.complete);
    // The second page is there even though writes of the first answered false.
    EXPECT_EQ(imported.doc.WithTag(4131).size(), 1u);
}

// An exception from deep inside a page must not leave the import; it becomes an error result with
// a message. The second page's record has already been written by then, but the end record has
// not.
TEST_F(ImportDriver, MemoryRunningOutEndsTheImportWithItsMessage) {
    TempFile file(WriteTiff({GreyPage(2, 2), GreyPage(2, 2)}));
    MemoryStream stream;
    HRESULT result = S_OK;
    {
        ProbingExporter exporter;
        exporter.throwPage = 2;
        ASSERT_TRUE(exporter.StartExportToStream(&stream));
        result = ImportTiffDocument(&exporter, file.Path16().c_str(), kReporter);
    }
    const Imported imported = ReadBack(result, stream);
    EXPECT_EQ(imported.result, DISP_E_EXCEPTION);
    // rfind() with position 0 can match only at the start, so this tests for a prefix and allows
    // further text after it.
    EXPECT_EQ(imported.error.rfind("Not enough memory to complete this operation", 0), 0u)
        << imported.error;
    EXPECT_EQ(imported.doc.WithTag(4131).size(), 1u);
    EXPECT_TRUE(imported.doc.WithTag(3).empty());
}

TEST_F(ImportDriver, HeaderRecordFailureEndsTheImport) {
    TempFile file(WriteTiff({GreyPage(2, 2)}));
    MemoryStream stream;
    HRESULT result = S_OK;
    {
        ProbingExporter exporter;
        // The refused record leaves no bytes, so the test sees exactly what the import writes
        // before and after the header.
        exporter.refuseTag = REC_FILE_HEADER;
        ASSERT_TRUE(exporter.StartExportToStream(&stream));
        result = ImportTiffDocument(&exporter, file.Path16().c_str(), kReporter);
    }
    const Imported imported = ReadBack(result, stream);
    EXPECT_EQ(imported.result, DISP_E_EXCEPTION);
    EXPECT_EQ(imported.error, "Failed to write header record");
    // The signature alone: no set-up record and no page follows the refused header.
    EXPECT_EQ(imported.doc.Tags(), Tags{});
}

TEST_F(ImportDriver, ColourEngineErrorStopsTheImportBeforeThePage) {
    TiffPage rgb = rgtest::FlatRgbPage(2, 2, 0x80);
    rgb.iccProfile.assign(200, 0x5A);  // no usable profile: the transform cannot be built
    // The grey page in front needs to come out whole. The document then ends with the three
    // closing records of its levels, and nothing of the second page follows.
    const Imported imported = Import({GreyPage(2, 2), rgb, GreyPage(2, 2)});
    EXPECT_EQ(imported.result, DISP_E_EXCEPTION);
    // The colour engine's own text, whatever it is; no message of this module.
    EXPECT_NE(imported.error, "");
    // The wording belongs to the colour engine and may vary, so the test only requires some text
    // and rules out this module's own messages.
    EXPECT_EQ(imported.error.find("not supported"), std::string::npos) << imported.error;
    EXPECT_NE(imported.error, "Can't load or create the ICC profile");
    EXPECT_FALSE(imported.doc.complete);
    EXPECT_EQ(imported.doc.WithTag(42).size(), 1u);
    EXPECT_TRUE(imported.doc.WithTag(4131).empty());
    EXPECT_TRUE(imported.doc.WithTag(3).empty());
    const Tags tags = imported.doc.Tags();
    EXPECT_EQ(Tags(tags.end() - 3, tags.end()), (Tags{0, 0, 0}));
    // The error left behind does not stop the next import.
    const Imported next = Import({GreyPage(2, 2)});
    EXPECT_EQ(next.result, S_OK) << next.error;
    EXPECT_TRUE(next.doc.complete);
}

TEST_F(ImportDriver, DestinationWriteFailureIsReported) {
    TempFile file(WriteTiff({GreyPage(2, 2)}));
    MemoryStream stream;
    stream.FailCall(MemoryStream::Method::Write, E_FAIL, 1, true);
    // Import() would read the stream back as a document, which makes no sense when writing to it
    // fails, so the entry point is called directly and the error taken by hand.
    const HRESULT result = ImportTiffToStream(file.Path16().c_str(), &stream, kReporter);
    EXPECT_EQ(result, DISP_E_EXCEPTION);
    EXPECT_EQ(rgtest::TakeErrorObject().description,
              "An error has occurred while trying to write to the file.");
    EXPECT_EQ(stream.RefCount(), 1);
}

// A missing destination is answered with a plain E_FAIL and no description, whereas the failures
// during an import return DISP_E_EXCEPTION with one. Both entry points check for null before they
// use the file.
TEST_F(ImportDriver, NoStreamIsEFailWithoutAnErrorObject) {
    TempFile file(WriteTiff({GreyPage(2, 2)}));
    EXPECT_EQ(ImportTiffToStream(file.Path16().c_str(), nullptr, kReporter), E_FAIL);
    EXPECT_EQ(rgtest::TakeErrorObject().description, "");
    EXPECT_EQ(ImportTiffDocument(nullptr, file.Path16().c_str(), kReporter), E_FAIL);
}

TEST_F(ImportDriver, StaleColourErrorDoesNotStopTheNextImport) {
    // The colour engine reports through this global text, which outlives an import. Planting one
    // here shows that an import does not take old text for a failure of its own, even when its
    // page is plain grey.
    std::strcpy(g_ColourErrorText, "an old colour engine error");
    const Imported imported = Import({GreyPage(2, 2)});
    EXPECT_EQ(imported.result, S_OK) << imported.error;
    EXPECT_TRUE(imported.doc.complete);
}

}  // namespace
