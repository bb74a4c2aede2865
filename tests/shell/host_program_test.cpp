// The stand-in host program's commands, run as a user runs them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <tiffio.h>
#include "com/registry_sandbox.h"
#include "host/qnd_reader/qnd_reader.h"
#include "psd/psd_fixtures.h"
#include "support/psd_builder.h"
#include "support/tiff_builder.h"
#include "text/type_tool_fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    // Stays -1 when the command did not exit by itself, a value that no exit status can have.
    int status = -1;
    std::string out;
    std::string err;
};

// Gives an empty string for a file that can't be opened, so a test for emptiness doesn't prove
// that the file exists.
std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The records of a document as the host's reader decodes them, one per line; a document that
// does not read fails the test.
std::string Decoded(const std::string& bytes) {
    // An exception becomes a test failure and an empty text, so the caller goes on and its
    // comparison with a real dump fails as well.
    try {
        const QndDocument document = ReadQnd(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(document.complete);
        return document.Dump();
    } catch (const QndFormatError& error) {
        ADD_FAILURE() << error.what();
        return {};
    }
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator has no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

const fs::path kProgram = fs::path(RG_BINARY_DIR) / "bin" / "rastergate";

// Runs the built program as a child and collects its exit status and both outputs. Each run
// overwrites the files "stdout" and "stderr" in the sandbox folder, where they also count among
// the entries of that folder.
class HostProgram : public ::testing::Test {
protected:
    // `arguments` is shell text; the program runs in `folder` when one is given, after the
    // shell text `prelude`.
    Outcome Run(const std::string& arguments, const std::string& folder = {},
                const std::string& prelude = {}) {
        const fs::path& program = kProgram;
        const fs::path out = fs::path(sandbox_.folder()) / "stdout";
        const fs::path err = fs::path(sandbox_.folder()) / "stderr";
        // The program's input comes first, so that `arguments` may end in a pipe.
        const std::string command = prelude + (folder.empty() ? "" : "cd '" + folder + "' && ") +
                                    "'" + program.string() + "' </dev/null " + arguments + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        Outcome outcome;
        // The shell's status is that of its last command. For arguments ending in "| cat", the
        // status and the two captured files are those of cat, not of the program.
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
        // rfind with a start of 0 matches at the beginning or not at all, so the usage line must
        // come first in the output.
        EXPECT_EQ(o.out.rfind(std::string("usage: rastergate ") + command, 0), 0u) << o.out;
    }
    // Missing arguments exit with 2, apart from the 1 of an operation that failed.
    EXPECT_EQ(Run("").status, 2);
    EXPECT_EQ(Run("import only-one-argument").status, 2);
    EXPECT_NE(Run("frobnicate").status, 0);
}

TEST_F(HostProgram, Probe) {
    const std::string tiff = Write("page.tif", rgtest::WriteTiff({rgtest::TiffPage{}}));
    Outcome o = Run("probe '" + tiff + "'");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "10\n");
    // A missing file is an answer and not an error: the program prints the rating 0 and exits with
    // 0, as ProbeFile itself returns S_OK for it.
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
    // Asks the loader which library holds std::terminate. That gives the path of a real shared
    // library on the running machine without writing one down here.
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
    // A folder of its own, so that being empty afterwards rules out a temporary file as well as
    // the output.
    fs::create_directories(sandbox_.folder() + "/result");
    const Outcome o = Run("import '" + tiff + "' '" + out + "'");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("import failed"), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_empty(sandbox_.folder() + "/result"));
}

