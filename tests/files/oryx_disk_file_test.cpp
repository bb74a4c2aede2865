/*
 * Checks OryxDiskFile against real files in a temporary folder, with standard streams preparing
 * the files beforehand and reading them back afterwards. The fixture is built anew for every test,
 * so a file one case needs to be missing is not left over from another test. A case turns its path
 * text into a PathName, opens it with a set of mode flags, then writes, reads or queries the file.
 * Written contents are compared only after Close, because until then output may still sit in a
 * buffer.
 */
#include "files/oryx_disk_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/error_state.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class OryxDiskFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder to work in.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    std::string PathOf(const char* name) const { return (dir_ / name).string(); }
    static PathName Path(const std::string& text) { return PathName(String_256(text.c_str())); }

    // Must stay above dir_: members are initialised in declaration order, and dir_ reads its path
    // from this one.
    rgtest::TempFolder temp_{"rg_disk"};
    fs::path dir_ = temp_.Path();
};

// A file that can't be opened also gives an empty string, so tests that care whether a file exists
// ask fs::exists instead.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios_base::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(OryxDiskFileTest, WriteThenSize) {
    const std::string path = PathOf("out.qnd");
    OryxDiskFile file(1024, 0, 0);
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open(Path(path), kModeOut | kModeBinary, OryxDiskFile::kCrtShareDenyNone));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.IsStreamBased(0));
    file.Write("0123456789", 10);
    EXPECT_EQ(file.GetSize(), 10u);  // buffered output counted
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadAll(path), "0123456789");
    // The path outlives Close.
    EXPECT_STREQ(file.GetPathName().GetPath(false).Text(), path.c_str());
}

TEST_F(OryxDiskFileTest, OpenModes) {
    const std::string existing = PathOf("existing.bin");
    std::ofstream(existing) << "data";
    struct Case {
        std::string path;
        uint32_t mode;
        bool opens;
    };
    // The rows share existing.bin and run in order, so none of them may open it in a mode that
    // empties it; the check for "data" after the loop relies on that.
    const Case cases[] = {
        {PathOf("missing.bin"), kModeIn, false},  // reading never creates
        {existing, kModeIn, true},
        {existing, kModeOut | kModeNoReplace, false},
        {PathOf("new.bin"), kModeOut | kModeNoReplace, true},
        {PathOf("absent.bin"), kModeOut | kModeNoCreate, false},
        {PathOf("no_dir") + "/x.bin", kModeOut, false},
        {PathOf("made.bin"), kModeIn | kModeOut, true},  // in and out make a missing file
        {existing, kModeIn | kModeOut, true},
    };
    for (const Case& c : cases) {
        // Cleared for every row, so that the g_ErrorCleared check below speaks for this open
        // alone: a refused open shows in the return value and the stream's bad bit, and the flag
        // still reads 1.
        ClearError();
        OryxDiskFile file(1024, 0, 0);
        EXPECT_EQ(file.Open(Path(c.path), c.mode, 0x40), c.opens) << c.path << " " << c.mode;
        EXPECT_EQ(file.IsOpen(), c.opens) << c.path;
        EXPECT_EQ(file.GetStream()->bad(), !c.opens) << c.path;
        EXPECT_EQ(g_ErrorCleared, 1);
        file.Close();
    }
    EXPECT_FALSE(fs::exists(PathOf("missing.bin")));
    EXPECT_FALSE(fs::exists(PathOf("absent.bin")));
    EXPECT_EQ(ReadAll(existing), "data");  // in and out keep an existing file's contents
    EXPECT_TRUE(fs::exists(PathOf("made.bin")));
}

