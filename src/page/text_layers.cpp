#include "page/text_layers.h"

namespace {

constexpr int32_t kLegacyTextLayerKind = 4;

}  // namespace

bool IsTextLayer(const LayerInfo& layer) {
    return layer.typeToolData != nullptr || layer.layerKind == kLegacyTextLayerKind;
}

void WriteTextLayer(TextLayerState& /*state*/, LayerInfo& /*layer*/, bool /*visible*/) {}
