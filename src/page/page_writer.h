// The page writer: one TIFF page's layer records become the page's records in the document.
#pragma once

#include <cstdint>

#include "psd/layer_info.h"

class CQndExport;
class PSD_ICCProfile;

// The resolution a page is written at, from its first record and the current document
// resolution: the record's dpi across (72 read as 96; a dpi of 0 or less keeps `horizontal`,
// or 96 when that is not positive) and `vertical` down, taken as the whole number nearest
// as the record's dpi is, and 72 read as 96.
struct PageResolution {
    double horizontal;
    double vertical;
};
PageResolution ResolutionOfPage(const LayerInfo& first, double horizontal, double vertical);

// The page's size in millipoints, as its record 45 gives it.
struct PageSize {
    int32_t width;
    int32_t height;
};
PageSize SizeOfPage(const LayerInfo& first, const PageResolution& resolution);

// Sets the document resolution from the first record (its dpi; 72 is read as 96, and a dpi of
// 0 or less keeps the current one), writes record 42 (first page) or 4131, 1, the page size
// 45, the layers and the closing 0. A count of 0 gives a 0 x 0 page and leaves the resolution
// alone. Answers 0 or the layer builder's message id. `path` is not used.
uint32_t WriteImagePage(CQndExport* exporter, const char16_t* path, bool isFirstPage,
                        bool layersAsObjects, LayerInfo* layers, uint32_t count,
                        const PSD_ICCProfile* profile);

// The page's layers. With layersAsObjects one layer "Layer 1" holds every record as an object
// and the records' group paths become nested groups; without it every record is a layer of
// its own. Records without a usable bitmap are skipped. Answers 0; BERR_FILE_WRITE when the last
// exporter write failed; or, after closing the levels this call opened, the code of an exception
// raised while a bitmap was encoded, or BERR_OUT_OF_MEMORY for a bitmap that does not encode.
uint32_t WriteImageLayers(CQndExport* exporter, LayerInfo* layers, uint32_t count,
                          const PSD_ICCProfile* profile, bool layersAsObjects,
                          bool firstLayerIs8Bit);