TEST_F(HostProgram, DumpShowsATypeLayersStoryAndItsText) {
    const fs::path tiff = fs::path(RG_CORPUS_DIR) / "layered" / "ag-text-simple.tif";
    if (!fs::exists(tiff)) {
        GTEST_SKIP() << "no corpus file " << tiff;
    }
    const std::string out = sandbox_.folder() + "/text.qnd";
    ASSERT_EQ(Run("import '" + tiff.string() + "' '" + out + "'").status, 0);
    const Outcome o = Run("dump '" + out + "'");
    EXPECT_EQ(o.status, 0);
    // Every character of the story is a record of its own, one 16-bit unit of two bytes. "H" and
    // "o" are therefore looked for on separate lines and not as a word.
    for (const char* line :
         {" 2100 REC_TEXT_STORY size=12 x=", " 2200 REC_TEXT_LINE\n",
          " 2202 REC_TEXT_CHAR size=2 text=u\"H\"\n", " 2202 REC_TEXT_CHAR size=2 text=u\"o\"\n",
          " 2000 REC_FONT_DEFINITION size=", " 2203 REC_TEXT_LINE_END\n"}) {
        EXPECT_NE(o.out.find(line), std::string::npos) << line << " in\n" << o.out;
    }
}

TEST_F(HostProgram, ImportWritesStandardOutputPipesAndDevicesDirectly) {
    const std::string tiff = Write("page.tif", rgtest::WriteTiff({rgtest::TiffPage{}}));
    // The same import into an ordinary file sets what the direct outputs are compared with. The
    // comparison is between decoded records and not bytes.
    const std::string reference = sandbox_.folder() + "/reference.qnd";
    ASSERT_EQ(Run("import '" + tiff + "' '" + reference + "'").status, 0);
    const std::string expected = Decoded(ReadAll(reference));
    // Starts empty and becomes the program's current folder, so a file literally named "-" would
    // be found here.
    const fs::path work = fs::path(sandbox_.folder()) / "work";
    fs::create_directories(work);
    for (const char* out : {"-", "/dev/stdout", "- | cat", "/dev/stdout | cat"}) {
        SCOPED_TRACE(out);
        const Outcome o = Run("import '" + tiff + "' " + out, work.string());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Decoded(o.out), expected);
        EXPECT_TRUE(fs::is_empty(work));  // no file named "-", no temporary left
    }
    // A write error is reported with its reason, and the device stays a device.
    if (fs::is_character_file("/dev/full")) {
        const Outcome o = Run("import '" + tiff + "' /dev/full");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
            << o.err;
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

TEST_F(HostProgram, ImportWritesThroughASymbolicLinkBesideItsTarget) {
    const std::string tiff = Write("page.tif", rgtest::WriteTiff({rgtest::TiffPage{}}));
    const fs::path links = fs::path(sandbox_.folder()) / "links";
    const fs::path documents = fs::path(sandbox_.folder()) / "documents";
    fs::create_directories(links);
    fs::create_directories(documents);
    // A relative target is resolved from the folder of the link, so this one leads from links to
    // documents.
    fs::create_symlink("../documents/doc.qnd", links / "out.qnd");
    // First the link names no file yet, then it names the document the first run made.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const Outcome o = Run("import '" + tiff + "' '" + (links / "out.qnd").string() + "'");
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(fs::is_symlink(links / "out.qnd"));
        // Neither folder may hold anything else: the link has to survive as a link, and a
        // temporary must not stay beside it or beside the document.
        EXPECT_EQ(Entries(links), std::vector<std::string>{"out.qnd"});
        EXPECT_EQ(Entries(documents), std::vector<std::string>{"doc.qnd"});
        EXPECT_NE(Decoded(ReadAll(documents / "doc.qnd")), "");
    }
}

TEST_F(HostProgram, ImportRefusesAFolderAsItsOutput) {
    const std::string tiff = Write("page.tif", rgtest::WriteTiff({rgtest::TiffPage{}}));
    const fs::path folder = fs::path(sandbox_.folder()) / "out.qnd";
    // The folder inside shows that the output folder was neither emptied nor replaced by a file.
    fs::create_directories(folder / "inside");
    const Outcome o = Run("import '" + tiff + "' '" + folder.string() + "'");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot write " + folder.string() + ": Is a directory"), std::string::npos)
        << o.err;
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"inside"});
    // Looks beside the refused folder for leftovers whose names begin with the output's name and a
    // dot.
    for (const std::string& name : Entries(sandbox_.folder())) {
        EXPECT_EQ(name.rfind("out.qnd.", 0), std::string::npos) << name;
    }
}

