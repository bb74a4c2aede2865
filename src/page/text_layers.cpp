/*
 * Numbers the type layers in array order and routes each to a story writer. The caller must run
 * CountLayer on every record and pass the index it answered to Write.
 */
#include "page/text_layers.h"

#include "text/legacy_text_story.h"
#include "text/text_context.h"
#include "text/type_tool_story.h"

namespace {

constexpr int32_t kLegacyTextLayerKind = 4;

}  // namespace

TextLayers::TextLayers(CQndExport* exporter, CQuendaFileRecord* record, const LayerInfo* firstLayer)
    : exporter_(exporter), record_(record) {
    if (firstLayer != nullptr && firstLayer->txt2Data != nullptr && firstLayer->txt2Size > 0) {
        txt2_ = std::make_unique<TextContext>(exporter, firstLayer->txt2Data, firstLayer->txt2Size);
    }
}

// Defined here, where TextContext is complete, because unique_ptr needs the full type to delete
// it.
TextLayers::~TextLayers() = default;

uint32_t TextLayers::CountLayer(const LayerInfo& layer) {
    const uint32_t index = typeToolLayers_;
    if (layer.typeToolData != nullptr || layer.hasTypeToolBlock != 0) {
        ++typeToolLayers_;
    }
    return index;
}

void TextLayers::Write(LayerInfo& layer, uint32_t storyIndex, bool visible) {
    if (layer.typeToolData != nullptr) {
        if (txt2_) {
            // The context is shared by the page's layers, so this layer's header is set before its
            // story is written.
            txt2_->SetTypeToolHeader(layer.typeToolData, layer.typeToolSize);
            // Zero means the story was not written here, and the type-tool writer takes over.
            if (txt2_->WriteTxt2TextStory(storyIndex, layer, visible) != 0) {
                return;
            }
        }
        WriteTypeToolTextStory(exporter_, layer, visible);
        return;
    }
    if (layer.layerKind == kLegacyTextLayerKind) {
        WriteLegacyTypeToolTextStory(*record_, exporter_, layer, visible);
    }
}

bool IsTextLayer(const LayerInfo& layer) {
    return layer.typeToolData != nullptr || layer.layerKind == kLegacyTextLayerKind;
}
