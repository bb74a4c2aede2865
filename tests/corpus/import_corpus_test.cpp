// Imports every real file of the corpus through librastergate.so, as the host does, and checks
// the outcome against MANIFEST.tsv: the result, the pages written, the message of a refusal.
// Every page imported without an ICC profile must show the colours of libtiff's own RGBA
// decode of that page.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/error_messages.h"
#include "com/registry_sandbox.h"
#include "host/qnd_reader/qnd_reader.h"
#include "platform/services.h"
#include "shell/iqpfilter.h"
#include "support/corpus.h"
#include "support/import_result.h"
#include "support/memory_stream.h"
#include "support/tiff_builder.h"

namespace {

namespace fs = std::filesystem;

// LoadManifest turns manifest rows into Expectation values, and the suite near the end runs one
// test for each. A test passes its file to the filter that Host loaded, reads the stream back with
// ReadQnd, splits the records into pages, and checks result, error text and page count before any
// pixels. ComparePage then decodes the matching TIFF directory with libtiff and compares pixels,
// with AlphaRuleOf deciding what the fourth channel must hold. The filter is shared between tests,
// while the registry and the stream belong to one test.
constexpr unsigned kSecondsPerFile = 120;  // a hang ends the test program

struct Expectation {
    std::string path;  // relative to the corpus folder
    std::string outcome;
    bool layered = false;
    bool emptyDocument = false;
    int32_t pagesWritten = 0;
    uint32_t refusal = 0;  // message id, 0 when the import succeeds
};

// GoogleTest finds this overload by argument lookup and prints the path where it would otherwise
// dump the bytes of the struct.
void PrintTo(const Expectation& e, std::ostream* out) {
    *out << e.path;
}

using rgtest::CorpusDir;

// The patterns are anchored at the start only, so notes after the matched words are ignored.
// "imports 2 of 5 pages, then refused 7" gives pagesWritten 2 and refusal 7, "imports 3 pages"
// gives 3 and 0, and "refused 7" gives 0 and 7. Text that fits no form gives nullopt, which
// LoadManifest turns into a failing row.
std::optional<Expectation> Parse(const std::string& path, const std::string& outcome) {
    Expectation e;
    e.path = path;
    e.outcome = outcome;
    e.layered = path.rfind("layered/", 0) == 0;
    std::smatch m;
    static const std::regex partial(R"(^imports (\d+) of \d+ pages?, then refused (\d+))");
    static const std::regex imports(R"(^imports (\d+) pages?)");
    static const std::regex refused(R"(^refused (\d+))");
    if (std::regex_search(outcome, m, partial)) {
        e.pagesWritten = std::stoi(m[1]);
        e.refusal = static_cast<uint32_t>(std::stoul(m[2]));
    } else if (std::regex_search(outcome, m, imports)) {
        e.pagesWritten = std::stoi(m[1]);
    } else if (std::regex_search(outcome, m, refused)) {
        e.refusal = static_cast<uint32_t>(std::stoul(m[1]));
    } else if (outcome.rfind("fails-to-open", 0) == 0 || outcome.rfind("opens, 0 pages", 0) == 0) {
        // Both wordings expect the same thing: a successful import whose document has no pages.
        e.emptyDocument = true;
    } else {
        return std::nullopt;
    }
    return e;
}

std::vector<Expectation> LoadManifest() {
    return rgtest::CorpusRows<Expectation>(
        [](const rgtest::ManifestRow& cells) -> std::optional<Expectation> {
            const auto outcome = cells.find("expected_outcome");
            if (outcome == cells.end()) {
                return std::nullopt;
            }
            const std::string path = rgtest::Cell(cells, "path");
            if (std::optional<Expectation> e = Parse(path, outcome->second)) {
                return e;
            }
            // A row this test cannot read must not pass silently.
            Expectation unknown;
            unknown.path = path;
            // The leading '?' is what the test body looks for first: an outcome "maybe" becomes
            // "?maybe" and fails there with its text shown. Parse accepts no outcome that begins
            // with this character, so the mark cannot be confused with a real one.
            unknown.outcome = "?" + outcome->second;
            return unknown;
        });
}

std::string MessageText(uint32_t id) {
    char text[1024];
    LoadErrorString(GetModuleInstance(), id, text, sizeof text);
    return text;
}

// The host's side: the module loaded once for the test program.
class Host {
public:
    // Built on first use and kept for the whole run. A failed load is not tried again; later tests
    // report the same failure text.
    static Host& Get() {
        static Host host;
        return host;
    }
    // Null exactly when loading failed, with the reason in failure. The module is not closed, so
    // the pointer stays valid across tests.
    IQPFilter* filter = nullptr;
    std::string failure;

private:
    Host() {
        void* module = dlopen((std::string(RG_BINARY_DIR) + "/bin/librastergate.so").c_str(),
                              RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            failure = dlerror();
            return;
        }
        auto getClassObject =
            reinterpret_cast<DllGetClassObjectFunction>(dlsym(module, "DllGetClassObject"));
        IClassFactory* factory = nullptr;
        IUnknown* object = nullptr;
        // The order matters: CreateInstance is reached only after the class object call has
        // succeeded and filled in factory.
        if (getClassObject == nullptr ||
            getClassObject(CLSID_Filter, IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
                S_OK ||
            factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)) !=
                S_OK) {
            failure = "the module's class factory does not make the filter";
            return;
        }
        factory->Release();
        object->QueryInterface(IID_IQPFilter, reinterpret_cast<void**>(&filter));
        // QueryInterface gave filter a reference of its own, so dropping this one leaves the
        // object alive.
        object->Release();
        if (filter == nullptr) {
            failure = "the filter does not answer IQPFilter";
        }
    }
};

