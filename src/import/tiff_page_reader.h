// The TIFF page reader: the probe of a TIFF file and the read of one page (one directory)
// into layer records.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "base/cb_exception.h"
#include "files/vc_file.h"
#include "image/icc_profile.h"
#include "psd/layer_info.h"

// Size of the caller's buffer for the text of a refusal.
constexpr uint32_t kPageErrorTextSize = 1024;

// Page count of the TIFF at `path` (0 when libtiff cannot open it; nothing is written then).
// Width and height are the first page's; the horizontal dpi is written only when the first
// page has XResolution.
int32_t ProbeTiffFile(const char16_t* path, uint32_t* width, uint32_t* height,
                      double* horizontalDpi, bool* bigEndian);
// The same probe of a TIFF the caller opened (null answers 0).
int32_t ProbeTiff(TIFF* tif, uint32_t* width, uint32_t* height, double* horizontalDpi,
                  bool* bigEndian);

// Reads page `pageIndex` of the TIFF at `path` into `*layers` / `*layerCount`. The array and
// its bitmaps belong to the caller once handed over, also when the read then fails. The
// profile holder takes the page's ICC profile (or the sRGB profile for a Lab page), the
// vertical dpi the page's resolution; on failure `errorText` (kPageErrorTextSize bytes) holds
// the message text and the result its id.
ErrorResult ReadTiffPage(const char16_t* path, int32_t pageIndex, PSD_ICCProfile* profile,
                         LayerInfo** layers, uint32_t* layerCount, bool layersAsObjects,
                         double* verticalDpi, char* errorText);

// ReadTiffPage over an open-able file object, which stays the caller's.
ErrorResult DecodeTiffPage(vcFile* file, int32_t pageIndex, PSD_ICCProfile* profile,
                           LayerInfo** layers, uint32_t* layerCount, bool layersAsObjects,
                           double* verticalDpi, char* errorText);

// Colour transforms that page reads build when a page first needs them and the later pages
// of the same import use again.
struct PageTransforms {
    PageTransforms() = default;
    PageTransforms(const PageTransforms&) = delete;
    PageTransforms& operator=(const PageTransforms&) = delete;
    ~PageTransforms();

    void* lab = nullptr;  // Lab (TYPE_Lab_DBL) to sRGB (TYPE_BGR_8)
};

// ReadTiffPage of a TIFF the caller opened and keeps open; null is refused as a file that
// cannot be opened. With `transforms` the pages share their colour transforms.
ErrorResult ReadOpenTiffPage(TIFF* tif, int32_t pageIndex, PSD_ICCProfile* profile,
                             LayerInfo** layers, uint32_t* layerCount, bool layersAsObjects,
                             double* verticalDpi, char* errorText,
                             PageTransforms* transforms = nullptr);

// A stored resolution in dots per inch: unit 3 (centimetre) gives value × 2.54 + 0.5; unit 1
// (none) gives 96, as a page without resolution has; a result below 0.000001 (or not a
// number) gives 96; the result is kept within 1 to 1,000,000 so that later conversions
// neither divide by zero nor overflow.
float ConvertTiffResolution(float value, uint16_t resolutionUnit);
