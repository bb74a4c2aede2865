// The Photoshop image resources of a page (TIFF tag 34377): big-endian tagged blocks of
// which two are read, the resolution (1005) and the layer-group id list (1026).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/cb_exception.h"

constexpr uint16_t kResolutionInfoResource = 1005;
constexpr uint16_t kLayerGroupIdsResource = 1026;

struct ImageResourceInfo {
    // Whole pixels per inch from a usable 1005 block, horizontal and vertical.
    std::optional<int32_t> resolution;
    std::optional<int32_t> verticalResolution;
    // The ids of the last 1026 block; set only when one came.
    std::optional<std::vector<uint16_t>> groupIds;

    std::optional<uint32_t> GroupIdCount() const {
        if (!groupIds) {
            return std::nullopt;
        }
        return static_cast<uint32_t>(groupIds->size());
    }
};

// Walks the blocks, read with the byte-order flag as the caller left it (0: big-endian).
// A later block with the same id replaces the earlier result. A block that does not fit
// ends the walk and what was read before it stands. 0, or BERR_OUT_OF_MEMORY when no memory is
// left.
BErrorCode ReadImageResources(const uint8_t* data, uint32_t size, ImageResourceInfo& info);

// The horizontal resolution (and, when asked for, the vertical one) rounded to whole pixels
// per inch: Photoshop stores 72 dpi as 71.99998. BERR_INVALID_PARAMETER (and the outputs untouched)
// unless the block is exactly 16 bytes.
BErrorCode ReadResolutionInfo(const uint8_t* data, uint32_t size, int32_t& resolution,
                              int32_t* verticalResolution = nullptr);
