// Every truncated prefix and a fixed set of random byte mutations of the fixtures read without
// a crash, hang or leak (the sanitizers watch), each ending in success or a message id.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "base/byte_order.h"
#include "bounded_program.h"
#include "psd/layer_section_reader.h"
#include "psd/legacy_type_tool.h"
#include "psd_fixtures.h"

namespace {

using psdtest::Bytes;

// A read that ends in a code outside this set fails the test, so a new error code of the reader
// has to be added here.
const std::set<BErrorCode> kAllowed = {BERR_NONE,    BERR_INVALID_PARAMETER, BERR_OUT_OF_MEMORY,
                                       BERR_BAD_PSD, BERR_16_BIT_CHANNELS,   BERR_PSD_COMPRESSION};

// The byte order is kept with the block because the reader is told it as an argument and does not
// work it out from the bytes.
struct Fixture {
    std::string name;
    bool littleEndian;
    Bytes block;
};

// Gives four blocks, with and without tagged data in each byte order. The big-endian tagged one
// must stay first, since the resource loop in EveryTruncatedPrefix takes element 0 and reads it as
// big-endian.
std::vector<Fixture> Fixtures() {
    std::vector<Fixture> fixtures;
    for (const bool tagged : {true, false}) {
        for (const bool littleEndian : {false, true}) {
            fixtures.push_back(
                {std::string(tagged ? "tagged" : "bare") + (littleEndian ? " II" : " MM"),
                 littleEndian,
                 rgtest::WriteLayerBlock(psdtest::FullDocument(tagged), littleEndian)});
        }
    }
    return fixtures;
}

// Reads the block as the page reader would and releases what it hands out.
BErrorCode ReadOnce(const Bytes& resources, const Bytes& block, bool littleEndian,
                    uint32_t* countOut = nullptr) {
    // Null and 0 are also what a failed read must leave behind, so the release below can run on
    // every path.
    LayerInfo* layers = nullptr;
    uint32_t count = 0;
    const BErrorCode code =
        ReadPhotoshopLayerData(littleEndian, false, kPsdColourModeRgb, 8, 6, 8, resources.data(),
                               static_cast<uint32_t>(resources.size()), block.data(),
                               static_cast<uint32_t>(block.size()), &layers, &count);
    // The byte order is a global, and it must be back at 0 after a failed read too; otherwise a
    // little-endian read would affect whatever is read next.
    EXPECT_EQ(g_DataLittleEndian, 0);
    if (code != BERR_NONE) {
        EXPECT_EQ(layers, nullptr);
        EXPECT_EQ(count, 0u);
    }
    ReleaseLayerInfoArray(layers, count);
    if (countOut != nullptr) {
        *countOut = count;
    }
    return code;
}

// Shows that the undamaged blocks give all 6 layers. Without this, errors in the tests below could
// come from the fixtures and not from the damage.
TEST(LayerBlockRobustness, FixturesReadWhole) {
    const Bytes resources = psdtest::FixtureResources();
    for (const Fixture& fixture : Fixtures()) {
        uint32_t count = 0;
        EXPECT_EQ(ReadOnce(resources, fixture.block, fixture.littleEndian, &count), BERR_NONE)
            << fixture.name;
        EXPECT_EQ(count, 6u) << fixture.name;
    }
}

TEST(LayerBlockRobustness, EveryTruncatedPrefix) {
    const Bytes resources = psdtest::FixtureResources();
    for (const Fixture& fixture : Fixtures()) {
        std::set<BErrorCode> seen;
        // Runs from the empty block to one byte short of the whole, which FixturesReadWhole
        // covers.
        for (size_t size = 0; size < fixture.block.size(); ++size) {
            // A copy of exactly `size` bytes, so the sanitizers catch any read past it.
            const Bytes prefix(fixture.block.begin(), fixture.block.begin() + size);
            const BErrorCode code = ReadOnce(resources, prefix, fixture.littleEndian);
            ASSERT_TRUE(kAllowed.count(code)) << fixture.name << " size " << size << ": " << code;
            seen.insert(code);
        }
        // At least one cut must be reported as damage; the check on allowed codes alone would also
        // pass if every prefix were read as a success.
        EXPECT_TRUE(seen.count(BERR_BAD_PSD)) << fixture.name;
    }
    // The image resources too.
    const Bytes block = Fixtures()[0].block;
    // The layer block stays whole here, so only the resources are damaged.
    for (size_t size = 1; size < resources.size(); ++size) {
        const Bytes prefix(resources.begin(), resources.begin() + size);
        ASSERT_TRUE(kAllowed.count(ReadOnce(prefix, block, false))) << size;
    }
}

TEST(LayerBlockRobustness, RandomByteMutations) {
    const Bytes resources = psdtest::FixtureResources();
    // The fixed seed repeats the same mutations on each run with a given standard library. One
    // generator serves all fixtures in turn, so adding or reordering fixtures changes the
    // mutations of those that follow.
    std::mt19937 random(20261227);
    constexpr int kMutationsPerFixture = 400;
    for (const Fixture& fixture : Fixtures()) {
        std::set<BErrorCode> seen;
        // Leaves the header at the start of the block untouched, so changes land in the data
        // behind it. The upper bound is inclusive, hence size() - 1.
        std::uniform_int_distribution<size_t> position(
            psdtest::Bytes::size_type{kLayerBlockHeaderSize}, fixture.block.size() - 1);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> changes(1, 4);
        for (int i = 0; i < kMutationsPerFixture; ++i) {
            // Starts from the intact block each time, so damage does not build up. Of the 1 to 4
            // changes two may hit the same byte, or write the value already there, so a mutated
            // block can equal the original.
            Bytes mutated = fixture.block;
            const int n = changes(random);
            for (int k = 0; k < n; ++k) {
                mutated[position(random)] = static_cast<uint8_t>(byte(random));
            }
            const BErrorCode code = ReadOnce(resources, mutated, fixture.littleEndian);
            ASSERT_TRUE(kAllowed.count(code)) << fixture.name << " mutation " << i << ": " << code;
            seen.insert(code);
        }
        // Both outcomes occur, so the mutations reach past the first checks.
        EXPECT_TRUE(seen.count(BERR_NONE)) << fixture.name;
        EXPECT_TRUE(seen.count(BERR_BAD_PSD)) << fixture.name;
    }
}

}  // namespace
