// The small hostile files that ask for gigabytes end quickly and cleanly when memory is short,
// as in the 32-bit host: the stand-in host runs each in a child process with a lowered
// address-space limit. Under AddressSanitizer, which needs a vast address space of its own,
// its allocator's cap on one request stands in for the limit (a request above it fails as it
// would). A refusal gives its message (BERR_OUT_OF_MEMORY where the memory runs out) and
// leaves no output file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/error_codes.h"
#include "base/error_messages.h"
#include "host/qnd_reader/qnd_reader.h"
#include "platform/services.h"
#include "support/corpus.h"
#include "support/sanitizers.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
constexpr rlim_t kCpuSeconds = 60;

struct Outcome {
    int exitCode = -1;  // -1: ended by a signal
    std::string err;
    double seconds = 0;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

Outcome ImportBounded(const fs::path& input, const fs::path& output, const fs::path& errors) {
    const std::string program = (fs::path(RG_BINARY_DIR) / "bin" / "rastergate").string();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("RASTERGATE_REGISTRY", ":memory:", 1);
        if (RG_ADDRESS_SANITIZER) {
            const char* inherited = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(inherited != nullptr ? inherited : "") +
                                        ":allocator_may_return_null=1:max_allocation_size_mb=" +
                                        std::to_string(kAddressSpace >> 20);
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        } else {
            const rlimit space{kAddressSpace, kAddressSpace};
            if (setrlimit(RLIMIT_AS, &space) != 0) {
                _exit(120);
            }
        }
        const rlimit cpu{kCpuSeconds, kCpuSeconds};
        setrlimit(RLIMIT_CPU, &cpu);
        if (freopen(errors.c_str(), "w", stderr) == nullptr) {
            _exit(121);
        }
        execl(program.c_str(), program.c_str(), "import", input.c_str(), output.c_str(),
              static_cast<char*>(nullptr));
        _exit(122);
    }
    Outcome outcome;
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = ReadAll(errors);
    return outcome;
}

TEST(HostileBounds, HugeRequestsEndCleanlyWhenMemoryIsShort) {
    const fs::path hostile = rgtest::CorpusDir() / "hostile";
    if (!fs::is_directory(hostile)) {
        GTEST_SKIP() << "no corpus at " << hostile;
    }
    const rgtest::TempFolder temp("rg_hostile");
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const auto message = [](uint32_t id) {
        char text[1024] = {};
        LoadErrorString(GetModuleInstance(), id, text, sizeof text);
        return std::string(text);
    };

    struct Case {
        const char* file;
        // A layer block the reader cannot hold gives way to the page's composite, read flat.
        bool flatDocument;
        uint32_t refusal = 0;
    };
    const Case cases[] = {
        {"rss-flat-23000sq-8KB.tif", false, BERR_OUT_OF_MEMORY},
        // A bilevel page is held at one bit a pixel, so the 65534-pixel rows fit: the page
        // decodes until its damaged data and is refused for that.
        {"rss-fax4-65534x7014.tif", false, BERR_NOT_TIFF},
        {"slow-layer-26000sq-802B-channels.tif", true},
        {"slow-layer-rect-9.4Mx50.tif", true},
    };
    for (const Case& c : cases) {
        const fs::path output = folder / (std::string(c.file) + ".qnd");
        const Outcome outcome = ImportBounded(hostile / c.file, output, folder / "stderr");
        EXPECT_LT(outcome.seconds, 30.0) << c.file;
        if (!c.flatDocument) {
            EXPECT_EQ(outcome.exitCode, 1) << c.file << "\n" << outcome.err;
            const std::string expected = message(c.refusal);
            ASSERT_FALSE(expected.empty());
            EXPECT_NE(outcome.err.find(expected), std::string::npos) << c.file << outcome.err;
            EXPECT_FALSE(fs::exists(output)) << c.file;
            continue;
        }
        ASSERT_EQ(outcome.exitCode, 0) << c.file << "\n" << outcome.err;
        const std::string bytes = ReadAll(output);
        const QndDocument document = ReadQnd(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(document.complete) << c.file;
        const auto bitmaps = document.WithTag(68);
        ASSERT_EQ(bitmaps.size(), 1u) << c.file << document.Dump();
        ASSERT_TRUE(bitmaps[0]->image.has_value());
        EXPECT_LE(uint64_t{bitmaps[0]->image->width} * bitmaps[0]->image->height, 1u << 20)
            << c.file;
    }
}

}  // namespace
