/*
 * Checks the in-memory IStream that other tests use as a target: its stored bytes, its injected
 * failures and its COM behaviour. Each test drives a stream on the stack through the IStream
 * calls, then looks at the bytes and the call log. Position, size and failure counters carry over
 * from one line to the next, so the order of the calls matters.
 */
#include "support/memory_stream.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {
using M = MemoryStream::Method;

LARGE_INTEGER Move(int64_t v) {
    LARGE_INTEGER m;
    m.QuadPart = v;
    return m;
}
}  // namespace

TEST(MemoryStream, ReadWriteSeekSetSize) {
    MemoryStream s;
    ULONG n = 0;
    EXPECT_EQ(s.Write("hello", 5, &n), S_OK);
    EXPECT_EQ(n, 5u);
    ULARGE_INTEGER pos;
    // Five bytes were written, so two back is 3. Four more back would be -1, which is refused and
    // leaves the position at 3.
    EXPECT_EQ(s.Seek(Move(-2), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 3u);
    EXPECT_EQ(s.Seek(Move(-4), STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s.Position(), 3u);
    EXPECT_EQ(s.Seek(Move(0), 7, &pos), STG_E_INVALIDFUNCTION);
    // Past the end is allowed; writing there fills the gap with zeros.
    EXPECT_EQ(s.Seek(Move(2), STREAM_SEEK_END, &pos), S_OK);
    // Two past the end of 5 is index 7, so indexes 5 and 6 form the gap.
    EXPECT_EQ(s.Write("!", 1, nullptr), S_OK);
    EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', 0, 0, '!'}));
    ULARGE_INTEGER size;
    size.QuadPart = 3;
    EXPECT_EQ(s.SetSize(size), S_OK);
    EXPECT_EQ(s.Text(), "hel");
    size.QuadPart = 6ull << 30;  // logical only: reads as zeros
    EXPECT_EQ(s.SetSize(size), S_OK);
    EXPECT_EQ(s.Seek(Move(-2), STREAM_SEEK_END, &pos), S_OK);
    char two[4] = {1, 1, 1, 1};
    // A short read still returns S_OK, and so does the next one at the very end. The count is what
    // tells the caller how much arrived.
    EXPECT_EQ(s.Read(two, 4, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(s.Read(two, 4, &n), S_OK);
    EXPECT_EQ(n, 0u);
}

TEST(MemoryStream, LimitsAndInjectedFailures) {
    MemoryStream s;
    s.SetWriteLimit(3);
    ULONG n = 0;
    EXPECT_EQ(s.Write("abcdef", 6, &n), S_OK);
    EXPECT_EQ(n, 3u);
    // Zero lifts the limit; it does not forbid writing.
    s.SetWriteLimit(0);
    // Counted from here: "d" is the first write and "e" the second. The rule fires once, so "f"
    // goes through.
    s.FailCall(M::Write, STG_E_MEDIUMFULL, 2);
    EXPECT_EQ(s.Write("d", 1, &n), S_OK);
    EXPECT_EQ(s.Write("e", 1, &n), STG_E_MEDIUMFULL);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(s.Write("f", 1, &n), S_OK);
    EXPECT_EQ(s.Text(), "abcdf");
    s.FailCall(M::Read, E_FAIL, 1, true);
    char c;
    EXPECT_EQ(s.Read(&c, 1, &n), E_FAIL);
    EXPECT_EQ(s.Read(&c, 1, &n), E_FAIL);
    s.ClearFailures();
    EXPECT_EQ(s.Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(s.Read(&c, 1, &n), S_OK);
    EXPECT_EQ(c, 'a');
    // The refused write is logged too: abcdef, d, e and f.
    EXPECT_EQ(s.CountOf(M::Write), 4);
    EXPECT_EQ(s.CallsOf(M::Write)[0].done, 3u);
}

TEST(MemoryStream, EachFailureRuleCountsEveryCall) {
    MemoryStream s;
    s.FailCall(M::Write, STG_E_MEDIUMFULL, 1);
    s.FailCall(M::Write, STG_E_ACCESSDENIED, 3);
    s.FailCall(M::Read, E_FAIL, 1);  // another method's rule counts no writes
    ULONG n = 0;
    const HRESULT expected[] = {STG_E_MEDIUMFULL, S_OK, STG_E_ACCESSDENIED, S_OK};
    // The third write fails because the second rule also counted the write that the first rule
    // refused.
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(s.Write("w", 1, &n), expected[i]) << "write " << i + 1;
    }
    char c = 0;
    EXPECT_EQ(s.Read(&c, 1, &n), E_FAIL);
}

TEST(MemoryStream, StatCloneAndReferences) {
    MemoryStream s(std::vector<uint8_t>{'x', 'y', 'z'});
    s.SetName(u"name");
    STATSTG stat{};
    EXPECT_EQ(s.Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(std::u16string(stat.pwcsName), u"name");
    CoTaskMemFree(stat.pwcsName);
    EXPECT_EQ(s.Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stat.cbSize.QuadPart, 3u);
    EXPECT_EQ(s.Stat(&stat, 9), STG_E_INVALIDFLAG);

    EXPECT_EQ(s.Seek(Move(1), STREAM_SEEK_SET, nullptr), S_OK);
    IStream* clone = nullptr;
    ASSERT_EQ(s.Clone(&clone), S_OK);
    ASSERT_EQ(clone, s.CloneAt(1));
    char c = 0;
    ULONG n = 0;
    EXPECT_EQ(clone->Read(&c, 1, &n), S_OK);
    EXPECT_EQ(c, 'y');  // starts at the original's position
    EXPECT_EQ(s.Position(), 1u);
    // The clone has read one byte from position 1, so this lands on index 2 and replaces the z.
    EXPECT_EQ(clone->Write("Q", 1, &n), S_OK);
    EXPECT_EQ(s.Text(), "xyQ");  // shares the data

    void* unknown = nullptr;
    EXPECT_EQ(s.QueryInterface(IID_IStream, &unknown), S_OK);
    EXPECT_EQ(s.RefCount(), 2);
    EXPECT_EQ(s.QueryInterface(IID_IStorage, &unknown), E_NOINTERFACE);
    EXPECT_EQ(s.Release(), 1u);
    // Reaching zero does not destroy the object, which lives on the stack and can still be asked
    // for its count.
    EXPECT_EQ(s.Release(), 0u);
    EXPECT_EQ(s.RefCount(), 0);
}
