/*
 * Builds small TIFF files in memory, reads one page of each through the page reader, and compares
 * the resulting bitmap, layer record, resolution, profile or error code with values worked out by
 * hand or with libtiff's own RGBA read. Most pages come from two small factories that fill a page
 * description; tests then adjust its layout, alpha, compression or tags before it is written out.
 * Two tables drive the bulk of the work, one of pages with a check on their bitmap and one of
 * pages with the code they must answer. Pixel positions are counted from the top left, and colour
 * bytes are compared in bitmap order: blue, green, red, then alpha. A separate group reads many
 * pages through one open handle, where the order of the pages matters and the bytes read are
 * counted.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/vc_file_memory.h"
#include "image/icc_profile.h"
#include "import/colour_conversion.h"
#include "import/tiff_client.h"
#include "import/tiff_page_reader.h"
#include "page_test_helpers.h"
#include "platform/services.h"
#include "support/tiff_builder.h"

using namespace rgtest;

namespace {

constexpr uint16_t kLinearRaw = 34892;  // a photometric kind only the "other" route takes

// Fills in only the fields a page can't do without; whatever isn't set here keeps the default of
// TiffPage. Callers change layout, alpha or tags on the returned copy. The pixels are given in
// file form, so samples under 8 bits must already be packed.
TiffPage Page(uint32_t w, uint32_t h, uint16_t photometric, uint16_t spp, uint16_t bps,
              std::vector<uint8_t> pixels) {
    TiffPage p;
    p.width = w;
    p.height = h;
    p.photometric = photometric;
    p.samplesPerPixel = spp;
    p.bitsPerSample = bps;
    p.pixels = std::move(pixels);
    return p;
}

// A page whose every sample is a function of its position, to see rows and columns land.
TiffPage Ramp(uint32_t w, uint32_t h, uint16_t photometric, uint16_t spp) {
    // The samples are appended pixel by pixel, which is the contiguous order. A test that sets
    // separate planes has to clear them and write them again plane by plane.
    TiffPage p = Page(w, h, photometric, spp, 8, {});
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            for (uint32_t s = 0; s < spp; ++s) {
                // Row, column and sample steps differ, so a swapped axis or a shifted plane
                // changes the value: x 1, y 2, sample 0 gives 62 + 7 = 69, while x 2, y 1 gives 31
                // + 14 = 45. Values wrap at 256.
                p.pixels.push_back(static_cast<uint8_t>((y * 31 + x * 7 + s * 50) % 256));
            }
        }
    }
    return p;
}

// The expected value for a page made by Ramp. The formula has to stay the same as the one there,
// or the layout tests compare against the wrong picture.
uint8_t RampSample(uint32_t x, uint32_t y, uint32_t s) {
    return static_cast<uint8_t>((y * 31 + x * 7 + s * 50) % 256);
}

// Rows of `width` samples of `bits` bits, packed most significant bit first, each row padded
// to a whole byte.
std::vector<uint8_t> PackSamples(uint32_t height, uint32_t width, uint32_t bits,
                                 const std::function<uint32_t(uint32_t, uint32_t)>& sample) {
    // The result holds the rows one after another with no padding beyond the byte. For separate
    // planes a caller packs one plane at a time and joins the results.
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < height; ++y) {
        // Adding 7 rounds up to whole bytes: 3 samples of 5 bits are 15 bits and take 2 bytes. The
        // row starts as zeros, so only set bits need writing and the padding stays clear.
        std::vector<uint8_t> row((width * bits + 7) / 8, 0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t value = sample(x, y);
            for (uint32_t b = 0; b < bits; ++b) {
                if ((value >> (bits - 1 - b)) & 1) {
                    // The bit position counts from the start of the row, so a sample may run
                    // across a byte boundary. With 5 bits, sample 1 covers bits 5 to 9: three bits
                    // end byte 0 and two begin byte 1.
                    const uint32_t bit = x * bits + b;
                    row[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                }
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Takes the first list by value, so it can be extended and returned without touching the caller's
// copy.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One page that must be read successfully. `depth` is the bit count of the bitmap, which can
// differ from that of the page, and `check` looks at the pixels once the general header fields
// have been tested.
struct RouteCase {
    std::string name;
    TiffPage page;
    uint16_t depth;
    std::function<void(const DIB*)> check;
};

// Takes plain ints so that computed values, such as the entries of a level table, can stand in the
// braces; a braced vector of bytes would reject them as narrowing. A value outside 0 to 255 is cut
// to its low byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// Builds the table for PageRoutes. Pushing a page into the list copies it, so a block can go on
// changing the same `p` for its next case without altering those already stored.
std::vector<RouteCase> RouteCases() {
    std::vector<RouteCase> cases;
    cases.push_back({"grey8_min_is_black", Page(3, 2, 1, 1, 8, Bytes({0, 100, 255, 10, 20, 30})), 8,
                     [](const DIB* d) {
                         const RGBQUAD* pal = DibPalette(d);
                         EXPECT_EQ(d->biClrUsed, 256u);
                         // The palette is a plain grey ramp, so the stored byte is both the index
                         // and the level. Spot checks at the ends and one value between are enough
                         // to catch a reversed or shortened ramp.
                         for (int i : {0, 100, 255}) {
                             EXPECT_EQ(pal[i].rgbRed, i);
                             EXPECT_EQ(pal[i].rgbBlue, i);
                         }
                         EXPECT_EQ(*PixelAt(d, 1, 0), 100);
                         EXPECT_EQ(*PixelAt(d, 2, 1), 30);
                     }});
    cases.push_back(
        {"grey8_min_is_white", Page(2, 1, 0, 1, 8, Bytes({0, 200})), 8, [](const DIB* d) {
             // White-is-zero is expressed by the palette and not by changing the pixels: the
             // stored 200 stays 200, and entry 200 is 255 - 200 = 55.
             const RGBQUAD* pal = DibPalette(d);
             EXPECT_EQ(pal[0].rgbGreen, 255);
             EXPECT_EQ(pal[200].rgbGreen, 55);
             EXPECT_EQ(pal[255].rgbGreen, 0);
             EXPECT_EQ(*PixelAt(d, 1, 0), 200);
         }});
    cases.push_back(
        {"bilevel_min_is_white", Page(3, 1, 0, 1, 1, Bytes({0b10100000})), 1, [](const DIB* d) {
             EXPECT_EQ(d->biClrUsed, 2u);
             // The bits are 1, 0, 1. With white at zero, the set bits must come out black and the
             // clear one white, looked up through the two-entry palette.
             EXPECT_EQ(ColourAt(d, 0, 0), Bytes({0, 0, 0}));
             EXPECT_EQ(ColourAt(d, 1, 0), Bytes({255, 255, 255}));
             EXPECT_EQ(ColourAt(d, 2, 0), Bytes({0, 0, 0}));
         }});
    // The bits after a row's last pixel are set in the file; the bitmap has them clear.
    cases.push_back({"bilevel_padding_cleared", Page(3, 1, 0, 1, 1, Bytes({0b10111111})), 1,
                     [](const DIB* d) { EXPECT_EQ(DibPixels(d)[0], 0b10100000); }});
    cases.push_back(
        {"grey4_padding_cleared", Page(3, 1, 1, 1, 4, Bytes({0x12, 0x3F})), 4, [](const DIB* d) {
             // Three 4-bit samples fill one and a half bytes. The low half of the second byte is
             // 0xF in the file and must be 0 in the bitmap, while the sample 3 in its high half
             // stays.
             EXPECT_EQ(DibPixels(d)[0], 0x12);
             EXPECT_EQ(DibPixels(d)[1], 0x30);
         }});
    cases.push_back(
        {"grey2_through_rgba", Page(4, 1, 1, 1, 2, Bytes({0b00011011})), 24, [](const DIB* d) {
             // The byte holds the samples 0, 1, 2 and 3. Two-bit grey has no packed bitmap form
             // here and comes out as 24-bit colour, each level being the sample times 85.
             const int levels[] = {0, 85, 170, 255};
             for (uint32_t x = 0; x < 4; ++x) {
                 EXPECT_EQ(PixelBytes(d, x, 0), Bytes({levels[x], levels[x], levels[x]}));
             }
         }});
    cases.push_back({"grey4_packed", Page(2, 1, 1, 1, 4, Bytes({0x0F})), 4, [](const DIB* d) {
                         // The byte 0x0F holds sample 0 and then sample 15, the two ends of the
                         // 16-entry palette.
                         EXPECT_EQ(d->biClrUsed, 16u);
                         EXPECT_EQ(ColourAt(d, 0, 0), Bytes({0, 0, 0}));
                         EXPECT_EQ(ColourAt(d, 1, 0), Bytes({255, 255, 255}));
                     }});
    {
        TiffPage p = Page(2, 1, 1, 2, 8, Bytes({10, 200, 20, 100}));
        p.extraSamples = {EXTRASAMPLE_UNASSALPHA};
        // A 16-bit pixel here is a grey byte followed by an alpha byte, not packed RGB. The 256
        // palette entries belong to the grey byte.
        cases.push_back({"grey_alpha_contiguous", p, 16, [](const DIB* d) {
                             EXPECT_EQ(d->biClrUsed, 256u);
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({10, 200}));
                             EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({20, 100}));
                         }});
        p.planar = PLANARCONFIG_SEPARATE;
        // The same two pixels plane by plane: both grey values first, then both alpha values. The
        // bitmap must interleave them again, so the expected bytes are those of the contiguous
        // case.
        p.pixels = Bytes({10, 20, 200, 100});
        cases.push_back({"grey_alpha_planar", p, 16, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({10, 200}));
                             EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({20, 100}));
                         }});
    }
    {
        TiffPage p = Page(1, 1, 3, 1, 8, Bytes({1}));
        // A TIFF colour map holds all reds, then all greens, then all blues, 256 16-bit entries
        // each. Entry 1 is therefore found at 1, 257 and 513.
        p.colormap.assign(3 * 256, 0);
        p.colormap[1] = 65535;            // red of entry 1
        p.colormap[256 + 1] = 0;          // green
        // Multiplying by 257 repeats a byte in both halves of a 16-bit value, so 128 becomes 32896
        // and its high byte is 128 again.
        p.colormap[512 + 1] = 128 * 257;  // blue
        cases.push_back({"palette8", p, 24, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({128, 0, 255}));
                         }});
    }
    cases.push_back(
        {"rgb_contiguous", Page(2, 1, 2, 3, 8, Bytes({1, 2, 3, 4, 5, 6})), 24, [](const DIB* d) {
             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({3, 2, 1}));
             EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({6, 5, 4}));
         }});
    {
        // Two reds, two greens, two blues: the pixels of the contiguous case in separate planes.
        TiffPage p = Page(2, 1, 2, 3, 8, Bytes({1, 4, 2, 5, 3, 6}));
        p.planar = PLANARCONFIG_SEPARATE;
        cases.push_back({"rgb_planar", p, 24, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({3, 2, 1}));
                             EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({6, 5, 4}));
                         }});
    }
    // The bitmap holds straight colour: unassociated alpha as stored, associated alpha
    // divided out (10 at alpha 40 is 64), also where the alpha does not reach the bitmap.
    {
        TiffPage p = Page(2, 1, 2, 4, 8, Bytes({37, 100, 200, 40, 10, 20, 30, 0}));
        p.extraSamples = {EXTRASAMPLE_UNASSALPHA};
        cases.push_back({"rgba_unassociated_alpha_as_stored", p, 32, [](const DIB* d) {
                             // The second pixel has alpha 0 and still keeps its colour 10, 20, 30.
                             // Clearing or dividing the colour of transparent pixels would fail
                             // here.
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({200, 100, 37, 40}));
                             EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({30, 20, 10, 0}));
                         }});
        p.planar = PLANARCONFIG_SEPARATE;
        p.pixels = Bytes({37, 10, 100, 20, 200, 30, 40, 0});
        cases.push_back({"rgba_unassociated_alpha_planar", p, 32, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({200, 100, 37, 40}));
                         }});
        p = Page(2, 1, 2, 4, 8, Bytes({10, 20, 30, 40, 250, 5, 0, 255}));
        p.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
        cases.push_back({"rgba_associated_alpha_made_straight", p, 32, [](const DIB* d) {
                             // Each colour is multiplied by 255, divided by the alpha and rounded:
                             // 20 at alpha 40 is 127.5 and gives 128, and 30 gives 191.25 and so
                             // 191. The opaque second pixel must come through unchanged.
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({191, 128, 64, 40}));
                             EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({0, 5, 250, 255}));
                         }});
        // Five samples don't fit a 32-bit pixel, so the bitmap has 24 bits and the alpha is
        // dropped. What the alpha says about the colour still has to be respected, as this case
        // and the next one show together.
        p = Page(1, 1, 2, 5, 8, Bytes({37, 100, 200, 40, 9}));
        p.extraSamples = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
        cases.push_back({"five_samples_unassociated_colour_as_stored", p, 24, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({200, 100, 37}));
                         }});
        p.pixels = Bytes({10, 20, 30, 40, 9});
        p.extraSamples = {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNSPECIFIED};
        cases.push_back({"five_samples_associated_colour_made_straight", p, 24, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({191, 128, 64}));
                         }});
        // A fourth sample that says nothing of what it is keeps the colour as it is.
        p = Page(1, 1, 2, 4, 8, Bytes({10, 20, 30, 40}));
        p.extraSamples = {EXTRASAMPLE_UNSPECIFIED};
        cases.push_back({"rgba_unspecified_extra_sample_as_stored", p, 32, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({30, 20, 10, 40}));
                         }});
        // Grey and the other route read by hand: a white-is-zero level counts from white.
        p = Page(3, 1, 1, 2, 8, Bytes({10, 40, 200, 0, 60, 255}));
        p.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
        cases.push_back({"grey_associated_alpha_made_straight", p, 16, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({64, 40}));
                             EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({200, 0}));
                             EXPECT_EQ(PixelBytes(d, 2, 0), Bytes({60, 255}));
                         }});
        p.photometric = 0;
        // White is zero, so 245 lies 10 away from white. That distance is divided by the alpha,
        // giving 64, and is taken from white again: 255 - 64 = 191. Dividing 245 itself would
        // overflow to plain 255.
        p.pixels = Bytes({245, 40});
        p.width = 1;
        cases.push_back({"grey_white_is_zero_associated_alpha", p, 16, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({191, 40}));
                         }});
        p = Page(1, 1, kLinearRaw, 4, 8, Bytes({10, 20, 30, 40}));
        p.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
        cases.push_back({"other_associated_alpha_made_straight", p, 32, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({191, 128, 64, 40}));
                         }});
    }
    cases.push_back({"ycbcr_neutral", Page(2, 1, 6, 3, 8, Bytes({128, 128, 128, 255, 128, 128})),
                     24, [](const DIB* d) {
                         for (uint32_t x = 0; x < 2; ++x) {
                             // Chroma 128 is neutral, so the three channels must be nearly equal;
                             // the margin of 2 leaves room for rounding in the conversion. The
                             // comparison after the loop makes sure the luma still sets the
                             // brightness.
                             const auto px = PixelBytes(d, x, 0);
                             EXPECT_NEAR(px[0], px[1], 2);
                             EXPECT_NEAR(px[1], px[2], 2);
                         }
                         EXPECT_GT(PixelBytes(d, 1, 0)[1], PixelBytes(d, 0, 0)[1]);
                     }});
    {
        TiffPage p = Page(16, 16, 6, 3, 8, {});
        p.compression = COMPRESSION_JPEG;
        // One flat colour over the whole 16 by 16 page, given as red, green, blue. JPEG is lossy,
        // so the check allows 8 levels either way, which is still far less than the distance
        // between the channels.
        for (int i = 0; i < 16 * 16; ++i) {
            p.pixels.insert(p.pixels.end(), {200, 100, 50});
        }
        cases.push_back({"ycbcr_jpeg", p, 24, [](const DIB* d) {
                             const auto px = PixelBytes(d, 7, 9);
                             EXPECT_NEAR(px[0], 50, 8);
                             EXPECT_NEAR(px[1], 100, 8);
                             EXPECT_NEAR(px[2], 200, 8);
                         }});
    }
    cases.push_back({"cielab_white_and_black", Page(2, 1, 8, 3, 8, Bytes({255, 0, 0, 0, 0, 0})), 24,
                     [](const DIB* d) {
                         // In CIELAB a and b are signed, so 0 is neutral and L 255 is white. The
                         // limits are loose because the result passes through a colour conversion.
                         for (uint8_t v : PixelBytes(d, 0, 0)) {
                             EXPECT_GE(v, 245);
                         }
                         for (uint8_t v : PixelBytes(d, 1, 0)) {
                             EXPECT_LE(v, 10);
                         }
                     }});
    // ICC Lab stores a and b with 128 as neutral: a mid grey stays grey.
    cases.push_back(
        {"icclab_neutral_grey", Page(1, 1, 9, 3, 8, Bytes({128, 128, 128})), 24, [](const DIB* d) {
             // Only neutrality and a middling brightness are tested. If 128 were taken as a signed
             // value, as in the CIELAB cases, a and b would be strongly coloured and the channels
             // would drift apart.
             const auto px = PixelBytes(d, 0, 0);
             EXPECT_NEAR(px[0], px[1], 3);
             EXPECT_NEAR(px[1], px[2], 3);
             EXPECT_GT(px[1], 60);
             EXPECT_LT(px[1], 200);
         }});
    {
        TiffPage p = Page(1, 1, 8, 4, 8, Bytes({255, 0, 0, 77}));
        p.extraSamples = {EXTRASAMPLE_UNASSALPHA};
        // Only the alpha byte is compared: it must pass beside the colour conversion untouched.
        cases.push_back({"cielab_with_alpha", p, 32,
                         [](const DIB* d) { EXPECT_EQ(PixelBytes(d, 0, 0)[3], 77); }});
    }
    cases.push_back({"other_photometric_swaps_red_blue",
                     Page(2, 1, kLinearRaw, 3, 8, Bytes({1, 2, 3, 4, 5, 6})), 24, [](const DIB* d) {
                         EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({3, 2, 1}));
                         EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({6, 5, 4}));
                     }});
    // Makes a check for pages filled by Ramp. With `swap` the bitmap's bytes 0 and 2 come from
    // samples 2 and 0, while byte 1 and a fourth byte keep their place. The inner function copies
    // its arguments, since it is stored in the table and runs long after this call has returned.
    auto rampCheck = [](uint32_t w, uint32_t h, uint32_t spp, bool swap) {
        return [=](const DIB* d) {
            for (uint32_t y = 0; y < h; ++y) {
                for (uint32_t x = 0; x < w; ++x) {
                    const uint8_t* px = PixelAt(d, x, y);
                    for (uint32_t s = 0; s < spp; ++s) {
                        const uint32_t from = swap && (s == 0 || s == 2) ? 2 - s : s;
                        ASSERT_EQ(px[s], RampSample(x, y, from)) << x << "," << y << "," << s;
                    }
                }
            }
        };
    };
    {
        TiffPage p = Ramp(5, 5, 1, 1);
        // Five rows in strips of two leave a last strip of a single row.
        p.rowsPerStrip = 2;
        cases.push_back({"grey8_bands_of_two_rows", p, 8, rampCheck(5, 5, 1, false)});
        // A strip height above the page height means one strip that holds the whole page. The
        // reader has to limit it to the five rows there are.
        p.rowsPerStrip = 100;
        cases.push_back({"grey8_rows_per_strip_beyond_length", p, 8, rampCheck(5, 5, 1, false)});
    }
    {
        // With tiles of 16 by 16 this page needs two tiles across and two down. Just 4 columns of
        // the right-hand tiles and 2 rows of the lower ones belong to the picture; the rest must
        // not reach the bitmap.
        TiffPage p = Ramp(20, 18, 1, 1);
        p.tileWidth = 16;
        p.tileLength = 16;
        cases.push_back({"grey8_tiled_width_not_tile_multiple", p, 8, rampCheck(20, 18, 1, false)});
        p = Ramp(20, 18, kLinearRaw, 3);
        p.tileWidth = 16;
        p.tileLength = 16;
        cases.push_back(
            {"three_samples_tiled_width_not_tile_multiple", p, 24, rampCheck(20, 18, 3, true)});
        // Small uncompressed tiles: libtiff 4.5's RGBA reader refuses them from a file that is
        // not mapped unless its raw buffer holds exactly one tile.
        p = Ramp(20, 18, 2, 3);
        p.tileWidth = 16;
        p.tileLength = 16;
        cases.push_back({"rgb_tiled_width_not_tile_multiple", p, 24, rampCheck(20, 18, 3, true)});
        p = Ramp(7, 3, kLinearRaw, 3);
        p.planar = PLANARCONFIG_SEPARATE;
        // Ramp wrote the samples pixel by pixel; they're replaced by whole planes, in the order
        // sample, row, column.
        p.pixels.clear();
        for (uint32_t s = 0; s < 3; ++s) {
            for (uint32_t y = 0; y < 3; ++y) {
                for (uint32_t x = 0; x < 7; ++x) {
                    p.pixels.push_back(RampSample(x, y, s));
                }
            }
        }
        // Three rows in strips of two, so each plane has a full strip and a short one.
        p.rowsPerStrip = 2;
        cases.push_back({"three_samples_planar_strips", p, 24, rampCheck(7, 3, 3, true)});
        // The page is smaller than its only tile in both directions, so copying a full tile row
        // would run past the bitmap's row.
        p = Ramp(5, 3, 1, 1);
        p.tileWidth = 16;
        p.tileLength = 16;
        cases.push_back(
            {"grey8_one_tile_wider_and_longer_than_page", p, 8, rampCheck(5, 3, 1, false)});
        p = Ramp(21, 17, 1, 2);
        p.extraSamples = {EXTRASAMPLE_UNASSALPHA};
        p.tileWidth = 16;
        p.tileLength = 16;
        cases.push_back({"grey_alpha_tiled", p, 16, rampCheck(21, 17, 2, false)});
        // A fourth sample with no description of its purpose is kept as stored, so the ramp can be
        // compared directly in all four bytes.
        p = Ramp(33, 5, kLinearRaw, 4);
        p.rowsPerStrip = 1;
        cases.push_back({"four_samples_one_row_strips", p, 32, rampCheck(33, 5, 4, true)});
    }
    // Tiled pages with separate planes, the last tile column clipped.
    {
        // Builds a tiled page whose samples are given plane by plane. The tile sizes only describe
        // the layout: the pixels are still listed as whole rows of the page.
        auto planarTiles = [](uint32_t w, uint32_t h, uint16_t photometric, uint16_t spp) {
            TiffPage p = Ramp(w, h, photometric, spp);
            p.planar = PLANARCONFIG_SEPARATE;
            p.tileWidth = 16;
            p.tileLength = 16;
            p.pixels.clear();
            for (uint32_t s = 0; s < spp; ++s) {
                for (uint32_t y = 0; y < h; ++y) {
                    for (uint32_t x = 0; x < w; ++x) {
                        p.pixels.push_back(RampSample(x, y, s));
                    }
                }
            }
            return p;
        };
        TiffPage p = planarTiles(21, 18, 1, 2);
        p.extraSamples = {EXTRASAMPLE_UNASSALPHA};
        cases.push_back({"grey_alpha_tiled_planar", p, 16, rampCheck(21, 18, 2, false)});
        cases.push_back({"three_samples_tiled_planar", planarTiles(20, 17, kLinearRaw, 3), 24,
                         rampCheck(20, 17, 3, true)});
        // A Lab page reads the same with tiles of separate planes as with contiguous strips.
        TiffPage contiguous = Ramp(20, 17, 8, 3);
        // The expected colours come from a second read, of the same samples in contiguous strips,
        // so the test doesn't depend on exact results of the Lab conversion. The page is captured
        // by copy, because the check runs after this block has ended.
        cases.push_back({"lab_tiled_planar", planarTiles(20, 17, 8, 3), 24, [=](const DIB* d) {
                             PageOutcome strips = ReadPage(WriteTiff({contiguous}));
                             ASSERT_EQ(strips.code, BERR_NONE);
                             for (uint32_t y = 0; y < 17; ++y) {
                                 for (uint32_t x = 0; x < 20; ++x) {
                                     ASSERT_EQ(PixelBytes(d, x, y), PixelBytes(strips.Dib(), x, y))
                                         << x << "," << y;
                                 }
                             }
                         }});
    }
    // Grey samples of 3, 5, 6 and 7 bits are scaled to 8: every level of the size, over rows
    // that do not end on a byte boundary, in bands of two rows.
    for (const uint16_t bps : {3, 5, 6, 7}) {
        // The width equals the number of levels, so a row holds each level once; for 3 bits that
        // is 8 pixels with levels 0 to 7. Each following row starts one level later, which makes
        // mixed-up rows visible.
        const uint32_t max = (1u << bps) - 1;
        const uint32_t w = max + 1;
        for (const uint16_t photometric : {1, 0}) {
            TiffPage p = Page(w, 3, photometric, 1, bps, {});
            p.pixels = PackSamples(3, w, bps, [=](uint32_t x, uint32_t y) { return (x + y) % w; });
            p.rowsPerStrip = 2;
            cases.push_back({"grey" + std::to_string(bps) +
                                 (photometric == 1 ? "_min_is_black" : "_min_is_white"),
                             p, 8, [=](const DIB* d) {
                                 EXPECT_EQ(d->biClrUsed, 256u);
                                 EXPECT_EQ(DibPalette(d)[0].rgbGreen, photometric == 1 ? 0 : 255);
                                 for (uint32_t y = 0; y < 3; ++y) {
                                     for (uint32_t x = 0; x < w; ++x) {
                                         const uint32_t v = (x + y) % w;
                                         // Adding half of `max` before dividing rounds to the
                                         // nearest level: for 3 bits, 3 becomes (765 + 3) / 7 =
                                         // 109. The formula is the same for both photometric
                                         // kinds, since only the palette is reversed for
                                         // white-is-zero.
                                         ASSERT_EQ(*PixelAt(d, x, y), (v * 255 + max / 2) / max)
                                             << x << "," << y;
                                     }
                                 }
                             }});
        }
    }
    // The other by-hand route scales its samples too: 4-bit 15, 10 and 5 are 255, 170, 85.
    cases.push_back({"other_four_bit_samples",
                     Page(2, 1, kLinearRaw, 3, 4,
                          PackSamples(1, 6, 4,
                                      [](uint32_t x, uint32_t) {
                                          // Two pixels of three samples, packed as one row of six.
                                          // The first pixel's 15, 0, 5 scale to 255, 0, 85 and
                                          // appear reversed in the bitmap.
                                          const uint32_t values[] = {15, 0, 5, 10, 15, 0};
                                          return values[x];
                                      })),
                     24, [](const DIB* d) {
                         EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({85, 0, 255}));
                         EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({0, 255, 170}));
                     }});
    {
        // Grey and alpha of 5 bits, contiguous and in planes: 31 is 255, 16 is 132.
        TiffPage p = Page(2, 1, 1, 2, 5, PackSamples(1, 4, 5, [](uint32_t x, uint32_t) {
                              const uint32_t values[] = {31, 16, 0, 1};
                              return values[x];
                          }));
        p.extraSamples = {EXTRASAMPLE_UNASSALPHA};
        // Alpha is scaled by the same rule as grey. Sample 16 gives (4080 + 15) / 31 = 132, and
        // sample 1 gives (255 + 15) / 31 = 8, with the fraction dropped after rounding.
        cases.push_back({"grey5_alpha_contiguous", p, 16, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({255, 132}));
                             EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({0, 8}));
                         }});
        p.planar = PLANARCONFIG_SEPARATE;
        // Each plane's row is padded to a byte: grey 31, 0; then alpha 16, 1.
        p.pixels =
            Join(PackSamples(1, 2, 5, [](uint32_t x, uint32_t) { return x == 0 ? 31u : 0u; }),
                 PackSamples(1, 2, 5, [](uint32_t x, uint32_t) { return x == 0 ? 16u : 1u; }));
        cases.push_back({"grey5_alpha_planar", p, 16, [](const DIB* d) {
                             EXPECT_EQ(PixelBytes(d, 0, 0), Bytes({255, 132}));
                             EXPECT_EQ(PixelBytes(d, 1, 0), Bytes({0, 8}));
                         }});
    }
    return cases;
}

// Without this, googletest would print a case as a dump of its raw bytes, because the struct has
// no output operator.
void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

class PageRoutes : public ::testing::TestWithParam<RouteCase> {};

// Each page is written in both byte orders and must give the same bitmap. The checks run from the
// general to the particular: code, count and pointer are asserted first, as the later lines use
// the bitmap.
TEST_P(PageRoutes, ReadsTheBitmap) {
    const RouteCase& c = GetParam();
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        PageOutcome out = ReadPage(WriteTiff({c.page}, bigEndian));
        ASSERT_EQ(out.code, BERR_NONE) << out.errorText;
        ASSERT_EQ(out.count, 1u);
        const DIB* dib = out.Dib();
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(dib->biBitCount, c.depth);
        EXPECT_EQ(dib->biWidth, static_cast<int32_t>(c.page.width));
        // The height is expected to be positive, which in a DIB header means that the rows are
        // stored bottom up. The pixel helpers take y from the top, so the tables needn't care.
        EXPECT_EQ(dib->biHeight, static_cast<int32_t>(c.page.height));
        // A fatal assertion inside the check leaves only the check itself, so the loop still goes
        // on to the other byte order.
        c.check(dib);
    }
}

// The case name becomes part of the test name. googletest accepts only letters, digits and
// underscores there and wants each name once, so new cases must follow that.
INSTANTIATE_TEST_SUITE_P(Routes, PageRoutes, ::testing::ValuesIn(RouteCases()),
                         [](const auto& p) { return p.param.name; });

// A file, the zero-based page to ask for, and the code expected. BERR_NONE is allowed too, for
// pages that lie close to a refusal but must still be read.
struct RefusalCase {
    std::string name;
    std::vector<TiffPage> pages;
    int32_t index;
    BErrorCode code;
};

// Declares LZW and supplies chunk bytes that don't form a valid LZW stream, so the directory is
// readable but decoding fails. The page is taken by value, which lets callers place the undamaged
// one beside it.
TiffPage Damaged(TiffPage p) {
    p.compression = COMPRESSION_LZW;
    p.rawChunks = {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78})};
    return p;
}

// Builds the table for PageRefusals. Many of the pages have no pixel data, because their tags
// alone decide the answer.
std::vector<RefusalCase> RefusalCases() {
    TiffPage grey = Page(2, 2, 1, 1, 8, Bytes({1, 2, 3, 4}));
    TiffPage rgb = Page(2, 2, 2, 3, 8, std::vector<uint8_t>(12, 9));
    TiffPage cmyk = Page(2, 1, 5, 4, 8, std::vector<uint8_t>(8, 1));
    std::vector<RefusalCase> cases;
    cases.push_back({"grey16", {Page(2, 1, 1, 1, 16, {})}, 0, BERR_16_BIT_CHANNELS});
    cases.push_back({"rgb16", {Page(2, 1, 2, 3, 16, {})}, 0, BERR_16_BIT_CHANNELS});
    // Both reasons for refusal apply to this page. The depth message is the expected one, so the
    // depth has to be tested before the colour kind.
    cases.push_back(
        {"cmyk16_gets_16_bit_message", {Page(2, 1, 5, 4, 16, {})}, 0, BERR_16_BIT_CHANNELS});
    cases.push_back({"cmyk8", {cmyk}, 0, BERR_CMYK_NOT_SUPPORTED});
    {
        TiffPage withTags = cmyk;
        withTags.rawTags = {{34377, Bytes({1, 2, 3})}, {37724, Bytes({4, 5, 6})}};
        cases.push_back({"cmyk8_with_photoshop_tags", {withTags}, 0, BERR_CMYK_NOT_SUPPORTED});
    }
    {
        // The same separated layout with another ink set must not get the CMYK message; it ends
        // with the general code instead.
        TiffPage notCmyk = cmyk;
        notCmyk.inkSet = INKSET_MULTIINK;
        cases.push_back({"separated_other_inks_through_rgba", {notCmyk}, 0, BERR_NOT_TIFF});
    }
    cases.push_back({"rgb4_rgba_reader_refuses", {Page(2, 1, 2, 3, 4, {})}, 0, BERR_NOT_TIFF});
    {
        // A page of three samples that doesn't say what they mean answers with the out-of-memory
        // code, so this code isn't limited to failed allocations.
        TiffPage noPhotometric = rgb;
        noPhotometric.photometric.reset();
        cases.push_back({"no_photometric_three_samples", {noPhotometric}, 0, BERR_OUT_OF_MEMORY});
    }
    // Samples of more than 8 bits, integer or floating point, get the 16-bit message.
    struct Wide {
        // `format` is the TIFF sample format, where 3 means floating point; an empty one leaves
        // the format unstated. Both kinds must get the same message.
        const char* name;
        uint16_t photometric, spp, bps;
        std::optional<uint16_t> format;
    };
    for (const Wide& wide :
         {Wide{"grey9", 1, 1, 9, {}}, Wide{"grey12", 1, 1, 12, {}}, Wide{"grey15", 1, 1, 15, {}},
          Wide{"rgb24", 2, 3, 24, {}}, Wide{"grey32_integer", 1, 1, 32, {}},
          Wide{"grey16_float", 1, 1, 16, uint16_t{3}}, Wide{"rgb32_float", 2, 3, 32, uint16_t{3}},
          Wide{"grey64_float", 1, 1, 64, uint16_t{3}}, Wide{"lab12", 8, 3, 12, {}},
          Wide{"cmyk32", 5, 4, 32, {}}}) {
        TiffPage p = Page(2, 1, wide.photometric, wide.spp, wide.bps, {});
        p.sampleFormat = wide.format;
        // The list receives a copy of the page, so the tags added next appear only in the second
        // case.
        cases.push_back({wide.name, {p}, 0, BERR_16_BIT_CHANNELS});
        // Also before the Photoshop data is looked at.
        p.rawTags = {{34377, Bytes({1, 2, 3})}, {37724, Bytes({4, 5, 6})}};
        cases.push_back(
            {std::string(wide.name) + "_with_photoshop_tags", {p}, 0, BERR_16_BIT_CHANNELS});
    }
    // Lab is stricter than the other routes read by hand: 4-bit samples are refused here, though
    // grey and the "other" kind accept them, and so are pages with fewer than three samples.
    cases.push_back({"lab4_by_hand", {Page(2, 1, 8, 3, 4, {})}, 0, BERR_NOT_TIFF});
    cases.push_back({"lab_one_sample", {Page(2, 1, 8, 1, 8, {})}, 0, BERR_NOT_TIFF});
    cases.push_back({"other_one_sample", {Page(2, 1, kLinearRaw, 1, 8, {})}, 0, BERR_NOT_TIFF});
    cases.push_back({"lab_two_samples", {Page(2, 1, 8, 2, 8, {})}, 0, BERR_NOT_TIFF});
    cases.push_back({"damaged_strip_by_hand", {Damaged(grey)}, 0, BERR_NOT_TIFF});
    cases.push_back({"damaged_strip_rgba", {Damaged(rgb)}, 0, BERR_NOT_TIFF});
    {
        TiffPage tiledGrey = Ramp(16, 16, 1, 1);
        tiledGrey.tileWidth = 16;
        tiledGrey.tileLength = 16;
        cases.push_back({"damaged_tile_by_hand", {Damaged(tiledGrey)}, 0, BERR_NOT_TIFF});
    }
    {
        // Uncompressed data shorter than the page: libtiff reports the short strip or tile.
        TiffPage shortStrip = Ramp(8, 4, 1, 1);
        shortStrip.rowsPerStrip = 2;
        // The page has two strips of 16 bytes. The first is complete and the second has only 3, so
        // the failure comes after part of the page has been read, and still no bitmap may be
        // handed over.
        shortStrip.rawChunks = {std::vector<uint8_t>(16, 1), Bytes({1, 2, 3})};
        cases.push_back({"short_strip_by_hand", {shortStrip}, 0, BERR_NOT_TIFF});
        TiffPage shortTile = Ramp(16, 16, 1, 1);
        shortTile.tileWidth = 16;
        shortTile.tileLength = 16;
        // A tile of 16 by 16 grey samples needs 256 bytes and gets 3.
        shortTile.rawChunks = {Bytes({1, 2, 3})};
        cases.push_back({"short_tile_by_hand", {shortTile}, 0, BERR_NOT_TIFF});
    }
    // More samples than the bitmap's pixels hold: read without leaving any buffer.
    cases.push_back({"other_five_samples", {Ramp(3, 2, kLinearRaw, 5)}, 0, BERR_NONE});
    // Five Lab samples are accepted, unlike one or two: the first three carry the colour.
    cases.push_back({"lab_five_samples", {Ramp(3, 2, 8, 5)}, 0, BERR_NONE});
    cases.push_back({"page_beyond_last", {grey}, 1, BERR_PAGE_NOT_PRESENT});
    cases.push_back({"negative_page", {grey}, -1, BERR_PAGE_NOT_PRESENT});
    // Damage counts only for the page that is asked for. Together with the next case this shows
    // that passing over a page doesn't decode its pixels.
    cases.push_back({"second_page_damaged", {grey, Damaged(grey), grey}, 1, BERR_NOT_TIFF});
    cases.push_back({"third_page_after_damaged_one", {grey, Damaged(grey), grey}, 2, BERR_NONE});
    return cases;
}

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class PageRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PageRefusals, AnswersTheMessage) {
    const RefusalCase& c = GetParam();
    PageOutcome out = ReadPage(WriteTiff(c.pages), c.index);
    EXPECT_EQ(out.code, c.code) << out.errorText;
    if (c.code != BERR_NONE) {
        // The expected text is produced from the same code, so the test doesn't fix the wording of
        // each message. The check for a non-empty text is needed as well, since two empty strings
        // would also be equal.
        CBException expected(c.code);
        EXPECT_EQ(out.errorText, expected.GetMessage(GetModuleInstance()));
        EXPECT_FALSE(out.errorText.empty());
    }
    // The record array is handed over as soon as the file is open; its bitmap only on success.
    ASSERT_EQ(out.count, 1u);
    // A refused page still has its record, but without a bitmap; a bitmap beside an error code
    // would be as wrong as a missing one after success.
    EXPECT_EQ(out.layers[0].colourDib != nullptr, c.code == BERR_NONE);
}

INSTANTIATE_TEST_SUITE_P(Refusals, PageRefusals, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& p) { return p.param.name; });

// Every pixel of the bitmap has the colour of libtiff's RGBA read of the whole page.
void ExpectLibtiffColours(const DIB* dib, const std::vector<uint8_t>& tiff) {
    // The expected picture is libtiff's, already turned so that its first row is the top one. That
    // way the tests don't have to work out what each orientation does.
    const std::vector<uint32_t> raster = DecodeRgbaTopFirst(tiff);
    const auto w = static_cast<uint32_t>(dib->biWidth);
    const auto h = static_cast<uint32_t>(dib->biHeight);
    // Asserted before the loop, because the index below relies on one raster value for each bitmap
    // pixel.
    ASSERT_EQ(raster.size(), uint64_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The row offset is computed in 64 bits so that the product can't wrap for a large
            // page.
            const uint32_t p = raster[uint64_t{y} * w + x];
            ASSERT_EQ(ColourAt(dib, x, y),
                      Bytes({static_cast<uint8_t>(TIFFGetB(p)), static_cast<uint8_t>(TIFFGetG(p)),
                             static_cast<uint8_t>(TIFFGetR(p))}))
                << x << ", " << y;
        }
    }
}

// Top-down 8-bit RGB is read by hand, the rest band by band through libtiff's RGBA reader:
// either way the pixels of one whole RGBA read.
TEST(PageReader, ColourPagesReadAsInOneWholeRgbaRead) {
    // `tile` is 0 for pages in strips and `rowsPerStrip` is 0 for pages in tiles.
    struct Case {
        const char* name;
        uint32_t rowsPerStrip;
        uint32_t tile;
        uint16_t orientation;
        uint16_t photometric;
    };
    // 150 rows: bands of 64 rows or more, the last one short.
    const Case cases[] = {
        {"strips of 7, top-down", 7, 0, ORIENTATION_TOPLEFT, PHOTOMETRIC_RGB},
        {"strips of 7, bottom-up", 7, 0, ORIENTATION_BOTLEFT, PHOTOMETRIC_RGB},
        {"strips of 7, mirrored top-down", 7, 0, ORIENTATION_TOPRIGHT, PHOTOMETRIC_RGB},
        {"strips of 7, mirrored bottom-up", 7, 0, ORIENTATION_BOTRIGHT, PHOTOMETRIC_RGB},
        {"strips of 7, left-top", 7, 0, ORIENTATION_LEFTTOP, PHOTOMETRIC_RGB},
        {"strips of 100", 100, 0, ORIENTATION_TOPLEFT, PHOTOMETRIC_RGB},
        {"tiles of 16, top-down", 0, 16, ORIENTATION_TOPLEFT, PHOTOMETRIC_RGB},
        {"tiles of 16, bottom-up", 0, 16, ORIENTATION_BOTLEFT, PHOTOMETRIC_RGB},
        {"palette in strips of 5", 5, 0, ORIENTATION_TOPLEFT, PHOTOMETRIC_PALETTE},
        {"palette in tiles of 16", 0, 16, ORIENTATION_TOPLEFT, PHOTOMETRIC_PALETTE},
        {"palette in tiles of 16, bottom-up", 0, 16, ORIENTATION_BOTLEFT, PHOTOMETRIC_PALETTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool palette = c.photometric == PHOTOMETRIC_PALETTE;
        TiffPage page = Ramp(37, 150, c.photometric, palette ? 1 : 3);
        page.rowsPerStrip = c.rowsPerStrip;
        page.tileWidth = c.tile;
        page.tileLength = c.tile;
        page.orientation = c.orientation;
        if (palette) {
            for (uint32_t i = 0; i < 3 * 256; ++i) {
                // Spreads the entries over the 16-bit range so that neighbouring indices get
                // clearly different colours: entry 1 is 4099, and entry 16 has wrapped round to
                // 48. The 768 values are the reds, greens and blues in turn.
                page.colormap.push_back(static_cast<uint16_t>((i * 4099) & 0xFFFF));
            }
        }
        const std::vector<uint8_t> tiff = WriteTiff({page});
        const PageOutcome out = ReadPage(tiff);
        ASSERT_EQ(out.code, BERR_NONE);
        ASSERT_EQ(out.Dib()->biBitCount, 24);
        ExpectLibtiffColours(out.Dib(), tiff);
    }
}

TEST(PageReader, PackedGreyPagesKeepTheColoursOfLibtiffsRgbaRead) {
    // `depth` tells which way the page went: 1 or 4 when the samples stay packed with a palette,
    // 24 when an orientation other than top-left sends the page through the RGBA reader.
    struct Case {
        const char* name;
        uint16_t photometric;
        uint16_t bits;
        uint16_t compression;
        uint32_t rowsPerStrip;
        uint16_t orientation;
        uint32_t depth;  // of the bitmap: packed, or the 24-bit RGBA route
    };
    const Case cases[] = {
        {"bilevel min-is-white, strips of 2", 0, 1, COMPRESSION_NONE, 2, 1, 1},
        {"bilevel min-is-black, G4", 1, 1, COMPRESSION_CCITTFAX4, 0, 1, 1},
        {"4-bit min-is-black, strips of 3", 1, 4, COMPRESSION_LZW, 3, 1, 4},
        {"4-bit min-is-white", 0, 4, COMPRESSION_NONE, 0, 1, 4},
        {"bilevel mirrored", 0, 1, COMPRESSION_NONE, 0, ORIENTATION_TOPRIGHT, 24},
        {"bilevel bottom-up", 0, 1, COMPRESSION_NONE, 2, ORIENTATION_BOTLEFT, 24},
    };
    // Twenty-one bilevel pixels use 3 bytes with 3 bits to spare, and as 4-bit samples they use 11
    // bytes with half a byte to spare.
    constexpr uint32_t kWidth = 21;  // rows end inside a byte
    constexpr uint32_t kHeight = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffPage page = Page(kWidth, kHeight, c.photometric, 1, c.bits,
                             PackSamples(kHeight, kWidth, c.bits, [&](uint32_t x, uint32_t y) {
                                 // For one bit this is a checkerboard, because only the parity of
                                 // x + y is left. For four bits, 16 neighbouring pixels go through
                                 // all 16 levels, since 5 and 16 share no factor.
                                 return (x * 5 + y * 3) % (1u << c.bits);
                             }));
        page.compression = c.compression;
        page.rowsPerStrip = c.rowsPerStrip;
        page.orientation = c.orientation;
        const std::vector<uint8_t> tiff = WriteTiff({page});
        const PageOutcome out = ReadPage(tiff);
        ASSERT_EQ(out.code, BERR_NONE);
        ASSERT_EQ(out.Dib()->biBitCount, c.depth);
        // Colours are compared after the palette lookup, so a packed bitmap and a 24-bit one can
        // be held against the same raster.
        ExpectLibtiffColours(out.Dib(), tiff);
    }
}

// Fixes the literal text for this one code, where the table of refusals only compares it with the
// message made from the code.
TEST(PageReader, MissingPageHasItsText) {
    PageOutcome out = ReadPage(WriteTiff({Page(1, 1, 1, 1, 8, Bytes({0}))}), 3);
    EXPECT_EQ(out.code, BERR_PAGE_NOT_PRESENT);
    EXPECT_EQ(out.errorText, "Error: page not present in TIFF file");
}

// A memory file that counts the bytes libtiff reads through it.
class CountingFile final : public CFileMemory {
public:
    // After writing, the position stands behind the last byte, so it is set back to the start
    // before libtiff reads the header.
    explicit CountingFile(const std::vector<uint8_t>& bytes) {
        Open(kFileModeReadWrite);
        Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        Seek(0, kSeekFromStart);
    }
    uint32_t Read(void* buffer, uint32_t count, bool exact) override {
        const uint32_t read = CFileMemory::Read(buffer, count, exact);
        // Adds what was really delivered, not what was asked for, so a read cut off by the end of
        // the file isn't overcounted.
        bytesRead += read;
        return read;
    }
    uint64_t bytesRead = 0;
};

// The pages of `tiff` read through one handle, not mapped, so that every directory read
// passes through the file: for each page in `order`, its grey level (-1 for a refusal) and
// the bytes it read.
struct OrderedRead {
    // Both lists run parallel to the requested order, with one entry per request even when the
    // page is refused.
    std::vector<int> levels;
    std::vector<uint64_t> bytes;
};
OrderedRead ReadPagesInOrder(const std::vector<uint8_t>& tiff, const std::vector<int32_t>& order) {
    CountingFile file(tiff);
    // The extender goes in before the file is opened, because libtiff reads the first directory
    // during the open and has to know the extra tags by then.
    InstallPhotoshopLayerTagExtender();
    // The "m" in the mode turns memory mapping off. With a mapped file libtiff would not go
    // through Read, and the byte counts would mean nothing.
    TIFF* tif = OpenTiffClient(&file, "TIFF IMAGE", "rm");
    OrderedRead out;
    if (tif == nullptr) {
        // This function returns a value, so a fatal ASSERT can't be used; the failure is recorded
        // and the empty result returned. Callers therefore compare the lengths or contents of the
        // lists.
        ADD_FAILURE() << "libtiff cannot open the file";
        return out;
    }
    // The probe goes through the same handle, but its reads aren't charged to any page, as the
    // counter is sampled anew for each one.
    EXPECT_GT(ProbeTiff(tif, nullptr, nullptr, nullptr, nullptr), 0);
    for (const int32_t index : order) {
        const uint64_t before = file.bytesRead;
        LayerInfo* layers = nullptr;
        uint32_t count = 0;
        double dpi = 0;
        char text[kPageErrorTextSize] = {};
        ErrorResult result =
            ReadOpenTiffPage(tif, index, nullptr, &layers, &count, true, &dpi, text);
        // The layer array is touched only when both the code and the count are good, so a refusal
        // yields -1 without looking at a record.
        const bool read = result.GetError() == BERR_NONE && count == 1;
        // The pages are grey, so the first colour byte, the blue one, is the level itself.
        out.levels.push_back(read ? ColourAt(layers[0].colourDib, 0, 0)[0] : -1);
        out.bytes.push_back(file.bytesRead - before);
        // Released on each pass, also after a refusal, because a record array may have been handed
        // over before the page failed.
        ReleaseLayerInfoArray(layers, count);
    }
    // The handle reads through `file`, so it is closed while that object is still alive.
    TIFFClose(tif);
    return out;
}

TEST(PageReader, PagesReadInOrderCostTheSameEach) {
    constexpr int32_t kPages = 400;
    std::vector<TiffPage> pages;
    std::vector<int32_t> order;
    for (int32_t i = 0; i < kPages; ++i) {
        // The level wraps at 251 to fit a byte, so pages 251 apart look alike; a read that lands
        // on a neighbouring page still shows.
        pages.push_back(Page(1, 1, 1, 1, 8, Bytes({static_cast<uint8_t>(i % 251)})));
        order.push_back(i);
    }
    // Back to an earlier page and on again from there.
    order.insert(order.end(), {7, 8, 3});
    const OrderedRead read = ReadPagesInOrder(WriteTiff(pages), order);
    // Asserted before the indexed loop; it also catches a file that could not be opened.
    ASSERT_EQ(read.levels.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(read.levels[i], order[i] % 251) << "page " << order[i];
    }
    // The next page is found from the current one, not by walking from the first.
    EXPECT_LE(read.bytes[kPages - 1], 2 * read.bytes[1]);
}

TEST(PageReader, DirectoryLoopStopsAtThePageItReturnsTo) {
    // Three pages whose last directory links back to the first: libtiff counts three, and a
    // fourth is not present whether it is reached from the third or from the start.
    std::vector<uint8_t> tiff =
        WriteTiff({Page(1, 1, 1, 1, 8, Bytes({10})), Page(1, 1, 1, 1, 8, Bytes({20})),
                   Page(1, 1, 1, 1, 8, Bytes({30}))});
    // Reads four bytes as a little-endian number at any offset, aligned or not. The bounds-checked
    // access makes a wrong offset throw instead of reading past the file.
    auto u32 = [&](uint64_t at) {
        return uint32_t{tiff.at(at)} | uint32_t{tiff.at(at + 1)} << 8 |
               uint32_t{tiff.at(at + 2)} << 16 | uint32_t{tiff.at(at + 3)} << 24;
    };
    // Bytes 4 to 7 of a classic TIFF header hold the offset of the first directory.
    const uint32_t first = u32(4);
    uint64_t directory = first;
    for (int i = 0; i < 2; ++i) {
        // A directory is a 2-byte entry count, 12 bytes for each entry and then a 4-byte link to
        // the next one; with 10 entries the link lies 122 bytes in. Only the low byte of the count
        // is read, which is enough below 256 entries. Two steps lead to the third directory.
        directory = u32(directory + 2 + 12 * uint64_t{tiff.at(directory)});
    }
    const uint64_t link = directory + 2 + 12 * uint64_t{tiff.at(directory)};
    // A zero link marks the last directory. Checking it confirms that the walk has found the right
    // place before the bytes are overwritten.
    ASSERT_EQ(u32(link), 0u);
    std::memcpy(tiff.data() + link, &first, 4);  // the builder writes little-endian

    const OrderedRead inOrder = ReadPagesInOrder(tiff, {0, 1, 2, 3});
    EXPECT_EQ(inOrder.levels, (std::vector<int>{10, 20, 30, -1}));
    // Page 3 is asked for first, so the search has to run over the looped chain and end. The read
    // of page 2 after it shows that a refusal leaves the handle usable.
    const OrderedRead jump = ReadPagesInOrder(tiff, {3, 2});
    EXPECT_EQ(jump.levels, (std::vector<int>{-1, 30}));
}

TEST(PageReader, FileLibtiffCannotOpen) {
    // One file exists but isn't a TIFF, the other path doesn't exist at all; both give the same
    // code and text. Unlike a page refused later, there is no record array, since the open itself
    // failed.
    TempFile notTiff(Bytes({'n', 'o', 't', ' ', 'a', ' ', 'T', 'I', 'F', 'F'}));
    for (const std::u16string& path : {notTiff.Path16(), std::u16string(u"/nonexistent/x.tif")}) {
        PageOutcome out = ReadPageFromPath(path, 0);
        EXPECT_EQ(out.code, BERR_CANT_OPEN_FILE);
        EXPECT_EQ(out.errorText, "Unable to open the file.");
        EXPECT_EQ(out.layers, nullptr);
    }
}

// An empty value means that the tag is missing from the file. The two results are separate:
// `verticalDpi` goes to the caller's variable and `dpi` into the layer record.
struct ResolutionCase {
    std::string name;
    std::optional<float> x;
    std::optional<float> y;
    std::optional<uint16_t> unit;
    double verticalDpi;  // the caller's double starts at 12.5
    int32_t dpi;
};

void PrintTo(const ResolutionCase& c, std::ostream* os) {
    *os << c.name;
}

class PageResolutions : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(PageResolutions, SetsVerticalAndRecordDpi) {
    const ResolutionCase& c = GetParam();
    TiffPage p = Page(1, 1, 1, 1, 8, Bytes({0}));
    // libtiff writes both resolutions or neither: the missing one is taken out afterwards.
    p.xResolution = c.x.value_or(1.0f);
    p.yResolution = c.y.value_or(1.0f);
    // The 1.0 set above only makes libtiff write the pair; the tag of the absent value is then
    // dropped, so the reader sees just the one under test.
    if (!c.x) {
        p.dropTags.push_back(TIFFTAG_XRESOLUTION);
    }
    if (!c.y) {
        p.dropTags.push_back(TIFFTAG_YRESOLUTION);
    }
    p.resolutionUnit = c.unit;
    PageOutcome out = ReadPage(WriteTiff({p}));
    ASSERT_EQ(out.code, BERR_NONE);
    // The 12.5 of the first case is the caller's own starting value: it shows that the variable
    // isn't written when the page has no resolution.
    EXPECT_NEAR(out.verticalDpi, c.verticalDpi, 0.01);
    EXPECT_EQ(out.layers[0].dpi, c.dpi);
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, PageResolutions,
    ::testing::Values(ResolutionCase{"none", {}, {}, {}, 12.5, 96},
                      ResolutionCase{"horizontal_only", 300.0f, {}, {}, 300.0, 300},
                      ResolutionCase{"vertical_wins", 300.0f, 150.0f, {}, 150.0, 300},
                      ResolutionCase{"vertical_only", {}, 150.0f, {}, 150.0, 96},
                      ResolutionCase{"centimetres", 118.11f, {}, uint16_t{3}, 300.4994, 300},
                      ResolutionCase{"seventy_two_kept", 72.0f, {}, {}, 72.0, 72},
                      ResolutionCase{"zero_counts_as_absent", 0.0f, 0.0f, {}, 12.5, 96},
                      ResolutionCase{"tiny_reads_as_96", 1e-7f, {}, {}, 96.0, 96},
                      ResolutionCase{"huge_is_clamped", 2e9f, {}, {}, 1e6, 1000000},
                      ResolutionCase{"below_one_is_clamped", 0.25f, {}, {}, 1.0, 1},
                      // Without a unit only the aspect counts: 96 across, the height keeping it.
                      ResolutionCase{"no_unit_square", 1.0f, 1.0f, uint16_t{1}, 96.0, 96},
                      ResolutionCase{"no_unit_aspect", 300.0f, 600.0f, uint16_t{1}, 192.0, 96},
                      ResolutionCase{"no_unit_horizontal_only", 300.0f, {}, uint16_t{1}, 96.0, 96},
                      ResolutionCase{"no_unit_vertical_only", {}, 150.0f, uint16_t{1}, 96.0, 96}),
    [](const auto& p) { return p.param.name; });

TEST(PageReader, FlatRecordFields) {
    TiffPage p = Page(3, 2, 1, 1, 8, std::vector<uint8_t>(6, 0));
    // The offsets have fractions above and below one half, and both are cut, not rounded: 10.7
    // gives 10 and 3.2 gives 3.
    p.xPosition = 10.7f;
    p.yPosition = 3.2f;
    TiffPage second = Page(4, 5, 2, 3, 8, std::vector<uint8_t>(60, 0));
    const std::vector<uint8_t> file = WriteTiff({p, second});
    for (int32_t index : {0, 1}) {
        PageOutcome out = ReadPage(file, index);
        ASSERT_EQ(out.code, BERR_NONE);
        ASSERT_EQ(out.count, 1u);
        const LayerInfo& r = out.layers[0];
        // The document size is that of the page alone; the offset moves the layer within it. For
        // the first page the layer runs from 10 to 13 across and from 3 to 5 down, in a document 3
        // wide and 2 high.
        const TiffPage& page = index == 0 ? p : second;
        EXPECT_EQ(r.docLeft, 0);
        EXPECT_EQ(r.docTop, 0);
        EXPECT_EQ(r.docWidth, static_cast<int32_t>(page.width));
        EXPECT_EQ(r.docHeight, static_cast<int32_t>(page.height));
        const int32_t left = index == 0 ? 10 : 0;
        const int32_t top = index == 0 ? 3 : 0;
        EXPECT_EQ(r.layerLeft, left);
        EXPECT_EQ(r.layerTop, top);
        EXPECT_EQ(r.layerRight, left + static_cast<int32_t>(page.width));
        EXPECT_EQ(r.layerBottom, top + static_cast<int32_t>(page.height));
        EXPECT_EQ(r.alphaDib, nullptr);
        EXPECT_EQ(r.opacity, 255);
        EXPECT_EQ(r.blendMode, 0);
        EXPECT_EQ(r.layerKind, 1);
        EXPECT_EQ(r.hidden, 0);
        EXPECT_EQ(r.flatPage, 1);
        EXPECT_EQ(r.sectionType, 0);
        // The name ends in 1 for the second page too: it numbers the single record of the result
        // and not the page in the file.
        EXPECT_EQ(std::u16string(r.name), u"TIFF Image 1");
    }
}

TEST(PageReader, PhotoshopTagsWithUnreadableLayersReadFlat) {
    TiffPage p = Page(2, 1, 2, 3, 8, Bytes({1, 2, 3, 4, 5, 6}));
    // The tags are present but hold nothing that can be read as layers. This isn't an error: the
    // page falls back to its ordinary pixels and a single flat record.
    p.rawTags = {{34377, Bytes({'8', 'B', 'I', 'M'})}, {37724, Bytes({0, 1, 2, 3, 4})}};
    PageOutcome out = ReadPage(WriteTiff({p}));
    ASSERT_EQ(out.code, BERR_NONE);
    ASSERT_EQ(out.count, 1u);
    EXPECT_EQ(out.layers[0].flatPage, 1);
    EXPECT_EQ(std::u16string(out.layers[0].name), u"TIFF Image 1");
    EXPECT_EQ(PixelBytes(out.Dib(), 1, 0), Bytes({6, 5, 4}));
}

TEST(PageReader, IccProfileGoesToTheHolder) {
    TiffPage p = Page(1, 1, 2, 3, 8, Bytes({1, 2, 3}));
    p.iccProfile = Bytes({9, 8, 7, 6, 5});
    PSD_ICCProfile holder;
    // The holder starts with other data of another length, so the test can tell replacing from
    // appending or from leaving it alone.
    const uint8_t old[] = {1};
    holder.SetData(old, 1);
    PageOutcome out = ReadPage(WriteTiff({p}), 0, &holder);
    ASSERT_EQ(out.code, BERR_NONE);
    ASSERT_EQ(holder.GetSize(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(holder.GetData(), holder.GetData() + 5), p.iccProfile);

    // A page without a profile leaves the holder as it was.
    PageOutcome plain = ReadPage(WriteTiff({Page(1, 1, 2, 3, 8, Bytes({1, 2, 3}))}), 0, &holder);
    ASSERT_EQ(plain.code, BERR_NONE);
    EXPECT_EQ(holder.GetSize(), 5u);

    // Refused 16-bit and CMYK pages end before their profile is taken.
    for (TiffPage refused : {Page(1, 1, 2, 3, 16, {}), Page(1, 1, 5, 4, 8, Bytes({1, 2, 3, 4}))}) {
        // This profile has 3 bytes against the 5 already held, so the size alone shows whether a
        // refused page has overwritten the holder.
        refused.iccProfile = Bytes({4, 4, 4});
        PageOutcome out2 = ReadPage(WriteTiff({refused}), 0, &holder);
        EXPECT_NE(out2.code, BERR_NONE);
        EXPECT_EQ(holder.GetSize(), 5u);
    }
}

// The bitmap of a Lab page holds colours converted to RGB, so the holder must describe those and
// not the Lab data of the file. The reference is loaded from the same resource.
TEST(PageReader, LabPageLoadsTheSrgbProfile) {
    PSD_ICCProfile expected;
    ASSERT_TRUE(LoadProfileResource(kSrgbProfileResource, &expected));
    PSD_ICCProfile holder;
    PageOutcome out = ReadPage(WriteTiff({Page(1, 1, 8, 3, 8, Bytes({128, 0, 0}))}), 0, &holder);
    ASSERT_EQ(out.code, BERR_NONE);
    // The sizes are asserted equal first, because the comparison below reads that many bytes from
    // both buffers.
    ASSERT_EQ(holder.GetSize(), expected.GetSize());
    EXPECT_EQ(std::memcmp(holder.GetData(), expected.GetData(), expected.GetSize()), 0);
}

TEST(PageReader, ProbeAnswersCountSizeResolutionAndByteOrder) {
    TiffPage first = Page(30, 20, 1, 1, 8, {});
    first.xResolution = 118.11f;
    first.resolutionUnit = RESUNIT_CENTIMETER;
    const TiffPage second = Page(5, 5, 1, 1, 8, {});
    for (bool bigEndian : {false, true}) {
        TempFile file(WriteTiff({first, second, second}, bigEndian));
        uint32_t w = 0;
        uint32_t h = 0;
        double dpi = 0;
        // Starts as the opposite of the expected answer, so a probe that never writes the flag
        // fails in both byte orders.
        bool be = !bigEndian;
        // The count covers all three pages, while size and resolution are those of the first. The
        // dpi follows the centimetre rule of the page reader, including its added half.
        EXPECT_EQ(ProbeTiffFile(file.Path16().c_str(), &w, &h, &dpi, &be), 3);
        EXPECT_EQ(w, 30u);
        EXPECT_EQ(h, 20u);
        EXPECT_NEAR(dpi, 300.4994, 0.01);
        EXPECT_EQ(be, bigEndian);
    }

    // Without XResolution the dpi is left alone; a file libtiff cannot open writes nothing.
    TempFile plain(WriteTiff({second}));
    double dpi = 33.0;
    uint32_t w = 0;
    uint32_t h = 0;
    bool be = false;
    EXPECT_EQ(ProbeTiffFile(plain.Path16().c_str(), &w, &h, &dpi, &be), 1);
    EXPECT_EQ(dpi, 33.0);
    // The file begins like a big-endian TIFF but points to a first directory far beyond its end,
    // so the open fails later than it would on a wrong signature.
    TempFile junk(Bytes({'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF}));
    // A value the probe would not produce by chance, to see that the width is left alone after a
    // failed open. A null path also answers 0.
    w = 77;
    EXPECT_EQ(ProbeTiffFile(junk.Path16().c_str(), &w, &h, &dpi, &be), 0);
    EXPECT_EQ(w, 77u);
    EXPECT_EQ(ProbeTiffFile(nullptr, &w, &h, &dpi, &be), 0);
}

TEST(PageReader, BigTiffReads) {
    // The last argument asks for the BigTIFF form, with 64-bit offsets, and the one before it for
    // little-endian. The page is read from a path, so the file is opened the way a user's file is.
    TempFile file(WriteTiff({Page(2, 1, 2, 3, 8, Bytes({1, 2, 3, 4, 5, 6}))}, false, true));
    PageOutcome out = ReadPageFromPath(file.Path16(), 0);
    ASSERT_EQ(out.code, BERR_NONE);
    EXPECT_EQ(PixelBytes(out.Dib(), 0, 0), Bytes({3, 2, 1}));
}

// The conversion on its own: 100 per centimetre is 254 + 0.5. Negative values and NaN have no
// usable meaning and give 96, but infinity counts as a very large value and is held at the upper
// limit of 1000000.
TEST(ResolutionRule, Table) {
    EXPECT_FLOAT_EQ(ConvertTiffResolution(300.0f, RESUNIT_INCH), 300.0f);
    EXPECT_FLOAT_EQ(ConvertTiffResolution(300.0f, RESUNIT_NONE), 96.0f);
    EXPECT_FLOAT_EQ(ConvertTiffResolution(100.0f, RESUNIT_CENTIMETER), 254.5f);
    EXPECT_FLOAT_EQ(ConvertTiffResolution(-5.0f, RESUNIT_INCH), 96.0f);
    EXPECT_FLOAT_EQ(ConvertTiffResolution(std::nanf(""), RESUNIT_INCH), 96.0f);
    EXPECT_FLOAT_EQ(ConvertTiffResolution(INFINITY, RESUNIT_INCH), 1e6f);
}

}  // namespace
