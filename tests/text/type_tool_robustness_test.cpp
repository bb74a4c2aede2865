// Truncated and garbled type-tool blocks, taken from the corpus's type layers (read by the
// page reader) and from a fixture of ours: each ends in a written story or in a refusal that
// writes nothing, with balanced levels, under the sanitizers and a cap on allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "image/icc_profile.h"
#include "import/tiff_page_reader.h"
#include "psd/layer_info.h"
#include "support/corpus.h"
#include "support/module_import.h"
#include "support/recording_exporter.h"
#include "text/type_tool_story.h"
#include "type_tool_fixtures.h"

// A garbled length must not turn into a large allocation: any request above a few megabytes
// fails the test with std::bad_alloc instead.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Registering in a static initializer runs before main, and gtest takes ownership of the
// environment, so nothing here deletes it. Its SetUp runs when the tests start, which is after the
// parameter list from Sources() has been built.
const auto* const g_Fonts = ::testing::AddGlobalTestEnvironment(new tttest::FakeFonts);

// A block together with what is needed to read it again: the byte order it was stored in and the
// document height that goes with it. Corpus sources set both; the fixture keeps the defaults.
struct Source {
    std::string name;
    Bytes block;
    bool littleEndian = false;
    int32_t docHeight = 500;
};

// gtest finds this by argument-dependent lookup. Without it a failing parameter would be printed
// as a dump of the struct's raw bytes.
void PrintTo(const Source& source, std::ostream* out) {
    *out << source.name;
}

// The corpus files whose layer_reader column lists type layers with TySh data.
std::vector<std::string> TypeLayerFiles() {
    std::vector<std::string> files;
    for (rgtest::ManifestRow& row : rgtest::ReadManifest(RG_CORPUS_DIR)) {
        // A substring match, so the column may list other things beside the marker.
        if (row["layer_reader"].find("TySh-first") != std::string::npos) {
            files.push_back(row["path"]);
        }
    }
    return files;
}

std::vector<Source> CorpusSources() {
    std::vector<Source> sources;
    for (const std::string& file : TypeLayerFiles()) {
        const fs::path path = fs::path(RG_CORPUS_DIR) / file;
        std::ifstream in(path, std::ios::binary);
        char order[2] = {};
        // A TIFF file starts with II when little-endian and MM when big-endian. The zeroed array
        // makes a file that can't be read count as big-endian.
        in.read(order, 2);
        const std::string narrow = path.string();
        // Turns each byte into one UTF-16 unit, which holds for ASCII paths.
        const std::u16string path16(narrow.begin(), narrow.end());
        PSD_ICCProfile profile;
        LayerInfo* layers = nullptr;
        uint32_t count = 0;
        double verticalDpi = 96;
        char text[kPageErrorTextSize] = "";
        {
            ErrorResult result = ReadTiffPage(path16.c_str(), 0, &profile, &layers, &count, true,
                                              &verticalDpi, text);
            result.GetError();
        }
        // The read's outcome is not tested here: a page that gives no layers simply adds no
        // source. CorpusTypeLayersAreFound notices when the total drops below one layer per file.
        for (uint32_t i = 0; i < count; ++i) {
            const LayerInfo& layer = layers[i];
            if (layer.typeToolData != nullptr) {
                // The bytes are copied because the layer array is released at the end of this
                // pass, while the sources live on as test parameters.
                sources.push_back(
                    {file + " layer " + std::to_string(i),
                     Bytes(layer.typeToolData, layer.typeToolData + layer.typeToolSize),
                     order[0] == 'I', layer.docHeight});
            }
        }
        ReleaseLayerInfoArray(layers, count);
    }
    return sources;
}

// The fixture comes first and does not depend on the corpus, so the suite has at least one
// parameter when no corpus is present.
std::vector<Source> Sources() {
    tttest::StoryData story;
    // 13 UTF-16 units, matched by the paragraph runs (6 + 7) and the style runs (3 + 5 + 5). The
    // second style run covers units 3 to 7 and so crosses the carriage return at unit 5.
    story.text = u"Hello\rWorld\x03!";
    story.paragraphs = {{6, "/Justification 2 /StartIndent 3"}, {7, "/Justification 1"}};
    story.styles = {{3, "/Font 0 /FontSize 12 /FauxBold true /Kerning -2 /Tracking 5"},
                    {5,
                     "/Font 1 /FontSize 9 /FontCaps 1 /FillColor << /Type 1 /Values [ 1 1 "
                     "0.5 0 ] >>"},
                    {5, "/FontSize 7 /FontCaps 2 /AutoLeading false /Leading 9"}};
    story.fonts = {"SampleSans", "SampleSans-Bold"};
    story.box = std::array<double, 4>{0, 0, 200, 80};
    std::vector<Source> sources = {
        {"fixture", tttest::TySh(tttest::EngineData(story), {1.5, 0.2, -0.2, 1.5, 40, 30})}};
    for (Source& source : CorpusSources()) {
        sources.push_back(std::move(source));
    }
    return sources;
}

