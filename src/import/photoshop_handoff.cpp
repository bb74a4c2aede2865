#include "import/photoshop_handoff.h"

bool ReadPhotoshopLayers(const PhotoshopPageData&, LayerInfo** layers, uint32_t* count) {
    // No Photoshop layer reader yet: every page is read flat.
    *layers = nullptr;
    *count = 0;
    return false;
}