TEST_F(OryxDiskFileTest, OutputEmptiesAFileOnlyWithoutInAtEndOrAppend) {
    struct Case {
        uint32_t mode;
        const char* after;  // "data" overwritten or extended by "++"
    };
    // With in and out the file is kept and writing starts at offset 0, so "++" covers "da" and
    // leaves "++ta". At-end and append keep all four bytes and write after them, unless truncate
    // is given too, which wins over at-end.
    const Case cases[] = {
        {kModeOut, "++"},
        {kModeOut | kModeBinary, "++"},
        {kModeOut | kModeAtEnd, "data++"},
        {kModeOut | kModeAtEnd | kModeBinary, "data++"},
        {kModeOut | kModeAppend, "data++"},
        {kModeIn | kModeOut, "++ta"},
        {kModeOut | kModeTruncate, "++"},
        {kModeOut | kModeAtEnd | kModeTruncate, "++"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = PathOf("existing.bin");
        // Written afresh for each row, since the row before has changed it; the temporary stream
        // is closed at the end of the statement, before the file is opened again.
        std::ofstream(path) << "data";
        OryxDiskFile file(1024, 0, 0);
        ASSERT_TRUE(file.Open(Path(path), c.mode, OryxDiskFile::kCrtShareDenyNone));
        file.Write("++", 2);
        file.Close();
        EXPECT_EQ(ReadAll(path), c.after);
    }
    // At-end on a missing file makes it.
    OryxDiskFile file(1024, 0, 0);
    ASSERT_TRUE(file.Open(Path(PathOf("new.bin")), kModeOut | kModeAtEnd | kModeBinary, 0x40));
    file.Write("++", 2);
    file.Close();
    EXPECT_EQ(ReadAll(PathOf("new.bin")), "++");
}

TEST_F(OryxDiskFileTest, ReadBack) {
    const std::string path = PathOf("in.txt");
    std::ofstream(path) << "line one\nline two";
    OryxDiskFile file(1024, 0, 0);
    ASSERT_TRUE(file.Open(Path(path), kModeIn, 0x40));
    // 8 characters, a newline and 8 more make 17. The first ReadLine still returns "line one", so
    // asking for the size must not move the read position.
    EXPECT_EQ(file.GetSize(), 17u);
    CSimpleStringBuffer<256> line;
    file.ReadLine(line);
    EXPECT_STREQ(line.Buffer(), "line one");
    file.ReadLine(line);
    EXPECT_STREQ(line.Buffer(), "line two");
    // The last line has no newline, so reading it runs into the end of the file.
    EXPECT_TRUE(file.IsEof());
    file.Close();
}

TEST_F(OryxDiskFileTest, DescriptorsAreNotLeaked) {
    const std::string path = PathOf("fd.bin");
    std::ofstream(path) << "x";
    OryxDiskFile file(1024, 0, 0);
    ASSERT_TRUE(file.Open(Path(path), kModeIn, 0x40));
    const int32_t first = file.GetDescriptor();
    ASSERT_GE(first, 0);
    const int32_t second = file.GetDescriptor();
    ASSERT_GE(second, 0);
    // F_GETFD answers 0 for an open descriptor without the close-on-exec flag, and -1 for a closed
    // one.
    EXPECT_EQ(::fcntl(second, F_GETFD), 0);
    // Equal numbers prove nothing either way, as the system may hand out a number again once it is
    // closed.
    if (first != second) {
        EXPECT_EQ(::fcntl(first, F_GETFD), -1);  // the earlier one was closed
    }
    file.Close();

    OryxDiskFile none(1024, 0, 0);
    EXPECT_FALSE(none.Open(Path(PathOf("gone.bin")), kModeIn, 0x40));
    EXPECT_EQ(none.GetDescriptor(), -1);
    EXPECT_EQ(none.GetSize(), 0u);
}

TEST_F(OryxDiskFileTest, DisplayNameFitsTheBuffer) {
    struct Case {
        std::string path;
        std::string shown;
    };
    // With room for 20, the 12-character path is shown whole. The second path has 26, so only its
    // name is shown. In the third even the name has 25, so its last 17 characters follow "...",
    // which fills the 20 exactly.
    const Case cases[] = {
        {"C:\\dir\\a.txt", "C:\\dir\\a.txt"},
        {"C:\\some\\directory\\name.txt", "name.txt"},
        {"C:\\d\\averyveryverylongname.txt", "...yverylongname.txt"},
    };
    for (const Case& c : cases) {
        OryxDiskFile file(1024, 0, 0);
        file.Open(Path(c.path), kModeIn, 0x40);  // missing: the path is kept all the same
        StringBase shown;
        shown.Alloc(20);  // room for 20 characters
        EXPECT_TRUE(file.GetDisplayName(shown));
        EXPECT_EQ(std::string(shown.Text()), c.shown) << c.path;
    }
    OryxDiskFile file(1024, 0, 0);
    file.Open(Path("C:\\a\\b.c"), kModeIn, 0x40);
    String_256 shown;
    EXPECT_TRUE(file.GetDisplayName(shown));
    EXPECT_STREQ(shown.Text(), "C:\\a\\b.c");
}
