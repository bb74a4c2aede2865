/*
 * Runs a standard iostream and its buffer over a COM IStream. MemoryStream stands behind them: it
 * records calls and can shorten or fail them, so the tests can check the order and size of calls
 * as well as the stored bytes. The costream functions show results through the stream state bits,
 * while the costreambuf functions return HRESULT codes. Closing or destroying either object writes
 * pending output and then gives up its one reference, so the MemoryStream must be declared first
 * and outlive it.
 */
#include "files/costream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/com_init_holder.h"
#include "files/open_mode.h"
#include "support/memory_stream.h"

namespace {

using M = MemoryStream::Method;

// A costream owns one reference: the test adds it, as the exporter does.
IStream* Ref(MemoryStream& stream) {
    // The MemoryStream on the stack keeps a count of one for itself. A RefCount of 2 therefore
    // means the costream holds its reference, and a return to 1 means it has let go.
    stream.AddRef();
    return &stream;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A storage holding one stream, for the compound-file paths.
class OneStreamStorage : public IStorage {
public:
    // The stream is held by reference, so it has to outlive this storage.
    explicit OneStreamStorage(MemoryStream& stream) : stream_(stream) {}
    virtual ~OneStreamStorage() = default;
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are only kept, never acted on: the object lives on the stack and must not delete
    // itself at zero.
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT CreateStream(LPCOLESTR, DWORD, DWORD, DWORD, IStream**) override { return E_NOTIMPL; }
    HRESULT OpenStream(LPCOLESTR name, void*, DWORD mode, DWORD, IStream** ppstm) override {
        // Name and mode are recorded so that tests can see what the buffer passed after its own
        // conversions.
        openedName = name;
        openedMode = mode;
        *ppstm = Ref(stream_);
        // The caller now owns the reference added by Ref and has to release it.
        return S_OK;
    }
    int refs = 1;
    std::u16string openedName;
    DWORD openedMode = 0;

private:
    MemoryStream& stream_;
};

}  // namespace

TEST(Costream, GathersSmallWritesInto512AndPassesLargeBlocksStraight) {
    MemoryStream target;
    {
        costream out(Ref(target));
        // One byte short of the 512-byte unit, so nothing is written until the next character
        // arrives and goes out together with these.
        const std::string first(511, 'a');
        out.write(first.data(), static_cast<std::streamsize>(first.size()));
        EXPECT_EQ(target.CountOf(M::Write), 0);
        out.put('b');
        ASSERT_EQ(target.CountOf(M::Write), 1);
        EXPECT_EQ(target.CallsOf(M::Write)[0].requested, 512);
        out.write("xyz", 3);
        // A block of a put area or more: the pending bytes first, then the block in one write.
        const std::string more(1100, 'c');
        out.write(more.data(), static_cast<std::streamsize>(more.size()));
        ASSERT_EQ(target.CountOf(M::Write), 3);
        EXPECT_EQ(target.CallsOf(M::Write)[1].requested, 3);
        EXPECT_EQ(target.CallsOf(M::Write)[2].requested, 1100);
        // This byte stays pending, so the write count does not move; the destructor at the end of
        // the scope sends it out.
        out.write("d", 1);
        EXPECT_EQ(target.CountOf(M::Write), 3);
        EXPECT_TRUE(out.good());
    }
    EXPECT_EQ(target.Text(), std::string(511, 'a') + "bxyz" + std::string(1100, 'c') + "d");
}

TEST(Costream, LargeBlockGoesOnAfterShortWritesAndFailsWhenAWriteFails) {
    const std::string block(1000, 'z');
    {
        MemoryStream target;
        // A single Write now stores at most 700 bytes, so the block of 1000 needs two calls, 700
        // and then 300.
        target.SetWriteLimit(700);
        costream out(Ref(target));
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        EXPECT_TRUE(out.good());
        EXPECT_EQ(target.CountOf(M::Write), 2);
        EXPECT_EQ(target.Text(), block);
    }
    MemoryStream target;
    target.SetWriteLimit(700);
    // The second Write fails, after the first has stored its 700 bytes. Those stay in the target,
    // and the stream turns bad because the block is incomplete.
    target.FailCall(M::Write, STG_E_MEDIUMFULL, 2);
    costream out(Ref(target));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(target.Size(), 700u);
}

TEST(Costream, DestroyWritesPendingThenReleasesOnce) {
    MemoryStream target;
    {
        costream out(Ref(target));
        EXPECT_EQ(target.RefCount(), 2);
        out.write("0123456789", 10);
        EXPECT_EQ(target.CountOf(M::Write), 0);
    }
    EXPECT_EQ(target.Text(), "0123456789");
    EXPECT_EQ(target.CountOf(M::Release), 1);
    EXPECT_EQ(target.RefCount(), 1);
    // The write comes before the release.
    const auto& calls = target.Calls();
    // The text is already known to be stored, so a Release in last place proves the order. The
    // other way round, the write would use a stream already given up.
    EXPECT_EQ(calls.back().method, M::Release);
}

TEST(Costream, FlushGivesBackUnreadInput) {
    MemoryStream source(std::vector<uint8_t>(1000, 'x'));
    costream in(Ref(source));
    // Taking one character fetches a full 512 bytes, which moves the underlying stream 511 bytes
    // ahead of the reader.
    EXPECT_EQ(in.get(), 'x');
    ASSERT_EQ(source.CountOf(M::Read), 1);
    EXPECT_EQ(source.CallsOf(M::Read)[0].done, 512u);
    in.flush();
    const auto seeks = source.CallsOf(M::Seek);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].requested, -511);
    EXPECT_EQ(seeks[0].origin, static_cast<uint32_t>(STREAM_SEEK_CUR));
    // 512 read less 511 given back leaves the stream at 1, just behind the character that was
    // consumed.
    EXPECT_EQ(source.Position(), 1u);
}

