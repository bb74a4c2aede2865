// A layer's bitmap as PNG data, and the records that place it on the page.
#pragma once

#include <cstdint>
#include <string>

#include "image/heap_block.h"
#include "psd/layer_info.h"

class CQndExport;
class CQuendaFileRecord;
class PSD_ICCProfile;

struct LayerPng {
    HeapBytes data;
    uint32_t size = 0;
};

// True for a colour bitmap the encoders can take: non-zero size at 8, 16 (grey and alpha),
// 24 or 32 bits.
bool HasWritableBitmap(const LayerInfo& layer);

// Encodes the layer's colour bitmap, with its transparency bitmap as alpha when it has one
// (mask inverted unless the page's first layer is 8-bit). False when an encoder refuses; a
// CBException of the memory file is passed on.
bool EncodeLayerPng(const LayerInfo& layer, bool firstLayerIs8Bit, LayerPng& png);

using LayerPngEncoder = bool (*)(const LayerInfo& layer, bool firstLayerIs8Bit, LayerPng& png);

// WriteImageLayers with the given bitmap encoder in place of EncodeLayerPng.
uint32_t WriteImageLayersWith(LayerPngEncoder encoder, CQndExport* exporter, LayerInfo* layers,
                              uint32_t count, const PSD_ICCProfile* profile, bool layersAsObjects,
                              bool firstLayerIs8Bit);

struct BitmapObjectWrite {
    CQndExport* exporter = nullptr;
    CQuendaFileRecord* record = nullptr;
    const PSD_ICCProfile* profile = nullptr;
    bool layersAsObjects = true;
    bool* lastWrite = nullptr;
};

// The profile record (when the profile holder has data), the bitmap record 68, 4115 and the
// bitmap object 198 with its attribute records. The PNG data is freed once written.
void WriteBitmapObject(BitmapObjectWrite& write, const LayerInfo& layer, uint32_t index,
                       LayerPng png);
