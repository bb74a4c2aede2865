/*
 * Splits path texts through PathName and checks the parts, the returned result and the global
 * error state. A table drives the main test: each row goes once through SplitPath with separate
 * outputs and once through the constructor, and both must agree on validity. Later tests start
 * from constructed objects and check rebuilding, copying and validation of another text. The error
 * state is shared by the whole process, so the fixture clears it around each test, and tests that
 * fail a split on purpose clear it again before expecting a clean one.
 */
#include "base/path_name.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error_state.h"
#include "platform/codepage.h"

namespace {

// One row: the input, whether it splits, and the four expected parts. The parts are compared for
// invalid rows too, because a failing split still has defined outputs.
struct Split {
    std::string text;
    bool valid;
    std::string root, location, name, type;
};

class PathNameTest : public ::testing::Test {
protected:
    void SetUp() override { ClearError(); }
    void TearDown() override { ClearError(); }
};

TEST_F(PathNameTest, SplitsIntoRootLocationNameAndType) {
    // 256 characters is the longest component accepted. The row with this text is valid; the row
    // with one more "x" (257) is refused.
    const std::string component256(256, 'n');
    // The location repeats the root: "C:\dir\sub\file.txt" gives root "C:\" and location
    // "C:\dir\sub\". The type starts after the last dot of the final component, so "a.b.c" gives
    // "a.b" and "c", while the dot in "dir.x\name" does not count. A type may have 16 characters;
    // with 17 the dot and the tail stay in the name. Forward slashes do not separate.
    const Split cases[] = {
        {"C:\\dir\\sub\\file.txt", true, "C:\\", "C:\\dir\\sub\\", "file", "txt"},
        {"\\\\srv\\share\\dir\\f.x", true, "\\\\srv\\share\\", "\\\\srv\\share\\dir\\", "f", "x"},
        {"\\\\srv\\share\\f.txt", true, "\\\\srv\\share\\", "\\\\srv\\share\\", "f", "txt"},
        {"dir\\file.txt", true, "", "dir\\", "file", "txt"},
        {"C:\\dir\\", true, "C:\\", "C:\\dir\\", "", ""},
        {"C:\\a\\b.c", true, "C:\\", "C:\\a\\", "b", "c"},
        {"C:/dir/file.txt", true, "", "", "C:/dir/file", "txt"},
        {"/tmp/out.qnd", true, "", "", "/tmp/out", "qnd"},
        {"file.", true, "", "", "file", ""},
        {".profile", true, "", "", "", "profile"},
        {"a.b.c", true, "", "", "a.b", "c"},
        {"dir.x\\name", true, "", "dir.x\\", "name", ""},
        {"f." + std::string(16, 't'), true, "", "", "f", std::string(16, 't')},
        {"f." + std::string(17, 't'), true, "", "", "f." + std::string(17, 't'), ""},
        {"C:file.txt", true, "", "", "C:file", "txt"},
        {"1:\\x", true, "", "1:\\", "x", ""},
        {"\\dir\\f", true, "", "\\dir\\", "f", ""},
        {"\\\\srv", true, "", "\\\\", "srv", ""},  // no share: no root
        {component256, true, "", "", component256, ""},
        {"", false, "", "", "", ""},
        {"COM1", false, "", "", "", ""},
        {"lpt2:", false, "", "", "", ""},
        {"NUL", false, "", "", "", ""},
        {"\\\\.\\pipe\\x", false, "", "", "", ""},
        {component256 + "x", false, "", "", "", ""},
        // An over-long component keeps what was split before it.
        {"C:\\d\\" + component256, false, "C:\\", "C:\\d\\", "", ""},
    };
    const PathName splitter;
    for (const Split& c : cases) {
        // A failing row leaves kErrorPathName behind, which would break the check against 0 in a
        // valid row placed after it.
        ClearError();
        // The outputs start as "?" so that a part SplitPath leaves unwritten shows up instead of
        // passing for an empty one.
        String_256 name("?"), location("?"), type("?"), root("?");
        const int32_t result =
            splitter.SplitPath(String_256(c.text.c_str()), &name, &location, &type, &root, true);
        EXPECT_EQ(result, c.valid ? 1 : 0) << c.text;
        // The expected side is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(root.Text(), c.root) << c.text;
        EXPECT_EQ(location.Text(), c.location) << c.text;
        EXPECT_EQ(name.Text(), c.name) << c.text;
        EXPECT_EQ(type.Text(), c.type) << c.text;
        EXPECT_EQ(g_ErrorId, c.valid ? 0 : kErrorPathName) << c.text;

        const PathName path(String_256(c.text.c_str()));
        EXPECT_EQ(path.IsValid(), c.valid) << c.text;
    }
}

TEST_F(PathNameTest, ReportingIsOptional) {
    const PathName splitter;
    String_256 name, location, type, root;
    // With false as the last argument the split still returns 0, but the state from ClearError in
    // SetUp must stay as it was.
    EXPECT_EQ(splitter.SplitPath(String_256(""), &name, &location, &type, &root, false), 0);
    EXPECT_EQ(g_ErrorCleared, 1);
}

TEST_F(PathNameTest, DeviceNames) {
    struct Case {
        const char* text;
        bool device;
    };
    // Case is ignored and one trailing colon is allowed. At most one digit may follow COM or LPT,
    // so "COM9:" is a device and "COM10" is not. A longer word that merely begins with a device
    // name, such as "CONSOLE", is an ordinary file.
    const Case cases[] = {
        {"COM1", true},     {"lpt2:", true},  {"NUL", true},   {"nul", true},     {"AUX", true},
        {"CON", true},      {"PRN", true},    {"COM", true},   {"LPT:", true},    {"COM9:", true},
        {"\\\\.\\x", true}, {"COM10", false}, {"COMA", false}, {"NULL", false},   {"LPT1x", false},
        {"CONSOLE", false}, {"file", false},  {"", false},     {"COM\xB9", true}, {"LPTx:", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathName::IsDeviceName(c.text), c.device) << c.text;
    }
    EXPECT_FALSE(PathName::IsDeviceName(nullptr));
}

TEST_F(PathNameTest, RebuildsThePath) {
    struct Case {
        const char* text;
        const char* path;
        const char* withSlash;
        const char* fileName;
    };
    // Asking for a slash adds one only where the path does not already end in it: "C:\a\" stays
    // the same. "file." splits into "file" and an empty type, so its dot is gone after rebuilding.
    const Case cases[] = {
        {"C:\\a\\b.c", "C:\\a\\b.c", "C:\\a\\b.c\\", "b.c"},
        {"C:\\a\\", "C:\\a\\", "C:\\a\\", ""},
        {"dir\\noext", "dir\\noext", "dir\\noext\\", "noext"},
        {"\\", "\\", "\\", ""},
        {"file.", "file", "file\\", "file"},
    };
    for (const Case& c : cases) {
        const PathName path(String_256(c.text));
        ASSERT_TRUE(path.IsValid()) << c.text;
        EXPECT_STREQ(path.GetPath().Text(), c.path) << c.text;
        EXPECT_STREQ(path.GetPath(true).Text(), c.withSlash) << c.text;
        EXPECT_STREQ(path.GetFileName().Text(), c.fileName) << c.text;
    }
    // False leaves the type out; the default used in the table keeps it.
    const PathName file(String_256("C:\\x\\name.ext"));
    EXPECT_STREQ(file.GetFileName(false).Text(), "name");

    const PathName empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_STREQ(empty.GetPath().Text(), "");
    // Even an empty path gets the requested slash.
    EXPECT_STREQ(empty.GetPath(true).Text(), "\\");
}

TEST_F(PathNameTest, CopiesAllParts) {
    const PathName original(String_256("C:\\a\\b.c"));
    PathName copy(original);
    EXPECT_TRUE(copy.IsValid());
    EXPECT_STREQ(copy.GetPath().Text(), "C:\\a\\b.c");
    PathName assigned;
    assigned = original;
    // The location already contains the root, so the root is read through its own getter to show
    // that it was copied as well.
    EXPECT_STREQ(assigned.GetRoot().Text(), "C:\\");
    EXPECT_STREQ(assigned.GetType().Text(), "c");
}

TEST_F(PathNameTest, IsValidPathTextLeavesTheObject) {
    const PathName path(String_256("C:\\a\\b.c"));
    EXPECT_FALSE(path.IsValidPathText(String_256("COM1")));
    EXPECT_EQ(g_ErrorId, kErrorPathName);
    EXPECT_TRUE(path.IsValid());
    EXPECT_STREQ(path.GetPath().Text(), "C:\\a\\b.c");
    // The refused "COM1" left its error set; without this the last check could not tell whether
    // "x.y" reported anything.
    ClearError();
    EXPECT_TRUE(path.IsValidPathText(String_256("x.y")));
    EXPECT_EQ(g_ErrorCleared, 1);
}

TEST_F(PathNameTest, DoubleByteCharactersUnderADoubleBytePage) {
    // 0x81 0x5C is one character whose trail byte is a backslash.
    CustomCodePage page(50010);
    page.AddDoubleByte(0x81, 0x5C, 0x30BD);
    page.AddDoubleByte(0x81, 0x2E, 0x30BE);
    // The page lives on this stack frame, so the previous one must be put back before the test
    // returns. The checks in between use EXPECT, which continues after a failure, and so the
    // restoring call is reached.
    const CodePage* previous = SetAnsiCodePage(&page);

    // A final backslash after a lead byte is no separator.
    const PathName trail(String_256("dir\\x\x81\\"));
    EXPECT_STREQ(trail.GetPath(true).Text(), "dir\\x\x81\\\\");
    // The type search steps over double-byte characters: 0x81 0x2E is no dot.
    const PathName dot(String_256("ab\x81.c"));
    EXPECT_STREQ(dot.GetType().Text(), "");
    EXPECT_STREQ(dot.GetName().Text(), "ab\x81.c");

    SetAnsiCodePage(previous);
}

}  // namespace
