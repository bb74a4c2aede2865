// The Photoshop layer block of a TIFF page (tag 37724, with the image resources of tag 34377)
// read into an array of LayerInfo records: bitmaps, rectangles, names and group paths,
// opacity, blend modes, visibility and the layers' text data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/error_codes.h"
#include "psd/layer_info.h"
#include "psd/layer_record.h"

// Colour modes of the page as the page reader names them.
constexpr int32_t kPsdColourModeGrey = 1;
constexpr int32_t kPsdColourModeRgb = 3;
constexpr int32_t kPsdColourModeLab = 9;

// The text that opens every layer block; it is skipped, not compared.
constexpr uint32_t kLayerBlockHeaderSize = 36;

// 0 or a message id (BERR_INVALID_PARAMETER, BERR_OUT_OF_MEMORY, BERR_BAD_PSD,
// BERR_16_BIT_CHANNELS, BERR_PSD_COMPRESSION). On success with a count above 0 the caller owns
// the array of count + 1 records (the last all zero); on failure or without layers nothing is
// handed out. g_DataLittleEndian is set to `littleEndian` only for the layer parse.
BErrorCode ReadPhotoshopLayerData(bool littleEndian, bool layersAsObjects, int32_t colourMode,
                                  uint32_t width, uint32_t height, uint16_t bitsPerSample,
                                  const uint8_t* resourceData, uint32_t resourceSize,
                                  const uint8_t* layerData, uint32_t layerSize, LayerInfo** records,
                                  uint32_t* count);

// The layer block after its header, read in the order g_DataLittleEndian names.
BErrorCode ParseLayerAndMaskInfo(const uint8_t* section, uint32_t size, int32_t colourMode,
                                 uint32_t width, uint32_t height, uint16_t bitsPerSample,
                                 std::optional<uint32_t> groupIdCount, bool layersAsObjects,
                                 std::optional<int32_t> resolution, LayerInfo** records,
                                 uint32_t* count);

// Walks a record's additional-information blocks for its section type ("lsct"), Unicode name
// ("luni") and whether one of them is a type-tool block ("TySh"). False when a block lacks the
// "8BIM" signature, which ends the walk (and is no error); a block that does not fit ends it too.
bool ReadSectionAndUnicodeName(LayerRecord& record, const uint8_t* data, uint32_t length);

// False for an unknown key, whose mode the caller takes as 0 (normal).
bool BlendModeFromKey(const char* key, int32_t& mode);

// Doubles every backslash of the names, prefixes each ordinary layer with the names of its
// enclosing groups and gives end-of-group markers their group's flags. With propagateHidden a
// hidden group hides everything inside it.
void BuildGroupPaths(LayerRecord* records, size_t count, bool propagateHidden);
