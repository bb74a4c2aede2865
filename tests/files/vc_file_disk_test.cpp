/*
 * Checks CFileDisk on real files in a temporary folder: opening, reading, seeking, writing and
 * deleting, with the error code each step leaves behind. Open's outcome is read from GetLastError,
 * GetMode and HasStream, so the tests look at these right after the call. The code belongs to the
 * latest operation: a later success sets it back to BERR_NONE, and a later failure replaces it.
 * The order of calls within a test therefore matters.
 */
#include "files/vc_file_disk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Widens each UTF-8 byte to one unit, which is right only for ASCII; a name with other characters
// must be appended as UTF-16, as WidePathsReachTheirFiles does.
std::u16string Wide(const fs::path& path) {
    const std::u8string text = path.u8string();
    std::u16string out;
    for (char8_t c : text) {  // the test paths are ASCII
        out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

class CFileDiskTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_Dir.empty()); }

    // The temporary stream is flushed and closed when its statement ends, so the file is complete
    // by the time the path is returned.
    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = m_Dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Declared before m_Dir, whose initialiser uses it.
    rgtest::TempFolder m_Temp{"vc_file_disk"};
    fs::path m_Dir = m_Temp.Path();
};

TEST_F(CFileDiskTest, OpenMissingFileForReading) {
    CFileDisk file(Wide(m_Dir / "missing.tif"));
    file.Open(kFileModeRead);
    EXPECT_EQ(file.GetLastError(), BERR_CANT_OPEN_FILE);
    EXPECT_EQ(file.GetMode(), kFileModeClosed);
    EXPECT_FALSE(file.HasStream());
    uint8_t buffer[4];
    EXPECT_EQ(file.Read(buffer, 4, false), 0u);
    // Reading without a stream replaces the code from the failed open, and the file counts as
    // being at its end.
    EXPECT_EQ(file.GetLastError(), BERR_INVALID_PARAMETER);
    EXPECT_TRUE(file.IsEOF());
}