TEST(Costream, WriteAfterReadLandsAtTheReadPosition) {
    MemoryStream stream(Bytes("abcdefgh"));
    costream io(Ref(stream));
    char two[2];
    // The buffer takes in all eight bytes here, leaving the stream at 8 while the reader is at 2.
    // Without a step back by 6 before the write, "XY" would land at the end.
    io.read(two, 2);
    io.write("XY", 2);
    io.flush();
    EXPECT_EQ(stream.Text(), "abXYefgh");
    // Reading resumes right behind the two written bytes, again without an explicit seek.
    EXPECT_EQ(io.get(), 'e');
}

TEST(Costream, PartialWriteKeepsTheTailForTheNextFlush) {
    MemoryStream target;
    target.SetWriteLimit(100);
    costream out(Ref(target));
    costreambuf* buf = out.rdbuf();
    const std::string data = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) {
            // The letters repeat every 26 bytes, and 100 is no multiple of 26, so a lost or
            // repeated piece of 100 bytes would show in the final comparison.
            s.push_back(static_cast<char>('A' + i % 26));
        }
        return s;
    }();
    out.write(data.data(), 300);
    // flush_buffers makes one Write and succeeds although 200 of the 300 bytes remain. A caller
    // who needs everything stored has to repeat it or use the standard flush.
    EXPECT_EQ(buf->flush_buffers(), S_OK);  // the stream's own code
    EXPECT_EQ(target.Size(), 100u);
    // The remaining 200 bytes go at the front of the put buffer and out with later flushes.
    EXPECT_EQ(buf->flush_buffers(), S_OK);
    EXPECT_EQ(target.Size(), 200u);
    // Goes behind the 100 bytes still pending; if it overtook them, the text would be out of
    // order.
    out.write("!", 1);
    out.flush();  // a standard flush keeps going until everything is out
    EXPECT_TRUE(out.good());
    EXPECT_EQ(target.Text(), data + "!");
}

TEST(Costream, StreamThatStoresNothing) {
    MemoryStream target;
    costream out(Ref(target));
    costreambuf* buf = out.rdbuf();
    out.write("abc", 3);
    target.FailCall(M::Write, STG_E_MEDIUMFULL);
    // After a failed write the three bytes stay pending, which lets the last flush of this test
    // still deliver them.
    EXPECT_EQ(buf->flush_buffers(), STG_E_MEDIUMFULL);
    EXPECT_EQ(target.Size(), 0u);
    // A stream that answers success without storing anything is a write fault.
    target.SetWriteLimit(0);
    target.FailCall(M::Write, S_OK);
    EXPECT_EQ(buf->flush_buffers(), STG_E_WRITEFAULT);
    EXPECT_EQ(buf->flush_buffers(), S_OK);
    EXPECT_EQ(target.Text(), "abc");
}

