/*
 * Allocates a page's layer records as one zeroed block and frees them together with the bitmaps
 * and text blocks they own.
 */
#include "psd/layer_info.h"

#include <cstdlib>

LayerInfo* AllocateLayerInfoArray(uint32_t count) {
    if (count == 0) {
        return nullptr;
    }
    return static_cast<LayerInfo*>(std::calloc(count, sizeof(LayerInfo)));
}

void ReleaseLayerInfoArray(LayerInfo* layers, uint32_t count) {
    if (layers == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        LayerInfo& layer = layers[i];
        FreeDib(layer.colourDib);
        FreeDib(layer.alphaDib);
        // std::free ignores null, so untouched zeroed records pass through.
        std::free(layer.typeToolData);
        std::free(layer.txt2Data);
        std::free(layer.legacyText.runs);
    }
    std::free(layers);
}
