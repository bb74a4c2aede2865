/*
 * Tests the shared stream-based file code over a string stream: plain reading, writing and
 * seeking, the line readers, error reporting, and reading of deflate data through SetCompression.
 * Compression starts at the current position; stopping it checks the CRC-32 and length behind the
 * data and goes on with plain bytes after them. Errors show in two places, the stream's state bits
 * and the global error record. Most failures set the first and leave the second cleared, so tests
 * look at both and reset them separately.
 */
#include "files/oryx_stream_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/error_state.h"
#include "deflate_fixture.h"
#include "files/compressed_stream_reader.h"

namespace {

// Gives the base class a string stream to work on and opens its protected members to the tests.
// The stream itself can be read and written in any case; the mode affects just the decisions the
// base class takes from openMode_.
class StreamFile : public OryxStreamFile {
public:
    explicit StreamFile(const std::string& data, uint32_t mode = kModeIn | kModeBinary)
        : OryxStreamFile(new std::stringstream(
                             data, std::ios_base::in | std::ios_base::out | std::ios_base::binary),
                         1024, 0, 0) {
        // The base constructor takes no mode, so it is set here.
        openMode_ = mode;
    }
    bool IsStreamBased(int32_t) override { return true; }
    // The downcast holds because the constructor above puts a stringstream there.
    std::string Contents() { return static_cast<std::stringstream*>(stream_)->str(); }
};

using filestest::Compress;

// Has a line ended by a line feed, one ended by a carriage return and line feed, and an
// unterminated end. The compressed reading test counts on these exact lengths.
const std::string kText = "The quick brown fox jumps over the lazy dog.\nSecond line\r\nend";

}  // namespace

TEST(OryxStreamFile, WritePassesBytesAndReportsABadStream) {
    ClearError();
    StreamFile file("", kModeOut);
    EXPECT_TRUE(file.IsOpen());
    file.Write("hello", 5).WriteChar('!');
    // A count of 0 stands for the whole string, so "xyz" is written in full.
    file.WriteString("abcdef", 3).WriteString("xyz", 0);
    EXPECT_EQ(file.Contents(), "hello!abcxyz");
    EXPECT_TRUE(file.IsGood());
    EXPECT_EQ(g_ErrorCleared, 1);

    file.SetBad();
    file.ClearState();
    EXPECT_TRUE(file.IsGood());
    // Set on the stream directly, behind the file's back. The next write must notice it, add
    // nothing and report it.
    file.GetStream()->setstate(std::ios_base::badbit);
    file.Write("more", 4);
    EXPECT_EQ(file.Contents(), "hello!abcxyz");
    EXPECT_EQ(g_ErrorCleared, 1);  // reported, then cleared again
    // Has to follow the check above, because asking IsBad on a bad stream makes an error record of
    // its own. ClearError then removes it for the tests that come after.
    EXPECT_TRUE(file.IsBad());
    EXPECT_EQ(g_ErrorId, kErrorStreamBad);  // IsBad's own record stays
    ClearError();
}

TEST(OryxStreamFile, ReadingAtAndPastTheEnd) {
    ClearError();
    StreamFile file("abcdef");
    char buffer[10] = {};
    file.Read(buffer, 2);
    EXPECT_EQ(file.GetReadCount(), 2u);
    file.Read(buffer, 10);  // 4 remain
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    // The count runs over both reads: 2 + 4.
    EXPECT_EQ(file.GetReadCount(), 6u);
    EXPECT_TRUE(file.IsEof());
    EXPECT_FALSE(file.GetStream()->bad());  // the end is no read error
    EXPECT_EQ(g_ErrorCleared, 1);

    StreamFile one("z");
    char c = 'q';
    one.ReadChar(c);
    EXPECT_EQ(c, 'z');
    // A single character that can't be read is an error and makes the stream bad, unlike the block
    // read above, which delivered a part and just reached the end.
    one.ReadChar(c);
    EXPECT_EQ(c, 'z');  // unchanged
    EXPECT_TRUE(one.GetStream()->bad());
    EXPECT_EQ(g_ErrorCleared, 1);

    StreamFile get("k");
    c = 0;
    get.Get(c).Get(c);
    EXPECT_EQ(c, 'k');
    EXPECT_FALSE(get.GetStream()->bad());  // Get does not examine the state
}

