#include "import/photoshop_handoff.h"

#include "psd/image_resources.h"
#include "psd/layer_section_reader.h"

bool ReadPhotoshopLayers(const PhotoshopPageData& page, LayerInfo** layers, uint32_t* count,
                         int32_t* verticalDpi) {
    *layers = nullptr;
    *count = 0;
    *verticalDpi = 0;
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
    // The reader has walked the resources already; the second walk takes the direction it
    // does not keep.
    ImageResourceInfo resources;
    if (ReadImageResources(page.resources, page.resourcesSize, resources) == BERR_NONE) {
        *verticalDpi = resources.verticalResolution.value_or(0);
    }
    return true;
}