TEST(Costream, OverflowThatStoresNothingFailsAndKeepsTheArea) {
    MemoryStream target;
    costream out(Ref(target));
    const std::string full(511, 'a');
    // Fills the area to one short of 512, so the next character forces a write.
    out.write(full.data(), 511);
    target.FailCall(M::Write, STG_E_MEDIUMFULL);
    out.put('z');
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(target.Size(), 0u);
    // The character was not taken; the 511 bytes are still pending and nothing beyond them.
    out.clear();
    // This character makes 512 again and triggers a new write, now successful. Had 'z' been kept
    // after the failure, it would appear before the 'y'.
    out.put('y');
    EXPECT_TRUE(out.good());
    EXPECT_EQ(target.Text(), full + "y");
}

TEST(Costream, WritesAfterCloseFail) {
    MemoryStream target;
    costream out(Ref(target));
    out.write("abc", 3);
    // Closing first writes the three pending bytes and then releases the stream.
    EXPECT_EQ(out.close(), S_OK);
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(target.Text(), "abc");
    EXPECT_EQ(target.RefCount(), 1);
    out.write("def", 3);
    out.flush();
    EXPECT_TRUE(out.bad());
    EXPECT_EQ(target.Text(), "abc");
    // A second close is refused with a code, so the reference is not released twice.
    EXPECT_EQ(out.close(), STG_E_INVALIDFUNCTION);
}

TEST(Costream, CloseReportsOutputThatCouldNotBeWritten) {
    MemoryStream target;
    costream out(Ref(target));
    out.write("abc", 3);
    target.FailCall(M::Write, STG_E_MEDIUMFULL);
    // The write error becomes the result of close, and the stream is released even so. The pending
    // output has nowhere to go after that.
    EXPECT_EQ(out.close(), STG_E_MEDIUMFULL);
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(target.RefCount(), 1);  // released all the same
}

TEST(Costream, EmptyStreamReadsEndOfFile) {
    MemoryStream source;
    costream in(Ref(source));
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
    // Starts at a value that is neither a character of the data nor -1, to show that the call
    // really sets it.
    int next = 7;
    in.clear();
    // S_FALSE is a success code, so a caller testing only for failure would miss the end of the
    // stream.
    EXPECT_EQ(in.rdbuf()->fill_buffer(&next), S_FALSE);
    EXPECT_EQ(next, -1);
}

TEST(Costream, ReadFailurePassesThrough) {
    MemoryStream source(Bytes("abc"));
    costream in(Ref(source));
    source.FailCall(M::Read, STG_E_ACCESSDENIED);
    int next = 0;
    EXPECT_EQ(in.rdbuf()->fill_buffer(&next), STG_E_ACCESSDENIED);
    // The failed read consumed nothing, so a retry starts with the first byte.
    EXPECT_EQ(in.get(), 'a');
}

TEST(Costream, SeekLimits) {
    MemoryStream stream;
    ULARGE_INTEGER size;
    size.QuadPart = 5ull << 30;  // 5 GiB
    ASSERT_EQ(stream.SetSize(size), S_OK);
    costream io(Ref(stream));
    costreambuf* buf = io.rdbuf();
    int64_t position = 0;
    // Origin 2 counts from the end, here 5 GiB, which does not fit in 32 bits. The standard call
    // below reports the same refusal as -1.
    EXPECT_EQ(buf->seek_stream(0, 0, 2, &position, kModeIn), E_NOTIMPL);
    EXPECT_EQ(buf->pubseekoff(0, std::ios_base::end, std::ios_base::in), std::streampos(-1));
    EXPECT_EQ(buf->seek_stream(5ll << 30, 0, 0, &position, kModeIn), E_NOTIMPL);
    // The first two arguments are added: 2^31 + 2^31 is 2^32, one more than the largest position
    // accepted. The next call uses exactly that largest value.
    EXPECT_EQ(buf->seek_stream(1ll << 31, 1ll << 31, 0, &position, kModeIn), E_NOTIMPL);
    EXPECT_EQ(buf->seek_stream((1ll << 32) - 1, 0, 0, &position, kModeIn), S_OK);
    EXPECT_EQ(position, (1ll << 32) - 1);
    // Relative to 2^32 - 1, a step of -2^32 + 10 ends at 9. The limit applies to the resulting
    // position, and large steps back are allowed.
    EXPECT_EQ(buf->seek_stream(-(1ll << 32) + 10, 0, 1, &position, kModeOut), S_OK);
    EXPECT_EQ(position, 9);
    // There is no origin 3, and in the next call a mode of 0 names neither input nor output; both
    // are refused as invalid flags.
    EXPECT_EQ(buf->seek_stream(0, 0, 3, &position, kModeIn), STG_E_INVALIDFLAG);
    EXPECT_EQ(buf->seek_stream(0, 0, 0, &position, 0), STG_E_INVALIDFLAG);
    // A negative position is the stream's refusal, passed back.
    EXPECT_EQ(buf->seek_stream(-1, 0, 0, &position, kModeIn), STG_E_INVALIDFUNCTION);
}

