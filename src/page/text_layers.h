// The one place where the layer builder hands a type layer to a text-story writer.
#pragma once

#include <cstdint>
#include <memory>

#include "psd/layer_info.h"

class CQndExport;
class CQuendaFileRecord;
class TextContext;

// What the story writers share over one page.
class TextLayers {
public:
    // The Txt2 context is made over the first record's Txt2 block, when it has one.
    TextLayers(CQndExport* exporter, CQuendaFileRecord* record, const LayerInfo* firstLayer);
    TextLayers(const TextLayers&) = delete;
    TextLayers& operator=(const TextLayers&) = delete;
    ~TextLayers();

    // Every layer in array order, also those skipped later: a layer with a type-tool block
    // takes the next Txt2 story index, so that each type layer finds its own text object. That
    // holds for a type-tool block after other blocks too (a type layer with effects), which
    // leaves the layer pixels but owns a text object all the same.
    // Answers the layer's index.
    uint32_t CountLayer(const LayerInfo& layer);

    // Writes the story of a type layer: the Txt2 writer first when the page has Txt2 data,
    // the type-tool writer when it declines or there is none, the legacy writer for kind 4.
    // May throw std::bad_alloc or CBException when memory runs out.
    void Write(LayerInfo& layer, uint32_t storyIndex, bool visible);

private:
    CQndExport* exporter_;
    CQuendaFileRecord* record_;
    std::unique_ptr<TextContext> txt2_;
    uint32_t typeToolLayers_ = 0;
};

// True for a layer whose content is text: it carries type-tool data, or is a legacy type
// layer (kind 4).
bool IsTextLayer(const LayerInfo& layer);