struct Page {
    const QndRecord* bitmap = nullptr;  // the page's only bitmap record, when it has one
    uint32_t bitmaps = 0;
    bool profile = false;
};

// The tags 42 and 4131 each start a page, and records before the first page are passed over. The
// sequence 42, 4151, 68, 4131, 68, 68 gives two pages: one with a profile and one bitmap, and one
// with two bitmaps, of which the last is remembered. The pointers lead into doc.records, so doc
// must outlive the pages and stay unchanged.
std::vector<Page> PagesOf(const QndDocument& doc) {
    std::vector<Page> pages;
    for (const QndRecord& record : doc.records) {
        if (record.tag == 42 || record.tag == 4131) {
            pages.emplace_back();
        } else if (!pages.empty() && record.tag == 4151) {
            pages.back().profile = true;
        } else if (!pages.empty() && record.tag == 68) {
            pages.back().bitmap = &record;
            ++pages.back().bitmaps;
        }
    }
    return pages;
}

// How the page's bitmap carries alpha: a 32-bit bitmap from libtiff's RGBA reader keeps A as
// its fourth byte, which the PNG holds as 255 minus it; a grey page with a second sample keeps
// that sample as the PNG's alpha; every other bitmap is opaque.
enum class AlphaRule { Opaque, Inverted, Direct };

// Reads the directory currently selected, so the caller must have chosen the page. RGB with 4
// samples is Inverted but with 3 or 5 Opaque; 8-bit grey with 2 samples is Direct, while 1-bit or
// 4-bit grey is Opaque whatever its sample count.
AlphaRule AlphaRuleOf(TIFF* tif) {
    uint16_t photometric = 0;
    uint16_t samples = 1;
    uint16_t bits = 1;
    // libtiff supplies no default for this tag. When it is absent the variable stays 0, which
    // equals PHOTOMETRIC_MINISWHITE, so the grey rule applies.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    switch (photometric) {
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_PALETTE:
        case PHOTOMETRIC_SEPARATED:
        case PHOTOMETRIC_YCBCR:
        case PHOTOMETRIC_LOGL:
        case PHOTOMETRIC_LOGLUV:
            return samples == 4 ? AlphaRule::Inverted : AlphaRule::Opaque;
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            return bits != 1 && bits != 4 && samples == 2 ? AlphaRule::Direct : AlphaRule::Opaque;
        default:
            return AlphaRule::Opaque;
    }
}

