/*
 * Checks the builder functions that each fill a record with one kind of content, comparing the tag
 * and payload byte by byte. A builder takes an existing record and sets it up itself, so the tests
 * never call Init and pass one record through many builders. Further tests cover sizes that depend
 * on the text or data, refused input, and the bitmap builder that takes over its caller's memory,
 * whose result must equal that of the copying one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "qnd/record_catalogue.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One builder call with the tag and payload it must leave. The call is held in a std::function
// because some of the lambdas capture the values set up at the top of the test.
struct CatalogueCase {
    const char* name;
    std::function<bool(CQuendaFileRecord&)> build;
    uint32_t tag;
    Bytes payload;
};

TEST(RecordCatalogue, PayloadBytes) {
    const uint32_t components[4] = {0x01000000, 0x00800000, 0, 0x00FFFFFF};
    Panose panose;
    panose.Set(2, 11, 6, 4, 2, 2, 2, 2, 2, 4);
    Matrix matrix;
    // The translation of 99, 99 must not reach the payload: the text story matrix record carries
    // the 5 and 6 passed separately, after the matrix's four fixed-point values.
    matrix.Set(kFixedOne, FIXED16(), FIXED16(), FIXED16(-1.0), 99, 99);
    const CatalogueCase cases[] = {
        {"file header", BuildFileHeaderRecord, 2, {'Q', 'D', 'V', 123, 0,   0,   0,   0,
                                                   0,   0,   0,   0,   0,   0,   0,   'R',
                                                   'a', 's', 't', 'e', 'r', 'G', 'a', 't',
                                                   'e', 0,   '7', '.', '0', 0,   0}},
        {"record 87", BuildRecord87, 87, {0xF3, 0xFF, 0xFF, 0xFF, 0xF9, 0xFF, 0xFF, 0xFF}},
        {"document extent",
         [](CQuendaFileRecord& r) { return BuildDocumentExtentRecord(r, 720000, 0x01020304); },
         80,
         {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFC, 0x0A, 0, 4, 3, 2, 1}},
        {"page size",
         [](CQuendaFileRecord& r) { return BuildPageSizeRecord(r, 1, 2); },
         45,
         {1, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x2F, 0x0D, 0x00, 0, 0, 0, 0, 2}},
        {"layer details",
         [](CQuendaFileRecord& r) { return BuildLayerDetailsRecord(r, 13, u"L1"); },
         48,
         {13, 'L', 0, '1', 0, 0, 0}},
        {"colour rgb",
         [](CQuendaFileRecord& r) { return BuildColourRGBRecord(r, 1, 2, 3); },
         50,
         {1, 2, 3}},
        {"colour components",
         [&](CQuendaFileRecord& r) {
             // The four components start at byte 13, after the four single bytes and nine zeros.
             // Each is stored low byte first, so 0x01000000 becomes 0, 0, 0, 1. Two zeros close
             // the record, making 31 bytes.
             return BuildColourComponentsRecord(r, 9, 8, 7, 3, components);
         },
         51,
         {9, 8, 7, 3,    0, 0, 0, 0, 0, 0,    0,    0,    0, 0, 0, 0,
          1, 0, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0}},
        {"bitmap png",
         [](CQuendaFileRecord& r) { return BuildBitmapPngRecord(r, u"ab", "\x89PNG", 4); },
         68,
         {'a', 0, 'b', 0, 0, 0, 0x89, 'P', 'N', 'G'}},
        {"colour profile",
         [](CQuendaFileRecord& r) { return BuildColourProfileRecord(r, "icc", 3); },
         4151,
         {'i', 'c', 'c'}},
        {"record 4115",
         [](CQuendaFileRecord& r) { return BuildRecord4115(r, 0x105); },
         4115,
         {5, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"bitmap object",
         [](CQuendaFileRecord& r) {
             // Four points of two 32-bit values each, in the order given, and then the 7: 4 * 8 +
             // 4 = 36 bytes.
             return BuildBitmapObjectRecord(r, {1, 2}, {3, 2}, {3, -1}, {1, -1}, 7);
         },
         198,
         {1, 0, 0,    0,    2,    0,    0, 0, 3, 0, 0,    0,    2,    0,    0, 0, 3, 0,
          0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}},
        {"transparency",
         [](CQuendaFileRecord& r) { return BuildTransparencyRecord(r, 127, 2); },
         166,
         {127, 2}},
        {"record 173",
         [](CQuendaFileRecord& r) { return BuildTransparencyRecord(r, 1, 1, REC_173); },
         173,
         {1, 1}},
        {"named property",
         [](CQuendaFileRecord& r) { return BuildNamedPropertyRecord(r, u"x"); },
         189,
         {'G', 0,   'a', 0,   'l', 0,   'l', 0,   'e', 0, 'r', 0,   'y', 0, '\\',
          0,   'N', 0,   'a', 0,   'm', 0,   'e', 0,   0, 0,   'x', 0,   0, 0}},
        {"font definition",
         [&](CQuendaFileRecord& r) { return BuildFontDefinitionRecord(r, u"F", panose); },
         2000,
         {'F', 0, 0, 0, 'F', 0, 0, 0, 2, 11, 6, 4, 2, 2, 2, 2, 2, 4}},
        {"text story",
         [](CQuendaFileRecord& r) {
             return BuildTextStoryRecord(r, {1, 2}, 1);
         },
         2100,
         {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}},
        {"text story matrix",
         [&](CQuendaFileRecord& r) { return BuildTextStoryMatrixRecord(r, matrix, 5, 6, 0); },
         2101,
         {0,    0,    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0xFF, 0xFF, 5, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}},
        {"text story width",
         [](CQuendaFileRecord& r) { return BuildTextStoryWidthRecord(r, 0x10203, true); },
         2150,
         {3, 2, 1, 0, 1}},
        {"text string",
         [](CQuendaFileRecord& r) { return BuildTextStringRecord(r, u"hi", 2); },
         2201,
         {'h', 0, 'i', 0}},
        {"text char",
         [](CQuendaFileRecord& r) { return BuildTextCharRecord(r, u'\u00e9'); },
         2202,
         {0xE9, 0}},
        {"kern",
         [](CQuendaFileRecord& r) { return BuildTextKernRecord(r, -2); },
         2204,
         {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"int32",
         [](CQuendaFileRecord& r) { return BuildInt32Record(r, REC_152, 72); },
         152,
         {72, 0, 0, 0}},
        {"uint32",
         [](CQuendaFileRecord& r) { return BuildUInt32Record(r, 150, 0xFFFFFFFF); },
         150,
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"fixed16",
         [](CQuendaFileRecord& r) { return BuildFixed16Record(r, REC_TEXT_ASPECT, FIXED16(0.5)); },
         2919,
         {0, 0x80, 0, 0}},
        {"two fixed16",
         [](CQuendaFileRecord& r) {
             // Both values are 16.16 fixed point, low byte first, so 1.0 ends in 1, 0 and -1.0
             // ends in 0xFF, 0xFF.
             return BuildTwoFixed16Record(r, REC_2914, kFixedOne, FIXED16(-1.0));
         },
         2914,
         {0, 0, 1, 0, 0, 0, 0xFF, 0xFF}},
        {"byte",
         [](CQuendaFileRecord& r) { return BuildByteRecord(r, REC_VISIBILITY, 0); },
         4190,
         {0}},
    };
    // One record reused for all, as the writers do.
    CQuendaFileRecord record(0, 0);
    for (const CatalogueCase& c : cases) {
        // Since the record still holds the previous case, each builder has to replace the tag,
        // size, contents and cursor. Anything left over would show in the checks below. A failed
        // build ends the test, as the buffer could not be relied on.
        ASSERT_TRUE(c.build(record)) << c.name;
        EXPECT_EQ(record.GetTag(), c.tag) << c.name;
        const BYTE* data = record.GetBuffer();
        EXPECT_EQ(Bytes(data, data + record.GetSize()), c.payload) << c.name;
        // A builder must fill exactly the size it asked for; a record that is too large would be
        // caught here.
        EXPECT_TRUE(record.IsComplete()) << c.name;
    }
}

TEST(RecordCatalogue, SizesOfVariableRecords) {
    CQuendaFileRecord record(0, 0);
    const Bytes png(100, 0x42);
    ASSERT_TRUE(BuildBitmapPngRecord(record, u"ab", png.data(), 100));
    // Two units and the closing 0 unit take 6 bytes, followed by the 100 bytes of data without a
    // length in front.
    EXPECT_EQ(record.GetSize(), 106u);
    ASSERT_TRUE(BuildFileHeaderRecord(record));
    // The fixed header adds up as 4 leading bytes, 11 zeros, two terminated strings of 11 and 4
    // bytes, and a last zero.
    EXPECT_EQ(record.GetSize(), 31u);
    ASSERT_TRUE(BuildNamedPropertyRecord(record, u"abc"));
    // The fixed property name has 12 characters and a closing 0 unit, 26 bytes in all. "abc" with
    // its own 0 unit adds 8.
    EXPECT_EQ(record.GetSize(), 26u + 8);
    ASSERT_TRUE(BuildFontDefinitionRecord(record, u"Arial", Panose()));
    // The font name is written twice, each time with a closing 0 unit, and the ten Panose bytes
    // follow: 2 * 12 + 10 = 34.
    EXPECT_EQ(record.GetSize(), 2u * (2 * 5 + 2) + 10);
    EXPECT_FALSE(BuildBitmapPngRecord(record, nullptr, png.data(), 1));
    EXPECT_FALSE(BuildBitmapPngRecord(record, u"a", nullptr, 1));
    // The vector holds only 100 bytes, so the builder has to refuse on the length alone, before it
    // reads any data.
    EXPECT_FALSE(BuildBitmapPngRecord(record, u"a", png.data(), 0xFFFFFFF0u)) << "too large";
}

TEST(RecordCatalogue, BitmapRecordTakingItsPngMatchesTheCopy) {
    Bytes png(5000);
    for (size_t i = 0; i < png.size(); ++i) {
        png[i] = static_cast<uint8_t>(i * 11);
    }
    CQuendaFileRecord copied(0, 0);
    ASSERT_TRUE(BuildBitmapPngRecord(copied, u"Layer 1", png.data(), 5000));
    // The block comes from malloc and is not freed in this test, because the taking builder owns
    // it from the call onwards, whether it succeeds or not. The caller must not use or free it
    // afterwards.
    auto* block = static_cast<uint8_t*>(std::malloc(png.size()));
    std::memcpy(block, png.data(), png.size());
    CQuendaFileRecord taken(0, 0);
    ASSERT_TRUE(BuildBitmapPngRecordTaking(taken, u"Layer 1", block, 5000));
    EXPECT_EQ(taken.GetTag(), copied.GetTag());
    ASSERT_EQ(taken.GetSize(), copied.GetSize());
    EXPECT_EQ(Bytes(taken.GetBuffer(), taken.GetBuffer() + taken.GetSize()),
              Bytes(copied.GetBuffer(), copied.GetBuffer() + copied.GetSize()));
    EXPECT_TRUE(taken.IsComplete());
    // The type codes have to match as well as the bytes, so a record that took its data can't be
    // told from one that copied it.
    const FTTypeList* codes = taken.GetTypeList();
    const FTTypeList* expected = copied.GetTypeList();
    ASSERT_EQ(codes->GetLength(), expected->GetLength());
    EXPECT_EQ(Bytes(codes->GetCodes(), codes->GetCodes() + codes->GetLength()),
              Bytes(expected->GetCodes(), expected->GetCodes() + expected->GetLength()));
    // Refusals free the block they were given (the sanitizer's leak check sees them).
    EXPECT_FALSE(
        BuildBitmapPngRecordTaking(taken, nullptr, static_cast<uint8_t*>(std::malloc(4)), 4));
    // A valid name with a length of 0 is refused too, and the block is still released.
    EXPECT_FALSE(BuildBitmapPngRecordTaking(taken, u"a", static_cast<uint8_t*>(std::malloc(4)), 0));
}

}  // namespace