TEST_F(HostProgram, ImportRefusesInputsItCannotUseUnlessForced) {
    const std::string text = Write("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    fs::create_directories(sandbox_.folder() + "/folder.tif");
    const std::string out = sandbox_.folder() + "/out.qnd";
    struct Case {
        std::string in;
        std::string message;
    };
    const Case cases[] = {
        {sandbox_.folder() + "/missing.tif",
         "cannot read " + sandbox_.folder() + "/missing.tif: No such file or directory"},
        {sandbox_.folder() + "/folder.tif",
         "cannot read " + sandbox_.folder() + "/folder.tif: Is a directory"},
        {text, text + ": not a TIFF file"},
    };
    // One output path serves the three cases, so its absence after each shows that no refusal
    // created it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const Outcome o = Run("import '" + c.in + "' '" + out + "'");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("rastergate: " + c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(out));
    }
    // Forced, the filter's own answer: success with a document of no pages.
    const Outcome o = Run("import --force '" + text + "' '" + out + "'");
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string bytes = ReadAll(out);
    const QndDocument document = ReadQnd(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(document.complete);
    EXPECT_TRUE(document.WithTag(45).empty());                 // no page size: no page
    EXPECT_EQ(Run("probe --force '" + text + "'").status, 1);  // an import option only
}

// Started in the background with its standard error in a file, for signalling it; its
// standard output appends to `outPath` when one is given.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& errPath,
            const std::string& outPath = {}) {
    // The actions run in the child before the program starts, so the redirections leave the test's
    // own descriptors alone. The caller has to wait for the returned process.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Truncated on each start, so that a message from an earlier case can't satisfy the check of a
    // later one.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!outPath.empty()) {
        // Opened without O_CREAT: the file must already exist. Appending leaves its content in
        // place, so the test can tell whether the program added to it.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                         O_WRONLY | O_APPEND, 0);
    }
    // argv borrows the characters of kProgram and of the arguments, which both outlive the call.
    // The casts are there because posix_spawn takes pointers to non-const, and the list has to end
    // with a null pointer.
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number and not -1, so a failure is turned into -1 here for the
    // callers' check that the process number is positive.
    const int failed = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

TEST_F(HostProgram, ImportRefusesATiffFileWithoutAPageUnlessForced) {
    // TIFF headers from which libtiff reads no page: the filter answers with a document of no
    // pages.
    rgtest::TiffPage noLength;
    noLength.dropTags = {TIFFTAG_IMAGELENGTH};
    // A valid header whose first directory is said to be at 0x1000, which is 4096, in a file of
    // eight bytes.
    const std::vector<uint8_t> pastTheEnd = {'I', 'I', 42, 0, 0x00, 0x10, 0, 0};
    const std::pair<const char*, std::vector<uint8_t>> inputs[] = {
        {"no-length.tif", rgtest::WriteTiff({noLength})}, {"past-the-end.tif", pastTheEnd}};
    const fs::path work = fs::path(sandbox_.folder()) / "work";
    fs::create_directories(work);
    const std::string out = (work / "out.qnd").string();
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        const std::string in = Write(name, bytes);
        // An older document at the output path, which a refused import must leave as it is; the
        // forced import then replaces it.
        std::ofstream(out) << "kept";
        Outcome o = Run("import '" + in + "' '" + out + "'");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("rastergate: " + in + ": no page could be read"), std::string::npos)
            << o.err;
        EXPECT_EQ(ReadAll(out), "kept");
        EXPECT_EQ(Entries(work), std::vector<std::string>{"out.qnd"});
        o = Run("import '" + in + "' -");
        EXPECT_EQ(o.status, 1);
        // Nothing may reach standard output before the input is known to have a page, since bytes
        // sent there can't be taken back.
        EXPECT_EQ(o.out, "");
        // Forced, the filter's own document.
        o = Run("import --force '" + in + "' '" + out + "'");
        EXPECT_EQ(o.status, 0) << o.err;
        const std::string document = ReadAll(out);
        const QndDocument read = ReadQnd(std::vector<uint8_t>(document.begin(), document.end()));
        EXPECT_TRUE(read.complete);
        EXPECT_TRUE(read.WithTag(45).empty());
        o = Run("import --force '" + in + "' -");
        EXPECT_EQ(o.status, 0) << o.err;
        // The forced import has to give the same bytes on standard output as in the file; unlike
        // the comparison of decoded records elsewhere, this one is exact.
        EXPECT_EQ(o.out, document);
    }
}