// Compares the page's PNG with libtiff's RGBA decode; "" when they agree.
std::string ComparePage(const fs::path& file, int pageIndex, const QndImage& image) {
    // Mapped: libtiff 4.5's RGBA reader refuses some valid uncompressed tiles otherwise.
    TIFF* tif = TIFFOpen(file.string().c_str(), "r");
    if (tif == nullptr) {
        return "libtiff does not open the file";
    }
    std::string problem;
    uint32_t width = 0;
    uint32_t height = 0;
    // The directory must be selected first, since the size is then read from it. Directories count
    // from 0, like pageIndex.
    if (!TIFFSetDirectory(tif, static_cast<tdir_t>(pageIndex)) ||
        !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
        problem = "libtiff does not select the page";
    } else if (image.width != width || image.height != height) {
        // Sizes must agree before any pixel is looked at, because the loop below indexes the
        // bitmap with the page's width and height.
        problem = "bitmap is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                  ", the page " + std::to_string(width) + "x" + std::to_string(height);
    } else {
        const AlphaRule rule = AlphaRuleOf(tif);
        // The document holds straight colour where libtiff's decode is premultiplied.
        uint16_t photometric = 0;
        uint16_t extraCount = 0;
        const uint16_t* extra = nullptr;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        // Only a bitmap that keeps alpha can need this, and the first extra sample alone decides
        // it.
        const bool premultiplied = rule != AlphaRule::Opaque &&
                                   TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) &&
                                   extraCount > 0 &&
                                   rgtest::LibtiffDecodePremultiplies(photometric, extra[0]);
        std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
        // Top-left orientation puts the top row first, as the bitmap has it; libtiff's plain call
        // starts at the bottom. The final 1 makes a decoding error fail the call instead of
        // leaving a partly filled raster.
        if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
            problem = "libtiff's RGBA reader does not decode the page";
        }
        size_t mismatches = 0;
        // A failed decode has already set problem, so the raster is then not compared at all.
        for (uint32_t y = 0; problem.empty() && y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t p = raster[static_cast<size_t>(y) * width + x];
                const uint8_t a = static_cast<uint8_t>(TIFFGetA(p));
                // For Inverted, a libtiff alpha of 200 is expected as 55 and an opaque 255 as 0.
                const uint8_t expected[4] = {
                    static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
                    static_cast<uint8_t>(TIFFGetB(p)),
                    rule == AlphaRule::Inverted ? static_cast<uint8_t>(255 - a)
                    : rule == AlphaRule::Direct ? a
                                                : uint8_t{255}};
                uint8_t got[4];
                std::memcpy(got, &image.rgba[(static_cast<size_t>(y) * width + x) * 4], 4);
                for (int c = 0; premultiplied && c < 3; ++c) {
                    // The bitmap's straight colours are multiplied by libtiff's alpha to match the
                    // raster. The reverse would not work, as a premultiplied pixel with alpha 0
                    // has lost its colour. The fourth byte is compared as it is.
                    got[c] = rgtest::PremultipliedLevel(got[c], a);
                }
                // The count rises only on a mismatch, and only the first one is described.
                if (!std::equal(expected, expected + 4, got) && mismatches++ == 0) {
                    std::ostringstream where;
                    where << "pixel (" << x << ", " << y << ") is "
                          << (premultiplied ? "(premultiplied) " : "") << int(got[0]) << ","
                          << int(got[1]) << "," << int(got[2]) << "," << int(got[3])
                          << ", libtiff gives " << int(expected[0]) << "," << int(expected[1])
                          << "," << int(expected[2]) << "," << int(expected[3]);
                    problem = where.str();
                }
            }
        }
        if (mismatches > 0) {
            problem += " (" + std::to_string(mismatches) + " pixels differ)";
        }
    }
    TIFFClose(tif);
    return problem;
}

class ImportCorpus : public ::testing::TestWithParam<Expectation> {};

