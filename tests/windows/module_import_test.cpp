// Imports and probes through rastergate.dll's exports, as the host application makes them.
#include "module_fixture.h"
#include "support/tiff_builder.h"

namespace {

using rgtest::GreyRampPage;
using rgtest::TempFile;
using rgtest::TiffPage;

class ModuleImport : public rgtest::ModuleTest {};

TEST_F(ModuleImport, GreyPageBecomesOneBitmapWithItsPixels) {
    const TempFile file(rgtest::WriteTiff({GreyRampPage(5, 3)}));
    // Starts at -1, so a probe that returns S_OK without writing a rating fails the next check.
    INT rating = -1;
    ASSERT_EQ(filter_->ProbeFile(file.Path16().c_str(), &rating), S_OK);
    EXPECT_EQ(rating, 10);
    const rgtest::ModuleImport imported = Import(file.Path16());
    ASSERT_EQ(imported.result, S_OK) << imported.description;
    const QndDocument doc = rgtest::ReadBackQnd(imported.bytes);
    EXPECT_TRUE(doc.complete);
    const std::vector<const QndRecord*> bitmaps = doc.WithTag(68);
    ASSERT_EQ(bitmaps.size(), 1u);
    ASSERT_TRUE(bitmaps[0]->image.has_value());
    const QndImage& image = *bitmaps[0]->image;
    // Both sizes are asserted first so that Pixel(2, 1) lies inside the image. At width 5 that
    // pixel is sample 1 * 5 + 2 = 7, and 7 * 37 = 259 wraps to 3 in a byte.
    ASSERT_EQ(image.width, 5u);
    ASSERT_EQ(image.height, 3u);
    // Row 1, column 2 of the page: sample 7 * 37.
    EXPECT_EQ(image.Pixel(2, 1)[0], static_cast<uint8_t>(7 * 37));
}

TEST_F(ModuleImport, WhatIsNoTiffRatesZeroAndGivesAnEmptyDocument) {
    // Covers two cases with the same expected outcome: a file that exists but holds 64 'x' bytes,
    // and a path that cannot be opened.
    const TempFile garbage(std::vector<uint8_t>(64, 'x'), ".txt");
    for (const std::u16string& path : {garbage.Path16(), std::u16string(u"Z:\\no\\such.tif")}) {
        INT rating = -1;
        ASSERT_EQ(filter_->ProbeFile(path.c_str(), &rating), S_OK);
        EXPECT_EQ(rating, 0);
        const rgtest::ModuleImport imported = Import(path);
        // Import reports success here too, so only the rating and the records tell the caller that
        // nothing was read. The exact tag list below has no 68, the bitmap tag.
        ASSERT_EQ(imported.result, S_OK) << imported.description;
        const QndDocument doc = rgtest::ReadBackQnd(imported.bytes);
        EXPECT_TRUE(doc.complete);
        EXPECT_EQ(doc.Tags(), (std::vector<uint32_t>{2, 40, 1, 80, 87, 41, 1, 0, 0, 3}));
    }
}

}  // namespace
