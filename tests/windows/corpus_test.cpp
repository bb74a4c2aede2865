// Every corpus file imports through rastergate.dll to the document that the Linux build makes
// of it (RG_CORPUS_REFERENCE: <file>.qnd, or <file>.error with the message of a failed
// import; scripts/windows.sh writes them with the Linux host), compared record by record.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "module_fixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = RG_CORPUS_DIR;
const fs::path kReference = RG_CORPUS_REFERENCE;

// A 32-bit process has 2 GB of address space. These files ask for more; the 64-bit Linux
// build gets it.
enum class Differs { No, OutOfMemory, LayerDropped };
const std::map<std::string, Differs> kAddressSpace = {
    // The page does not fit: BERR_OUT_OF_MEMORY.
    {"hostile/rss-flat-23000sq-8KB.tif", Differs::OutOfMemory},
    // The layer does not fit, so the page is imported as the flat composite.
    {"hostile/slow-layer-26000sq-802B-channels.tif", Differs::LayerDropped},
    {"hostile/slow-layer-rect-9.4Mx50.tif", Differs::LayerDropped},
};

constexpr uint32_t kFontDefinition = 2000;  // names the installed face the font maps to

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(kCorpus, error), end; !error && it != end;
         it.increment(error)) {
        const std::string extension = it->path().extension().string();
        if (it->is_regular_file() && (extension == ".tif" || extension == ".tiff")) {
            files.push_back(it->path().lexically_relative(kCorpus).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first difference of two documents' records, "" when they are the same.
std::string FirstDifference(const QndDocument& expected, const QndDocument& actual) {
    const size_t count = std::min(expected.records.size(), actual.records.size());
    for (size_t i = 0; i < count; ++i) {
        const QndRecord& e = expected.records[i];
        const QndRecord& a = actual.records[i];
        bool same = e.tag == a.tag && e.depth == a.depth;
        if (same && e.tag != kFontDefinition) {
            // A decoded bitmap is compared by its pixels, not by its PNG's bytes.
            const bool decoded = e.image.has_value() && a.image.has_value();
            same = e.fields.size() == a.fields.size() &&
                   std::equal(e.fields.begin(), e.fields.end(), a.fields.begin(),
                              [decoded](const QndField& x, const QndField& y) {
                                  return x.name == y.name &&
                                         ((decoded && x.name == "png") || x.value == y.value);
                              }) &&
                   e.image.has_value() == a.image.has_value() &&
                   (!e.image ||
                    (e.image->width == a.image->width && e.image->height == a.image->height &&
                     e.image->rgba == a.image->rgba));
        }
        if (!same) {
            return "Linux:   " + e.DumpLine() + "\nWindows: " + a.DumpLine();
        }
    }
    if (expected.records.size() != actual.records.size()) {
        return "Linux has " + std::to_string(expected.records.size()) + " records, Windows " +
               std::to_string(actual.records.size());
    }
    return expected.complete == actual.complete ? "" : "one of them is incomplete";
}

class CorpusUnderWine : public rgtest::ModuleTest,
                        public ::testing::WithParamInterface<std::string> {};

TEST_P(CorpusUnderWine, ImportsAsOnLinux) {
    const std::string& name = GetParam();
    const fs::path reference = kReference / name;
    const bool failed = fs::exists(reference.string() + ".error");
    ASSERT_TRUE(failed || fs::exists(reference.string() + ".qnd"))
        << "no Linux reference for " << name;
    const rgtest::ModuleImport imported = Import(WidenUtf8((kCorpus / name).string()));
    const auto known = kAddressSpace.find(name);
    const Differs differs = known == kAddressSpace.end() ? Differs::No : known->second;

    if (differs == Differs::OutOfMemory) {
        EXPECT_TRUE(FAILED(imported.result));
        EXPECT_EQ(imported.description.substr(0, 55),
                  "Not enough memory to complete this operation; close one");
        return;
    }
    if (failed) {
        std::string message = ReadText(reference.string() + ".error");
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
            message.pop_back();
        }
        EXPECT_TRUE(FAILED(imported.result));
        EXPECT_EQ(imported.description, message);
        return;
    }
    ASSERT_EQ(imported.result, S_OK) << imported.description;
    const QndDocument actual = rgtest::ReadBackQnd(imported.bytes);
    if (differs == Differs::LayerDropped) {
        EXPECT_TRUE(actual.complete);
        EXPECT_EQ(actual.WithTag(68).size(), 1u) << actual.Dump();
        return;
    }
    const std::string bytes = ReadText(reference.string() + ".qnd");
    const QndDocument expected =
        rgtest::ReadBackQnd(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(FirstDifference(expected, actual), "");
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusUnderWine, ::testing::ValuesIn(CorpusFiles()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusUnderWine);

}  // namespace
