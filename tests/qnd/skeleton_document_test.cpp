// A whole document without pages, written through the exporter onto a memory stream and read
// back by the host's reader.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/qnd_reader/qnd_reader.h"
#include "qnd/exporter.h"
#include "qnd/record_catalogue.h"
#include "support/memory_stream.h"

namespace {

TEST(SkeletonDocument, WrittenThroughTheExporterAndReadBack) {
    MemoryStream stream;
    {
        // The exporter lives inside this block, so that whatever reference it holds on the stream
        // is given back before RefCount is expected to be 1.
        std::unique_ptr<CExporter> exporter(CreateExporter());
        ASSERT_NE(exporter, nullptr);
        ASSERT_TRUE(exporter->StartExportToStream(&stream));
        CQuendaFileRecord record(REC_FILE_HEADER, -1);
        int32_t number = 0;
        ASSERT_TRUE(BuildFileHeaderRecord(record));
        ASSERT_TRUE(exporter->WriteRecord(&record, &number));
        // Record numbers count from 1 and include the records without a payload: the header is 1
        // and the end record, written tenth, is 10.
        EXPECT_EQ(number, 1);
        exporter->WriteZeroSizeRecord(REC_40);
        exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
        ASSERT_TRUE(BuildDocumentExtentRecord(record, 720000, 540000));
        exporter->WriteRecord(&record);
        ASSERT_TRUE(BuildRecord87(record));
        exporter->WriteRecord(&record);
        exporter->WriteZeroSizeRecord(REC_41);
        exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
        exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
        exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
        ASSERT_TRUE(exporter->WriteZeroSizeRecord(REC_FILE_END, &number));
        EXPECT_EQ(number, 10);
        EXPECT_TRUE(exporter->Flush());
    }
    EXPECT_EQ(stream.RefCount(), 1);

    const std::vector<uint8_t> bytes = stream.Bytes();
    const QndDocument doc = ReadQnd(bytes);
    SCOPED_TRACE(doc.Dump());

    EXPECT_TRUE(doc.complete);
    EXPECT_EQ(doc.Tags(), (std::vector<uint32_t>{2, 40, 1, 80, 87, 41, 1, 0, 0, 3}));
    // An open-level record makes the record before it the parent. Tags 80, 87 and 41 therefore
    // hang from record 2, tag 40, and the level records themselves are nobody's children.
    EXPECT_EQ(doc.ChildTags(0), (std::vector<uint32_t>{2, 40, 3}));
    EXPECT_EQ(doc.ChildTags(2), (std::vector<uint32_t>{80, 87, 41}));
    // Record 6, tag 41, opens a level and closes it at once, so it is a parent without children.
    EXPECT_TRUE(doc.Record(6).children.empty());

    const QndRecord& header = doc.Record(1);
    EXPECT_EQ(header.payload.size(), 31u);
    EXPECT_EQ(header.Ascii("type"), "QDV");
    EXPECT_EQ(header.Int("version"), 123);
    EXPECT_EQ(header.Ascii("producer"), "RasterGate");
    EXPECT_EQ(header.Ascii("producerVersion"), "7.0");
    EXPECT_EQ(doc.Record(4).Int("width"), 720000);
    EXPECT_EQ(doc.Record(4).Int("height"), 540000);
    EXPECT_EQ(doc.Record(5).payload,
              (std::vector<uint8_t>{0xF3, 0xFF, 0xFF, 0xFF, 0xF9, 0xFF, 0xFF, 0xFF}));
    // Signature 8, ten frames of 8 bytes each, then the payloads of 31, 16 and 8 bytes: 143 in
    // total.
    EXPECT_EQ(bytes.size(), 8u + 10 * 8 + 31 + 16 + 8);

    // The same document byte for byte: signature, then tag, size and payload of each record.
    std::vector<uint8_t> expected = {0x51, 0x4E, 0x44, 0x41, 0xA3, 0xA3, 0x0D, 0x0A};
    // Fills just the low byte of the four-byte tag and size, which is enough while both stay below
    // 256; the longest payload here has 31 bytes.
    const auto frame = [&expected](uint8_t tag, std::vector<uint8_t> payload) {
        const std::vector<uint8_t> head = {tag, 0, 0, 0, static_cast<uint8_t>(payload.size()),
                                           0,   0, 0};
        expected.insert(expected.end(), head.begin(), head.end());
        expected.insert(expected.end(), payload.begin(), payload.end());
    };
    frame(2, {'Q', 'D', 'V', 123, 0,   0,   0,   0,   0,   0, 0,   0,   0,   0, 0, 'R',
              'a', 's', 't', 'e', 'r', 'G', 'a', 't', 'e', 0, '7', '.', '0', 0, 0});
    frame(40, {});
    frame(1, {});
    // The extent follows eight zero bytes, low byte first: 720000 is 0x000AFC80 and 540000 is
    // 0x00083D60.
    frame(80, {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFC, 0x0A, 0, 0x60, 0x3D, 0x08, 0});
    frame(87, {0xF3, 0xFF, 0xFF, 0xFF, 0xF9, 0xFF, 0xFF, 0xFF});
    frame(41, {});
    frame(1, {});
    frame(0, {});
    frame(0, {});
    frame(3, {});
    EXPECT_EQ(bytes, expected);
}

}  // namespace
