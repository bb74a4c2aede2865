/*
 * Checks how a sequence of signed, length-prefixed blocks is walked and how a single header is
 * read. Block writes a 12-byte header of signature, key and length, then data and padding. WalkAll
 * steps a TaggedBlockWalker over such bytes, records what it saw of each block, and then notes how
 * and where the walk ended. The byte order is shared state, so a guard has to be in place before a
 * cursor reads anything.
 */
#include "psd/tagged_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "support/psd_builder.h"

namespace {

struct SeenBlock {
    std::string key;
    uint32_t length;
    uint8_t firstByte;
};

// The last two fields have no initial value; WalkAll fills them once the loop is over.
struct Walk {
    std::vector<SeenBlock> blocks;
    bool endedWithoutSignature;
    uint64_t endPosition;
};

Walk WalkAll(const std::vector<uint8_t>& bytes, uint32_t padding, bool littleEndian) {
    const ByteOrderGuard order(littleEndian ? 1 : 0);
    DataCursor cursor(bytes.data(), bytes.size());
    TaggedBlockWalker walker(cursor, padding);
    Walk walk;
    while (walker.Next()) {
        // Zero-filled with one spare byte, so the four copied characters stay terminated and a key
        // outside the three candidates is recorded as an empty string.
        char key[5] = {};
        for (const char* candidate : {"aaaa", "bbbb", "cccc"}) {
            if (walker.IsKey(candidate)) {
                std::copy_n(candidate, 4, key);
            }
        }
        const DataCursor block = walker.Block();
        // An empty block has no byte to read, so Has(1) is asked first and 0 is recorded instead.
        walk.blocks.push_back({key, walker.Length(), block.Has(1) ? *block.Here() : uint8_t{0}});
    }
    walk.endedWithoutSignature = walker.EndedWithoutSignature();
    walk.endPosition = cursor.Position();
    return walk;
}

// `length` bytes of `fill` as the data, `stored` as its length field, then `pad` zeros.
void Block(rgtest::PsdWriter& w, const char* signature, const char* key, uint32_t length,
           uint32_t stored, size_t pad, uint8_t fill = 0xAB) {
    w.Key(signature);
    w.Key(key);
    w.U32(stored);
    w.Bytes(std::vector<uint8_t>(length, fill));
    w.Bytes(std::vector<uint8_t>(pad, 0));
}

}  // namespace