TEST_F(CFileDiskTest, OpenFailures) {
    struct Case {
        const char* name;
        std::u16string path;
        int32_t mode;
        BErrorCode code;
    };
    // BERR_CANT_OPEN_FILE is for read mode only. Read-write on a missing file and an unknown mode
    // both answer BERR_CANT_CREATE_FILE, the latter even though a.bin exists, and an empty name is
    // refused as a bad parameter.
    const Case cases[] = {
        {"create in a missing folder", Wide(m_Dir / "no" / "x.bin"), kFileModeCreate,
         BERR_CANT_CREATE_FILE},
        {"read-write of a missing file", Wide(m_Dir / "none.bin"), kFileModeReadWrite,
         BERR_CANT_CREATE_FILE},
        {"unknown mode", Wide(WriteFile("a.bin", "abc")), 7, BERR_CANT_CREATE_FILE},
        {"empty name", u"", kFileModeRead, BERR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        CFileDisk file(c.path);
        file.Open(c.mode);
        EXPECT_EQ(file.GetLastError(), c.code) << c.name;
        EXPECT_EQ(file.GetMode(), kFileModeClosed) << c.name;
        EXPECT_FALSE(file.HasStream()) << c.name;
    }
}

TEST_F(CFileDiskTest, OpenTwiceLeavesTheStream) {
    CFileDisk file(Wide(WriteFile("t.bin", "0123456789")));
    file.Open(kFileModeRead);
    ASSERT_EQ(file.GetLastError(), BERR_NONE);
    // A second Open is refused before it touches the file: had create mode taken effect, the ten
    // digits would be gone and the read below would not give "012".
    file.Open(kFileModeCreate);
    EXPECT_EQ(file.GetLastError(), BERR_INVALID_PARAMETER);
    EXPECT_EQ(file.GetMode(), kFileModeRead);
    char buffer[3] = {};
    EXPECT_EQ(file.Read(buffer, 3, false), 3u);
    EXPECT_EQ(std::string(buffer, 3), "012");
}

TEST_F(CFileDiskTest, LengthRewindsAndReadsStopAtTheEnd) {
    CFileDisk file(Wide(WriteFile("t.bin", "0123456789")));
    file.Open(kFileModeRead);
    char buffer[8] = {};
    ASSERT_EQ(file.Read(buffer, 4, false), 4u);
    EXPECT_EQ(file.GetLength(), 10u);
    // A seek by 0 from the current position reports where the file stands: at 0, not 4, because
    // GetLength went back to the start.
    EXPECT_EQ(file.Seek(0, kSeekFromCurrent), 0u);

    EXPECT_EQ(file.Seek(5, kSeekFromStart), 5u);
    // Five bytes are left after offset 5, so a request for 8 returns 5; the next read returns 0,
    // and neither counts as an error.
    EXPECT_EQ(file.Read(buffer, 8, true), 5u);
    EXPECT_EQ(std::string(buffer, 5), "56789");
    EXPECT_EQ(file.Read(buffer, 8, false), 0u);
    EXPECT_EQ(file.GetLastError(), BERR_NONE);
    EXPECT_TRUE(file.IsEOF());

    // 3 back from the end of 10 bytes is 7, and 1 further is 8. An origin of 3 is refused with a
    // result of 0, which only the error code tells apart from a seek to the start.
    EXPECT_EQ(file.Seek(-3, kSeekFromEnd), 7u);
    EXPECT_EQ(file.Seek(1, kSeekFromCurrent), 8u);
    EXPECT_EQ(file.Seek(0, 3), 0u);
    EXPECT_EQ(file.GetLastError(), BERR_FILE_SIZE);
}

TEST_F(CFileDiskTest, WriteFlushAndWrongStates) {
    const fs::path path = m_Dir / "out.bin";
    CFileDisk file(Wide(path));
    const char text[] = "hello";
    file.Write(text, 5);
    EXPECT_EQ(file.GetLastError(), BERR_INVALID_PARAMETER);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetLastError(), BERR_INVALID_PARAMETER);

    file.Open(kFileModeCreate);
    ASSERT_EQ(file.GetLastError(), BERR_NONE);
    EXPECT_FALSE(file.IsEOF());  // only a file open for reading reports its end
    file.Write(text, 5);
    EXPECT_EQ(file.GetLastError(), BERR_NONE);
    // Null data and a zero length are refused with different codes, and neither adds to the file,
    // as its size of 5 after Close shows.
    file.Write(nullptr, 5);
    EXPECT_EQ(file.GetLastError(), BERR_INVALID_PARAMETER);
    file.Write(text, 0);
    EXPECT_EQ(file.GetLastError(), BERR_FILE_WRITE);
    file.Flush();
    EXPECT_EQ(file.GetLastError(), BERR_NONE);
    char buffer[2];
    // Create mode gives a file for writing only, so a read is refused like one on a closed file.
    EXPECT_EQ(file.Read(buffer, 2, false), 0u);
    EXPECT_EQ(file.GetLastError(), BERR_INVALID_PARAMETER);
    file.Close();
    EXPECT_EQ(fs::file_size(path), 5u);
    file.Flush();
    EXPECT_EQ(file.GetLastError(), BERR_INVALID_PARAMETER);

    // The same object can be opened again after Close. Read-write keeps the 5 bytes, so one more
    // written at the end makes 6.
    file.Open(kFileModeReadWrite);
    EXPECT_EQ(file.Seek(0, kSeekFromEnd), 5u);
    file.Write("!", 1);
    file.Close();
    EXPECT_EQ(fs::file_size(path), 6u);
}

TEST_F(CFileDiskTest, DeleteClosesAndRemoves) {
    const fs::path path = WriteFile("d.bin", "x");
    CFileDisk file(Wide(path));
    file.Open(kFileModeRead);
    file.Delete();
    EXPECT_EQ(file.GetLastError(), BERR_NONE);
    EXPECT_FALSE(file.HasStream());
    EXPECT_FALSE(fs::exists(path));
    // The name is kept after the first Delete, so this one fails on the missing file with
    // BERR_FILE_DELETE; without a name the code is BERR_INVALID_PARAMETER.
    file.Delete();
    EXPECT_EQ(file.GetLastError(), BERR_FILE_DELETE);
    CFileDisk unnamed(u"");
    unnamed.Delete();
    EXPECT_EQ(unnamed.GetLastError(), BERR_INVALID_PARAMETER);
    EXPECT_EQ(unnamed.GetName(), "");
}

TEST_F(CFileDiskTest, WidePathsReachTheirFiles) {
    // A Latin letter with a diaeresis and a character outside the basic plane (a surrogate pair).
    const std::u16string name = u"Bild-\u00E4-\U0001F600.tif";
    // The standard library creates the file from the same UTF-16 name, so the open below succeeds
    // only if CFileDisk converts the surrogate pair to the same file name.
    const fs::path path = m_Dir / fs::path(name);
    std::ofstream(path, std::ios::binary) << "II*";
    std::u16string wide = Wide(m_Dir);
    wide += u'/';
    wide += name;
    CFileDisk file(wide);
    file.Open(kFileModeRead);
    ASSERT_EQ(file.GetLastError(), BERR_NONE);
    EXPECT_EQ(file.GetLength(), 3u);
}

}  // namespace