TEST(OryxStreamFile, SizeAndPositions) {
    StreamFile file("0123456789");
    file.SeekGet(3, 0);
    // Finding the size must put the read position back, which the TellGet after it checks.
    EXPECT_EQ(file.GetSize(), 10u);
    EXPECT_EQ(file.TellGet(), 3);
    // From the end the offset is added, so -2 gives 8. Memory files subtract it.
    file.SeekGet(-2, 2);
    EXPECT_EQ(file.TellGet(), 8);
    file.SeekGet(-1, 1);
    EXPECT_EQ(file.TellGet(), 7);
    file.SeekGetTo(1);
    char c = 0;
    file.ReadChar(c);
    EXPECT_EQ(c, '1');
    file.SeekPut(4);
    file.Write("AB", 2);
    EXPECT_EQ(file.TellPut(), 6);
    EXPECT_EQ(file.Contents(), "0123AB6789");
}

TEST(OryxStreamFile, ReadLineBasic) {
    struct Case {
        std::string data;
        std::vector<std::string> lines;
    };
    // A line end takes one directly following carriage return or line feed with it, in any
    // combination. So two line feeds end one line, and with three the third ends an empty line.
    const Case cases[] = {
        {"ab\r\ncd", {"ab", "cd"}},
        {"ab\n\ncd", {"ab", "cd"}},
        {"ab\r\rcd\n", {"ab", "cd"}},
        {"ab\n\n\ncd", {"ab", "", "cd"}},
        {"xy", {"xy"}},
        {"x\xffy", {"x"}},  // 255 marks the end for the basic reader
    };
    for (const Case& c : cases) {
        StreamFile file(c.data);
        CSimpleStringBuffer<256> line;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_FALSE(file.IsEof()) << c.data << " line " << i;
            file.ReadLineBasic(line);
            EXPECT_EQ(std::string(line.Buffer()), c.lines[i]) << c.data << " line " << i;
        }
        // True as soon as the last line is read, even if that line had a terminator. Callers can
        // loop on IsEof without getting an extra empty line.
        EXPECT_TRUE(file.IsEof()) << c.data;
        // A read past the end empties the buffer, so the previous line is not left in it.
        file.ReadLineBasic(line);
        EXPECT_STREQ(line.Buffer(), "");
    }
}

TEST(OryxStreamFile, ReadLineKeepsEveryCharacterWhenTheBufferFills) {
    StreamFile file("abcdefg\nhi");
    // Four elements hold three characters and the closing null, so "abcdefg" comes in pieces of 3,
    // 3 and 1.
    CSimpleStringBuffer<4> line;
    std::string all;
    while (!file.IsEof()) {
        file.ReadLine(line);
        all += std::string(line.Buffer()) + "|";
    }
    EXPECT_EQ(all, "abc|def|g|hi|");
}

TEST(OryxStreamFile, ReadLineOfExactlyTheBufferTakesItsTerminator) {
    struct Case {
        std::string data;
        std::string lines;
    };
    // When a line fills the buffer exactly, its terminator is consumed with it; left behind, it
    // would come back as an empty line. The pair rule still applies: in "abc\n\n\nd" two line
    // feeds end "abc" and the third makes the empty line.
    const Case cases[] = {
        {"abc\r\ndef", "abc|def|"}, {"abc\ndef\n", "abc|def|"},    {"abc\rdef", "abc|def|"},
        {"abc\n\n\nd", "abc||d|"},  {"abcdef\nhi", "abc|def|hi|"},
    };
    for (const Case& c : cases) {
        StreamFile file(c.data);
        CSimpleStringBuffer<4> line;
        std::string all;
        // The bound of 10 ends the loop if a reader stops making progress.
        for (int i = 0; i < 10 && !file.IsEof(); ++i) {
            file.ReadLine(line);
            all += std::string(line.Buffer()) + "|";
        }
        EXPECT_EQ(all, c.lines) << c.data;
    }
}

TEST(OryxStreamFile, ReadLineEofVariantTakesByte255) {
    // With this mode flag the end is not recognised by the character value, so 255 is ordinary
    // data.
    StreamFile file("x\xffy\nz", kModeIn | kModeEofLineReader);
    CSimpleStringBuffer<256> line;
    file.ReadLine(line);
    EXPECT_EQ(std::string(line.Buffer()), "x\xffy");
    file.ReadLine(line);
    EXPECT_EQ(std::string(line.Buffer()), "z");
    EXPECT_TRUE(file.IsEof());
}

TEST(OryxStreamFile, GotErrorLeavesTheFileBadAndTheStateClear) {
    ClearError();
    StreamFile file("x");
    // 12345 is an id outside the named ones and must end in the same state.
    for (int32_t id : {kErrorFileOpen, kErrorCompressionRead, 12345}) {
        file.ClearState();
        file.GotError(id);
        EXPECT_TRUE(file.GetStream()->bad()) << id;
        EXPECT_EQ(g_ErrorCleared, 1) << id;
        EXPECT_EQ(g_ErrorId, 0) << id;
    }
    file.ClearState();
    EXPECT_EQ(file.GotErrorWithText(5, "text"), 0);
    EXPECT_TRUE(file.GetStream()->bad());
    EXPECT_EQ(g_ErrorCleared, 1);
}

