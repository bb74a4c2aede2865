// The Photoshop image resources of a page (TIFF tag 34377), read big-endian as always.
#include <cstdint>

#include "base/byte_order.h"
#include "fuzz_check.h"
#include "psd/image_resources.h"

// Runs the resource walk and the resolution reader on the same bytes and aborts when a result
// code, the number of group ids or the resolution breaks its rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return 0;
    }
    const auto bytes = static_cast<uint32_t>(size);
    ImageResourceInfo info;
    const BErrorCode code = ReadImageResources(size != 0 ? data : nullptr, bytes, info);
    FuzzRequire(code == BERR_NONE || code == BERR_OUT_OF_MEMORY, "the walk answers 0 or 102");
    if (info.groupIds) {
        FuzzRequire(info.groupIds->size() <= size / 2, "no more group ids than the data holds");
    }
    // Starts at -7 as a marker, which must still be there when the read fails.
    int32_t resolution = -7;
    const BErrorCode single = ReadResolutionInfo(size != 0 ? data : nullptr, bytes, resolution);
    FuzzRequire(single == BERR_NONE ? size == 16 : resolution == -7,
                "only a 16-byte block gives a resolution");
    return 0;
}