TEST(TaggedBlocks, WalksWhileBlocksFitInEitherByteOrder) {
    for (bool littleEndian : {false, true}) {
        SCOPED_TRACE(littleEndian ? "little-endian" : "big-endian");
        struct Case {
            const char* name;
            uint32_t padding;
            std::vector<uint8_t> bytes;
            std::vector<std::string> keys;
            bool endedWithoutSignature;
        };
        // Returns the bytes by value, so they outlive the local writer, and gives each case the
        // byte order of the current pass.
        const auto build = [&](auto&& fill) {
            rgtest::PsdWriter w(littleEndian);
            fill(w);
            return w.Data();
        };
        // The stored length excludes padding: 3 bytes are followed by 1 and 6 by 2. In the last
        // case 0xFFFFFFFF rounded up to 4 is 2^32, which would wrap to 0 in 32 bits and pass for
        // an empty block; the walk must report none.
        const std::vector<Case> cases = {
            {"unpadded blocks to the end",
             1,
             build([](auto& w) {
                 Block(w, "8BIM", "aaaa", 3, 3, 0);
                 Block(w, "8BIM", "bbbb", 0, 0, 0);
                 Block(w, "8BIM", "cccc", 5, 5, 0);
             }),
             {"aaaa", "bbbb", "cccc"},
             false},
            {"lengths padded to 4",
             4,
             build([](auto& w) {
                 Block(w, "8BIM", "aaaa", 3, 3, 1);
                 Block(w, "8BIM", "bbbb", 6, 6, 2);
             }),
             {"aaaa", "bbbb"},
             false},
            {"a block without the signature ends the walk",
             1,
             build([](auto& w) {
                 // Only the foreign signature sets endedWithoutSignature; running out of bytes or
                 // meeting too long a length does not. The valid third block is never reached.
                 Block(w, "8BIM", "aaaa", 2, 2, 0);
                 Block(w, "8B64", "bbbb", 2, 2, 0);
                 Block(w, "8BIM", "cccc", 2, 2, 0);
             }),
             {"aaaa"},
             true},
            {"fewer than 12 bytes left are no block",
             1,
             build([](auto& w) {
                 Block(w, "8BIM", "aaaa", 1, 1, 0);
                 w.Key("8BIM");
                 w.Key("bbbb");
             }),
             {"aaaa"},
             false},
            {"a length past the end ends the walk",
             1,
             build([](auto& w) {
                 Block(w, "8BIM", "aaaa", 1, 1, 0);
                 Block(w, "8BIM", "bbbb", 4, 5, 0);
             }),
             {"aaaa"},
             false},
            {"padding past the end makes the last block",
             4,
             build([](auto& w) {
                 // Five data bytes pad to 8, but the 3 padding bytes are not written. The padded
                 // end therefore falls inside the second block and leaves 9 of its 12 bytes, too
                 // few for a header.
                 Block(w, "8BIM", "aaaa", 5, 5, 0);
                 Block(w, "8BIM", "bbbb", 0, 0, 0);
             }),
             {"aaaa"},
             false},
            {"the largest length",
             4,
             build([](auto& w) { Block(w, "8BIM", "aaaa", 0, 0xFFFFFFFF, 0); }),
             {},
             false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Walk walk = WalkAll(c.bytes, c.padding, littleEndian);
            std::vector<std::string> keys;
            for (const SeenBlock& block : walk.blocks) {
                keys.push_back(block.key);
            }
            EXPECT_EQ(keys, c.keys);
            EXPECT_EQ(walk.endedWithoutSignature, c.endedWithoutSignature);
            EXPECT_LE(walk.endPosition, c.bytes.size());
        }
    }
}

// Finding the second block proves that the padding byte was skipped, while the first still reports
// 3 and not 4. The different fill bytes show whose data each block exposes.
TEST(TaggedBlocks, EachBlockSeesItsOwnLengthAndData) {
    rgtest::PsdWriter w(false);
    Block(w, "8BIM", "aaaa", 3, 3, 1, 0x11);
    Block(w, "8BIM", "bbbb", 8, 8, 0, 0x22);
    const Walk walk = WalkAll(w.Data(), 4, false);
    ASSERT_EQ(walk.blocks.size(), 2u);
    EXPECT_EQ(walk.blocks[0].length, 3u);
    EXPECT_EQ(walk.blocks[0].firstByte, 0x11);
    EXPECT_EQ(walk.blocks[1].length, 8u);
    EXPECT_EQ(walk.blocks[1].firstByte, 0x22);
}

TEST(TaggedBlocks, HeaderReadLeavesTheCursorAtTheData) {
    rgtest::PsdWriter w(true);
    // Claims 1000 bytes and supplies none, because reading a header does not check the length
    // against the data.
    Block(w, "8BIM", "aaaa", 0, 1000, 0);
    const ByteOrderGuard order(1);
    DataCursor cursor(w.Data().data(), w.Size());
    TaggedBlockHeader header{};
    ASSERT_TRUE(ReadTaggedBlockHeader(cursor, header));
    EXPECT_EQ(CompareKey(header.key, "aaaa"), 0);
    EXPECT_EQ(header.length, 1000u);  // past the end: the caller decides
    EXPECT_EQ(cursor.Position(), kTaggedBlockHeaderBytes);

    rgtest::PsdWriter other64(true);
    Block(other64, "8B64", "aaaa", 0, 0, 0);
    DataCursor other(other64.Data().data(), other64.Size());
    EXPECT_FALSE(ReadTaggedBlockHeader(other, header));
    // A foreign signature leaves the cursor where it was, so the caller can still read those bytes
    // as something else.
    EXPECT_EQ(other.Position(), 0u);
}
