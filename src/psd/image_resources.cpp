/*
 * Walks the tagged image resource blocks and collects the resolution and the layer-group ids into
 * an ImageResourceInfo. Each step checks the bytes left before it reads, and a block that does not
 * fit ends the walk with success. Numbers pass through the byte-order helpers, so the caller must
 * have set the order first.
 */
#include "psd/image_resources.h"

#include <cstring>
#include <new>
#include <utility>

#include "base/byte_order.h"

namespace {

constexpr uint32_t kResolutionInfoSize = 16;

// Copied bytewise because a block may start at an odd address.
uint16_t ReadU16(const uint8_t* at) {
    uint16_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return SwapUInt16Value(value);
}

uint32_t ReadU32(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return SwapUInt32Value(value);
}

// A 16.16 fixed-point value to the nearest whole number.
int32_t RoundFixed(uint32_t fixed) {
    return static_cast<int32_t>((uint64_t{fixed} + 0x8000) >> 16);
}

}  // namespace

// Adding 0x8000 before the shift rounds to nearest: a stored 0x0047FFFF becomes 0x00487FFF, whose
// upper half is 72.
BErrorCode ReadResolutionInfo(const uint8_t* data, uint32_t size, int32_t& resolution,
                              int32_t* verticalResolution) {
    if (data == nullptr || size != kResolutionInfoSize) {
        return BERR_INVALID_PARAMETER;
    }
    // The horizontal resolution in 16.16 fixed point, its unit and the width unit, then the
    // vertical ones.
    resolution = RoundFixed(ReadU32(data));
    if (verticalResolution != nullptr) {
        *verticalResolution = RoundFixed(ReadU32(data + 8));
    }
    return BERR_NONE;
}

BErrorCode ReadImageResources(const uint8_t* data, uint32_t size, ImageResourceInfo& info) {
    if (data == nullptr) {
        return BERR_NONE;
    }
    uint64_t pos = 0;
    while (pos < size) {
        // Signature (4), id (2), the name's length byte.
        if (size - pos < 7) {
            break;
        }
        const uint16_t id = ReadU16(data + pos + 4);
        // An empty name still takes two bytes, (0 + 2) & ~1, and a three-letter one takes four.
        const uint32_t nameLength = data[pos + 6];
        // Length byte and text, padded to an even length.
        pos += 6 + ((nameLength + 2) & ~uint64_t{1});
        // The first test must come first, as size - pos would wrap once pos is past the end.
        if (pos > size || size - pos < 4) {
            break;
        }
        const uint32_t blockSize = ReadU32(data + pos);
        pos += 4;
        if (blockSize > size - pos) {
            break;
        }
        const uint8_t* block = data + pos;
        if (id == kResolutionInfoResource) {
            int32_t resolution = 0;
            int32_t vertical = 0;
            if (ReadResolutionInfo(block, blockSize, resolution, &vertical) == BERR_NONE) {
                info.resolution = resolution;
                info.verticalResolution = vertical;
            }
        } else if (id == kLayerGroupIdsResource) {
            try {
                // An odd last byte is dropped. The list is filled locally and moved in when
                // complete.
                std::vector<uint16_t> ids(blockSize / 2);
                for (size_t i = 0; i < ids.size(); ++i) {
                    ids[i] = ReadU16(block + 2 * i);
                }
                info.groupIds = std::move(ids);
            } catch (const std::bad_alloc&) {
                return BERR_OUT_OF_MEMORY;
            }
        }
        // An odd block has a pad byte, so 5 bytes advance 6; if that passes the end, the loop just
        // stops.
        pos += uint64_t{blockSize} + (blockSize & 1);
    }
    return BERR_NONE;
}
