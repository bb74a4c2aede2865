/*
 * Checks the callbacks through which libtiff works on a vcFile, and the opening of a TIFF over
 * such a file. The fixture gives each of its tests a ten-byte memory file open for reading, and
 * the tests call the callbacks directly, with the file as the handle. Since the file has one
 * position that the callbacks share, several tests set it, call a callback and then read a byte to
 * see where it stands.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>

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

TEST_F(TenBytes, MapServesACopyOfTheWholeFile) {
    ASSERT_EQ(TiffSeekProc(Handle(), 5, SEEK_SET), 5u);
    void* base = nullptr;
    toff_t size = 0;
    ASSERT_EQ(TiffMapProc(Handle(), &base, &size), 1);
    ASSERT_EQ(size, 10u);
    EXPECT_EQ(std::memcmp(base, "0123456789", 10), 0);
    TiffUnmapProc(Handle(), base, size);
    char c = 0;
    EXPECT_EQ(TiffReadProc(Handle(), &c, 1), 1);
    EXPECT_EQ(c, '5');
}

TEST(TiffClient, EmptyFileIsNotMapped) {
    CFileMemory file;
    file.Open(1);
    void* base = nullptr;
    toff_t size = 0;
    // The answer 0 makes libtiff read through the callbacks instead.
    EXPECT_EQ(TiffMapProc(static_cast<vcFile*>(&file), &base, &size), 0);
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
