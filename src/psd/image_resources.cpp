#include "psd/image_resources.h"

#include <new>
#include <utility>

#include "psd/data_cursor.h"

namespace {

constexpr uint32_t kResolutionInfoSize = 16;

// A 16.16 fixed-point value to the nearest whole number.
int32_t RoundFixed(uint32_t fixed) {
    return static_cast<int32_t>((uint64_t{fixed} + 0x8000) >> 16);
}

}  // namespace

BErrorCode ReadResolutionInfo(const uint8_t* data, uint32_t size, int32_t& resolution,
                              int32_t* verticalResolution) {
    if (data == nullptr || size != kResolutionInfoSize) {
        return BERR_INVALID_PARAMETER;
    }
    // The horizontal resolution in 16.16 fixed point, its unit and the width unit, then the
    // vertical ones.
    DataCursor info(data, size);
    resolution = RoundFixed(info.U32());
    if (verticalResolution != nullptr) {
        info.Seek(8);
        *verticalResolution = RoundFixed(info.U32());
    }
    return BERR_NONE;
}

BErrorCode ReadImageResources(const uint8_t* data, uint32_t size, ImageResourceInfo& info) {
    if (data == nullptr) {
        return BERR_NONE;
    }
    // Every read is checked first: a block that does not fit ends the walk, it is no error.
    DataCursor cursor(data, size);
    while (cursor.Remaining() > 0) {
        // Signature (4), id (2), the name's length byte.
        if (!cursor.Has(7)) {
            break;
        }
        cursor.Skip(4);
        const uint16_t id = cursor.U16();
        // Length byte and text, padded to an even length.
        const uint64_t nameBytes = (uint64_t{*cursor.Here()} + 2) & ~uint64_t{1};
        if (!cursor.Has(nameBytes + 4)) {
            break;
        }
        cursor.Skip(nameBytes);
        const uint32_t blockSize = cursor.U32();
        if (!cursor.Has(blockSize)) {
            break;
        }
        DataCursor block(cursor.Here(), blockSize);
        if (id == kResolutionInfoResource) {
            int32_t resolution = 0;
            int32_t vertical = 0;
            if (ReadResolutionInfo(block.Here(), blockSize, resolution, &vertical) == BERR_NONE) {
                info.resolution = resolution;
                info.verticalResolution = vertical;
            }
        } else if (id == kLayerGroupIdsResource) {
            try {
                std::vector<uint16_t> ids(blockSize / 2);
                for (uint16_t& groupId : ids) {
                    groupId = block.U16();
                }
                info.groupIds = std::move(ids);
            } catch (const std::bad_alloc&) {
                return BERR_OUT_OF_MEMORY;
            }
        }
        // The data is padded to an even length too.
        const uint64_t padded = uint64_t{blockSize} + (blockSize & 1);
        if (!cursor.Has(padded)) {
            break;
        }
        cursor.Skip(padded);
    }
    return BERR_NONE;
}
