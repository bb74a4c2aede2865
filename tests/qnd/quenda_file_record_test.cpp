/*
 * Checks the record class that builds and reads binary payloads: its sized and growing modes, the
 * bytes its writers produce, and the list of type codes kept beside them. A record here is set up
 * with Init, filled by writes that return false on failure, and read back once StartReading has
 * put the cursor at the front. Two small helpers turn the payload and the type codes into vectors,
 * so that they can be compared whole. Tests that need a particular code page install it through a
 * scope object, because the page and the DBCS switch are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/string_base.h"
#include "platform/codepage.h"
#include "qnd/quenda_file_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record of size zero has a null buffer, which becomes an empty vector here. Otherwise the copy
// stops at GetSize, so space allocated but not yet written in a growing record is left out.
Bytes Payload(const CQuendaFileRecord& r) {
    const BYTE* data = r.GetBuffer();
    return data == nullptr ? Bytes() : Bytes(data, data + r.GetSize());
}

// A missing list and an empty one both come back as an empty vector, so a comparison can't tell
// them apart.
Bytes Codes(const CQuendaFileRecord& r) {
    const FTTypeList* list = r.GetTypeList();
    return list == nullptr ? Bytes()
                           : Bytes(list->GetCodes(), list->GetCodes() + list->GetLength());
}

TEST(QuendaFileRecord, SizeZeroHasNoBuffer) {
    CQuendaFileRecord r(40, 0);
    ASSERT_TRUE(r.Init(false));
    EXPECT_EQ(r.GetSize(), 0u);
    EXPECT_EQ(r.GetBuffer(), nullptr);
    EXPECT_TRUE(r.IsComplete());
    // There is no room at all, so the first byte already overflows, although the record counted as
    // complete before it.
    EXPECT_FALSE(r.WriteBYTE(1));
    EXPECT_TRUE(r.HasOverflowed());
}

TEST(QuendaFileRecord, SizedRecordIsZeroFilledAndOverflowIsSticky) {
    CQuendaFileRecord r(45, 17);
    ASSERT_TRUE(r.Init(false));
    EXPECT_EQ(Payload(r), Bytes(17, 0));  // never stale heap bytes
    EXPECT_FALSE(r.IsComplete());
    // Four 4-byte values fill 16 of the 17 bytes. The single byte below takes the last place, at
    // index 16, and only then is the record complete.
    EXPECT_TRUE(r.WriteUINT32(1) && r.WriteUINT32(2) && r.WriteUINT32(3) && r.WriteUINT32(4));
    EXPECT_TRUE(r.WriteBYTE(5));
    EXPECT_TRUE(r.IsComplete());
    EXPECT_EQ(r.GetBytesLeft(), 0u);
    EXPECT_FALSE(r.WriteBYTE(6));
    EXPECT_TRUE(r.HasOverflowed());
    EXPECT_FALSE(r.WriteBuffer("x", 1)) << "every write fails after an overflow";
    EXPECT_EQ(r.GetSize(), 17u);
    EXPECT_EQ(Payload(r)[16], 5);

    // Reinit is what clears the overflow mark; the record then takes writes again at its new size.
    // The value goes out low byte first, so 0x0102 becomes 02 01.
    ASSERT_TRUE(r.Reinit(45, 2));
    EXPECT_FALSE(r.HasOverflowed());
    EXPECT_TRUE(r.WriteUINT16(0x0102));
    EXPECT_EQ(Payload(r), (Bytes{0x02, 0x01}));
}

TEST(QuendaFileRecord, BufferWritesWhatFitsThenOverflowsOrGrowsPastManySteps) {
    CQuendaFileRecord sized(45, 6);
    ASSERT_TRUE(sized.Init(false));
    ASSERT_TRUE(sized.WriteUINT16(0x0201));
    // Two of the six bytes are taken, so "abcd" fits and "ef" is dropped. A false result therefore
    // doesn't mean that the payload is unchanged.
    EXPECT_FALSE(sized.WriteBuffer("abcdef", 6));
    EXPECT_TRUE(sized.HasOverflowed());
    EXPECT_EQ(Payload(sized), (Bytes{0x01, 0x02, 'a', 'b', 'c', 'd'}));

    CQuendaFileRecord open(68, -1);
    ASSERT_TRUE(open.Init(false));
    ASSERT_TRUE(open.WriteBYTE(7));
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        // Multiplying by an odd number gives 256 different bytes before the pattern repeats, so a
        // lost or shifted stretch shows up in the comparison.
        data[i] = static_cast<uint8_t>(i * 7);
    }
    // One call has to grow the buffer several times: with the byte before it, 1001 bytes need four
    // steps of 256. The bytes on either side show that nothing was moved or overwritten at the
    // ends.
    ASSERT_TRUE(open.WriteBuffer(data.data(), 1000));
    ASSERT_TRUE(open.WriteBYTE(9));
    Bytes expected{7};
    expected.insert(expected.end(), data.begin(), data.end());
    expected.push_back(9);
    EXPECT_EQ(open.GetSize(), 1002u);
    EXPECT_EQ(Payload(open), expected);
}

TEST(QuendaFileRecord, PartlyWrittenSizedRecordKeepsZeros) {
    CQuendaFileRecord r(80, 16);
    ASSERT_TRUE(r.Init(false));
    ASSERT_TRUE(r.WriteINT32(-1));
    EXPECT_FALSE(r.IsComplete());
    Bytes expected(16, 0);
    // -1 is stored as four 0xFF bytes; the other 12 of the 16 must still be zero.
    std::fill_n(expected.begin(), 4, 0xFF);
    EXPECT_EQ(Payload(r), expected);
}

TEST(QuendaFileRecord, OpenEndedGrowsIn256ByteSteps) {
    CQuendaFileRecord r(68, -1);
    ASSERT_TRUE(r.Init(false));
    EXPECT_EQ(r.GetSize(), 0u);
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    // 300 bytes don't fit in one step of 256, so the buffer grows to 512 while the size stays at
    // the bytes written.
    ASSERT_TRUE(r.WriteBuffer(data.data(), 300));
    EXPECT_EQ(r.GetSize(), 300u);
    EXPECT_EQ(Payload(r), data);
    EXPECT_TRUE(r.IsComplete());
    // After StartReading the buffer's length is the bytes written (512 allocated before).
    r.StartReading();
    // Skipping 290 leaves exactly 10 bytes to read. The last of them is 299 cut to a byte, which
    // is 43.
    EXPECT_TRUE(r.Skip(290));
    uint8_t rest[10];
    EXPECT_TRUE(r.ReadBuffer(rest, 10));
    EXPECT_EQ(rest[9], static_cast<uint8_t>(299));
    BYTE extra = 0;
    // Reading ends at the 300 bytes written, even though the allocation was larger.
    EXPECT_FALSE(r.ReadBYTE(&extra));
}

TEST(QuendaFileRecord, InvalidNegativeSizeFailsInit) {
    // -1 asks for a growing record, but -2 is no valid size. After the failed Init the record
    // stays empty and refuses writes.
    CQuendaFileRecord r(2, -2);
    EXPECT_FALSE(r.Init(false));
    EXPECT_EQ(r.GetSize(), 0u);
    EXPECT_FALSE(r.WriteBYTE(1));
}

// One writer call with the payload and type codes it must leave. The writer is a plain function
// pointer, so a lambda used here can't capture and has to spell out its values.
struct EncodingCase {
    const char* name;
    bool (*write)(CQuendaFileRecord&);
    Bytes bytes;
    Bytes codes;
};

TEST(QuendaFileRecord, EncodingsAndTypeCodes) {
    // A type code is one byte for each value, not for each byte of payload. A buffer is the
    // exception: its code 8 is followed by the length as four bytes, low byte first, so "abcde"
    // gives 8, 5, 0, 0, 0.
    const EncodingCase cases[] = {
        {"BOOL true", [](CQuendaFileRecord& r) { return r.WriteBOOL(true); }, {0xFF}, {1}},
        {"BOOL false", [](CQuendaFileRecord& r) { return r.WriteBOOL(false); }, {0x00}, {1}},
        {"UINT32",
         [](CQuendaFileRecord& r) { return r.WriteUINT32(0x04030201); },
         {1, 2, 3, 4},
         {2}},
        {"INT32",
         [](CQuendaFileRecord& r) { return r.WriteINT32(-2); },
         {0xFE, 0xFF, 0xFF, 0xFF},
         {3}},
        {"reference",
         [](CQuendaFileRecord& r) { return r.WriteReference(-13); },
         {0xF3, 0xFF, 0xFF, 0xFF},
         {14}},
        {"UINT16", [](CQuendaFileRecord& r) { return r.WriteUINT16(0xBEEF); }, {0xEF, 0xBE}, {4}},
        {"INT16", [](CQuendaFileRecord& r) { return r.WriteINT16(-1); }, {0xFF, 0xFF}, {5}},
        {"buffer",
         [](CQuendaFileRecord& r) { return r.WriteBuffer("abcde", 5); },
         {'a', 'b', 'c', 'd', 'e'},
         {8, 5, 0, 0, 0}},
        {"value32",
         [](CQuendaFileRecord& r) { return r.WriteValue32(0x11223344); },
         {0x44, 0x33, 0x22, 0x11},
         {6}},
        {"DOUBLE",
         [](CQuendaFileRecord& r) { return r.WriteDOUBLE(1.0); },
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
         {7}},
        {"FIXED16",
         [](CQuendaFileRecord& r) { return r.WriteFIXED16(FIXED16(1.5)); },
         {0x00, 0x80, 0x01, 0x00},
         {3}},
        {"INT32 forwarded",
         [](CQuendaFileRecord& r) { return r.WriteINT32Fwd1(1); },
         {1, 0, 0, 0},
         {3}},
        {"WCHAR", [](CQuendaFileRecord& r) { return r.WriteWCHAR(u'\u20AC'); }, {0xAC, 0x20}, {9}},
        {"WCHARs",
         [](CQuendaFileRecord& r) { return r.WriteWCHARs(u"ab", 2); },
         {'a', 0, 'b', 0},
         {9, 9}},
        {"coord",
         [](CQuendaFileRecord& r) {
             // A plain coordinate is two 32-bit values, low byte first, under a single code 12.
             return r.WriteCoord(DocCoord{1, -1});
         },
         {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         {12}},
        {"coord trans",
         [](CQuendaFileRecord& r) {
             // The offsets are added before writing: 1 + 10 gives 11 and 2 + 20 gives 22. The type
             // code is the same as for a plain coordinate.
             return r.WriteCoordTrans(DocCoord{1, 2}, 10, 20);
         },
         {11, 0, 0, 0, 22, 0, 0, 0},
         {12}},
        {"interleaved",
         [](CQuendaFileRecord& r) {
             // Here the bytes of the two values alternate and the high byte comes first, unlike in
             // the other writers: 01 from the first, 0A from the second, then 02 and 0B. It has
             // its own code, 13.
             return r.WriteCoordInterleaved(DocCoord{0x01020304, 0x0A0B0C0D});
         },
         {0x01, 0x0A, 0x02, 0x0B, 0x03, 0x0C, 0x04, 0x0D},
         {13}},
        {"ASCII", [](CQuendaFileRecord& r) { return r.WriteASCII("ab"); }, {'a', 'b', 0}, {10}},
        {"Unicode",
         [](CQuendaFileRecord& r) { return r.WriteUnicode(u"ab"); },
         {'a', 0, 'b', 0, 0, 0},
         {11}},
        {"BSTR",
         [](CQuendaFileRecord& r) {
             // The string leaves the same form as WriteUnicode: its units, a closing 0 unit and
             // code 11. No length is stored in front.
             return r.WriteBSTR(std::make_shared<const std::u16string>(u"hi"));
         },
         {'h', 0, 'i', 0, 0, 0},
         {11}},
        {"narrow to Unicode",
         [](CQuendaFileRecord& r) { return r.WriteUnicodeFromNarrow("a\xE9"); },
         {'a', 0, 0xE9, 0, 0, 0},
         {11}},
        {"empty narrow",
         [](CQuendaFileRecord& r) { return r.WriteUnicodeFromNarrow(""); },
         {0, 0},
         {11}},
        {"Panose",
         [](CQuendaFileRecord& r) {
             // The ten values go out as single bytes, each with its own code 1, so the list is as
             // long as the payload.
             Panose p;
             p.Set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
             return r.WritePanose(p);
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         Bytes(10, 1)},
        {"matrix",
         [](CQuendaFileRecord& r) {
             // Four fixed-point values come first, then the two translations with the offsets
             // added: 5 + 1 gives 6 and 6 + 1 gives 7. Fixed-point 1.0 is 0x00010000 and -1.0 is
             // 0xFFFF0000, stored low byte first.
             Matrix m;
             m.Set(kFixedOne, FIXED16(), FIXED16(), FIXED16(-1.0), 5, 6);
             return r.WriteMatrixTrans(m, 1, 1);
         },
         {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 6, 0, 0, 0, 7, 0, 0, 0},
         {3, 3, 3, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        // A new record for each case keeps one case's bytes and codes out of the next.
        CQuendaFileRecord r(1000, -1);
        ASSERT_TRUE(r.Init(false));
        EXPECT_TRUE(c.write(r)) << c.name;
        EXPECT_EQ(Payload(r), c.bytes) << c.name;
        EXPECT_EQ(Codes(r), c.codes) << c.name;
    }
}

TEST(QuendaFileRecord, AbsentPointersFail) {
    CQuendaFileRecord r(1000, -1);
    ASSERT_TRUE(r.Init(false));
    // A null source fails even with length 0, whereas a real pointer with length 0, further down,
    // succeeds and writes nothing.
    EXPECT_FALSE(r.WriteBuffer(nullptr, 0));
    EXPECT_FALSE(r.WriteASCII(nullptr));
    EXPECT_FALSE(r.WriteUnicode(nullptr));
    EXPECT_FALSE(r.WriteUnicodeFromNarrow(nullptr));
    EXPECT_FALSE(r.WriteBSTR(nullptr));
    EXPECT_TRUE(r.WriteBuffer("x", 0));
    EXPECT_EQ(r.GetSize(), 0u);
    r.StartReading();
    EXPECT_FALSE(r.ReadBuffer(nullptr, 1));
    EXPECT_FALSE(r.ReadCoord(nullptr));
    EXPECT_FALSE(r.ReadUnicodeToString(nullptr));
}

// A page where 0x81 has no mapping and 0x82 leads a double-byte character (0x82 0xA0 is
// U+3042), the way a DBCS page answers.
class TestCodePage : public CodePage {
public:
    UINT Id() const override { return 932; }
    bool IsLeadByte(uint8_t byte) const override { return byte == 0x82; }
    // Only 0x82A0 and codes below 0x80 convert. A byte such as 0x81, or 0xA0 without its lead
    // byte, fails, which brings out the writers' fallback.
    bool ToUnicode(uint16_t code, char16_t& unit) const override {
        if (code == 0x82A0) {
            unit = u'\u3042';
            return true;
        }
        if (code < 0x80) {
            unit = static_cast<char16_t>(code);
            return true;
        }
        return false;
    }
    bool FromUnicode(char16_t unit, uint16_t& code) const override {
        if (unit == u'\u3042') {
            code = 0x82A0;
            return true;
        }
        if (unit < 0x80) {
            code = unit;
            return true;
        }
        return false;
    }
    char16_t UnicodeDefaultChar() const override { return 0; }
};

// Installs the test page and sets the DBCS switch for one block, then puts both back. Doing this
// in the destructor also covers a test that leaves early through a failed ASSERT.
class CodePageScope {
public:
    explicit CodePageScope(bool dbcs) : previous_(SetAnsiCodePage(&page_)) {
        previousDbcs_ = SetDbcsEnabled(dbcs);
    }
    ~CodePageScope() {
        // The old page must be back before page_ is destroyed, which happens just after this body;
        // otherwise the global pointer would refer to a dead object.
        SetAnsiCodePage(previous_);
        SetDbcsEnabled(previousDbcs_);
    }

private:
    // Declared first so that it is fully built before the initializer of previous_ hands out its
    // address.
    TestCodePage page_;
    const CodePage* previous_;
    bool previousDbcs_;
};

TEST(QuendaFileRecord, NarrowTextThroughTheCodePage) {
    struct Case {
        const char* text;
        bool dbcs;
        Bytes bytes;
    };
    // A byte that can't be converted becomes the unit 0x0080, whatever its value. With DBCS on,
    // 0x82 0xA0 is read as a pair and gives 42 30; with it off, each byte falls back by itself and
    // gives 80 00 80 00. Each expected payload ends with a 0 unit.
    const Case cases[] = {
        {"\x81", false, {0x80, 0x00, 0, 0}},  // unconvertible byte
        {"a\x82\xA0z", true, {'a', 0, 0x42, 0x30, 'z', 0, 0, 0}},
        {"\x82\xA0", false, {0x80, 0, 0x80, 0, 0, 0}},  // no DBCS: two single bytes
        {"a\x82", true, {'a', 0, 0x80, 0, 0, 0}},       // lead byte before the end
    };
    for (const auto& c : cases) {
        CodePageScope scope(c.dbcs);
        CQuendaFileRecord r(1000, -1);
        ASSERT_TRUE(r.Init(false));
        EXPECT_TRUE(r.WriteUnicodeFromNarrow(c.text));
        EXPECT_EQ(Payload(r), c.bytes) << c.text;
    }
}

TEST(QuendaFileRecord, CharCodeConversions) {
    // These three checks run outside a scope and so depend on the default page, and on each
    // earlier scope having restored it.
    EXPECT_EQ(AnsiCodeToUnicode(0x80), u'\u20AC');  // Windows-1252 euro sign
    EXPECT_EQ(UnicodeToAnsiCode(u'\u20AC'), 0x80);
    EXPECT_EQ(UnicodeToAnsiCode(u'A'), 'A');
    {
        CodePageScope scope(true);
        EXPECT_EQ(AnsiCodeToUnicode(0x82A0), u'\u3042');
        EXPECT_EQ(UnicodeToAnsiCode(u'\u3042'), 0x82A0);
        // An unmapped code gives 0x0080 here too, in step with the text writer.
        EXPECT_EQ(AnsiCodeToUnicode(0x81), 0x0080);
    }
    BYTE high = 0;
    BYTE low = 0;
    // The lead byte is the high half of the code, so it comes out first.
    SplitCharCode(0x82A0, &high, &low);
    EXPECT_EQ(high, 0x82);
    EXPECT_EQ(low, 0xA0);
}

TEST(QuendaFileRecord, ReadersGiveBackWhatWasWritten) {
    CQuendaFileRecord r(1000, -1);
    ASSERT_TRUE(r.Init(false));
    Matrix m;
    m.Set(FIXED16(0.5), FIXED16(-0.5), FIXED16(2.0), kFixedOne, -7, 8);
    Panose p;
    p.Set(2, 0, 5, 0, 0, 0, 0, 0, 0, 9);
    // The payload holds no markers between values, so the reads below must follow this same order
    // and these same types. Three strings are written the same way because three different readers
    // take them back.
    ASSERT_TRUE(r.WriteBOOL(true) && r.WriteUINT32(0xDEADBEEF) && r.WriteINT16(-300) &&
                r.WriteDOUBLE(-2.25) && r.WriteCoordInterleaved(DocCoord{-5, 70000}) &&
                r.WritePanose(p) && r.WriteMatrix(m) && r.WriteASCII("name") &&
                r.WriteUnicode(u"wide") && r.WriteUnicode(u"bstr") && r.WriteUnicode(u"ok"));
    r.StartReading();
    BOOL flag = 0;
    uint32_t u32 = 0;
    int16_t i16 = 0;
    double dbl = 0;
    DocCoord coord;
    Panose q;
    Matrix n;
    char ascii[8];
    char16_t wide[8];
    std::u16string bstr;
    String_256 narrow;
    EXPECT_TRUE(r.ReadBOOL(&flag));
    // True is stored as 0xFF, but the reader gives 1 and not 255.
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(r.ReadUINT32(&u32));
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_TRUE(r.ReadINT16(&i16));
    EXPECT_EQ(i16, -300);
    EXPECT_TRUE(r.ReadDOUBLE(&dbl));
    EXPECT_EQ(dbl, -2.25);
    EXPECT_TRUE(r.ReadCoordInterleaved(&coord));
    EXPECT_EQ(coord, (DocCoord{-5, 70000}));
    EXPECT_TRUE(r.ReadPanose(&q));
    EXPECT_EQ(q, p);
    EXPECT_TRUE(r.ReadMatrix(&n));
    EXPECT_EQ(n.a, m.a);
    EXPECT_EQ(n.b, m.b);
    EXPECT_EQ(n.c, m.c);
    EXPECT_EQ(n.e, -7);
    EXPECT_EQ(n.f, 8);
    EXPECT_TRUE(r.ReadASCII(ascii, sizeof ascii));
    EXPECT_STREQ(ascii, "name");
    EXPECT_TRUE(r.ReadUnicode(wide, 8));
    EXPECT_EQ(std::u16string(wide), u"wide");
    EXPECT_TRUE(r.ReadBSTR(&bstr, 100));
    EXPECT_EQ(bstr, u"bstr");
    EXPECT_TRUE(r.ReadUnicodeToString(&narrow));
    EXPECT_STREQ(narrow.Text(), "ok");
    // 42 is a marker that must survive: the optional reader succeeds at the end of the data and
    // leaves its target alone, while the plain reader below fails there.
    int32_t optional = 42;
    EXPECT_TRUE(r.ReadINT32Optional(&optional)) << "nothing left: true without reading";
    EXPECT_EQ(optional, 42);
    EXPECT_FALSE(r.ReadINT32(&optional));
}

TEST(QuendaFileRecord, BoundedReadersStopAtTheirLimit) {
    CQuendaFileRecord r(1000, -1);
    ASSERT_TRUE(r.Init(false));
    ASSERT_TRUE(r.WriteASCII("abcdef") && r.WriteUnicode(u"abcdef") && r.WriteUnicode(u"xyz"));
    r.StartReading();
    char ascii[4];
    // Finding out that the text doesn't fit uses up input: five bytes are read for a buffer of
    // four. A caller can't simply retry with a larger buffer.
    EXPECT_FALSE(r.ReadASCII(ascii, sizeof ascii)) << "would not fit";
    EXPECT_TRUE(r.Skip(2));  // "f" and the terminator: the failed read took "e"
    char16_t wide[3];
    // The same holds for units: four are read for a buffer of three, leaving "e", "f" and the 0
    // unit, which are the 6 bytes skipped next.
    EXPECT_FALSE(r.ReadUnicode(wide, 3));
    EXPECT_TRUE(r.Skip(6));
    char narrow[2];
    // A full buffer before the 0 unit answers true, unterminated.
    EXPECT_TRUE(r.ReadUnicodeToNarrow(narrow, 2));
    EXPECT_EQ(narrow[0], 'x');
    EXPECT_EQ(narrow[1], 'y');
}

TEST(QuendaFileRecord, CopyTakesTagPayloadAndNumber) {
    CQuendaFileRecord r(48, -1);
    ASSERT_TRUE(r.Init(false));
    ASSERT_TRUE(r.WriteBYTE(13) && r.WriteUnicode(u"L"));
    r.SetRecordNumber(9);
    auto copy = r.GetCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTag(), 48u);
    // One byte, the unit for "L" and the closing 0 unit make 1 + 2 + 2 = 5. The copy is sized to
    // what was written.
    EXPECT_EQ(copy->GetSize(), 5u);
    EXPECT_EQ(Payload(*copy), Payload(r));
    EXPECT_EQ(copy->GetRecordNumber(), 9);
    EXPECT_EQ(copy->GetBytesLeft(), 5u) << "the copy's cursor stays at 0";
}

// Every byte goes through the virtual WriteBYTE, so an override sees all of them.
class CountingRecord : public CQuendaFileRecord {
public:
    using CQuendaFileRecord::CQuendaFileRecord;
    bool WriteBYTE(BYTE value) override {
        ++count;
        return CQuendaFileRecord::WriteBYTE(value);
    }
    int count = 0;
};

TEST(QuendaFileRecord, MultiByteWritersGoThroughWriteBYTE) {
    CountingRecord r(1000, -1);
    ASSERT_TRUE(r.Init(false));
    ASSERT_TRUE(r.WriteUINT32(1) && r.WriteDOUBLE(1.0) && r.WriteUnicode(u"ab") &&
                r.WriteCoord(DocCoord{}));
    // Four bytes for the integer, eight for the double, six for two units with their closing 0,
    // and eight for the coordinate.
    EXPECT_EQ(r.count, 4 + 8 + 6 + 8);
}

}  // namespace

namespace {

TEST(QuendaFileRecord, TypeListGrowsPastItsFirstBlock) {
    CQuendaFileRecord r(1000, -1);
    ASSERT_TRUE(r.Init(false));
    Bytes expected;
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(r.WriteINT16(static_cast<int16_t>(i)));
        expected.push_back(FT_INT16);
    }
    // The 16th code fills the first block; the buffer's length needs 4 more bytes.
    ASSERT_TRUE(r.WriteBuffer("abc", 3));
    expected.insert(expected.end(), {FT_BUFFER, 3, 0, 0, 0});
    // A further write after the growth shows that the list goes on right behind the four length
    // bytes.
    ASSERT_TRUE(r.WriteBYTE(1));
    expected.push_back(FT_BYTE);
    EXPECT_EQ(Codes(r), expected);
    ASSERT_TRUE(r.Reinit(1000, -1));
    EXPECT_TRUE(Codes(r).empty()) << "Reinit starts a new list";
}

}  // namespace