TEST_F(HostProgram, ImportRefusesAnOutputThatIsTheInput) {
    const std::vector<uint8_t> bytes = rgtest::WriteTiff({rgtest::TiffPage{}});
    const std::string tiff = Write("page.tif", bytes);
    const fs::path folder = fs::path(sandbox_.folder());
    fs::create_symlink(tiff, folder / "link.qnd");
    fs::create_hard_link(tiff, folder / "hard.qnd");
    // The same file under four names: its own path, a symbolic link, a hard link and a path with
    // "/./" in it. Comparing the names as text would miss three of them, and the hard link can't
    // be resolved to the other name at all.
    for (const std::string& out : std::vector<std::string>{tiff, (folder / "link.qnd").string(),
                                                           (folder / "hard.qnd").string(),
                                                           folder.string() + "/./page.tif"}) {
        SCOPED_TRACE(out);
        const Outcome o = Run("import '" + tiff + "' '" + out + "'");
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("rastergate: cannot write " + out + ": it is the input " + tiff),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(ReadAll(tiff), std::string(bytes.begin(), bytes.end()));
    }
    // The standard output appending to the input.
    const std::string err = sandbox_.folder() + "/stderr";
    // Spawned rather than run, because Run would send standard output to its own file. Appending
    // doesn't empty the input when it is opened, so the unchanged bytes below show that the
    // program wrote nothing.
    const pid_t pid = Spawn({"import", tiff, "-"}, err, tiff);
    ASSERT_GT(pid, 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
    EXPECT_NE(ReadAll(err).find("cannot write standard output: it is the input " + tiff),
              std::string::npos)
        << ReadAll(err);
    EXPECT_EQ(ReadAll(tiff), std::string(bytes.begin(), bytes.end()));
    // The five are page.tif, link.qnd, hard.qnd and the captured stdout and stderr.
    EXPECT_EQ(Entries(folder).size(), 5u) << "no temporary left beside the input";
}

TEST_F(HostProgram, AnEmptyFileNameIsAWrongArgument) {
    const std::string tiff = Write("page.tif", rgtest::WriteTiff({rgtest::TiffPage{}}));
    const fs::path work = fs::path(sandbox_.folder()) / "work";
    fs::create_directories(work);
    // The empty name is tried as input, as output, as both with --force, and for probe and dump.
    // Status 2 marks it as a wrong argument and not a failed operation, so --force doesn't lift
    // the refusal.
    for (const std::string& arguments :
         std::vector<std::string>{"import '' out.qnd", "import '" + tiff + "' ''",
                                  "import --force '' ''", "probe ''", "dump ''"}) {
        SCOPED_TRACE(arguments);
        const Outcome o = Run(arguments, work.string());
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find("a file name is empty"), std::string::npos) << o.err;
        EXPECT_TRUE(fs::is_empty(work));
    }
}

