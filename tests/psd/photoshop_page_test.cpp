// Layered TIFFs through the page reader: the Photoshop hand-off, its byte orders, the user
// setting, and the flat page the reader falls back to.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "base/byte_order.h"
#include "bounded_program.h"
#include "image/icc_profile.h"
#include "import/tiff_page_reader.h"
#include "psd/layer_section_reader.h"
#include "psd/legacy_type_tool.h"
#include "psd_fixtures.h"

namespace {

using psdtest::Bytes;

// Owns the layer array that ReadTiffPage hands out. The release needs the same count the reader
// stored, so change neither field on its own, and copying is deleted to prevent a second release.
struct Page {
    BErrorCode code = BERR_NONE;
    LayerInfo* layers = nullptr;
    uint32_t count = 0;
    std::string text;
    Page() = default;
    Page(const Page&) = delete;
    ~Page() { ReleaseLayerInfoArray(layers, count); }
    std::string Describe() const { return rgtest::DescribeLayerRecords(layers, count); }
};

rgtest::TiffPage Composite(uint16_t photometric = 2, uint16_t samples = 3) {
    rgtest::TiffPage page;
    page.width = 8;
    page.height = 6;
    page.photometric = photometric;
    page.samplesPerPixel = samples;
    page.pixels.assign(8 * 6 * samples, 77);
    return page;
}

std::unique_ptr<Page> ReadPage(const Bytes& tiff, bool layersAsObjects = true) {
    // The temporary file has to outlive the ReadTiffPage call, which opens it by path.
    rgtest::TempFile file(tiff);
    auto page = std::make_unique<Page>();
    PSD_ICCProfile profile;
    double verticalDpi = 96;
    char text[kPageErrorTextSize] = "";
    {
        ErrorResult result = ReadTiffPage(file.Path16().c_str(), 0, &profile, &page->layers,
                                          &page->count, layersAsObjects, &verticalDpi, text);
        page->code = result.GetError();
    }
    page->text = text;
    return page;
}

// The two writers take opposite flags, one for big-endian and one for little-endian, hence the
// negation: layer block and TIFF end up in the same order. The image resources take no order and
// are identical in both.
Bytes LayeredTiff(const rgtest::PsdDocument& document, bool bigEndian,
                  rgtest::TiffPage composite = Composite()) {
    return rgtest::WriteLayeredTiff(composite, psdtest::FixtureResources(),
                                    rgtest::WriteLayerBlock(document, !bigEndian), bigEndian);
}

bool IsFlat(const Page& page) {
    // The count is tested first, so layers[0] is not touched when the page came back empty.
    return page.code == BERR_NONE && page.count == 1 && page.layers[0].flatPage == 1;
}

TEST(PhotoshopPage, LayeredPagesReadLayerByLayerInBothByteOrders) {
    for (const bool tagged : {true, false}) {
        const rgtest::PsdDocument document = psdtest::FullDocument(tagged);
        const auto mm = ReadPage(LayeredTiff(document, true));
        const auto ii = ReadPage(LayeredTiff(document, false));
        ASSERT_EQ(mm->code, BERR_NONE) << mm->text;
        // Bottom-most first: 0 background, 1 group end marker, 2 masked layer, 3 type layer, 4 the
        // group's own record, 5 legacy type. The indexes below rely on this order.
        ASSERT_EQ(mm->count, 6u);
        EXPECT_EQ(ii->Describe(), mm->Describe());
        // The little-endian page was read last, so this shows that the reader puts the shared byte
        // order back.
        EXPECT_EQ(g_DataLittleEndian, 0);
        const LayerInfo& masked = mm->layers[2];
        EXPECT_EQ(masked.flatPage, 0);
        EXPECT_EQ(masked.dpi, 300);
        EXPECT_EQ(masked.blendMode, 8);
        EXPECT_EQ(masked.opacity, 200);
        // A single backslash separates group and layer, so the one inside the layer's own name
        // comes back doubled. The Unicode name block takes precedence over the plain name
        // "masked".
        EXPECT_EQ(std::u16string(masked.name), u"Group\\Masked \u00c4\\\\x");
        EXPECT_EQ(masked.hidden, 0);  // as objects the group keeps its own hidden flag
        EXPECT_EQ(mm->layers[4].hidden, 1);
        EXPECT_EQ(mm->layers[3].layerKind, 4);
        EXPECT_EQ(mm->layers[3].typeToolSize, 10u);
        // The fixture text "Hi\r!" in one style gives P S H i P S !, seven runs, with the first
        // style at index 1.
        EXPECT_EQ(mm->layers[5].legacyText.runCount, 7u);
        EXPECT_STREQ(mm->layers[5].legacyText.runs[1].faceName, "Sample Sans");
        // The fixture's Txt2 data is 11 bytes long; the size reported is the next multiple of 4.
        EXPECT_EQ(mm->layers[0].txt2Size, 12u);
        // Channel data arrives as decoded pixels: red at (x, y) is FixturePixel(0, x, y).
        const DIB* colour = masked.colourDib;
        ASSERT_NE(colour, nullptr);
        // Rows are stored bottom first and padded to 4 bytes. The masked layer is 5 by 3 pixels:
        // 15 bytes become a stride of 16, and y = 0 starts at 2 * 16 = 32. Pixels are blue, green,
        // red, so channel 0 is at index 2.
        const uint64_t stride = DibStride(static_cast<uint64_t>(colour->biWidth), 24);
        for (int32_t y = 0; y < colour->biHeight; ++y) {
            for (int32_t x = 0; x < colour->biWidth; ++x) {
                const uint8_t* pixel =
                    DibPixels(colour) + (colour->biHeight - 1 - y) * stride + 3 * x;
                ASSERT_EQ(pixel[2], psdtest::FixturePixel(0, x, y));
                ASSERT_EQ(pixel[1], psdtest::FixturePixel(1, x, y));
                ASSERT_EQ(pixel[0], psdtest::FixturePixel(2, x, y));
            }
        }
    }
}

TEST(PhotoshopPage, WithoutObjectsAHiddenGroupHidesItsMembers) {
    const auto page = ReadPage(LayeredTiff(psdtest::FullDocument(true), true), false);
    ASSERT_EQ(page->count, 6u);
    // The hidden group spans records 1 to 4, from its end marker up to its own record, which comes
    // after its members. The layers outside keep their own state.
    const int expected[] = {0, 1, 1, 1, 1, 0};
    for (uint32_t i = 0; i < page->count; ++i) {
        EXPECT_EQ(page->layers[i].hidden, expected[i]) << i;
    }
}

TEST(PhotoshopPage, GreyPagesTakeChannelZero) {
    rgtest::PsdDocument document;
    rgtest::PsdLayer layer = psdtest::PixelLayer("grey", {0, 0, 2, 3}, 1, true);
    document.layers = {layer};
    rgtest::TiffPage grey = Composite(1, 1);
    grey.pixels.assign(8 * 6, 5);
    const auto layered = ReadPage(rgtest::WriteLayeredTiff(
        grey, psdtest::FixtureResources(), rgtest::WriteLayerBlock(document, true), false));
    ASSERT_EQ(layered->code, BERR_NONE);
    EXPECT_TRUE(IsFlat(*layered));  // six group ids for one layer: BERR_BAD_PSD

    const auto matching = ReadPage(rgtest::WriteLayeredTiff(
        grey, rgtest::WriteImageResources({rgtest::ResolutionResource(72)}),
        rgtest::WriteLayerBlock(document, true), false));
    ASSERT_EQ(matching->count, 1u);
    ASSERT_EQ(matching->layers[0].flatPage, 0);
    ASSERT_NE(matching->layers[0].colourDib, nullptr);
    EXPECT_EQ(matching->layers[0].colourDib->biBitCount, 8);
    // Three one-byte pixels pad to a stride of 4, so the upper of the two rows starts at 4.
    // Channel 0 gives 40 there, while alpha would give 0 and channel 1 would give 80.
    EXPECT_EQ(DibPixels(matching->layers[0].colourDib)[1 * 4],
              psdtest::FixturePixel(0, 0, 0));  // top row, stored last
}

TEST(PhotoshopPage, RejectedBlocksReadFlat) {
    struct Case {
        const char* name;
        Bytes tiff;
    };
    rgtest::PsdDocument zip = psdtest::FullDocument(true);
    // One channel of one layer is enough to turn the whole page flat.
    zip.layers[0].channels[0].compression = 3;
    rgtest::PsdDocument lab = psdtest::FullDocument(true);
    rgtest::TiffPage onlyLayers = Composite();
    onlyLayers.rawTags.push_back({37724, rgtest::WriteLayerBlock(lab, false)});
    const Case cases[] = {
        {"channel compression 3", LayeredTiff(zip, true)},
        {"a CIELab page", LayeredTiff(lab, true, Composite(8, 3))},
        {"no image resources", rgtest::WriteTiff({onlyLayers}, true)},
    };
    for (const Case& c : cases) {
        const auto page = ReadPage(c.tiff);
        EXPECT_TRUE(IsFlat(*page)) << c.name << " " << page->code << " " << page->text;
        if (page->count == 1) {
            EXPECT_EQ(std::u16string(page->layers[0].name), u"TIFF Image 1") << c.name;
        }
    }
}

TEST(PhotoshopPage, MutatedLayerTagsStillImport) {
    const Bytes block = rgtest::WriteLayerBlock(psdtest::FullDocument(false), true);
    std::mt19937 random(7);
    // Both ends are inclusive, hence size - 1, and the lower bound keeps the block header intact.
    // The seed makes runs repeatable, but the standard leaves this distribution's algorithm open,
    // so another library may pick other positions.
    std::uniform_int_distribution<size_t> position(kLayerBlockHeaderSize, block.size() - 1);
    int layered = 0;
    for (int i = 0; i < 40; ++i) {
        Bytes mutated = block;
        // The new byte can equal the old one, so an iteration may change nothing.
        mutated[position(random)] = static_cast<uint8_t>(random());
        const auto page = ReadPage(
            rgtest::WriteLayeredTiff(Composite(), psdtest::FixtureResources(), mutated, false));
        ASSERT_EQ(page->code, BERR_NONE) << i << " " << page->text;
        ASSERT_GE(page->count, 1u);
        layered += page->layers[0].flatPage == 0 ? 1 : 0;
    }
    // Without this the test would also pass if every page fell back to flat.
    EXPECT_GT(layered, 0);
}

}  // namespace
