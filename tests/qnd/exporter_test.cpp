/*
 * Checks the exporter's output byte for byte: a signature of eight bytes, then for each record a
 * little-endian 32-bit tag, a 32-bit payload size and the payload itself. The usual path is to
 * create an exporter, start it on a MemoryStream and write records. Several tests never call Flush
 * and look at the stream only after the exporter's scope has closed, because destruction delivers
 * what is still pending and gives back the stream reference. An exporter takes one target for its
 * lifetime, be it stream, memory or file. The last test drives the lower-level RecordStreamWriter,
 * whose failures are noted in the global error text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/error_state.h"
#include "qnd/exporter.h"
#include "qnd/record_stream_writer.h"
#include "qnd/record_tags.h"
#include "support/memory_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kSignature = {0x51, 0x4E, 0x44, 0x41, 0xA3, 0xA3, 0x0D, 0x0A};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The exporter takes a reference to the stream but does not own the MemoryStream object, so
// callers declare the stream first and let it outlive the exporter.
std::unique_ptr<CExporter> StartedOn(MemoryStream& stream) {
    std::unique_ptr<CExporter> exporter(CreateExporter());
    EXPECT_NE(exporter, nullptr);
    EXPECT_TRUE(exporter->StartExportToStream(&stream));
    return exporter;
}

TEST(Exporter, StartWritesTheSignatureAndHoldsOneReference) {
    MemoryStream stream;
    {
        auto exporter = StartedOn(stream);
        // One reference belongs to the stream's creator and one was added by the start.
        EXPECT_EQ(stream.RefCount(), 2);
        EXPECT_EQ(exporter->GetRecordCount(), 0u);
        EXPECT_TRUE(exporter->Flush());
        EXPECT_EQ(stream.Bytes(), kSignature);
    }
    // Flush has already delivered the signature, so destruction must not write it a second time.
    EXPECT_EQ(stream.Bytes(), kSignature);
    EXPECT_EQ(stream.RefCount(), 1) << "the exporter's reference went back at destruction";
}

TEST(Exporter, FramesAndNumbersRecords) {
    MemoryStream stream;
    {
        auto exporter = StartedOn(stream);
        CQuendaFileRecord page(REC_PAGE_SIZE, 17);
        ASSERT_TRUE(page.Init(false));
        for (uint8_t i = 1; i <= 17; ++i) {
            ASSERT_TRUE(page.WriteBYTE(i));
        }
        // A value no record can get, so the check below proves that WriteRecord stored the number.
        // Numbering starts at 1.
        int32_t number = -5;
        EXPECT_TRUE(exporter->WriteRecord(&page, &number));
        EXPECT_EQ(number, 1);
        EXPECT_TRUE(exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL, &number));
        EXPECT_EQ(number, 2);
        // A record of size 0 sent through WriteRecord must give the same bare eight-byte header as
        // WriteZeroSizeRecord. The call also leaves out the number argument, which is optional.
        CQuendaFileRecord empty(REC_40, 0);
        ASSERT_TRUE(empty.Init(false));
        EXPECT_TRUE(exporter->WriteRecord(&empty));
        EXPECT_EQ(exporter->GetRecordCount(), 3u);
    }
    Bytes payload;
    for (uint8_t i = 1; i <= 17; ++i) {
        payload.push_back(i);
    }
    // 0x2D is the tag 45 and 0x11 the size 17. The odd length shows that payloads are not padded:
    // the next tag follows the 17th byte directly, and the whole stream is 8 + 25 + 8 + 8 = 49
    // bytes.
    EXPECT_EQ(stream.Bytes(), Concat({kSignature,
                                      {0x2D, 0, 0, 0, 0x11, 0, 0, 0},
                                      payload,
                                      {1, 0, 0, 0, 0, 0, 0, 0},
                                      {40, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST(Exporter, RefusalsLeaveTheStreamAlone) {
    MemoryStream stream;
    MemoryStream other;
    {
        std::unique_ptr<CExporter> exporter(CreateExporter());
        // Refused calls must leave the caller's number as it was, so 77 has to survive both before
        // and after the start.
        int32_t number = 77;
        EXPECT_FALSE(exporter->WriteZeroSizeRecord(REC_FILE_END, &number)) << "not started";
        EXPECT_FALSE(exporter->Flush());
        EXPECT_EQ(number, 77);
        EXPECT_FALSE(exporter->StartExportToStream(nullptr));
        ASSERT_TRUE(exporter->StartExportToStream(&stream));
        // Once started, the exporter turns down each kind of second start. The other stream must
        // come out of it empty and with its single reference.
        EXPECT_FALSE(exporter->StartExportToStream(&other));
        EXPECT_FALSE(exporter->StartExportToMemory());
        EXPECT_FALSE(exporter->StartExportToFile("unused.qnd"));
        EXPECT_FALSE(exporter->WriteRecord(nullptr, &number));
        EXPECT_EQ(number, 77);
        void* data = nullptr;
        uint32_t size = 0;
        // A stream export has no memory block to hand out, even though the exporter is running.
        EXPECT_FALSE(exporter->GetMemoryBuffer(&data, &size));
        EXPECT_EQ(exporter->GetRecordCount(), 0u);
    }
    EXPECT_EQ(stream.Bytes(), kSignature);
    EXPECT_TRUE(other.Bytes().empty());
    EXPECT_EQ(other.RefCount(), 1);
}

// Claims a payload it does not have.
class HollowRecord : public CQuendaFileRecord {
public:
    // Init is not called, as the overrides supply what the exporter asks for: a size of 17 and no
    // buffer.
    HollowRecord() : CQuendaFileRecord(REC_PAGE_SIZE, 17) {}
    uint32_t GetSize() const override { return 17; }
    const BYTE* GetBuffer() const override { return nullptr; }
};

TEST(Exporter, RecordWithoutItsPayloadIsLeftOut) {
    MemoryStream stream;
    {
        auto exporter = StartedOn(stream);
        HollowRecord hollow;
        int32_t number = -1;
        // Leaving a record out still counts as success, but neither header nor payload is written
        // and the number reported is 0, the count so far. The next record therefore becomes number
        // 1.
        EXPECT_TRUE(exporter->WriteRecord(&hollow, &number));
        EXPECT_EQ(number, 0);
        EXPECT_TRUE(exporter->WriteZeroSizeRecord(REC_FILE_END, &number));
        EXPECT_EQ(number, 1) << "numbers stay the records' positions in the stream";
    }
    EXPECT_EQ(stream.Bytes(), Concat({kSignature, {3, 0, 0, 0, 0, 0, 0, 0}}));
}

TEST(Exporter, FlushReportsWhetherEveryByteArrived) {
    struct Case {
        // Runs before the exporter starts, so limits and failures already apply to the first bytes
        // written, the signature included.
        const char* name;
        void (*arrange)(MemoryStream&);
        bool arrived;
    };
    const Case cases[] = {
        {"accepting stream", [](MemoryStream&) {}, true},
        // Partial writes are picked up by the following flushes.
        {"seven bytes per write", [](MemoryStream& s) { s.SetWriteLimit(7); }, true},
        {"write failure",
         [](MemoryStream& s) {
             s.FailCall(MemoryStream::Method::Write, STG_E_MEDIUMFULL, 1, true);
         },
         false},
        {"one write fails",
         [](MemoryStream& s) { s.FailCall(MemoryStream::Method::Write, STG_E_WRITEFAULT); }, false},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        c.arrange(stream);
        auto exporter = StartedOn(stream);
        CQuendaFileRecord big(REC_COLOUR_PROFILE, 1500);
        ASSERT_TRUE(big.Init(false));
        // The results of both writes are ignored on purpose: a failing stream may show itself at
        // either call, and only the verdict of Flush is under test.
        exporter->WriteRecord(&big);
        exporter->WriteZeroSizeRecord(REC_FILE_END);
        EXPECT_EQ(exporter->Flush(), c.arrived) << c.name;
        if (c.arrived) {
            // Signature, header, profile payload and the empty end record add up to 1524 bytes. At
            // seven bytes per write that takes at least 218 writes.
            EXPECT_EQ(stream.Size(), 8u + 8 + 1500 + 8) << c.name;
        }
    }
}

TEST(Exporter, MemoryExportDescribesItsBlock) {
    std::unique_ptr<CExporter> exporter(CreateExporter());
    ASSERT_TRUE(exporter->StartExportToMemory());
    CQuendaFileRecord rgb(REC_COLOUR_RGB, 3);
    ASSERT_TRUE(rgb.Init(false));
    ASSERT_TRUE(rgb.WriteBYTE(1) && rgb.WriteBYTE(2) && rgb.WriteBYTE(3));
    int32_t number = 0;
    EXPECT_TRUE(exporter->WriteRecord(&rgb, &number));
    EXPECT_EQ(number, 1);
    EXPECT_TRUE(exporter->Flush());
    void* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(exporter->GetMemoryBuffer(nullptr, &size));
    ASSERT_TRUE(exporter->GetMemoryBuffer(&data, &size));
    // 8 for the signature, 8 for the record header and 3 for the colour bytes.
    ASSERT_EQ(size, 19u) << "the bytes written, not the size of the block";
    const auto* bytes = static_cast<const uint8_t*>(data);
    EXPECT_EQ(Bytes(bytes, bytes + 19), Concat({kSignature, {50, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3}}));
}

TEST(Exporter, DiskExport) {
    const std::filesystem::path dir =
        std::filesystem::path(RG_BINARY_DIR) / "tests" / "qnd" / "exporter_disk";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "document.qnd").string();
    // Removes what an earlier run left behind, so the bytes compared below come from this export.
    std::filesystem::remove(path);
    {
        std::unique_ptr<CExporter> exporter(CreateExporter());
        ASSERT_TRUE(exporter->StartExportToFile(path.c_str()));
        EXPECT_TRUE(exporter->WriteZeroSizeRecord(REC_FILE_END));
        EXPECT_TRUE(exporter->Flush());
    }
    std::ifstream in(path, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, Concat({kSignature, {3, 0, 0, 0, 0, 0, 0, 0}}));

    std::unique_ptr<CExporter> failing(CreateExporter());
    const std::string missing = (dir / "no such folder" / "x.qnd").string();
    EXPECT_FALSE(failing->StartExportToFile(missing.c_str()));
    // A failed file start uses up the exporter as well: it cannot be turned to another target
    // afterwards.
    EXPECT_FALSE(failing->StartExportToMemory()) << "the unopened file is kept";
}

}  // namespace

namespace {

TEST(RecordStreamWriter, MissingFileOrRecordNoteTheirCheck) {
    RecordStreamWriter writer;
    writer.Reset();
    // The error text is global, so it is cleared before each check; otherwise a search could match
    // what an earlier failure left. The last clear keeps the text from reaching later tests.
    ClearError();
    EXPECT_FALSE(writer.Open(nullptr));
    EXPECT_NE(std::string(g_ErrorText).find("cqfile"), std::string::npos) << g_ErrorText;
    EXPECT_NE(std::string(g_ErrorText).find("220"), std::string::npos) << g_ErrorText;
    ClearError();
    EXPECT_EQ(writer.WriteRecord(nullptr), 0);
    EXPECT_NE(std::string(g_ErrorText).find("1541"), std::string::npos) << g_ErrorText;
    EXPECT_EQ(writer.GetRecordCount(), 0u);
    EXPECT_FALSE(writer.WriteBytes(nullptr, 1));
    // A null pointer is refused only when there are bytes to take from it; a length of zero
    // succeeds.
    EXPECT_TRUE(writer.WriteBytes(nullptr, 0));
    ClearError();
}

}  // namespace
