/*
 * Tests OryxOleStream, a file whose bytes pass through a put buffer into a COM IStream. A
 * MemoryStream is the target, so the tests can see when data leaves the buffer, in what sizes, and
 * what happens when the target refuses or shortens a write. References are counted as well: the
 * file takes over the one it is handed and gives it back at Close, which leaves the target with
 * the test's own.
 */
#include "files/oryx_ole_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/error_state.h"
#include "support/memory_stream.h"

namespace {

using M = MemoryStream::Method;

// The file's costream owns one reference, which the exporter adds.
IStream* Ref(MemoryStream& stream) {
    stream.AddRef();
    return &stream;
}

}  // namespace

TEST(OryxOleStream, OpenOnAStream) {
    MemoryStream target;
    target.SetMode(STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE);
    {
        OryxOleStream file(Ref(target), 1024, 0, 0);
        EXPECT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.IsStreamBased(0));
        // No mode was passed to the constructor; this one is derived from the STGM flags set on
        // the target.
        EXPECT_EQ(file.OpenMode(), 0x23u);
        file.Write("abcdef", 6);
        EXPECT_EQ(target.CountOf(M::Write), 0);  // still in the put buffer
        EXPECT_EQ(file.GetSize(), 6u);
        // Cuts "abcdef" to "abcd".
        EXPECT_EQ(file.SetSize(4), S_OK);
        EXPECT_EQ(file.GetSize(), 4u);
        // The put position was at 6, beyond the new end. Without the move, X and Y would land
        // after a gap instead of directly behind "abcd".
        file.SeekPut(4);
        file.Write("XY", 2);
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        // Close has returned the file's reference. The later check, after the destructor has run,
        // shows that it is not returned twice.
        EXPECT_EQ(target.RefCount(), 1);
        EXPECT_EQ(file.GetSize(), 0u);
        EXPECT_EQ(file.SetSize(1), 0);
        // After Close the bytes have nowhere to go.
        file.Write("late", 4);
        file.Flush();
        EXPECT_TRUE(file.GetStream()->bad());
    }
    EXPECT_EQ(target.Text(), "abcdXY");
    EXPECT_EQ(target.RefCount(), 1);  // released once, at Close
}

TEST(OryxOleStream, WritesGoOutIn512ByteChunks) {
    MemoryStream target;
    OryxOleStream file(Ref(target), 1024, 0, 0);
    std::string data(2000, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7);
    }
    // Calls of 300 bytes do not line up with the 512-byte buffer, so chunks have to be put
    // together across calls.
    for (size_t at = 0; at < data.size(); at += 300) {
        file.Write(data.data() + at,
                   static_cast<uint32_t>(std::min<size_t>(300, data.size() - at)));
    }
    // Checked before Close: 2000 is three chunks of 512 and a rest of 464, and that rest goes out
    // at Close as a shorter write.
    for (const auto& call : target.CallsOf(M::Write)) {
        EXPECT_EQ(call.requested, 512);
    }
    file.Close();
    EXPECT_EQ(target.Text(), data);
}

TEST(OryxOleStream, WriteFailureLeavesTheFileBad) {
    ClearError();
    MemoryStream target;
    OryxOleStream file(Ref(target), 1024, 0, 0);
    target.FailCall(M::Write, STG_E_MEDIUMFULL);
    const std::string block(600, 'w');
    file.Write(block.data(), 600);  // the first 512-byte write fails
    EXPECT_TRUE(file.GetStream()->bad());
    EXPECT_EQ(g_ErrorCleared, 1);
    file.Close();
}

TEST(OryxOleStream, FlushReportsBytesThatDidNotArrive) {
    MemoryStream target;
    OryxOleStream file(Ref(target), 1024, 0, 0);
    file.Write("tail", 4);
    EXPECT_TRUE(file.IsGood());
    // Fails each write from the first one on, so trying again within the flush can't succeed
    // either.
    target.FailCall(M::Write, STG_E_MEDIUMFULL, 1, true);
    file.Flush();
    EXPECT_TRUE(file.GetStream()->bad());
    target.ClearFailures();
    // Both resets are needed: the target must accept writes again, and the file's bad state stays
    // until it is cleared.
    file.ClearState();
    file.Flush();  // the bytes were kept and go out now
    EXPECT_TRUE(file.IsGood());
    EXPECT_EQ(target.Text(), "tail");
    file.Close();
}

TEST(OryxOleStream, PartialWritesArePickedUpByTheNextFlush) {
    MemoryStream target;
    // A chunk of 512 is accepted 100 bytes at a time, so the remainder has to stay in the buffer,
    // ahead of newer data. The cycle of 23 letters doesn't divide 100, so a piece in the wrong
    // place would show.
    target.SetWriteLimit(100);
    OryxOleStream file(Ref(target), 1024, 0, 0);
    std::string data(1500, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>('a' + i % 23);
    }
    file.Write(data.data(), 1500);
    file.Flush();
    EXPECT_TRUE(file.IsGood());
    EXPECT_EQ(target.Size(), 1500u);
    EXPECT_TRUE(target.Text() == data);  // in order, nothing lost or repeated
    file.Close();
}

TEST(OryxOleStream, OpenByPathAndAttach) {
    ClearError();
    MemoryStream target;
    OryxOleStream file(Ref(target), 1024, 0, 0);
    EXPECT_FALSE(file.OpenByPath(PathName(), kModeOut, 0x40));
    EXPECT_EQ(g_ErrorKind, kErrorKindText);
    EXPECT_NE(std::strstr(g_ErrorText, "4497"), nullptr);
    EXPECT_TRUE(file.IsOpen());  // nothing else changed
    EXPECT_TRUE(file.IsGood());
    ClearError();

    // The costream is open on the stream already: creating a compound file is refused.
    EXPECT_FALSE(file.OpenByPath(PathName(String_256("C:\\doc.stg")), kModeOut, 0x40));
    EXPECT_TRUE(file.GetStream()->bad());
    EXPECT_EQ(g_ErrorCleared, 1);

    MemoryStream other;
    // Refused while the file is open, and the reference is not taken over: other still has its
    // single one at the end. That is why it is passed without Ref here and with Ref after Close.
    EXPECT_FALSE(file.AttachStream(&other));
    file.Close();
    EXPECT_TRUE(file.AttachStream(Ref(other)));
    EXPECT_TRUE(file.IsOpen());
    file.Close();
    EXPECT_EQ(other.RefCount(), 1);

    // Closed, the compound file is attempted; structured storage does not exist here.
    file.ClearState();
    EXPECT_FALSE(file.OpenByPath(PathName(String_256("C:\\doc.stg")), kModeOut, 0x40));
}

TEST(OryxOleStream, NullStream) {
    OryxOleStream file(nullptr, 1024, 0, 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.OpenMode(), 0u);
    EXPECT_EQ(file.GetSize(), 0u);
    file.Write("x", 1);
    // Bad right after the write, with no Flush needed to find out.
    EXPECT_TRUE(file.GetStream()->bad());
    file.Close();
}
