#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/vc_file_memory.h"
#include "import/tiff_client.h"
#include "support/tiff_builder.h"

namespace {

constexpr auto kFailed = static_cast<toff_t>(-1);

// A memory file holding "0123456789", open for reading.
class TenBytes : public ::testing::Test {
protected:
    void SetUp() override {
        m_file.Open(2);
        m_file.Write("0123456789", 10);
        m_file.Close();
        m_file.Open(1);
    }
    // thandle_t is a void pointer, so the conversion to the base class must come first; the
    // address of the base may differ from that of the derived object.
    thandle_t Handle() { return static_cast<vcFile*>(&m_file); }
    CFileMemory m_file;
};

TEST_F(TenBytes, SeekAnswersThePositionReached) {
    struct Case {
        toff_t offset;
        int whence;
        toff_t expected;
    };
    // Every case starts at position 4 of 10, so -2 from there gives 2 and -3 from the end gives 7.
    // -(1 << 33) has only zeros in its low 32 bits; cut to 32 bits it would pass as a seek by 0
    // and answer 4.
    const Case cases[] = {
        {4, SEEK_SET, 4},
        {static_cast<toff_t>(-2), SEEK_CUR, 2},
        {3, SEEK_CUR, 7},
        {static_cast<toff_t>(-3), SEEK_END, 7},
        {kFailed, SEEK_SET, kFailed},      // libtiff's invalid offset
        {0x80000000u, SEEK_SET, kFailed},  // beyond the 32-bit offset of the file
        {toff_t{1} << 32, SEEK_SET, kFailed},
        {static_cast<toff_t>(-(int64_t{1} << 33)), SEEK_CUR, kFailed},
        {1, 3, kFailed},         // no such origin
        {1, SEEK_END, kFailed},  // the memory file refuses: no throw out
        {0, SEEK_SET, kFailed},  // position 0 is the file's failure answer
    };
    for (const Case& c : cases) {
        m_file.Seek(0, 0);
        m_file.Seek(4, 0);
        EXPECT_EQ(TiffSeekProc(Handle(), c.offset, c.whence), c.expected)
            << c.offset << " from " << c.whence;
    }
}

TEST_F(TenBytes, ReadGivesWhatIsThereAndZeroOnThrow) {
    char buffer[16] = {};
    // From position 6 only four of the eight bytes asked for are left.
    ASSERT_EQ(TiffSeekProc(Handle(), 6, SEEK_SET), 6u);
    EXPECT_EQ(TiffReadProc(Handle(), buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(TiffReadProc(Handle(), buffer, 8), 0);
    m_file.Close();  // reading a closed memory file throws
    EXPECT_EQ(TiffReadProc(Handle(), buffer, 8), 0);
    EXPECT_EQ(TiffWriteProc(Handle(), buffer, 8), 0);
}

TEST_F(TenBytes, SizeKeepsThePosition) {
    ASSERT_EQ(TiffSeekProc(Handle(), 3, SEEK_SET), 3u);
    EXPECT_EQ(TiffSizeProc(Handle()), 10u);
    char c = 0;
    EXPECT_EQ(TiffReadProc(Handle(), &c, 1), 1);
    EXPECT_EQ(c, '3');
}

// The input read through ordinary reads: a file that shrinks under an open handle (or a
// medium that goes away) gives a read error, never a fault on a page no longer backed.
TEST(TiffClient, AFileThatShrinksAfterOpeningGivesAReadError) {
    rgtest::TiffPage page;
    page.width = 512;
    page.height = 512;
    page.pixels.assign(size_t{512} * 512, 0x5A);
    const rgtest::TempFile file(rgtest::WriteTiff({page}));
    const TiffFileSession session(file.Path16().c_str());
    TIFF* tif = session.Handle();
    ASSERT_NE(tif, nullptr);
    const tmsize_t size = TIFFStripSize(tif);
    std::vector<uint8_t> strip(static_cast<size_t>(size));
    ASSERT_EQ(TIFFReadEncodedStrip(tif, 0, strip.data(), size), size);
    std::filesystem::resize_file(file.Path(), 8);
    EXPECT_EQ(TIFFReadEncodedStrip(tif, 0, strip.data(), size), -1);
}

TEST(TiffClient, OpensAMemoryFileAndKnowsTheLayerTag) {
    rgtest::TiffPage page;
    page.rawTags = {{kPhotoshopLayerTag, {1, 2, 3}}};
    page.pixels = {7};
    const std::vector<uint8_t> bytes = rgtest::WriteTiff({page});
    CFileMemory file;
    file.Open(2);
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.Close();
    file.Open(1);
    // libtiff calls the extender while it opens a file, so it must be installed before
    // OpenTiffFile.
    InstallPhotoshopLayerTagExtender();
    TIFF* tif = OpenTiffFile(&file, "rb");
    ASSERT_NE(tif, nullptr);
    EXPECT_STREQ(TIFFFileName(tif), "TIFF IMAGE");
    const TIFFField* field = TIFFFieldWithTag(tif, kPhotoshopLayerTag);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(TIFFFieldDataType(field), TIFF_UNDEFINED);
    uint32_t count = 0;
    void* data = nullptr;
    ASSERT_EQ(TIFFGetField(tif, kPhotoshopLayerTag, &count, &data), 1);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(static_cast<uint8_t*>(data)[2], 3);
    TIFFClose(tif);
}

}  // namespace
