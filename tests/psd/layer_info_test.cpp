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

// One owner for every room that holds a page's records: it lets go of what they own once,
// or hands the array on whole.
TEST(LayerInfoArray, ResetReleasesAndReleaseHandsOn) {
    LayerInfoArray owner;
    owner.layers = AllocateLayerInfoArray(2);
    ASSERT_NE(owner.layers, nullptr);
    owner.count = 2;
    owner.layers[0].colourDib = SmallDib();
    owner.layers[1].typeToolData = HeapBlock<uint8_t>(8);
    owner.Reset();
    EXPECT_EQ(owner.layers, nullptr);
    EXPECT_EQ(owner.count, 0u);
    owner.Reset();  // holding nothing is fine

    owner.layers = AllocateLayerInfoArray(1);
    owner.count = 1;
    owner.layers[0].alphaDib = SmallDib();
    LayerInfo* handed = owner.Release();
    ASSERT_NE(handed, nullptr);
    EXPECT_NE(handed[0].alphaDib, nullptr);
    EXPECT_EQ(owner.layers, nullptr);
    {
        LayerInfoArray next;  // released with its blocks at the end of the scope
        next.layers = handed;
        next.count = 1;
    }
}

}  // namespace
