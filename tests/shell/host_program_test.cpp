// The stand-in host program's commands, run as a user runs them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "com/registry_sandbox.h"
#include "support/tiff_builder.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class HostProgram : public ::testing::Test {
protected:
    Outcome Run(const std::string& arguments) {
        const fs::path program = fs::path(RG_BINARY_DIR) / "bin" / "rastergate";
        const fs::path out = fs::path(sandbox_.folder()) / "stdout";
        const fs::path err = fs::path(sandbox_.folder()) / "stderr";
        const std::string command = "'" + program.string() + "' " + arguments + " </dev/null >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        Outcome outcome;
        const int raw = std::system(command.c_str());
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = ReadAll(out);
        outcome.err = ReadAll(err);
        return outcome;
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = sandbox_.folder() + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    RegistrySandbox sandbox_;  // the child inherits its registry
};

TEST_F(HostProgram, Help) {
    Outcome o = Run("--help");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("import IN.tif OUT.qnd"), std::string::npos);
    for (const char* command :
         {"import", "probe", "register", "unregister", "dump", "export-settings"}) {
        o = Run(std::string(command) + " --help");
        EXPECT_EQ(o.status, 0) << command;
        EXPECT_EQ(o.out.rfind(std::string("usage: rastergate ") + command, 0), 0u) << o.out;
    }
    EXPECT_EQ(Run("").status, 2);
    EXPECT_EQ(Run("import only-one-argument").status, 2);
    EXPECT_NE(Run("frobnicate").status, 0);
}

TEST_F(HostProgram, Probe) {
    const std::string tiff = Write("page.tif", rgtest::WriteTiff({rgtest::TiffPage{}}));
    Outcome o = Run("probe '" + tiff + "'");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "10\n");
    o = Run("probe '" + sandbox_.folder() + "/missing.tif'");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "0\n");
    o = Run("--module /nonexistent/librastergate.so probe '" + tiff + "'");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot load the filter module"), std::string::npos);
}

TEST_F(HostProgram, ALibraryWithoutTheExportsIsRefused) {
    // The C++ run-time: a shared library that loads but is no filter module.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&std::terminate), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    const std::string tiff = Write("page.tif", rgtest::WriteTiff({rgtest::TiffPage{}}));
    for (const char* command : {"probe", "register"}) {
        SCOPED_TRACE(command);
        const std::string arguments = std::string(command) == "probe" ? " '" + tiff + "'" : "";
        const Outcome o =
            Run("--module '" + std::string(info.dli_fname) + "' " + command + arguments);
        EXPECT_EQ(o.status, 1);
        // The one message and nothing after it: unloading such a library must not crash.
        EXPECT_EQ(o.err,
                  "rastergate: cannot load the filter module: the module does not export "
                  "DllCanUnloadNow\n");
    }
}

TEST_F(HostProgram, FailedImportLeavesNoFile) {
    // 16 bits per sample is refused by the import.
    rgtest::TiffPage page;
    page.bitsPerSample = 16;
    const std::string tiff = Write("deep.tif", rgtest::WriteTiff({page}));
    const std::string out = sandbox_.folder() + "/result/out.qnd";
    fs::create_directories(sandbox_.folder() + "/result");
    const Outcome o = Run("import '" + tiff + "' '" + out + "'");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("import failed"), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_empty(sandbox_.folder() + "/result"));
}

TEST_F(HostProgram, RegisterAndUnregister) {
    EXPECT_EQ(Run("register").status, 0);
    EXPECT_NE(DumpRegistry(HKEY_CLASSES_ROOT, u"RasterGateSummit.Filter.11"), "");
    EXPECT_EQ(Run("unregister").status, 0);
    EXPECT_EQ(DumpRegistry(HKEY_CLASSES_ROOT, u"RasterGateSummit.Filter.11"), "");
}

}  // namespace