TEST_F(HostProgram, ImportRefusesAnInputThatIsNoRegularFileWithoutWaiting) {
    const std::string fifo = sandbox_.folder() + "/pipe.tif";
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = sandbox_.folder() + "/out.qnd";
    const std::string err = sandbox_.folder() + "/stderr";
    for (const std::string& in : std::vector<std::string>{fifo, "/dev/null"}) {
        SCOPED_TRACE(in);
        // Spawned, so that an import that waits for a writer fails the test instead of
        // hanging it.
        const pid_t pid = Spawn({"import", in, out}, err);
        ASSERT_GT(pid, 0);
        int raw = 0;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            // With WNOHANG, waitpid returns 0 while the child runs and its number once it has
            // ended, so the loop can watch the deadline as well.
            ended = ::waitpid(pid, &raw, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A child that is still waiting is killed and collected before the assertion below leaves
        // the test, so no process stays behind.
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
        }
        ASSERT_TRUE(ended) << "the import waited on " << in;
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
        EXPECT_NE(ReadAll(err).find("rastergate: cannot read " + in + ": not a regular file"),
                  std::string::npos)
            << ReadAll(err);
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(HostProgram, ImportRefusesANameThatIsNotUtf8) {
    // The name with an invalid byte, and the name it would become with U+FFFD in its place.
    const std::string invalid = sandbox_.folder() + "/caf\xe9.tif";
    const std::string replaced = sandbox_.folder() + "/caf\xef\xbf\xbd.tif";
    // Both files exist, with different pages. An import that put U+FFFD in place of the invalid
    // byte would find the second file and succeed, and the status would give it away.
    Write("caf\xe9.tif", rgtest::WriteTiff({rgtest::TiffPage{}}));
    Write("caf\xef\xbf\xbd.tif", rgtest::WriteTiff({rgtest::GreyRampPage(4, 3)}));
    const std::string out = sandbox_.folder() + "/out.qnd";
    for (const char* command : {"import", "probe"}) {
        SCOPED_TRACE(command);
        const Outcome o = Run(std::string(command) + " '" + invalid + "'" +
                              (std::string(command) == "import" ? " '" + out + "'" : ""));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find("the name is not valid UTF-8"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(out));
    }
    // A valid name of letters outside ASCII imports.
    const Outcome o = Run("import '" + replaced + "' '" + out + "'");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(Decoded(ReadAll(out)), "");
}

TEST_F(HostProgram, AFileSizeLimitIsAWriteError) {
    const rgtest::TiffPage page = rgtest::NoiseRgbPage(300, 300, 7);
    const std::string tiff = Write("noise.tif", rgtest::WriteTiff({page}));
    const fs::path folder = fs::path(sandbox_.folder()) / "result";
    fs::create_directories(folder);
    // 64 blocks: 32 KiB or 64 KiB, whichever block size the shell counts in; the document is
    // larger than either.
    const Outcome o =
        Run("import '" + tiff + "' '" + (folder / "out.qnd").string() + "'", {}, "ulimit -f 64; ");
    // Exceeding the limit raises SIGXFSZ, whose default action ends the process with some other
    // status. Exactly 1 means that the program outlived the failed write, reported it and removed
    // what it had begun.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("File too large"), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(HostProgram, ASignalRemovesTheTemporaryAndIsNamed) {
    // A page large enough that its import is still running when the signal comes.
    const rgtest::TiffPage page = rgtest::NoiseRgbPage(3000, 3000, 1);
    // Written once for the three signals: 3000 × 3000 pixels of three samples are 27000000 bytes
    // to import.
    const std::string tiff = Write("large.tif", rgtest::WriteTiff({page}));
    const fs::path folder = fs::path(sandbox_.folder()) / "result";
    fs::create_directories(folder);
    const std::string err = sandbox_.folder() + "/stderr";
    const std::pair<int, const char*> signals[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : signals) {
        SCOPED_TRACE(name);
        const pid_t pid = Spawn({"import", tiff, (folder / "out.qnd").string()}, err);
        ASSERT_GT(pid, 0);
        bool seen = false;
        int raw = 0;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen && !ended && std::chrono::steady_clock::now() < deadline) {
            // The first entry in the folder tells that the import has started writing, which is
            // the moment when a signal would leave something behind.
            seen = !fs::is_empty(folder);
            // Not polled once the file is seen. A child collected here would make its process
            // number invalid for the kill and the wait that follow.
            ended = !seen && ::waitpid(pid, &raw, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(seen) << "the import ended before its temporary was seen";
        ::kill(pid, signal);
        ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
        // The program has to end by the signal itself after cleaning up, not by an ordinary exit,
        // so that whoever started it can see why it stopped.
        ASSERT_TRUE(WIFSIGNALED(raw)) << "the import finished before the signal came";
        EXPECT_EQ(WTERMSIG(raw), signal);
        // This also leaves the folder empty for the next signal, whose loop takes any entry as the
        // sign of a running import.
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_NE(ReadAll(err).find("rastergate: import ended by " + std::string(name)),
                  std::string::npos)
            << ReadAll(err);
    }
}

// Small capitals make the module build its own text locale. The program unloads the module
// before it ends, so whatever the module keeps must be freed then: under the leak checker the
// exit status tells.
TEST_F(HostProgram, ACompleteImportWithSmallCapitalsExitsCleanly) {
    tttest::StoryData story;
    story.text = u"Small caps";
    // The paragraph run and the style run both have length 10, which is the number of characters
    // in "Small caps", blank included.
    story.paragraphs = {{10, ""}};
    story.styles = {{10, "/Font 0 /FontSize 12 /FontCaps 1"}};
    const std::vector<uint8_t> tySh = tttest::TySh(tttest::EngineData(story));
    rgtest::PsdDocument document;
    document.layers.push_back(psdtest::PixelLayer("Background", {0, 0, 6, 8}, 0, false));
    rgtest::PsdLayer type = psdtest::PixelLayer("Small caps", {1, 1, 3, 5}, 0, true);
    // Put in front of the blocks that the pixel layer already has; with this block the layer
    // carries the text as well as its pixels.
    type.blocks.insert(type.blocks.begin(), rgtest::RawBlock("TySh", tySh));
    document.layers.push_back(type);
    rgtest::TiffPage composite;
    composite.width = 8;
    composite.height = 6;
    composite.photometric = 2;
    composite.samplesPerPixel = 3;
    // Eight by six pixels of three samples, 144 values, the same size as the background layer's
    // rectangle.
    composite.pixels.assign(8 * 6 * 3, 90);
    const std::vector<uint8_t> resources = rgtest::WriteImageResources(
        {rgtest::ResolutionResource(72), rgtest::LayerGroupIdsResource(2)});
    const std::string tiff =
        Write("caps.tif", rgtest::WriteLayeredTiff(composite, resources,
                                                   rgtest::WriteLayerBlock(document, true), false));
    const std::string out = sandbox_.folder() + "/caps.qnd";
    const Outcome o = Run("import '" + tiff + "' '" + out + "'");
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string decoded = Decoded(ReadAll(out));
    // The lower-case stretches are raised and written apart from the capitals.
    for (const char* text : {"text=u\"S\"\n", "text=u\"MALL\"\n", "text=u\"CAPS\"\n"}) {
        EXPECT_NE(decoded.find(text), std::string::npos) << text << " in\n" << decoded;
    }
}

TEST_F(HostProgram, RegisterAndUnregister) {
    EXPECT_EQ(Run("register").status, 0);
    // The program writes the registry in its own process and the test reads it here, so this also
    // shows that the sandbox is shared with the child. Unregistering must remove the whole key,
    // not just its values.
    EXPECT_NE(DumpRegistry(HKEY_CLASSES_ROOT, u"RasterGateSummit.Filter.11"), "");
    EXPECT_EQ(Run("unregister").status, 0);
    EXPECT_EQ(DumpRegistry(HKEY_CLASSES_ROOT, u"RasterGateSummit.Filter.11"), "");
}

}  // namespace