TEST(OryxStreamFile, DescriptorIsTheComplementOfTheStream) {
    StreamFile file("");
    // The pointer is complemented at full width, then cut to its low 32 bits.
    const auto expected =
        static_cast<int32_t>(static_cast<uint32_t>(~reinterpret_cast<uintptr_t>(file.GetStream())));
    EXPECT_EQ(file.GetDescriptor(), expected);
    String_256 name("keep");
    EXPECT_FALSE(file.GetDisplayName(name));
    EXPECT_STREQ(name.Text(), "keep");
    EXPECT_FALSE(file.GetPathName().IsValid());
}

TEST(OryxStreamFile, PlainDataSwitchesCompressionOffAgain) {
    StreamFile file(std::string(kCsPlainTag) + " 1 2 3");
    // Succeeds although compression is off afterwards: finding the plain tag is a valid outcome,
    // so callers have to ask IsCompressed.
    EXPECT_TRUE(file.SetCompression(true));
    EXPECT_FALSE(file.IsCompressed());
    char buffer[15];
    file.Read(buffer, 15);
    EXPECT_EQ(std::string(buffer, 15), kCsPlainTag);  // read uncompressed, from the start
}

TEST(OryxStreamFile, CompressedReading) {
    ClearError();
    const std::string tail = "tail";
    StreamFile file("head" + Compress(kText) + tail);
    char head[4];
    // Moves past "head", so the deflate data starts in the middle of the stream.
    file.Read(head, 4);
    ASSERT_TRUE(file.SetCompression(true));
    ASSERT_TRUE(file.IsCompressed());
    EXPECT_EQ(file.CompressionStatus(), 0);

    CSimpleStringBuffer<256> line;
    file.ReadLine(line);
    EXPECT_EQ(std::string(line.Buffer()), "The quick brown fox jumps over the lazy dog.");
    char c = 0;
    // The line reader looks one character past the line feed for a second terminator. That
    // character must be kept, or the S would be lost.
    file.ReadChar(c);
    EXPECT_EQ(c, 'S');
    char buffer[64] = {};
    char untouched = 'u';
    file.Read(&untouched, 0);  // a read of nothing writes nothing
    EXPECT_EQ(untouched, 'u');
    // A block read leaves carriage returns and line feeds as they are.
    file.Read(buffer, 12);
    EXPECT_EQ(std::string(buffer, 12), "econd line\r\n");
    EXPECT_TRUE(file.IsGood());

    // Positioning is refused while compressed.
    file.SeekGet(0, 0);
    EXPECT_TRUE(file.GetStream()->bad());
    file.ClearState();

    file.Read(buffer, 10);  // only "end" is left
    EXPECT_EQ(std::string(buffer, 3), "end");
    EXPECT_TRUE(file.IsEof());
    EXPECT_TRUE(file.IsFail());
    EXPECT_FALSE(file.GetStream()->bad());
    // The end-of-file state does not hide how much of the stream was consumed: the deflate
    // data, without its trailer.
    EXPECT_EQ(file.GetReadCount(), Compress(kText).size() - 8);

    // Without clearing the state first: the end of the compressed data is not the end of
    // the stream.
    EXPECT_TRUE(file.SetCompression(false));  // trailer checked
    EXPECT_EQ(file.CompressionStatus(), 0);
    // Stopping has skipped the 8 bytes of trailer, so plain reading starts exactly at the tail.
    char rest[4];
    file.Read(rest, 4);
    EXPECT_EQ(std::string(rest, 4), tail);
    EXPECT_EQ(g_ErrorCleared, 1);
}

TEST(OryxStreamFile, CompressedEndGives255) {
    StreamFile file(Compress("abcdefghij"));
    ASSERT_TRUE(file.SetCompression(true));
    ASSERT_EQ(file.CompressionStatus(), 0);
    char nine[9];
    // Leaves one letter, so the next read gets the last byte and the one after it meets the end.
    file.Read(nine, 9);
    char c = 0;
    file.ReadChar(c);
    EXPECT_EQ(c, 'j');
    // A single character past the end is reported by its value alone and the file stays good. The
    // block read below does set the end and fail flags.
    file.Get(c);
    EXPECT_EQ(static_cast<uint8_t>(c), 255);
    EXPECT_TRUE(file.IsGood());
    char buffer[2] = {0, 0};
    file.Read(buffer, 2);
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 255);
    EXPECT_TRUE(file.IsEof());
    EXPECT_TRUE(file.IsFail());
}

