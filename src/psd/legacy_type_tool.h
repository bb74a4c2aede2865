// The text of a layer made with the older type tool: its "tySh" block parsed into the
// layer's LegacyTextBlock (transform, anchor, paragraph / style / character runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "psd/layer_info.h"

class CFontMapper;

struct LegacyFace {
    uint16_t mark = 0;
    uint32_t fontType = 0;
    std::string fontName;
    std::string secondName;  // the PostScript name that is mapped to an installed face
    std::string styleName;
    uint16_t script = 0;
};

struct LegacyStyle {
    uint16_t mark = 0;
    uint16_t faceMark = 0;
    uint16_t sizeInteger = 0;
    uint16_t sizeFraction = 0;
    int32_t tracking = 0;
    int32_t kerning = 0;
    int32_t leading = 0;
    int32_t baselineShift = 0;
    uint8_t autoKern = 0;
    uint8_t rotation = 0;
};

// Reads the block (numbers in the order g_DataLittleEndian names) into layer.legacyText,
// which is cleared first. 0, BERR_BAD_PSD for a malformed or too short block, BERR_OUT_OF_MEMORY
// for no memory; on failure legacyText holds nothing.
BErrorCode ParseLegacyTypeToolData(const uint8_t* block, uint32_t size, LayerInfo& layer);

// The first style with `mark` whose face mark names a face. False when there is none.
bool FindLegacyStyle(const std::vector<LegacyFace>& faces, const std::vector<LegacyStyle>& styles,
                     uint16_t mark, size_t& styleIndex, size_t& faceIndex);

// Hue, saturation and brightness as 16-bit components.
void HsbToRgb(uint16_t hue, uint16_t saturation, uint16_t brightness, uint8_t& red, uint8_t& green,
              uint8_t& blue);

// The mapper the legacy runs use: built from the installed fonts at its first use and kept
// until the process ends.
CFontMapper& LegacyTypeFontMapper();
