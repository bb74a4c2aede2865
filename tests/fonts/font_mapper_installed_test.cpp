// The mapper over real font files: TrueType, OpenType (CFF) and Type 1 faces.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "fonts/font_mapper.h"
#include "support/fake_font_catalog.h"

namespace {

// A PostScript name to look up and the four answers expected for it.
struct InstalledCase {
    std::u16string postScriptName;
    std::u16string face;
    int32_t weight;
    BYTE bold;
    BYTE italic;
};

// Found by googletest through the parameter's type. Copying unit by unit keeps the text because
// the names are ASCII.
void PrintTo(const InstalledCase& c, std::ostream* os) {
    *os << std::string(c.postScriptName.begin(), c.postScriptName.end());
}

class InstalledMapperTest : public ::testing::TestWithParam<InstalledCase> {
protected:
    // Runs once for the suite, so all cases share one built table. If any font file is missing,
    // mapper_ stays null and SetUp skips each case.
    static void SetUpTestSuite() {
        std::vector<std::string> missing;
        const std::vector<std::string> files = rgtest::TestFontFiles(&missing);
        if (missing.empty()) {
            mapper_ = std::make_unique<CFontMapper>(CreateFontCatalogForFiles(files));
            // Set to 1 before the build so that the value noted after it shows whether the build
            // put the flag back.
            g_DataLittleEndian = 1;
            mapper_->BuildFontTable();
            flagAfterBuild_ = g_DataLittleEndian;
            // The flag is global, so it returns to 0 for other tests in the same program.
            g_DataLittleEndian = 0;
        }
    }
    // Releases the mapper while the program is still running, not during the destruction of
    // statics.
    static void TearDownTestSuite() { mapper_.reset(); }
    void SetUp() override {
        // A skip here keeps the test body from running, so the body can use mapper_ without a
        // check.
        if (!mapper_) {
            GTEST_SKIP() << "font packages not installed (scripts/setup.sh installs them)";
        }
    }

    static std::unique_ptr<CFontMapper> mapper_;
    static BYTE flagAfterBuild_;
};

std::unique_ptr<CFontMapper> InstalledMapperTest::mapper_;
BYTE InstalledMapperTest::flagAfterBuild_ = 0;

TEST_P(InstalledMapperTest, MapsToTheInstalledFace) {
    const InstalledCase& c = GetParam();
    // No case expects -1 or 9, so an output that the call leaves unwritten shows as a failure.
    int32_t weight = -1;
    BYTE bold = 9;
    BYTE italic = 9;
    EXPECT_EQ(mapper_->MapPostScriptName(c.postScriptName, weight, bold, italic), c.face);
    EXPECT_EQ(weight, c.weight);
    EXPECT_EQ(bold, c.bold);
    EXPECT_EQ(italic, c.italic);
    // Noted once after the build and checked in every case.
    EXPECT_EQ(flagAfterBuild_, 1);
}

// The all-lower-case name shows that lookup ignores case. Bold is relative to the family, not a
// fixed limit: URW Bookman answers with 300 and 600, and its 600 counts as bold. The last name has
// no entry, so its words are split and its "-BoldMT" ending supplies 700 and bold.
INSTANTIATE_TEST_SUITE_P(
    Fonts, InstalledMapperTest,
    ::testing::Values(InstalledCase{u"LiberationSans", u"Liberation Sans", 400, 0, 0},
                      InstalledCase{u"liberationsans-bold", u"Liberation Sans", 700, 1, 0},
                      InstalledCase{u"LiberationSans-BoldItalic", u"Liberation Sans", 700, 1, 1},
                      InstalledCase{u"LiberationSans-Italic", u"Liberation Sans", 400, 0, 1},
                      InstalledCase{u"LiberationSansNarrow-Regular", u"Liberation Sans Narrow", 400,
                                    0, 0},
                      InstalledCase{u"DejaVuSans-Bold", u"DejaVu Sans", 700, 1, 0},
                      InstalledCase{u"DejaVuSans", u"DejaVu Sans", 400, 0, 0},
                      // OpenType with PostScript outlines.
                      InstalledCase{u"NimbusRoman-Bold", u"Nimbus Roman", 700, 1, 0},
                      InstalledCase{u"URWBookman-Light", u"URW Bookman", 300, 0, 0},
                      InstalledCase{u"URWBookman-Demi", u"URW Bookman", 600, 1, 0},
                      // Installed as OpenType and twice as Type 1: the OpenType weights,
                      // so the family has two and the heavier is bold.
                      InstalledCase{u"URWGothic-Book", u"URW Gothic", 400, 0, 0},
                      InstalledCase{u"URWGothic-Demi", u"URW Gothic", 600, 1, 0},
                      // Type 1, named by the font program's header.
                      InstalledCase{u"NimbusSans-Regular", u"Nimbus Sans", 400, 0, 0},
                      InstalledCase{u"NimbusSans-Bold", u"Nimbus Sans", 700, 1, 0},
                      InstalledCase{u"NimbusSans-Italic", u"Nimbus Sans", 400, 0, 1},
                      InstalledCase{u"C059-Roman", u"C059", 400, 0, 0},
                      // Not among the files: the name's own reading.
                      InstalledCase{u"SampleSans-BoldMT", u"Sample Sans", 700, 1, 0}));

}  // namespace