TEST(OryxStreamFile, ShortCompressedDataIsACompressionError) {
    StreamFile file(Compress("a"));  // shorter than the plain-data probe
    // The return value is true even though starting failed; CompressionStatus and the bad stream
    // tell the difference.
    EXPECT_TRUE(file.SetCompression(true));
    EXPECT_EQ(file.CompressionStatus(), kCsDataError);
    EXPECT_TRUE(file.GetStream()->bad());
}

TEST(OryxStreamFile, CompressedWritingIsRefused) {
    StreamFile file(Compress(kText));
    ASSERT_TRUE(file.SetCompression(true));
    file.Write("x", 1);
    EXPECT_TRUE(file.GetStream()->bad());
    // The refusal is recorded in the compression status as well as in the stream.
    EXPECT_EQ(file.CompressionStatus(), kCsBadArgument);
    file.ClearState();
    file.Put('x');
    EXPECT_TRUE(file.GetStream()->bad());
    file.ClearState();
    file.TellPut();
    EXPECT_TRUE(file.GetStream()->bad());
    // Destroyed while compressed: the reader is closed and freed exactly once.
}

TEST(OryxStreamFile, DataCutShortIsReportedNotTakenForTheEnd) {
    const std::string whole = Compress(kText);
    struct Case {
        const char* what;
        size_t keep;
    };
    // The trailer is 4 bytes of CRC-32 and 4 of length. Keeping all but 4 bytes leaves the CRC-32
    // without the length; all but 8 leaves neither.
    const Case cases[] = {
        {"inside the deflate data", whole.size() / 2},
        {"inside the trailer", whole.size() - 4},
        {"without a trailer", whole.size() - 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearError();
        StreamFile file(whole.substr(0, c.keep));
        ASSERT_TRUE(file.SetCompression(true));
        ASSERT_EQ(file.CompressionStatus(), 0);
        char buffer[256];
        // The buffer is larger than the text, so the read runs to wherever the data stops. In all
        // three cases it looks like an ordinary end; the stop is what tells a cut from a complete
        // stream.
        file.Read(buffer, sizeof buffer);
        EXPECT_TRUE(file.IsFail());
        EXPECT_FALSE(file.SetCompression(false));
        EXPECT_EQ(file.CompressionStatus(), kCsDataError);
        EXPECT_EQ(g_ErrorId, kErrorCompressionRead);  // the stop's record stays
        ClearError();
    }
}

TEST(OryxStreamFile, DamagedTrailerFailsTheStop) {
    std::string data = Compress("abc");
    // The last byte is the top byte of the length, so the stored length becomes 3 + 2^24 while the
    // CRC-32 still matches.
    data.back() ^= 1;
    StreamFile file(data);
    ASSERT_TRUE(file.SetCompression(true));
    char buffer[3];
    // Takes exactly the 3 bytes there are, so the check rests on the stop and not on a read past
    // the end.
    file.Read(buffer, 3);
    EXPECT_FALSE(file.SetCompression(false));
    EXPECT_EQ(file.CompressionStatus(), kCsDataError);
}

TEST(OryxStreamFile, CreateReaderAndRestart) {
    StreamFile file(Compress("one, and more") + Compress("two, and more"));
    EXPECT_TRUE(file.CreateCompressedReader(0));
    // The reader made by CreateCompressedReader is restarted at the current position.
    file.SetCompression(true);
    ASSERT_TRUE(file.IsCompressed());
    char buffer[32];
    file.Read(buffer, 32);  // more than there is, so that the reader sees the end
    EXPECT_EQ(std::string(buffer, 13), "one, and more");
    // The long read set the end and fail flags, which are cleared before going on.
    file.ClearState();
    EXPECT_TRUE(file.SetCompression(false));
    // Starts again right behind the first piece's trailer, where the second piece begins. The
    // status and the inflate state must begin afresh.
    EXPECT_TRUE(file.SetCompression(true));
    EXPECT_EQ(file.CompressionStatus(), 0);
    file.Read(buffer, 13);
    EXPECT_EQ(std::string(buffer, 13), "two, and more");
    EXPECT_GT(file.GetReadCount(), 0u);

    // The string stream could be read, so the refusal comes from the mode alone.
    StreamFile writer("", kModeOut);
    EXPECT_FALSE(writer.CreateCompressedReader(0));  // "w": no compressed writing
    EXPECT_FALSE(writer.SetCompression(true));
    EXPECT_FALSE(writer.IsCompressed());
}