// Gives the offset of the key's first byte, or block.size() when the key is absent. In that case
// the later cuts at engine + 14 and beyond are skipped and the substitutions find nothing to
// change. The min keeps the search start inside a block shorter than 56 bytes.
size_t EngineDataOffset(const Bytes& block) {
    const std::string key = "EngineDatatdta";
    const auto found = std::search(block.begin() + std::min<size_t>(56, block.size()), block.end(),
                                   key.begin(), key.end());
    return static_cast<size_t>(found - block.begin());
}

// Works on its own copy and overwrites matches in place, so `to` must be as long as `from`;
// offsets and stored lengths elsewhere in the block then stay as they were. Writing the bound as i
// + from.size() avoids an unsigned underflow on short blocks.
Bytes Replace(Bytes block, const std::string& from, const std::string& to, size_t start) {
    for (size_t i = start; i + from.size() <= block.size(); ++i) {
        if (std::equal(from.begin(), from.end(), block.begin() + i)) {
            std::copy(to.begin(), to.end(), block.begin() + i);
        }
    }
    return block;
}

struct Variant {
    std::string name;
    Bytes block;
};

// Expects a block of at least 50 bytes, since the header fill below writes up to that offset. The
// test calls it after the whole block has given a story.
std::vector<Variant> Variants(const Bytes& block) {
    const size_t n = block.size();
    const size_t engine = EngineDataOffset(block);
    std::vector<Variant> variants;
    for (size_t length : {size_t{0}, size_t{1}, size_t{55}, size_t{56}, size_t{57}, size_t{69},
                          size_t{70}, engine + 14, engine + 18, engine + 21, engine + 40, n / 4,
                          n / 2, 3 * n / 4, n - 2, n - 1}) {
        // Also drops n - 1 and n - 2 when a tiny n makes them wrap round to huge values.
        if (length <= n) {
            variants.push_back({"first " + std::to_string(length) + " bytes",
                                Bytes(block.begin(), block.begin() + length)});
        }
    }
    // Bytes 2 to 49 hold six doubles. The fills make them 0.0, a finite value near 1e306, and NaN,
    // and they read the same in both byte orders.
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0x7F}, uint8_t{0xFF}}) {
        Bytes header = block;
        std::fill(header.begin() + 2, header.begin() + 50, fill);
        variants.push_back({"header doubles of byte " + std::to_string(fill), header});
    }
    // Each same-length substitution breaks one part of the syntax or one key everywhere.
    const std::pair<const char*, const char*> substitutions[] = {
        {">>", "  "},
        {"<<", "  "},
        {"]", " "},
        {"[", " "},
        {")", " "},
        {"(", " "},
        {"/", " "},
        {".", "e"},
        {" 0", "-9"},
        {" 1", "99"},
        {"RunLengthArray", "RunLengthArrax"},
        {"RunArray", "RunArrax"},
        {"/Text", "/Texx"},
        {"FontSet", "FontSex"},
        {"StyleSheetData", "StyleSheetDatx"},
        {"BoxBounds", "BoxBoundx"},
        {"/Font ", "/Font-"},
    };
    // Some of these change numbers or join tokens: "1.5" becomes "1e5", and "[ 1 1 0.5 0 ]"
    // becomes "[9999 0.5 0 ]" under ' 1' -> '99'.
    for (const auto& [from, to] : substitutions) {
        variants.push_back(
            {std::string("'") + from + "' -> '" + to + "'", Replace(block, from, to, engine)});
    }
    // Two passes, 0 and 9. The digit count stays, so 12 turns into 00 or 99, and run lengths
    // collapse to nothing or far exceed the text.
    for (int digit = 0; digit <= 9; digit += 9) {
        Bytes digits = block;
        for (size_t i = engine; i < n; ++i) {
            if (digits[i] >= '0' && digits[i] <= '9') {
                digits[i] = static_cast<uint8_t>('0' + digit);
            }
        }
        variants.push_back({"every digit " + std::to_string(digit), digits});
    }
    // The fixed seed, and plain remainders instead of library distributions, give the same
    // variants on each run, so a failing variant's number is enough to reproduce it.
    std::mt19937 random(7);
    for (int i = 0; i < 120 && n > 57; ++i) {
        Bytes flipped = block;
        const int flips = 1 + static_cast<int>(random() % 16);
        for (int f = 0; f < flips; ++f) {
            // From C++17 on the right side of an assignment is evaluated first, so the new byte is
            // drawn before its position. Changing that order changes the variants.
            flipped[56 + random() % (n - 56)] = static_cast<uint8_t>(random());
        }
        // A third of the variants are also cut, to a length from 56 to n - 1.
        if (i % 3 == 0) {
            flipped.resize(56 + random() % (n - 56));
        }
        variants.push_back({"random variant " + std::to_string(i), flipped});
    }
    return variants;
}

