// `rastergate export-settings` end to end: the stand-in host loads the module, installs the
// user its options describe and calls GetExportOptions through the module's exports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
    // Stays -1 when there is no exit code, a value that a normal exit cannot give.
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Output goes to a folder named after the running test, so tests do not overwrite each other's
// files; a second run in the same test does. The arguments are not quoted, so the shell splits
// them into words.
Outcome RunHost(const std::string& arguments) {
    const std::filesystem::path dir =
        std::filesystem::path(RG_BINARY_DIR) / "test_output" / "export_settings_host" /
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    const std::filesystem::path program =
        std::filesystem::path(RG_BINARY_DIR) / "bin" / "rastergate";
    const std::string command = "'" + program.string() + "' export-settings " + arguments +
                                " </dev/null >'" + (dir / "out").string() + "' 2>'" +
                                (dir / "err").string() + "'";
    Outcome o;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, which holds an exit code only if the shell ended
    // normally.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = ReadAll(dir / "out");
    o.err = ReadAll(dir / "err");
    return o;
}

std::string ConfigurationFor(const std::string& dpi) {
    // Ends in a line break, which the command's output has after the configuration text.
    return "<QPFilterConfig>\t<Options thumbnail=\"true\" thumbtype=\"jpeg\"/>\t<Rasterise dpi=\"" +
           dpi + "\"/></QPFilterConfig>\n";
}

class ExportSettingsHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::filesystem::path(RG_BINARY_DIR) / "bin" / "rastergate")) {
            GTEST_SKIP() << "the stand-in host is not built";
        }
        // An old host is recognised by its error text. A skip in SetUp also keeps the test body
        // from running.
        const Outcome probe = RunHost("--cancel");
        if (probe.err.find("unknown command") != std::string::npos) {
            GTEST_SKIP() << "the stand-in host has no export-settings command yet";
        }
    }
};

TEST_F(ExportSettingsHostTest, PrintsTheConfigurationOfTheChosenResolution) {
    // Compression, quality and byte order are accepted but leave no trace in the text; the
    // resolution alone changes it.
    const struct {
        const char* arguments;
        const char* dpi;
    } cases[] = {
        {"", "96"},
        {"--resolution 72.5", "72,5"},
        {"--compression jpeg --quality 4 --byte-order mac --resolution 300", "300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome o = RunHost(c.arguments);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, ConfigurationFor(c.dpi));
    }
}

TEST_F(ExportSettingsHostTest, RefusedOrCancelledSettingsPrintNothing) {
    const Outcome refused = RunHost("--resolution 150dpi");
    // Status 1 means that the dialog gave no configuration, whether refused or cancelled.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("Error: Wrong DPI Value"), std::string::npos) << refused.err;

    const Outcome cancelled = RunHost("--resolution 200 --cancel");
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.out, "");

    // An unknown option value is told apart from a cancel by status 2.
    const Outcome wrong = RunHost("--compression gif");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
}

}  // namespace
