// The per-layer record handed from the page readers to colour conversion and the page writer.
// An array of them describes one page; an all-zero record means "nothing".
#pragma once

#include <cstdint>

#include "image/dib.h"

// Kinds of LegacyTextRun.
constexpr int32_t LegacyRunCharacter = 1;
constexpr int32_t LegacyRunStyle = 2;
constexpr int32_t LegacyRunParagraph = 3;

// One element of a legacy type-tool text. Fields other than runKind are meaningful only for
// the kind named beside them and are zero otherwise.
struct LegacyTextRun {
    int32_t runKind;
    int32_t charCode;       // character: 8-bit code 0x20..0xFF
    int32_t leading;        // paragraph: leading of its first style, as stored
    uint8_t italic;         // style: face style is "Italic" or "Bold Italic"
    double fontSize;        // style: integer part + fraction / 65535
    int32_t weight;         // style: from the font mapper, 400 when it gives none
    double kerning;         // style: as stored when automatic kerning is off, else 0
    uint8_t autoKern;       // style
    char faceName[259];     // style: installed face name, ANSI code page, NUL-terminated
    int32_t baselineShift;  // style, as stored
    int32_t tracking;       // style, as stored
    uint8_t colourRed;      // style
    uint8_t colourGreen;
    uint8_t colourBlue;
};

// The parsed text of a legacy type-tool layer.
struct LegacyTextBlock {
    int32_t anchorX;  // document pixels, y down from the top
    int32_t anchorY;
    double matrixXX;  // first row: xx, xy, tx; second row: yx, yy, ty
    double matrixXY;
    double matrixTX;
    double matrixYX;
    double matrixYY;
    double matrixTY;
    uint32_t runCount;
    LegacyTextRun* runs;  // heap array (std::malloc) of runCount runs, owned
};

constexpr int32_t kLayerNameUnits = 2048;

// One layer of a page. Pixel coordinates are document pixels, x right and y down from the
// document's top-left corner; right and bottom edges are exclusive.
//
// Every pointer is owned by its record and is a heap block of its own allocated with
// std::malloc (DIBs included); whoever replaces or frees one earlier sets it accordingly.
struct LayerInfo {
    int32_t docLeft;  // always 0
    int32_t docTop;   // always 0
    int32_t docWidth;
    int32_t docHeight;
    DIB* colourDib;  // null when the layer has no pixels
    int32_t layerLeft;
    int32_t layerTop;
    int32_t layerRight;
    int32_t layerBottom;
    DIB* alphaDib;                   // 8-bit grey, 0 transparent .. 255 opaque; null when none
    char16_t name[kLayerNameUnits];  // NUL-terminated, at most 2047 units
    int32_t opacity;                 // 0 transparent .. 255 opaque
    int32_t blendMode;               // 0 normal .. 16
    int32_t layerKind;               // 1 pixel, 2 non-pixel, 4 text
    LegacyTextBlock legacyText;
    uint8_t* typeToolData;  // copy of the layer's "TySh" block, or null
    uint32_t typeToolSize;
    uint8_t* txt2Data;  // document-level "Txt2" block, first record only
    uint32_t txt2Size;
    int32_t sectionType;  // 0 layer, 1 open group, 2 closed group, 3 end-of-group marker
    uint8_t hidden;
    uint8_t flatPage;  // 1 in the record of a page read flat
    int32_t dpi;
    // 1 when any additional block of the layer is a "TySh" block. Only a first one makes the
    // layer text, but each such layer has its own text object in the document's Txt2 data.
    uint8_t hasTypeToolBlock;
};

// A zeroed array of `count` records (std::calloc), or null when out of memory or count is 0.
LayerInfo* AllocateLayerInfoArray(uint32_t count);

// Frees every owned block of the first `count` records that is not null, then the array. The
// one place that knows which fields own a block.
void ReleaseLayerInfoArray(LayerInfo* layers, uint32_t count);

// Owns an array of records, and so every block they own, until it is handed on. `layers` and
// `count` stand open for a reader's out-parameters.
class LayerInfoArray {
public:
    LayerInfoArray() = default;
    LayerInfoArray(const LayerInfoArray&) = delete;
    LayerInfoArray& operator=(const LayerInfoArray&) = delete;
    ~LayerInfoArray() { Reset(); }

    // Releases the array; nothing is held then.
    void Reset() {
        ReleaseLayerInfoArray(layers, count);
        layers = nullptr;
        count = 0;
    }
    // Hands the array to the caller, who owns it from now on; nothing is held then.
    LayerInfo* Release() {
        LayerInfo* handed = layers;
        layers = nullptr;
        count = 0;
        return handed;
    }

    LayerInfo* layers = nullptr;
    uint32_t count = 0;
};