TEST(Costream, SeekWritesPendingOutputFirst) {
    MemoryStream stream(Bytes("0123456789"));
    costream io(Ref(stream));
    io.seekp(2);
    io.write("ab", 2);
    // The pending "ab" has to reach position 2 before the stream moves, or it would be written at
    // 8.
    io.seekp(8);
    io.write("Z", 1);
    // The position includes the pending 'Z': 8 in the stream plus 1 in the buffer.
    EXPECT_EQ(static_cast<int64_t>(io.tellp()), 9);
    io.seekg(0);
    std::string all(10, '\0');
    io.read(all.data(), 10);
    EXPECT_EQ(all, "01ab4567Z9");
}

TEST(Costream, AttachOnOpenBufferKeepsTheFirstStream) {
    MemoryStream first;
    MemoryStream second;
    costream io(Ref(first));
    // The second stream gets no extra reference beforehand, since a refused attach does not take
    // ownership; its count stays at 1.
    EXPECT_EQ(io.attach(&second), STG_E_INVALIDFUNCTION);
    EXPECT_TRUE(io.fail());
    EXPECT_EQ(io.stream(), &first);
    EXPECT_EQ(second.RefCount(), 1);
}

TEST(Costream, ClosedBufferRefusesStreamOperations) {
    costreambuf buf;
    EXPECT_FALSE(buf.is_open());
    uint32_t mode = 0;
    int next = 0;
    int64_t position = 0;
    // Without a stream the HRESULT functions below agree on one code, while the standard sputc can
    // only answer end of file.
    EXPECT_EQ(buf.close(), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(buf.set_size(10), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(buf.get_mode(&mode, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(buf.put_char('a'), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(buf.fill_buffer(&next), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(buf.flush_buffers(), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(buf.seek_stream(0, 0, 0, &position, kModeIn), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(buf.sputc('a'), std::char_traits<char>::eof());
}

TEST(Costream, StatModeToOpenMode) {
    struct Case {
        DWORD grfMode;
        bool withShare;
        bool ok;
        uint32_t mode;
        uint32_t share;
    };
    // Rows two and three share the same grfMode, which has no share flag: that is fine unless a
    // share value is asked for. Missing STGM_CREATE shows as bit 0x80, and 0x20 is present in
    // every result. Create together with convert, access value 3, and transacted together with
    // simple are refused.
    const Case cases[] = {
        {STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, true, true, 0x23, kShareExclusive},
        {STGM_READWRITE, false, true, 0xA3, 0},
        {STGM_READWRITE, true, false, 0xA3, 0},
        {STGM_WRITE | STGM_SHARE_DENY_NONE | STGM_CREATE, true, true, 0x23, kShareDenyNone},
        {STGM_READ | STGM_SHARE_DENY_WRITE | STGM_CREATE, true, true, 0x21, kShareDenyWrite},
        {STGM_READ | STGM_SHARE_DENY_READ | STGM_CONVERT, true, true, 0x461, kShareDenyRead},
        {STGM_READ | STGM_CREATE | STGM_CONVERT, false, false, 0x21, 0},
        {3 | STGM_CREATE, false, false, 0x20, 0},
        {STGM_READ | STGM_CREATE | STGM_TRANSACTED | kStgmSimple, false, false, 0x20, 0},
        {STGM_READ | STGM_CREATE | kStgmPriority | STGM_DELETEONRELEASE | kStgmNoScratch, false,
         true, 0xB21, 0},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        stream.SetMode(c.grfMode);
        costream io(Ref(stream));
        uint32_t mode = 0;
        // A start value that no row expects reveals a share that was never set.
        uint32_t share = 99;
        EXPECT_EQ(io.get_mode(&mode, c.withShare ? &share : nullptr), c.ok) << c.grfMode;
        // The mode is compared for refused rows too, since it is filled in as far as the
        // conversion got.
        EXPECT_EQ(mode, c.mode) << std::hex << c.grfMode;
        if (c.withShare) {
            EXPECT_EQ(share, c.share) << c.grfMode;
        }
    }
}

TEST(Costream, OpenModeToStgm) {
    struct Case {
        uint32_t mode;
        uint32_t share;
        bool ok;
        DWORD flags;
        uint32_t modeAfter;
    };
    // Output alone gains the truncate bit, 0x02 becoming 0x32, but output with append does not.
    // The row with kModeNoCreate loses its kModeNoReplace bit, gains both directions and opens
    // exclusively whatever share was given.
    const Case cases[] = {
        {kModeIn | kModeOut | kModeTruncate, 6, true,
         STGM_READWRITE | STGM_CREATE | STGM_SHARE_DENY_NONE, 0x33},
        {0, 6, false, 0, 0x20},
        {kModeIn, 1, true, STGM_READ | STGM_CREATE | STGM_SHARE_EXCLUSIVE, 0x21},
        // Output alone truncates.
        {kModeOut, 2, true, STGM_WRITE | STGM_CREATE | STGM_SHARE_DENY_WRITE, 0x32},
        {kModeOut | kModeAppend, 4, true, STGM_WRITE | STGM_CREATE | STGM_SHARE_DENY_READ, 0x2A},
        {kModeNoCreate | kModeNoReplace, 4, true,
         kStgmSimple | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0x63},
        {kModeIn | kModeNoReplace, 0, true, STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_NONE,
         0xA1},
        {kModeConvert, 6, true, STGM_CONVERT | STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_NONE,
         0x423},
    };
    for (const Case& c : cases) {
        costreambuf buf;
        // The call rewrites the mode it is given, so it works on copies and the table keeps the
        // original values.
        uint32_t mode = c.mode;
        uint32_t share = c.share;
        DWORD flags = 0;
        EXPECT_EQ(buf.mode_to_stgm(mode, share, &flags), c.ok) << c.mode;
        // The flags are compared on success alone; the adjusted mode is checked in both cases.
        if (c.ok) {
            EXPECT_EQ(flags, c.flags) << std::hex << c.mode;
        }
        EXPECT_EQ(mode, c.modeAfter) << std::hex << c.mode;
    }
}

TEST(Costream, CompoundFileNames) {
    costreambuf buf;
    const std::string longPath(300, 'p');
    EXPECT_EQ(buf.create_compound(longPath.c_str(), kModeOut, 6), STG_E_INVALIDNAME);
    EXPECT_EQ(buf.create_compound(nullptr, kModeOut, 6), STG_E_INVALIDNAME);
    // The byte 0xff cannot occur in valid UTF-8, so this name has no proper conversion to wide
    // characters.
    EXPECT_EQ(buf.create_compound("bad\xff", kModeOut, 6), STG_E_INVALIDNAME);
    // Structured storage does not exist here: the platform's failure comes back.
    EXPECT_EQ(buf.create_compound("doc.stg", kModeOut, 6), STG_E_UNIMPLEMENTEDFUNCTION);
    // 260 characters is the longest name accepted, and one more is refused below. The earlier
    // failures have left the buffer usable for this open.
    const std::string fits(260, 'n');
    MemoryStream inner;
    OneStreamStorage storage(inner);
    EXPECT_EQ(buf.open_in_storage(&storage, fits.c_str(), kModeIn, 6), S_OK);
    EXPECT_EQ(storage.openedName.size(), 260u);
    EXPECT_EQ(buf.close(), S_OK);
    EXPECT_EQ(buf.open_in_storage(&storage, (fits + "n").c_str(), kModeIn, 6), STG_E_INVALIDNAME);
    EXPECT_EQ(buf.open_in_storage(nullptr, "CONTENTS", kModeIn, 6), STG_E_INVALIDPOINTER);
}

TEST(Costream, OpenInStorageModes) {
    {
        // Truncate starts at the beginning and drops the old contents.
        MemoryStream inner(Bytes("old contents"));
        OneStreamStorage storage(inner);
        costreambuf buf;
        EXPECT_EQ(buf.open_in_storage(&storage, "CONTENTS", kModeOut, 6), S_OK);
        EXPECT_EQ(storage.openedName, u"CONTENTS");
        // The storage sees exclusive sharing although 6 was passed, and the create flag comes from
        // output alone implying truncation.
        EXPECT_EQ(storage.openedMode, STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE);
        EXPECT_EQ(buf.sputn("new", 3), 3);
        EXPECT_EQ(buf.close(), S_OK);
        // The new text is shorter than the old on purpose: without truncation the result would
        // read "new contents".
        EXPECT_EQ(inner.Text(), "new");
    }
    {
        // Append: every flush writes at the end.
        MemoryStream inner(Bytes("abc"));
        OneStreamStorage storage(inner);
        costreambuf buf;
        EXPECT_EQ(buf.open_in_storage(&storage, "CONTENTS", kModeOut | kModeAppend, 6), S_OK);
        uint32_t mode = 0;
        // The mode reported by the stream has no flag for appending, so the append bit checked
        // below must come from the buffer's own record of how it was opened.
        inner.SetMode(STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE);
        EXPECT_EQ(buf.get_mode(&mode, nullptr), S_OK);
        EXPECT_EQ(mode & kModeAppend, kModeAppend);
        // Moving to the start has no effect on where appended output goes: "de" still lands behind
        // "abc".
        buf.pubseekpos(0, std::ios_base::out);
        EXPECT_EQ(buf.sputn("de", 2), 2);
        EXPECT_EQ(buf.close(), S_OK);
        EXPECT_EQ(inner.Text(), "abcde");
    }
    {
        MemoryStream inner(Bytes("abc"));
        OneStreamStorage storage(inner);
        // Opening at the end needs a seek. When that fails, the open is undone: the buffer stays
        // closed and the reference is released.
        inner.FailCall(M::Seek, STG_E_ACCESSDENIED);
        costreambuf buf;
        EXPECT_EQ(buf.open_in_storage(&storage, "CONTENTS", kModeOut | kModeAtEnd, 6),
                  STG_E_ACCESSDENIED);
        EXPECT_FALSE(buf.is_open());
        EXPECT_EQ(inner.RefCount(), 1);
    }
}

TEST(Costream, CopyStateWritesOwnPendingOutputFirst) {
    MemoryStream mine;
    MemoryStream other(Bytes("other data"));
    costreambuf a(Ref(mine));
    costreambuf b(Ref(other));
    EXPECT_EQ(a.sputn("pending", 7), 7);
    // The buffer gives up its own stream and takes a clone of the other's, so anything pending
    // must be written before the switch or it would be lost.
    EXPECT_EQ(a.copy_state(b), S_OK);
    EXPECT_EQ(mine.Text(), "pending");
    EXPECT_EQ(mine.RefCount(), 1);
    ASSERT_TRUE(a.is_open());
    EXPECT_EQ(a.stream(), other.CloneAt(1));
    EXPECT_EQ(a.sbumpc(), 'o');  // the clone shares the data
    // Copying from itself has to leave everything in place; closing its own stream first would
    // leave nothing to clone.
    EXPECT_EQ(a.copy_state(a), S_OK);
    EXPECT_TRUE(a.is_open());
}

TEST(Costream, CopyStateCloneFailure) {
    MemoryStream other;
    costreambuf a;
    costreambuf b(Ref(other));
    other.FailCall(M::Clone, E_OUTOFMEMORY);
    EXPECT_EQ(a.copy_state(b), E_OUTOFMEMORY);
    // A failed clone leaves the buffer without a stream instead of sharing the one that belongs to
    // b.
    EXPECT_FALSE(a.is_open());
}

TEST(Costream, SetSizeAndSetbuf) {
    MemoryStream stream(Bytes("0123456789"));
    costream io(Ref(stream));
    EXPECT_EQ(io.set_size(4), S_OK);
    EXPECT_EQ(stream.Size(), 4u);
    stream.FailCall(M::SetSize, STG_E_MEDIUMFULL);
    EXPECT_EQ(io.set_size(1), STG_E_MEDIUMFULL);
    // The HRESULT is returned and the fail bit is set as well, so both styles of checking see the
    // error.
    EXPECT_TRUE(io.fail());
    io.clear();
    EXPECT_EQ(io.setbuf(nullptr, 0), nullptr);  // refused while open
    EXPECT_TRUE(io.fail());
    // A costream built on a null stream is simply closed, and in that state setbuf is accepted and
    // returns the buffer.
    costream closed(nullptr);
    EXPECT_EQ(closed.setbuf(nullptr, 0), closed.rdbuf());
}

TEST(Costream, ComIsInitialisedAtLoad) {
    // The global holder has done its work before the tests run, on the thread that runs them.
    EXPECT_TRUE(g_ComInitHolder.Initialised());
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // already initialised on this thread
    // S_FALSE still counts as a successful initialisation, so it needs its own matching call here;
    // the holder's initialisation remains in force.
    CoUninitialize();
}
