// Writes the sample TIFF that the main job imports: two pages made here, so that a fresh
// checkout has a file to show. Page 1 is an RGB colour gradient at 150 dpi (LZW), page 2 an
// 8-bit grey pattern at 96 dpi (Deflate).
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kColourWidth = 320;
constexpr uint32_t kColourHeight = 200;
constexpr uint32_t kGreyWidth = 160;
constexpr uint32_t kGreyHeight = 100;

// Must run before a page's first scanline, since libtiff fixes the layout tags once writing
// begins. TIFFSetField is variadic and converts nothing, so the argument types matter.
void SetPageTags(TIFF* tif, uint32_t width, uint32_t height, uint16_t samples, uint16_t photometric,
                 uint16_t compression, float dpi) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{8});
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t{PLANARCONFIG_CONTIG});
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // With 16 rows to a strip, the 200-row page takes 13 strips, the last holding 8 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t{16});
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t{RESUNIT_INCH});
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t{FILETYPE_PAGE});
}

// The fill callback must write into the same vector passed as row, which has to hold width times
// samples bytes because libtiff reads a full scanline from it.
bool WriteRows(TIFF* tif, std::vector<uint8_t>& row, uint32_t height, auto fill) {
    for (uint32_t y = 0; y < height; ++y) {
        fill(y);
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
            return false;
        }
    }
    // Ends the page and starts an empty directory, so the next page needs all its tags set again.
    return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample_tiff OUT.tif\n");
        return 2;
    }
    TIFF* tif = TIFFOpen(argv[1], "w");
    if (tif == nullptr) {
        return 1;
    }
    bool ok = true;

    SetPageTags(tif, kColourWidth, kColourHeight, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 150.0f);
    std::vector<uint8_t> colour(kColourWidth * 3);
    ok = ok && WriteRows(tif, colour, kColourHeight, [&](uint32_t y) {
             for (uint32_t x = 0; x < kColourWidth; ++x) {
                 // Dividing by width minus one makes the last column reach 255: x = 319 gives 255,
                 // x = 160 gives 127 and so blue 128.
                 colour[x * 3] = static_cast<uint8_t>(x * 255 / (kColourWidth - 1));
                 colour[x * 3 + 1] = static_cast<uint8_t>(y * 255 / (kColourHeight - 1));
                 colour[x * 3 + 2] = static_cast<uint8_t>(255 - colour[x * 3]);
             }
         });

    SetPageTags(tif, kGreyWidth, kGreyHeight, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE,
                96.0f);
    std::vector<uint8_t> grey(kGreyWidth);
    // Skipped if page 1 failed, though the file is still closed below.
    ok = ok && WriteRows(tif, grey, kGreyHeight, [&](uint32_t y) {
             for (uint32_t x = 0; x < kGreyWidth; ++x) {
                 // Squares of 10 pixels: (10, 0) sums to 1 and is dark, (10, 10) sums to 2 and is
                 // light.
                 grey[x] = ((x / 10 + y / 10) % 2 == 0) ? 230 : 40;
             }
         });

    TIFFClose(tif);
    return ok ? 0 : 1;
}
