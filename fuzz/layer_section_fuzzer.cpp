// The Photoshop layer-and-mask section with its channels, in both byte orders and with
// LayersAsObjects on and off, as the page reader hands it over.
//
// Input: a flags byte (bit 0 little-endian, bit 1 layers as objects, bits 2-3 the colour mode
// grey / RGB / Lab / RGB, bits 4-5 the bits per sample 8 / 16 / 1 / 8), the page's width and
// height and the image resources' size (big-endian 16-bit each), the image resources, then the
// layer block with its 36-byte header.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/byte_order.h"
#include "fuzz_check.h"
#include "fuzz_fonts.h"
#include "psd/layer_section_reader.h"
#include "support/psd_builder.h"

namespace {

constexpr size_t kHeaderSize = 7;

uint32_t BigEndian16(const uint8_t* data) {
    return uint32_t{data[0]} << 8 | data[1];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    UseFuzzFonts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderSize) {
        return 0;
    }
    const uint8_t flags = data[0];
    static constexpr int32_t kModes[] = {kPsdColourModeGrey, kPsdColourModeRgb, kPsdColourModeLab,
                                         kPsdColourModeRgb};
    static constexpr uint16_t kDepths[] = {8, 16, 1, 8};
    const uint32_t width = BigEndian16(data + 1);
    const uint32_t height = BigEndian16(data + 3);
    const size_t resourceSize = std::min<size_t>(BigEndian16(data + 5), size - kHeaderSize);
    const uint8_t* resources = data + kHeaderSize;
    const uint8_t* block = resources + resourceSize;
    const auto blockSize = static_cast<uint32_t>(size - kHeaderSize - resourceSize);

    LayerInfo* layers = nullptr;
    uint32_t count = 0;
    const BErrorCode code = ReadPhotoshopLayerData(
        (flags & 1) != 0, (flags & 2) != 0, kModes[(flags >> 2) & 3], width, height,
        kDepths[(flags >> 4) & 3], resourceSize != 0 ? resources : nullptr,
        static_cast<uint32_t>(resourceSize), blockSize != 0 ? block : nullptr, blockSize, &layers,
        &count);
    FuzzRequire(g_DataLittleEndian == 0, "the byte-order flag is restored");
    FuzzRequire(code == BERR_NONE || code == BERR_INVALID_PARAMETER || code == BERR_OUT_OF_MEMORY ||
                    code == BERR_BAD_PSD || code == BERR_16_BIT_CHANNELS ||
                    code == BERR_PSD_COMPRESSION,
                "the reader answers one of its message ids");
    if (code != BERR_NONE || count == 0) {
        FuzzRequire(layers == nullptr && count == 0, "a failure hands out nothing");
        return 0;
    }
    FuzzRequire(layers != nullptr, "layers come in an array");
    static const LayerInfo kZero{};
    FuzzRequire(std::memcmp(&layers[count], &kZero, sizeof kZero) == 0,
                "the array ends in an all-zero record");
    // Every bitmap, block and run the records hold is read through.
    rgtest::DescribeLayerRecords(layers, count);
    ReleaseLayerInfoArray(layers, count);
    return 0;
}
