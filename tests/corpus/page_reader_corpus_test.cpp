// Runs the TIFF page reader over every page of the real files in the corpus and checks each
// outcome against MANIFEST.tsv: the page count, which pages read, and the message id of the
// first page refused. Grey pages read by hand are compared with libtiff's own RGBA decode.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/cb_exception.h"
#include "image/dib.h"
#include "image/icc_profile.h"
#include "import/tiff_page_reader.h"
#include "psd/layer_info.h"
#include "support/corpus.h"
#include "support/tiff_builder.h"

namespace {

namespace fs = std::filesystem;

// What one manifest row promises, taken from its outcome text by Parse. For example "imports 2 of
// 5 pages, then refused 543 on page 3" gives goodPages 2, pages 5 and refusal 543.
struct Expectation {
    std::string path;       // relative to the corpus folder; empty: no corpus here
    // A value of -1 means the count is not checked, and kUnreadable marks an outcome that Parse
    // did not understand.
    int32_t pages = 0;      // pages the probe counts
    int32_t goodPages = 0;  // pages that read before the refusal (all when none)
    BErrorCode refusal = BERR_NONE;
    std::string outcome;
    // Page numbers start at 1 here, while the reader's page index starts at 0.
    std::map<int32_t, uint32_t> layerRecords;  // page number -> Photoshop layer records
};

constexpr int32_t kUnreadable = -2;

using rgtest::CorpusDir;

// Turns the outcome text into numbers by trying the known openings in turn. Returns nothing for
// any other wording, which LoadManifest turns into a row that fails.
std::optional<Expectation> Parse(const std::string& path, const std::string& outcome) {
    std::smatch m;
    Expectation e;
    e.path = path;
    e.outcome = outcome;
    static const std::regex partial(
        R"(^imports (\d+) of (\d+) pages?, then refused (\d+) on page)");
    static const std::regex imports(R"(^imports (\d+) pages?)");
    static const std::regex refused(R"(^refused (\d+))");
    if (std::regex_search(outcome, m, partial)) {
        e.goodPages = std::stoi(m[1]);
        e.pages = std::stoi(m[2]);
        e.refusal = static_cast<BErrorCode>(std::stoi(m[3]));
    } else if (std::regex_search(outcome, m, imports)) {
        e.pages = e.goodPages = std::stoi(m[1]);
    } else if (std::regex_search(outcome, m, refused)) {
        // goodPages stays 0, so the page at index 0 is the one expected to be refused.
        e.refusal = static_cast<BErrorCode>(std::stoi(m[1]));
        e.pages = -1;  // the first page fails; the count is not what the row is about
    } else if (outcome.rfind("fails-to-open", 0) == 0 || outcome.rfind("opens, 0 pages", 0) == 0) {
        // With no pages the test's loop does not run, and only the probe's count is checked.
        e.pages = 0;
    } else {
        return std::nullopt;
    }
    static const std::regex layered(R"(page (\d+) as (\d+) Photoshop layer records)");
    for (auto it = std::sregex_iterator(outcome.begin(), outcome.end(), layered);
         it != std::sregex_iterator(); ++it) {
        // The pattern may match several times in one outcome; "page 1 as 4 Photoshop layer
        // records" stores 4 under page 1.
        e.layerRecords[std::stoi((*it)[1])] = static_cast<uint32_t>(std::stoul((*it)[2]));
    }
    return e;
}

std::vector<Expectation> LoadManifest() {
    return rgtest::CorpusRows<Expectation>(
        [](const rgtest::ManifestRow& cells) -> std::optional<Expectation> {
            const auto outcome = cells.find("expected_outcome");
            // A row without an outcome column is left out.
            if (outcome == cells.end()) {
                return std::nullopt;
            }
            const std::string path = rgtest::Cell(cells, "path");
            if (auto e = Parse(path, outcome->second)) {
                return e;
            }
            // A row this test cannot read must not pass silently.
            return Expectation{path, kUnreadable, 0, BERR_NONE, outcome->second, {}};
        });
}

// Owns the layer array that ReadTiffPage hands back. The destructor releases it at the end of each
// pass of the loop, also when a failed ASSERT leaves the test early.
struct Page {
    BErrorCode code = BERR_NONE;
    LayerInfo* layers = nullptr;
    uint32_t count = 0;
    std::string text;
    ~Page() { ReleaseLayerInfoArray(layers, count); }
};

// Compares a grey bitmap of the by-hand route with libtiff's RGBA decode of the page.
void CompareGreyWithRgbaDecode(const std::string& file, int32_t index, const DIB* dib) {
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    ASSERT_TRUE(TIFFSetDirectory(tif, static_cast<tdir_t>(index)));
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    // Associated alpha: libtiff keeps the stored, premultiplied level; the bitmap is straight.
    uint16_t extraCount = 0;
    const uint16_t* extra = nullptr;
    // Only the first extra sample is looked at, since that is the one compared as alpha.
    const bool premultiplied = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) &&
                               extraCount > 0 && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    const auto w = static_cast<uint32_t>(dib->biWidth);
    const auto h = static_cast<uint32_t>(dib->biHeight);
    std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
    // Libtiff fills the raster from the bottom row up, and a DIB of positive height is stored the
    // same way, so row r means the same line in both.
    const int decoded = TIFFReadRGBAImage(tif, w, h, raster.data(), 1);
    // Closed before the result is checked, because a failing ASSERT returns from this function at
    // once.
    TIFFClose(tif);
    ASSERT_TRUE(decoded);
    if (orientation != ORIENTATION_TOPLEFT) {
        return;  // the by-hand routes take stored rows as top-down on purpose
    }
    const RGBQUAD* palette = DibPalette(dib);
    // DIB rows are padded, so each row's start comes from the stride and not from the width.
    const uint64_t stride = DibStride(w, dib->biBitCount);
    // One byte per pixel is a palette index alone; two bytes are the index followed by alpha.
    const uint32_t pixelBytes = dib->biBitCount / 8;
    for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* px = DibPixels(dib) + r * stride + x * pixelBytes;
            const uint32_t expected = raster[static_cast<size_t>(r) * w + x];
            // Goes through the palette, because the stored byte is an index and need not equal the
            // grey level.
            const uint8_t level = palette[px[0]].rgbRed;
            // The bitmap's level is multiplied by its alpha first when libtiff's value is
            // premultiplied; otherwise the two compare directly.
            ASSERT_EQ(
                premultiplied && pixelBytes == 2 ? rgtest::PremultipliedLevel(level, px[1]) : level,
                TIFFGetR(expected))
                << "row " << r << " col " << x;
            if (pixelBytes == 2) {
                ASSERT_EQ(px[1], TIFFGetA(expected)) << "row " << r << " col " << x;
            }
        }
    }
}

