/*
 * Runs a reader that inflates raw deflate data from a std::istream and checks it against the
 * trailer that follows. A test builds its source with Compress, obtains a state from Open or
 * OpenDetect, drains it with Read or Peek, and ends it with Close or Release. Close gives the
 * verdict on the trailer, so damage there shows up after the data has been delivered; Release ends
 * a state where that verdict is not wanted. Several tests also check where the source stands
 * afterwards, since other data may follow the compressed part.
 */
#include "files/compressed_stream_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/error_state.h"
#include "deflate_fixture.h"

namespace {

using filestest::Compress;

// Bytes that deflate poorly, so that the compressed form spans several 32 KB blocks.
std::string Noise(size_t n) {
    std::string s(n, '\0');
    // The fixed seed makes runs repeatable, and a shorter result is a prefix of a longer one.
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of this generator repeat quickly: the lowest
        // bit simply alternates, which deflate could exploit.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace

TEST(CompressedStreamReader, ReadsAbcAndChecksTrailer) {
    const std::string tail = "after";
    std::istringstream source(Compress("abc") + tail);
    CompressedStreamReader reader;
    CompressedStreamState* state = reader.OpenDetect(&source, "rb", "name");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->status, kCsGood);
    char buffer[10] = {};
    // Asking for 10 bytes and getting 3 is a normal short read at the end of the data, not a
    // failure.
    EXPECT_EQ(reader.Read(state, buffer, 10), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(reader.Read(state, buffer, 10), 0);
    EXPECT_EQ(reader.Close(state), 0);
    std::string rest;
    // The extraction needs a stream in good state: had the reader left the end-of-file or fail bit
    // set, rest would stay empty.
    source >> rest;
    EXPECT_EQ(rest, tail);  // positioned right after the trailer
}

TEST(CompressedStreamReader, DamagedTrailerFailsOnlyAtClose) {
    for (size_t flip = 0; flip < kCsTrailerSize; ++flip) {
        std::string data = Compress("abc");
        // With flip 0 this is the first trailer byte. Flipping one bit in each byte in turn shows
        // that no part of the trailer goes unchecked.
        data[data.size() - kCsTrailerSize + flip] ^= 0x01;
        std::istringstream source(data);
        CompressedStreamReader reader;
        CompressedStreamState* state = reader.Open(&source, "r", nullptr);
        ASSERT_NE(state, nullptr);
        char buffer[8];
        // The data still arrives complete, because the trailer plays no part until Close.
        EXPECT_EQ(reader.Read(state, buffer, 8), 3);
        EXPECT_EQ(reader.Close(state), kCsDataError) << "trailer byte " << flip;
    }
}

TEST(CompressedStreamReader, TrailerCutShort) {
    std::string data = Compress("abc");
    // The deflate data stays whole and only the trailer loses its last three bytes, so the read
    // below succeeds and Close has too little to check.
    data.resize(data.size() - 3);
    std::istringstream source(data);
    CompressedStreamReader reader;
    CompressedStreamState* state = reader.Open(&source, "r", nullptr);
    ASSERT_NE(state, nullptr);
    char buffer[8];
    EXPECT_EQ(reader.Read(state, buffer, 8), 3);
    EXPECT_EQ(reader.Close(state), kCsDataError);
}

TEST(CompressedStreamReader, OddChunksAcrossBlocks) {
    // This gives 180,001 bytes. The second noise repeats the start of the first, but 150,000 bytes
    // later, beyond deflate's 32 KB window, so it does not shrink. The run of 'z' does shrink, so
    // a little input there yields many output bytes.
    const std::string original = Noise(100000) + std::string(50000, 'z') + Noise(30001);
    const std::string compressed = Compress(original);
    // Guards the premise of the test: the input buffer has to be refilled several times.
    ASSERT_GT(compressed.size(), 3 * kCsInputBufferSize);
    std::istringstream source(compressed + "!");
    CompressedStreamReader reader;
    CompressedStreamState* state = reader.OpenDetect(&source, "r", nullptr);
    ASSERT_NE(state, nullptr);
    std::string got;
    // Sizes one above a power of two keep chunk ends from lining up with block ends. One round
    // asks for 102,744 bytes; if chunks are filled, the twelfth read gets the last 40,050 and the
    // thirteenth returns 0.
    const uint32_t sizes[] = {1, 7, 333, 4097, 32769, 65537};
    for (size_t i = 0;; ++i) {
        std::vector<char> chunk(sizes[i % std::size(sizes)]);
        const int32_t r = reader.Read(state, chunk.data(), static_cast<uint32_t>(chunk.size()));
        // This must stop the test before the append below, where a negative code cast to size_t
        // would become a huge length.
        ASSERT_GE(r, 0);
        if (r == 0) {
            break;
        }
        got.append(chunk.data(), static_cast<size_t>(r));
        // Consumed compressed bytes never run past what the source holds.
        EXPECT_LE(reader.CompressedPosition(state), compressed.size());
    }
    EXPECT_EQ(got.size(), original.size());
    EXPECT_TRUE(got == original);
    EXPECT_EQ(reader.Close(state), 0);
    EXPECT_EQ(source.get(), '!');
}

TEST(CompressedStreamReader, TrailerAtTheEdgeOfAnInputBlock) {
    // Stored (uncompressed) deflate blocks make the length of the deflate data predictable, so
    // that its end, and with it the trailer, can be put anywhere around the first 32 KB block.
    for (const uint32_t before : {0u, 1u, 3u, 7u, 8u, 9u}) {
        // With before = 3 the deflate data ends at byte 32,765, so three trailer bytes lie in the
        // first block and the rest must come from the next one. With 0 the whole trailer lies in
        // the next block.
        const uint32_t wanted = kCsInputBufferSize - before;  // deflate bytes
        std::string original;
        std::string compressed;
        // Stored blocks add a few header bytes to the data, so the search walks down from just
        // under the wanted size until the total fits.
        for (size_t n = wanted - 1; n > wanted - 200; --n) {
            original = Noise(n);
            compressed = Compress(original, true, Z_NO_COMPRESSION);
            if (compressed.size() == wanted + kCsTrailerSize) {
                break;
            }
        }
        // Catches a search that ran out without a match, which would leave the trailer somewhere
        // else than intended.
        ASSERT_EQ(compressed.size(), wanted + kCsTrailerSize) << before;
        // Without following text the source ends with the trailer; with it, bytes read ahead have
        // to be given back.
        for (const std::string& after : {std::string(), std::string("next")}) {
            std::istringstream source(compressed + after);
            CompressedStreamReader reader;
            CompressedStreamState* state = reader.OpenDetect(&source, "rb", nullptr);
            ASSERT_NE(state, nullptr);
            std::string got;
            char chunk[1001];
            for (int32_t r; (r = reader.Read(state, chunk, sizeof chunk)) > 0;) {
                got.append(chunk, static_cast<size_t>(r));
            }
            EXPECT_TRUE(got == original) << before;
            EXPECT_EQ(reader.Close(state), 0) << before << " " << after;
            // tellg answers -1 on a stream with its end-of-file or fail bit set, so the state is
            // cleared to test the position alone.
            source.clear();
            EXPECT_EQ(static_cast<int64_t>(source.tellg()), static_cast<int64_t>(compressed.size()))
                << before << " " << after;
        }
    }
}

TEST(CompressedStreamReader, PeekThenReadCountsTheByteOnce) {
    std::istringstream source(Compress("xy"));
    CompressedStreamReader reader;
    CompressedStreamState* state = reader.Open(&source, "r", nullptr);
    ASSERT_NE(state, nullptr);
    uint8_t peeked = 0;
    // Peek has to inflate a byte to show it, and the state holds that byte until a Read takes it.
    EXPECT_EQ(reader.Peek(state, &peeked), 1);
    EXPECT_EQ(peeked, 'x');
    EXPECT_EQ(reader.Peek(state, &peeked), 1);  // held byte again
    char byte = 0;
    EXPECT_EQ(reader.Read(state, &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    // The last byte, peeked when the inflater also reports the end, still arrives.
    EXPECT_EQ(reader.Peek(state, &peeked), 1);
    EXPECT_EQ(peeked, 'y');
    EXPECT_EQ(reader.Read(state, &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    // At the end Peek returns 0, as Read does, and leaves no held byte behind.
    EXPECT_EQ(reader.Peek(state, &peeked), 0);
    EXPECT_EQ(reader.Read(state, &byte, 1), 0);
    EXPECT_EQ(reader.Close(state), 0);  // CRC matched: each byte counted once
}

TEST(CompressedStreamReader, ZeroByteReadChangesNothing) {
    std::istringstream source(Compress("abc"));
    CompressedStreamReader reader;
    CompressedStreamState* state = reader.Open(&source, "r", nullptr);
    ASSERT_NE(state, nullptr);
    uint8_t peeked = 0;
    ASSERT_EQ(reader.Peek(state, &peeked), 1);
    char buffer[4] = {'q', 'q', 'q', 'q'};
    EXPECT_EQ(reader.Read(state, buffer, 0), 0);
    EXPECT_EQ(buffer[0], 'q');
    EXPECT_EQ(state->heldCount, 1);
    // The held 'a' comes first, followed by the two bytes still to be inflated, which makes 3 of
    // the 4 requested.
    EXPECT_EQ(reader.Read(state, buffer, 4), 3);
    EXPECT_EQ(reader.Close(state), 0);
}

TEST(CompressedStreamReader, ProbeOutcomes) {
    struct Case {
        const char* what;
        std::string data;
        int32_t status;
    };
    // Read as deflate, twelve times 'a' (0x61) starts a final stored block, since the low three
    // bits are 001. Its length 0x6161 and the complement 0x6161 do not match, so it is invalid.
    const Case cases[] = {
        {"plain tag", std::string(kCsPlainTag) + "rest of table", kCsPlainData},
        {"twelve bytes", std::string(12, 'a'), kCsDataError},
        {"empty source", std::string(), kCsDataError},
        {"deflate data", Compress(Noise(100)), kCsGood},
    };
    for (const Case& c : cases) {
        std::istringstream source("prefix" + c.data);
        // Starting behind the six letters of "prefix" shows that the probe returns to where the
        // source stood, not to position 0.
        source.seekg(6);
        CompressedStreamReader reader;
        CompressedStreamState* state = reader.OpenDetect(&source, "r", nullptr);
        ASSERT_NE(state, nullptr) << c.what;
        EXPECT_EQ(state->status, c.status) << c.what;
        EXPECT_EQ(state->valid != 0, c.status == kCsGood) << c.what;
        EXPECT_EQ(static_cast<int64_t>(source.tellg()), 6) << c.what;  // back at the start
        // Release suits all four cases, three of which have no valid compressed data for Close to
        // check.
        reader.Release(state);
    }
}

TEST(CompressedStreamReader, ModeTexts) {
    struct Case {
        const char* mode;
        bool opens;
    };
    // An 'r' is what decides here, even after a 'w' as in "wr"; a 'b' alone is not enough.
    const Case cases[] = {{"rb", true}, {"r", true}, {"wb", false},
                          {"b", false}, {"", false}, {"wr", true}};
    for (const Case& c : cases) {
        std::istringstream source(Compress("abc"));
        CompressedStreamReader reader;
        CompressedStreamState* state = reader.Open(&source, c.mode, nullptr);
        EXPECT_EQ(state != nullptr, c.opens) << c.mode;
        if (state != nullptr) {
            reader.Release(state);
        }
    }
    CompressedStreamReader reader;
    EXPECT_EQ(reader.Open(nullptr, "r", nullptr), nullptr);
}

TEST(CompressedStreamReader, WritingFlushingAndBadArguments) {
    std::istringstream source(Compress("abc"));
    CompressedStreamReader reader;
    CompressedStreamState* state = reader.Open(&source, "r", nullptr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(reader.Write(state, "x", 1), kCsBadArgument);
    EXPECT_EQ(reader.Write(nullptr, "x", 1), kCsBadArgument);
    EXPECT_EQ(reader.Flush(state, Z_SYNC_FLUSH), kCsBadArgument);
    EXPECT_EQ(reader.Read(state, nullptr, 4), kCsBadArgument);
    EXPECT_EQ(reader.Read(nullptr, nullptr, 4), kCsBadArgument);
    EXPECT_EQ(reader.Peek(state, nullptr), kCsBadArgument);
    EXPECT_EQ(reader.Close(nullptr), kCsBadArgument);
    EXPECT_EQ(reader.Release(nullptr), kCsBadArgument);
    // A null state gives position 0 here, not the error code the other calls return.
    EXPECT_EQ(reader.CompressedPosition(nullptr), 0u);
    // The refused calls above have not used up the state: it still releases normally.
    EXPECT_EQ(reader.Release(state), 0);
}

// The low three bits of 0xff are all set: one marks the final block, the other two give block type
// 3. The data fails at its very first byte.
TEST(CompressedStreamReader, CorruptDeflateDataIsAnErrorNotAnEnd) {
    // Block type 3 is invalid in deflate.
    std::istringstream source(
        std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
                    "\xff\xff\xff\xff",
                    16));
    CompressedStreamReader reader;
    CompressedStreamState* state = reader.Open(&source, "r", nullptr);
    ASSERT_NE(state, nullptr);
    char buffer[16];
    // zlib's data error shares its value with the reader's own (-3): later reads are over.
    EXPECT_EQ(reader.Read(state, buffer, 16), Z_DATA_ERROR);
    // The error is reported once; further reads answer kCsFinished instead of 0, so a caller
    // cannot take the failure for a proper end.
    EXPECT_EQ(reader.Read(state, buffer, 16), kCsFinished);
    EXPECT_EQ(reader.Close(state), kCsDataError);
}

TEST(CompressedStreamReader, CheckPlainDataRestartsCleanly) {
    // Two compressed streams one after the other; the second is read after a restart.
    const std::string first = Compress("first stream");
    const std::string second = Compress("second");
    std::istringstream source(first + second + std::string(kCsPlainTag));
    CompressedStreamReader reader;
    CompressedStreamState* state = reader.OpenDetect(&source, "r", nullptr);
    ASSERT_NE(state, nullptr);
    char buffer[32];
    ASSERT_EQ(reader.Read(state, buffer, 5), 5);  // part of the first stream only
    uint8_t peeked = 0;
    ASSERT_EQ(reader.Peek(state, &peeked), 1);  // a held byte must not leak into the next
    // A seek does nothing while the fail bit is set, so the state is cleared before moving to the
    // second stream.
    source.clear();
    source.seekg(static_cast<std::streamoff>(first.size()));
    // The probe starts at the source's current position, so the caller must seek first. It also
    // drops input buffered from the first stream.
    EXPECT_EQ(reader.CheckPlainData(state), kCsGood);
    EXPECT_EQ(state->heldCount, 0);
    EXPECT_EQ(state->crc, 0u);
    EXPECT_EQ(reader.Read(state, buffer, 32), 6);
    EXPECT_EQ(std::string(buffer, 6), "second");
    EXPECT_EQ(reader.Read(state, buffer, 32), 0);
    // Closing checks the second stream's trailer against its own CRC and length.
    ASSERT_EQ(reader.Close(state), 0);
    EXPECT_EQ(static_cast<int64_t>(source.tellg()),
              static_cast<int64_t>(first.size() + second.size()));
}

TEST(CompressedStreamReader, CheckPlainDataOutcomes) {
    std::istringstream source(Compress("abc") + std::string(kCsPlainTag));
    CompressedStreamReader reader;
    CompressedStreamState* state = reader.OpenDetect(&source, "r", nullptr);
    ASSERT_NE(state, nullptr);
    char buffer[8];
    ASSERT_EQ(reader.Read(state, buffer, 8), 3);
    ASSERT_EQ(reader.Read(state, buffer, 8), 0);
    source.clear();
    // Lands on the first byte of the plain tag at the end of the source.
    source.seekg(-static_cast<std::streamoff>(kCsPlainTagSize), std::ios_base::end);
    // Finding the tag makes the state invalid for further reading, yet it still has to be released
    // below.
    EXPECT_EQ(reader.CheckPlainData(state), kCsPlainData);
    EXPECT_EQ(reader.CheckPlainData(state), kCsBadArgument);  // no longer valid
    EXPECT_EQ(reader.CheckPlainData(nullptr), kCsBadArgument);
    reader.Release(state);
}

TEST(CompressedStreamReader, AllocationHooksUseTheNoThrowHeap) {
    ClearError();
    void* block = InflateAlloc(nullptr, 4, 8);
    ASSERT_NE(block, nullptr);
    InflateFree(nullptr, block);
    InflateFree(nullptr, nullptr);
    // The product is exactly 2^32, which would wrap to 0 in 32-bit arithmetic and pass as a tiny
    // request.
    EXPECT_EQ(InflateAlloc(nullptr, 0x10000, 0x10000), nullptr);  // above 32 bits
    EXPECT_EQ(g_ErrorId, kErrorOutOfMemory);
    // The error id is global, so it is reset to keep this expected failure from reaching later
    // tests.
    ClearError();
}

TEST(CompressedStreamReader, TruncatedDeflateDataEndsInAnError) {
    const std::string original = Noise(5000);
    const std::string compressed = Compress(original, false);
    std::istringstream source(compressed.substr(0, compressed.size() / 2));
    CompressedStreamReader reader;
    CompressedStreamState* state = reader.Open(&source, "r", nullptr);
    ASSERT_NE(state, nullptr);
    std::vector<char> buffer(original.size());
    // One call asks for all 5,000 bytes. Its positive count takes precedence over the error, which
    // is visible only in the status at this point.
    const int32_t first = reader.Read(state, buffer.data(), static_cast<uint32_t>(buffer.size()));
    EXPECT_GT(first, 0);  // what could be inflated is delivered
    EXPECT_LT(first, static_cast<int32_t>(original.size()));
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(first)),
              original.substr(0, static_cast<size_t>(first)));
    // The input ended before the deflate data did: a data error, not an end.
    EXPECT_EQ(state->status, kCsDataError);
    EXPECT_EQ(reader.Read(state, buffer.data(), 10), kCsFinished);
    EXPECT_EQ(reader.Close(state), kCsDataError);
}
