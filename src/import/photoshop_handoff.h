// The hand-off of a page's Photoshop data (image resources and layer block) to the Photoshop
// layer reader.
#pragma once

#include <cstdint>

#include "psd/layer_info.h"

struct PhotoshopPageData {
    bool littleEndian;     // the TIFF's byte order
    bool layersAsObjects;  // the user setting
    int32_t colourMode;    // 1 grey, 9 CIELab, 3 otherwise
    uint32_t width;
    uint32_t height;
    uint16_t bitsPerSample;
    const uint8_t* resources;  // tag 34377
    uint32_t resourcesSize;
    const uint8_t* layerBlock;  // tag 37724
    uint32_t layerBlockSize;
};

// True when the reader built layer records for the page: `layers` and `count` then hold the
// array (count > 0), owned by the caller, and `verticalDpi` the vertical resolution of the
// image resources, whose horizontal one is every record's `dpi` (both whole pixels per inch,
// 0 when the resources give none). False when the page is to be read flat; nothing is handed
// out then, and why the reader declined is not reported.
bool ReadPhotoshopLayers(const PhotoshopPageData& page, LayerInfo** layers, uint32_t* count,
                         int32_t* verticalDpi);
