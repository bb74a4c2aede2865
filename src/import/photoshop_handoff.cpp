#include "import/photoshop_handoff.h"

#include "psd/layer_section_reader.h"

bool ReadPhotoshopLayers(const PhotoshopPageData& page, LayerInfo** layers, uint32_t* count) {
    *layers = nullptr;
    *count = 0;
    // Why the reader declined is not reported: the page is then read flat.
    const BErrorCode code =
        ReadPhotoshopLayerData(page.littleEndian, page.layersAsObjects, page.colourMode, page.width,
                               page.height, page.bitsPerSample, page.resources, page.resourcesSize,
                               page.layerBlock, page.layerBlockSize, layers, count);
    if (code != BERR_NONE || *layers == nullptr || *count == 0) {
        ReleaseLayerInfoArray(*layers, *count);
        *layers = nullptr;
        *count = 0;
        return false;
    }
    return true;
}