void PrintTo(const Expectation& e, std::ostream* os) {
    *os << e.path << ": " << e.outcome;
}

class CorpusPages : public ::testing::TestWithParam<Expectation> {};

// Probes the file for its page count, then reads pages from the first up to the last good one or,
// when a refusal is expected, up to and including the refused one.
TEST_P(CorpusPages, OutcomeMatchesManifest) {
    const Expectation& e = GetParam();
    if (e.path.empty()) {
        GTEST_SKIP() << rgtest::NoCorpusReason();
    }
    ASSERT_NE(e.pages, kUnreadable) << "unreadable expected outcome: " << e.outcome;
    const std::string file = (CorpusDir() / e.path).string();
    const std::u16string path = rgtest::Utf8ToUtf16(file);
    uint32_t width = 0;
    uint32_t height = 0;
    double dpi = 96;
    bool bigEndian = false;
    const int32_t count = ProbeTiffFile(path.c_str(), &width, &height, &dpi, &bigEndian);
    if (e.pages >= 0) {
        ASSERT_EQ(count, e.pages) << e.outcome;
    }
    // goodPages is also the zero-based index of the first refused page: with 2 good pages, indexes
    // 0 and 1 must read and index 2 must be refused.
    const int32_t lastPage = e.refusal != BERR_NONE ? e.goodPages : count - 1;
    // One profile object is passed to every page read of the file.
    PSD_ICCProfile profile;
    for (int32_t index = 0; index <= lastPage; ++index) {
        SCOPED_TRACE("page " + std::to_string(index + 1));
        Page page;
        double verticalDpi = 96;
        char text[kPageErrorTextSize] = "";
        {
            ErrorResult result = ReadTiffPage(path.c_str(), index, &profile, &page.layers,
                                              &page.count, true, &verticalDpi, text);
            page.code = result.GetError();
        }
        const BErrorCode expected =
            index < e.goodPages || e.refusal == BERR_NONE ? BERR_NONE : e.refusal;
        // Stops at the first wrong code, since the checks below depend on whether the page was
        // read.
        ASSERT_EQ(page.code, expected) << text << " / manifest: " << e.outcome;
        if (page.code != BERR_NONE) {
            // A refusal must also come with a message text.
            EXPECT_NE(text[0], '\0');
            continue;
        }
        // The index starts at 0 and the manifest's page numbers at 1. For a layered page only the
        // number of records is compared.
        const auto layered = e.layerRecords.find(index + 1);
        if (layered != e.layerRecords.end()) {
            EXPECT_EQ(page.count, layered->second);
            continue;
        }
        // A page not listed as layered must arrive as a single layer with a bitmap.
        ASSERT_EQ(page.count, 1u);
        const DIB* dib = page.layers[0].colourDib;
        ASSERT_NE(dib, nullptr);
        EXPECT_GT(verticalDpi, 0.0);
        EXPECT_GT(page.layers[0].dpi, 0);
        // These two depths are the grey bitmaps. A failed ASSERT in the helper ends only the
        // helper, so the remaining pages are still read.
        if (dib->biBitCount == 8 || dib->biBitCount == 16) {
            CompareGreyWithRgbaDecode(file, index, dib);
        }
    }
}

std::string TestName(const ::testing::TestParamInfo<Expectation>& info) {
    return rgtest::CorpusTestName(info.param.path);
}

// The manifest is parsed while tests are being registered, so each row becomes a test of its own.
INSTANTIATE_TEST_SUITE_P(Manifest, CorpusPages, ::testing::ValuesIn(LoadManifest()), TestName);

}  // namespace
