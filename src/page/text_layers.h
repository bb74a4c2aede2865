// The one place where the layer builder hands a type layer to a text-story writer.
#pragma once

#include <cstdint>

#include "psd/layer_info.h"

class CQndExport;
class CQuendaFileRecord;

// What the story writers share over one page.
struct TextLayerState {
    CQndExport* exporter = nullptr;
    CQuendaFileRecord* record = nullptr;    // the builder's reusable record
    const LayerInfo* firstLayer = nullptr;  // holds the page's Txt2 block, if any
    uint32_t storyIndex = 0;                // type-tool layers handed to the Txt2 writer so far
    bool* lastWrite = nullptr;  // the builder's last exporter answer, updated by each write
};

// True for a layer whose content is text: it carries type-tool data, or is a legacy type
// layer (kind 4).
bool IsTextLayer(const LayerInfo& layer);

// Writes the story of a type layer. No story writer is linked in yet, so a type layer
// contributes no records of its own (its layer or group records are written as for any
// layer).
void WriteTextLayer(TextLayerState& state, LayerInfo& layer, bool visible);
