// rastergate.exe run as a user runs it: its command line in UTF-16, the standard output as
// OUT "-", and a console event during an import.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/lib/rastergate_file_stream.h"
#include "host/qnd_reader/qnd_reader.h"
#include "platform/win32.h"
#include "support/tiff_builder.h"

namespace {

namespace fs = std::filesystem;

// The program as a Windows path (wine maps the Unix root to Z:).
std::u16string ProgramPath() {
    std::u16string path = rgtest::Utf8ToUtf16(RG_HOST_PROGRAM);
    for (char16_t& unit : path) {
        if (unit == u'/') {
            unit = u'\\';
        }
    }
    // Only a path that began with a slash gets the drive: /build/a.exe becomes Z:\build\a.exe,
    // while C:/build/a.exe becomes C:\build\a.exe.
    return !path.empty() && path[0] == u'\\' ? u"Z:" + path : path;
}

// Reads in binary mode, so that line ends and document bytes arrive unchanged. A file that cannot
// be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Turns a document into its text dump, so that two runs can be compared as strings. Bytes that are
// not a readable document add a test failure and give "", which the caller can still compare.
std::string Decoded(const std::string& bytes) {
    try {
        const QndDocument document = ReadQnd(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(document.complete);
        EXPECT_EQ(document.WithTag(68).size(), 1u);
        return document.Dump();
    } catch (const QndFormatError& error) {
        ADD_FAILURE() << error.what();
        return {};
    }
}

// A child process receives a handle only if the handle is marked inheritable, as here, and
// CreateProcessW is told to inherit. CREATE_ALWAYS empties the file, so after a second run in the
// same folder the file holds that run's output alone.
HANDLE Inheritable(const fs::path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::u16string name = path.u16string();
    return CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Gives each test its own folder and runs the program in a child process. Start launches it and
// returns the process handle, Finish waits for it and gives the exit code, and the tests then read
// "stdout" and "stderr" from the folder.
class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs that run at the same time out of
        // each other's folders.
        folder_ = fs::temp_directory_path() /
                  ("rastergate-host-" + std::to_string(GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a folder of the same name may be left from an earlier run.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // With an error code, remove_all does not throw out of TearDown when a file cannot be
        // deleted.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Starts the program with `arguments` (command-line text), its standard output and error
    // in files of the folder. Null when it cannot be started.
    HANDLE Start(const std::u16string& arguments, DWORD flags = 0) {
        const HANDLE out = Inheritable(folder_ / "stdout");
        const HANDLE err = Inheritable(folder_ / "stderr");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        // CreateProcessW may write into its command line, so it gets a buffer of its own. With no
        // separate application name, the program is the first word of this line, and the quotes
        // keep a path with spaces in one piece.
        std::u16string line = u"\"" + ProgramPath() + u"\" " + arguments;
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                                            nullptr, nullptr, &startup, &process);
        // The child has its own inherited copies, so these are closed whether or not it started.
        CloseHandle(out);
        CloseHandle(err);
        if (!started) {
            return nullptr;
        }
        CloseHandle(process.hThread);
        // Kept for ConsoleBreakRemovesTheTemporary, which addresses its console event by this id.
        pid_ = process.dwProcessId;
        return process.hProcess;
    }

    // The exit code of a finished run, or -1.
    int Finish(HANDLE process) {
        // Accepts the null of a failed Start, so the two calls can be nested; -1 differs from the
        // codes 0, 1 and 2 that the tests expect. The wait is limited to two minutes.
        if (process == nullptr || WaitForSingleObject(process, 120000) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        // Start passed the handle to the caller, and it ends here: it must not be used after a
        // finished run.
        CloseHandle(process);
        return static_cast<int>(code);
    }

    std::u16string Quoted(const fs::path& path) const { return u"\"" + path.u16string() + u"\""; }

    fs::path folder_;
    DWORD pid_ = 0;
};

TEST_F(HostProgram, ImportsAFileNamedWithLettersOutsideAscii) {
    // The name mixes accented letters, Japanese characters and spaces, so it tests both the UTF-16
    // command line and the quoting.
    const fs::path in = folder_ / u"caf\u00e9 \u00fcber \u65e5\u672c.tif";
    const std::vector<uint8_t> tiff = rgtest::WriteTiff({rgtest::GreyRampPage(5, 3)});
    // The stream is a temporary, destroyed at the end of this statement, so the file is complete
    // and closed before the program opens it.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()),
               static_cast<std::streamsize>(tiff.size()));
    const fs::path out = folder_ / u"caf\u00e9.qnd";
    const int status = Finish(Start(u"import " + Quoted(in) + u" " + Quoted(out)));
    EXPECT_EQ(status, 0) << ReadAll(folder_ / "stderr");
    const std::string document = Decoded(ReadAll(out));
    EXPECT_NE(document, "");

    // The same document on the standard output.
    EXPECT_EQ(Finish(Start(u"import " + Quoted(in) + u" -")), 0) << ReadAll(folder_ / "stderr");
    EXPECT_EQ(Decoded(ReadAll(folder_ / "stdout")), document);

    // And the document read back by its name.
    EXPECT_EQ(Finish(Start(u"dump " + Quoted(out))), 0) << ReadAll(folder_ / "stderr");
    EXPECT_NE(ReadAll(folder_ / "stdout").find("REC_FILE_HEADER"), std::string::npos)
        << ReadAll(folder_ / "stdout");
}

TEST_F(HostProgram, RefusesAnOutputThatIsTheInputAFileWithoutPagesAndAnEmptyName) {
    const std::vector<uint8_t> tiff = rgtest::WriteTiff({rgtest::GreyRampPage(5, 3)});
    const fs::path in = folder_ / "page.tif";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()),
               static_cast<std::streamsize>(tiff.size()));
    EXPECT_EQ(Finish(Start(u"import " + Quoted(in) + u" " + Quoted(in))), 1);
    EXPECT_NE(ReadAll(folder_ / "stderr").find(": it is the input "), std::string::npos)
        << ReadAll(folder_ / "stderr");
    // The input still has its bytes, so the refusal came before the output was opened for writing.
    EXPECT_EQ(ReadAll(in), std::string(tiff.begin(), tiff.end()));

    // A TIFF header whose first directory lies past the end: no page to read.
    const fs::path empty = folder_ / "past-the-end.tif";
    // "II" and 42 mark a little-endian TIFF; the last four bytes, 00 10 00 00, put the directory
    // at 4096 in a file of 8 bytes. The length is given because the text contains zero bytes.
    std::ofstream(empty, std::ios::binary).write("II*\0\0\x10\0\0", 8);
    const fs::path out = folder_ / "out.qnd";
    EXPECT_EQ(Finish(Start(u"import " + Quoted(empty) + u" " + Quoted(out))), 1);
    EXPECT_NE(ReadAll(folder_ / "stderr").find(": no page could be read"), std::string::npos)
        << ReadAll(folder_ / "stderr");
    EXPECT_FALSE(fs::exists(out));

    // An empty name is an error of the command line and exits with 2; the refused imports above
    // exit with 1.
    EXPECT_EQ(Finish(Start(u"import " + Quoted(in) + u" \"\"")), 2);
    EXPECT_NE(ReadAll(folder_ / "stderr").find("a file name is empty"), std::string::npos)
        << ReadAll(folder_ / "stderr");
}

TEST_F(HostProgram, AnInputLockedByAnotherProgramIsRefusedAsInUse) {
    const std::vector<uint8_t> tiff = rgtest::WriteTiff({rgtest::GreyRampPage(5, 3)});
    const fs::path in = folder_ / "locked.tif";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()),
               static_cast<std::streamsize>(tiff.size()));
    // Opened without sharing, as a program that is still writing the file holds it.
    const HANDLE holder = CreateFileW(in.u16string().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const fs::path out = folder_ / "out.qnd";
    EXPECT_EQ(Finish(Start(u"import " + Quoted(in) + u" " + Quoted(out))), 1);
    // The lock has to last for the whole run, so the holder is closed only after Finish.
    CloseHandle(holder);
    EXPECT_NE(ReadAll(folder_ / "stderr").find(": it is in use by another program"),
              std::string::npos)
        << ReadAll(folder_ / "stderr");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(HostProgram, WritesADeviceDirectly) {
    const std::vector<uint8_t> tiff = rgtest::WriteTiff({rgtest::GreyRampPage(5, 3)});
    const fs::path in = folder_ / "page.tif";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()),
               static_cast<std::streamsize>(tiff.size()));
    EXPECT_EQ(Finish(Start(u"import " + Quoted(in) + u" NUL")), 0) << ReadAll(folder_ / "stderr");
    // A temporary left beside the output, or a real file called NUL, would be a fourth entry.
    std::vector<fs::path> entries(fs::directory_iterator(folder_), fs::directory_iterator{});
    EXPECT_EQ(entries.size(), 3u) << "the input, stdout and stderr only";
}