TEST_P(ImportCorpus, ImportsAsTheManifestSays) {
    const Expectation& e = GetParam();
    // An empty path stands for a run without a corpus. It must be caught here, or the test would
    // go on to import the corpus folder itself.
    if (e.path.empty()) {
        GTEST_SKIP() << rgtest::NoCorpusReason();
    }
    ASSERT_NE(e.outcome.rfind('?', 0), 0u) << "MANIFEST outcome not understood: " << e.outcome;
    Host& host = Host::Get();
    ASSERT_NE(host.filter, nullptr) << host.failure;
    RegistrySandbox registry;  // LayersAsObjects at its default (on)

    const fs::path file = CorpusDir() / e.path;
    const std::u16string path = rgtest::Utf8ToUtf16(file.string());
    MemoryStream stream;
    // The limit covers the import alone. It is cancelled straight after, so a slow pixel
    // comparison cannot set it off.
    alarm(kSecondsPerFile);
    const HRESULT result = host.filter->DoImport(path.c_str(), &stream, 0);
    alarm(0);
    // The stream lives on this stack, so the filter must have given back each reference it took;
    // one it kept would point at a dead object.
    EXPECT_EQ(stream.RefCount(), 1);

    const std::string description = rgtest::TakeErrorObject().description;

    QndReadOptions options;
    // A refused import leaves a document without its end, and the pages written before the refusal
    // still have to be read and counted.
    options.allowIncomplete = true;
    QndDocument doc;
    try {
        doc = ReadQnd(stream.Bytes(), options);
    } catch (const QndFormatError& error) {
        FAIL() << "the document does not read: " << error.what() << "\n" << error.PartialDump();
    }
    const std::vector<Page> pages = PagesOf(doc);
    SCOPED_TRACE(e.outcome);

    if (e.emptyDocument) {
        EXPECT_EQ(result, S_OK) << description;
        // The whole tag sequence must match. It holds none of the tags that PagesOf takes for a
        // page or a bitmap.
        EXPECT_EQ(doc.Tags(), (std::vector<uint32_t>{2, 40, 1, 80, 87, 41, 1, 0, 0, 3}));
        return;
    }
    if (e.refusal != 0) {
        EXPECT_EQ(result, DISP_E_EXCEPTION);
        EXPECT_EQ(description, MessageText(e.refusal));
        EXPECT_FALSE(doc.complete);
        // Tag 3 closes the empty document above, so a refused import must not have written it.
        EXPECT_TRUE(doc.WithTag(3).empty());
    } else {
        EXPECT_EQ(result, S_OK) << description;
        EXPECT_TRUE(doc.complete);
    }
    // This also holds after a refusal: with 2 of 5 pages imported, exactly 2 must be there. The
    // loop relies on page i of the document being directory i of the file.
    ASSERT_EQ(pages.size(), static_cast<size_t>(e.pagesWritten));

    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "page " << i + 1);
        const Page& page = pages[i];
        // Layered pages may arrive as Photoshop layers; only flat pages are compared.
        const bool flat = page.bitmaps == 1 && page.bitmap->Text("name") == u"TIFF Image 1";
        // Only files under layered/ may skip the comparison. Elsewhere a page with several bitmaps
        // goes on and fails the next check.
        if (e.layered && !flat) {
            continue;
        }
        ASSERT_EQ(page.bitmaps, 1u) << "a flat page has one bitmap";
        ASSERT_TRUE(page.bitmap->image.has_value());
        // A page with a profile still needs its single bitmap and image; only the colour
        // comparison is left out.
        if (!page.profile) {
            EXPECT_EQ(ComparePage(file, static_cast<int>(i), *page.bitmap->image), "");
        }
    }
}

std::string NameOf(const testing::TestParamInfo<Expectation>& info) {
    // GoogleTest accepts only letters, digits and underscores in these names and wants each one
    // unique, so the path cannot serve as it stands.
    return rgtest::CorpusTestName(info.param.path);
}

// The manifest is read while GoogleTest registers the tests, before any of them runs.
INSTANTIATE_TEST_SUITE_P(Manifest, ImportCorpus, ::testing::ValuesIn(LoadManifest()), NameOf);

TEST(ImportCorpusFolder, Present) {
    if (rgtest::ReadManifest(CorpusDir()).empty()) {
        GTEST_SKIP() << rgtest::NoCorpusReason();
    }
    // When the manifest has rows, the first expectation must name a file. An empty path here would
    // make the suite skip although the corpus is present.
    EXPECT_FALSE(LoadManifest().front().path.empty());
}

}  // namespace
