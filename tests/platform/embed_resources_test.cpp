// The build-time generator of the resource table, run on small inputs made here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test works in a directory of the build tree named after itself, such as
// embed_RefusesBadInput, so tests cannot overwrite each other's inputs. Nothing removes it
// afterwards.
class EmbedResources : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::path(RG_BINARY_DIR) / "tests" / "platform" /
                ("embed_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(m_dir);
    }

    // Binary mode carries carriage returns and raw bytes to the tool unchanged. The temporary
    // stream is closed at the end of its statement, so the file is complete before Run starts the
    // tool.
    fs::path Write(const std::string& name, const std::string& content) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Runs the tool; answers its exit status and leaves the generated text in m_output.
    // `mode` is "" for the C++ table or "--rc " for the resource script.
    int Run(const std::string& arguments, const std::string& mode = "") {
        const fs::path out = m_dir / "table.cpp";
        // Without this, a run that writes nothing would leave the table of an earlier run to be
        // read as its own. With no file to open, m_output ends up empty.
        fs::remove(out);
        const std::string command =
            (fs::path(RG_BINARY_DIR) / "resources" / "rg_embed_resources").string() + " " + mode +
            out.string() + " " + arguments + " 2>/dev/null";
        // The status is compared with zero alone, because std::system answers a wait status and
        // not the plain exit code.
        const int status = std::system(command.c_str());
        std::ifstream in(out, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        m_output = text.str();
        return status;
    }

    fs::path m_dir;
    std::string m_output;
};

TEST_F(EmbedResources, StringsBecomeWindows1252) {
    // The ids stand out of order, one line ends in CRLF, and the tab inside the text is written as
    // a backslash and a t for the tool to convert.
    const fs::path table =
        Write("s.tsv", "# comment\n\n7\tcaf\xC3\xA9 \xE2\x82\xAC\\t\"x\"\r\n3\tthree\n");
    const fs::path data = Write("d.bin", std::string("\x01\xFF", 2));
    ASSERT_EQ(Run("--strings " + table.string() + " --resource RT_DIALOG 206 " + data.string() +
                  " --resource icm_profile 202 " + data.string()),
              0);
    // Sorted by id; é is 0xE9 and the euro sign 0x80 in Windows-1252.
    const size_t three = m_output.find("{3, 5, \"three\"}");
    // The length counts converted bytes: c, a, f, é, space, euro, tab, quote, x and quote make 10.
    const size_t seven = m_output.find("{7, 10, \"caf\\351 \\200\\011\\042x\\042\"}");
    EXPECT_NE(three, std::string::npos) << m_output;
    EXPECT_NE(seven, std::string::npos) << m_output;
    EXPECT_LT(three, seven);
    // RT_DIALOG turns into the number 5 without a type name; the other type keeps its name, in
    // upper case, with number 0.
    EXPECT_NE(m_output.find("{5, nullptr, 206, nullptr, kData0, 2}"), std::string::npos);
    EXPECT_NE(m_output.find("{0, \"ICM_PROFILE\", 202, nullptr, kData1, 2}"), std::string::npos);
    EXPECT_NE(m_output.find("1,255,"), std::string::npos);
}

// The Windows build's script for windres: the same strings and resources, the files named.
TEST_F(EmbedResources, ResourceScriptNamesTheFiles) {
    const fs::path table = Write("s.tsv", "7\tcaf\xC3\xA9 \\n\"x\"\n");
    const fs::path dialog = Write("dialog.rc", "206 DIALOGEX 0, 0, 10, 10\n");
    const fs::path data = Write("d.bin", "x");
    ASSERT_EQ(Run("--strings " + table.string() + " --resource RT_DIALOG 206 " + dialog.string() +
                      " --resource icm_profile 202 " + data.string(),
                  "--rc "),
              0);
    EXPECT_NE(m_output.find("#pragma code_page(1252)"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("    7, \"caf\\351 \\012\\042x\\042\"\n"), std::string::npos)
        << m_output;
    // The dialog file is included because it carries its own 206 DIALOGEX statement, whereas the
    // other resource needs a line giving its id and type.
    EXPECT_NE(m_output.find("#include \"" + dialog.string() + "\"\n"), std::string::npos);
    EXPECT_NE(m_output.find("202 ICM_PROFILE \"" + data.string() + "\"\n"), std::string::npos);
}

TEST_F(EmbedResources, RefusesBadInput) {
    // Each table breaks a single rule. For example, \xC3 opens a two-byte UTF-8 sequence that
    // never ends, and 65536 is one more than 16 bits hold.
    const struct {
        const char* name;
        const char* content;
    } tables[] = {
        {"nochar.tsv", "1\t\xE4\xB8\x80\n"},  // no Windows-1252 form
        {"utf8.tsv", "1\t\xC3\n"},
        {"twice.tsv", "1\ta\n1\tb\n"},
        {"notab.tsv", "1 a\n"},
        {"range.tsv", "65536\ta\n"},
        {"empty.tsv", "1\t\n"},
        {"escape.tsv", "1\ta\\q\n"},
    };
    for (const auto& t : tables) {
        EXPECT_NE(Run("--strings " + Write(t.name, t.content).string()), 0) << t.name;
    }
    const fs::path data = Write("d.bin", "x");
    // Type names are put in upper case, so these two are the same resource given twice.
    EXPECT_NE(Run("--resource REGISTRY 101 " + data.string() + " --resource registry 101 " +
                  data.string()),
              0);
    EXPECT_NE(Run("--resource REGISTRY 101 " + (m_dir / "missing.bin").string()), 0);
    EXPECT_NE(Run("--resource REGISTRY"), 0);
}

}  // namespace