TEST_F(HostProgram, ConsoleBreakRemovesTheTemporary) {
    // Nine million pixels of noise keep the import busy long enough for the loop below to catch
    // its temporary.
    const rgtest::TiffPage page = rgtest::NoiseRgbPage(3000, 3000, 1);
    const fs::path in = folder_ / "large.tif";
    const std::vector<uint8_t> tiff = rgtest::WriteTiff({page});
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()),
               static_cast<std::streamsize>(tiff.size()));
    // The output gets a folder of its own, because folder_ already holds the input, stdout and
    // stderr. Here the first entry to appear comes from the import.
    const fs::path result = folder_ / "result";
    fs::create_directories(result);
    const HANDLE process = Start(u"import " + Quoted(in) + u" " + Quoted(result / "out.qnd"),
                                 CREATE_NEW_PROCESS_GROUP);
    ASSERT_NE(process, nullptr);
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends when the temporary appears, after 60 seconds, or when the process exits. The wait of 0
    // only asks whether it still runs.
    while (!seen && std::chrono::steady_clock::now() < deadline &&
           WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        seen = !fs::is_empty(result);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!seen) {
        Finish(process);
        FAIL() << "the import ended before its temporary was seen";
    }
    // Ctrl+Break to the program's process group on the console it shares with this test.
    // Wine without a terminal has no console to carry the event; Windows has.
    const BOOL sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid_);
    // Read at once, before another call can replace the error code.
    const DWORD why = GetLastError();
    if (!sent) {
        // The import is stopped and waited for, so that it no longer holds files when TearDown
        // removes the folder.
        TerminateProcess(process, 1);
        Finish(process);
        GTEST_SKIP() << "no console to send Ctrl+Break through (error " << why << ")";
    }
    const int status = Finish(process);
    // A status of 0 would mean a completed import, whose output would also make the next check
    // fail.
    EXPECT_NE(status, 0) << "the import finished before the event came";
    EXPECT_TRUE(fs::is_empty(result));
    EXPECT_NE(ReadAll(folder_ / "stderr").find("rastergate: import ended by Ctrl+Break"),
              std::string::npos)
        << ReadAll(folder_ / "stderr");
}

// What the console handler relies on: the temporary can be deleted while the import writes
// it, and its name is gone at once.
TEST_F(HostProgram, TheTemporaryCanBeRemovedWhileItIsWritten) {
    const fs::path path = folder_ / "out.qnd.tmp";
    IStream* stream = CreateDeletableFileStream(path.string());
    ASSERT_NE(stream, nullptr);
    ULONG written = 0;
    EXPECT_EQ(stream->Write("QNDA", 4, &written), S_OK);
    // Windows deletes a file that is still open only if its handles were opened with delete
    // sharing, which the stream has to provide.
    EXPECT_TRUE(DeleteFileW(path.u16string().c_str())) << GetLastError();
    // The open handle outlives the name, so an import still writing at that moment gets no error.
    EXPECT_EQ(stream->Write("more", 4, &written), S_OK);
    stream->Release();
    EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
