#include "psd/layer_info.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

template <typename T>
T* HeapBlock(size_t count) {
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

DIB* SmallDib() {
    auto* dib = static_cast<DIB*>(std::calloc(1, sizeof(DIB) + 4));
    dib->biSize = 40;
    return dib;
}

bool AllZero(const LayerInfo& layer) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&layer);
    for (size_t i = 0; i < sizeof layer; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(LayerInfo, ArrayStartsZeroed) {
    EXPECT_EQ(AllocateLayerInfoArray(0), nullptr);
    LayerInfo* layers = AllocateLayerInfoArray(3);
    ASSERT_NE(layers, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(AllZero(layers[i])) << i;
    }
    ReleaseLayerInfoArray(layers, 3);
}

// The leak checker of the sanitizer build reports any owned block the release misses.
TEST(LayerInfo, ReleaseFreesEveryOwnedBlock) {
    // Two layers and the all-zero record past the last, as the Photoshop reader hands them out.
    LayerInfo* layers = AllocateLayerInfoArray(3);
    ASSERT_NE(layers, nullptr);
    layers[0].colourDib = SmallDib();
    layers[0].alphaDib = SmallDib();
    layers[0].txt2Data = HeapBlock<uint8_t>(16);
    layers[0].txt2Size = 16;
    layers[1].typeToolData = HeapBlock<uint8_t>(8);
    layers[1].typeToolSize = 8;
    layers[1].legacyText.runs = HeapBlock<LegacyTextRun>(2);
    layers[1].legacyText.runCount = 2;
    layers[1].legacyText.runs[0].runKind = LegacyRunParagraph;
    EXPECT_TRUE(AllZero(layers[2]));
    ReleaseLayerInfoArray(layers, 2);
    ReleaseLayerInfoArray(nullptr, 5);
}

}  // namespace