class TypeToolBlockVariants : public ::testing::TestWithParam<Source> {};

TEST_P(TypeToolBlockVariants, EndInAStoryOrNothing) {
    const Source& source = GetParam();
    // Held for the whole test, so the variants are read in the same order as the block they were
    // made from.
    ByteOrderGuard order(source.littleEndian ? 1 : 0);
    const auto write = [&source](const Bytes& block, rgtest::RecordingExporter& exporter) {
        tttest::Layer layer(block);
        layer.info->docHeight = source.docHeight;
        const int result = WriteTypeToolTextStory(&exporter, *layer.info, true);
        // The writer takes the block off the layer when it writes a story and leaves it there when
        // it refuses. An empty block starts out as a null pointer, hence the second condition.
        EXPECT_EQ(layer.info->typeToolData == nullptr,
                  result == kTypeToolStoryWritten || block.empty());
        return result;
    };

    rgtest::RecordingExporter whole;
    // If the unchanged block gave no story, refusals of its variants would prove nothing, so the
    // test stops here.
    ASSERT_EQ(write(source.block, whole), kTypeToolStoryWritten);
    EXPECT_TRUE(whole.LevelsBalanced());
    EXPECT_FALSE(whole.Text().empty()) << whole.Dump();

    for (const Variant& variant : Variants(source.block)) {
        SCOPED_TRACE(variant.name);
        rgtest::RecordingExporter exporter;
        const int result = write(variant.block, exporter);
        ASSERT_TRUE(result == kTypeToolStoryWritten || result == kTypeToolStoryUnparsed ||
                    result == kTypeToolStoryNoData);
        EXPECT_TRUE(exporter.LevelsBalanced());
        const auto& records = exporter.Records();
        // A refusal must come before the first record, because there is no way to take records
        // back.
        if (result != kTypeToolStoryWritten) {
            EXPECT_TRUE(records.empty()) << exporter.Dump();
        } else {
            ASSERT_FALSE(records.empty());
            // A story opens with one of its two anchor records and ends with the close of its
            // outermost level, tag 0 at depth 0.
            EXPECT_TRUE(records.front().tag == 2100 || records.front().tag == 2101);
            EXPECT_EQ(records.back().tag, 0u);
            EXPECT_EQ(records.back().depth, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, TypeToolBlockVariants, ::testing::ValuesIn(Sources()),
                         [](const ::testing::TestParamInfo<Source>& param) {
                             // gtest accepts only letters, digits and underscores here and
                             // requires unique names, so two files whose paths differ just in
                             // punctuation would clash.
                             std::string name;
                             for (char c : param.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(TypeToolBlockVariants, CorpusTypeLayersAreFound) {
    if (!fs::exists(fs::path(RG_CORPUS_DIR) / "MANIFEST.tsv")) {
        GTEST_SKIP() << "no corpus at " << RG_CORPUS_DIR << ": only the fixture's variants ran";
    }
    const std::vector<std::string> files = TypeLayerFiles();
    EXPECT_FALSE(files.empty());
    // At least one layer per listed file on average; a file may hold several, hence not an
    // equality.
    EXPECT_GE(CorpusSources().size(), files.size());
}

}  // namespace
