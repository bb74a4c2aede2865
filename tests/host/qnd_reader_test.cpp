/*
 * Builds QND streams in memory, passes them to ReadQnd or DumpQnd and checks the parsed records,
 * the reported faults and the dump text. A chained builder writes the eight signature bytes and
 * then records, each made of a 32-bit tag, a 32-bit payload size and the payload. Records are
 * numbered from 1 in stream order, and 0 stands for the top level when children are asked for.
 * References inside payloads use the same numbers, so adding a record to a test stream shifts the
 * references, offsets and numbers expected after it.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/qnd_reader/qnd_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian byte builder for payloads and whole streams.
class B {
public:
    // Every append method returns the builder itself, so a whole stream is one expression. The
    // result has to be copied out through bytes within that expression, because the temporary
    // builder dies at its end.
    B& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    // The low byte goes first whatever the machine's own order: U16(0x270F) appends 0F 27. U32
    // relies on this and sends its low half first.
    B& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    B& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
    // The terminator is always written, so an empty string still takes one byte.
    B& Az(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return U8(0);
    }
    // No terminator here, as for the three type letters in the header, which the version number
    // follows directly.
    B& Raw(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // Each UTF-16 unit takes two bytes, so u"ab" is 4 bytes here and 6 through Wz, which adds a
    // zero unit.
    B& Wide(const std::u16string& s) {
        for (char16_t unit : s) {
            U16(unit);
        }
        return *this;
    }
    B& Wz(const std::u16string& s) { return Wide(s).U16(0); }
    B& Add(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    B& Sig() { return Add({0x51, 0x4E, 0x44, 0x41, 0xA3, 0xA3, 0x0D, 0x0A}); }
    // The size field counts the payload alone, not the eight bytes of tag and size. A marker
    // without payload therefore takes 8 bytes in the stream.
    B& Rec(uint32_t tag, const Bytes& payload = {}) {
        return U32(tag).U32(static_cast<uint32_t>(payload.size())).Add(payload);
    }
    Bytes bytes;
};

// The payload is 31 bytes: 3 letters, 12 for the numbers, 11 and 4 for the terminated texts and 1
// for the empty one. The offsets expected in the tests depend on this length.
Bytes HeaderPayload() {
    return B().Raw("QDV").U32(123).U32(0).U32(0).Az("RasterGate").Az("7.0").Az("").bytes;
}

Bytes TwoPixelPng() {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA;
    // The second pixel is half-transparent blue, so swapped channels or colours multiplied by
    // alpha would both show when it is read back.
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    png_alloc_size_t size = 0;
    // With no buffer, libpng only reports the number of bytes needed, which sizes the vector for
    // the second call.
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr), 0);
    Bytes png(size);
    EXPECT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, nullptr), 0);
    // The second call stores the length really written in size, so the vector is trimmed to it.
    png.resize(size);
    return png;
}

TEST(QndReader, ReadsFramesFieldsLevelsAndReferences) {
    const Bytes png = TwoPixelPng();
    // The numbers on the right are record numbers. Marker 3 opens a level under record 2 and
    // marker 7 one under record 6; markers 9 and 14 close them, innermost first. Records 5 and 6
    // both refer to the bitmap in record 4.
    const Bytes bytes =
        B().Sig()
            .Rec(2, HeaderPayload())                          // 1
            .Rec(40)                                          // 2
            .Rec(1)                                           // 3
            .Rec(68, B().Wz(u"ab").Add(png).bytes)            // 4
            .Rec(4115, B().U32(4).U8(1).Add(Bytes(7)).bytes)  // 5
            .Rec(198,
                 B().U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U32(7).U32(8).U32(4).bytes)  // 6
            .Rec(1)                                                                         // 7
            .Rec(4190, {0})                                                                 // 8
            .Rec(0)                                                                         // 9
            .Rec(50, {1, 2, 3})                                                             // 10
            .Rec(150, B().U32(10).bytes)                                                    // 11
            .Rec(150, B().U32(0).bytes)                                                     // 12
            .Rec(150, B().U32(0xFFFFFFFF).bytes)                                            // 13
            .Rec(0)                                                                         // 14
            .Rec(3)                                                                         // 15
            .bytes;
    const QndDocument doc = ReadQnd(bytes);
    ASSERT_EQ(doc.records.size(), 15u);
    EXPECT_TRUE(doc.complete);
    EXPECT_EQ(doc.Tags(), (std::vector<uint32_t>{2, 40, 1, 68, 4115, 198, 1, 4190, 0, 50, 150, 150,
                                                 150, 0, 3}));
    const QndRecord& header = doc.Record(1);
    // Offsets count from the start of the stream, so the first record comes right after the
    // signature.
    EXPECT_EQ(header.offset, 8u);
    EXPECT_EQ(header.Ascii("type"), "QDV");
    EXPECT_EQ(header.Int("version"), 123);
    EXPECT_EQ(header.Ascii("producer"), "RasterGate");
    EXPECT_EQ(header.Ascii("extra"), "");
    // Signature, then tag and size, then the header payload: 8 + 8 + 31 = 47, the offset that the
    // fault cases use for a second record.
    EXPECT_EQ(doc.Record(2).offset, 8u + 8 + 31);

    // Open and close markers are records with numbers of their own, but child lists leave them
    // out.
    EXPECT_EQ(doc.ChildTags(0), (std::vector<uint32_t>{2, 40, 3}));
    // Records 10 to 13 come after the inner level has closed at 9, so they belong to record 2
    // again.
    EXPECT_EQ(doc.ChildTags(2), (std::vector<uint32_t>{68, 4115, 198, 50, 150, 150, 150}));
    EXPECT_EQ(doc.ChildTags(6), (std::vector<uint32_t>{4190}));
    // The parent is the record just before the open marker, here 6, and not marker 7 itself.
    EXPECT_EQ(doc.Record(8).parent, 6u);
    EXPECT_EQ(doc.Record(8).depth, 2);
    EXPECT_EQ(doc.Record(9).depth, 1) << "a closing marker sits at its owner's depth";

    const QndRecord& bitmap = doc.Record(4);
    EXPECT_EQ(bitmap.Text("name"), u"ab");
    ASSERT_TRUE(bitmap.image.has_value());
    EXPECT_EQ(bitmap.image->width, 2u);
    EXPECT_EQ(bitmap.image->height, 1u);
    EXPECT_EQ(bitmap.image->Pixel(1, 0), (Bytes{0, 0, 255, 128}));
    // The bitmap is 2 pixels wide, so x = 2 is the first column outside it.
    EXPECT_THROW(bitmap.image->Pixel(2, 0), std::out_of_range);
    EXPECT_EQ(doc.Record(6).Int("bitmap"), 4);
    // The first eight values are 1 to 8 in order, so a field read from the wrong place gives a
    // different number.
    EXPECT_EQ(doc.Record(6).Int("bottomLeftY"), 8);
    // The same tag also accepts 10 and 0 in records 11 and 12; 0xFFFFFFFF comes back as a signed
    // -1.
    EXPECT_EQ(doc.Record(13).Int("colour"), -1);
    // An unknown field name, a text field read as a number and a record number past 15 all throw
    // the same exception type.
    EXPECT_THROW(doc.Record(6).Int("nothing"), std::out_of_range);
    EXPECT_THROW(doc.Record(4).Int("name"), std::out_of_range);
    EXPECT_THROW(doc.Record(16), std::out_of_range);
}

TEST(QndReader, BitmapsOverTheDecodeLimit) {
    const Bytes bytes = B().Sig()
                            .Rec(2, HeaderPayload())
                            .Rec(40)
                            .Rec(1)
                            .Rec(68, B().Wz(u"ab").Add(TwoPixelPng()).bytes)
                            .Rec(0)
                            .Rec(3)
                            .bytes;
    QndReadOptions options;
    options.decodeLimitBytes = 7;  // the 2 x 1 RGBA decode takes 8
    EXPECT_THROW(ReadQnd(bytes, options), QndFormatError);

    // The same image over the same limit is now accepted: its size is still known, but no pixels
    // are stored.
    options.headerOnlyOverLimit = true;
    const QndDocument doc = ReadQnd(bytes, options);
    const QndRecord& bitmap = doc.Record(4);
    ASSERT_TRUE(bitmap.image.has_value());
    EXPECT_EQ(bitmap.image->width, 2u);
    EXPECT_EQ(bitmap.image->height, 1u);
    EXPECT_TRUE(bitmap.image->rgba.empty());

    // The limit is inclusive, so 8 bytes are enough for a decode that takes exactly 8.
    options.decodeLimitBytes = 8;
    EXPECT_EQ(ReadQnd(bytes, options).Record(4).image->rgba.size(), 8u);
}

struct FaultCase {
    const char* name;
    Bytes bytes;
    // The record at which the fault is reported, or 0 when the signature already fails.
    uint32_t number;
    // Where that record starts, not the position of the bad byte inside it.
    uint64_t offset;
    // Only a part of the text, looked up with find, so the rest of the wording may change.
    const char* message;
};

TEST(QndReader, FaultsNameTheRecordAndOffset) {
    const Bytes good = B().Sig().Rec(2, HeaderPayload()).bytes;  // record 2 starts at 47
    // Puts the given bytes after a valid header, which makes the first added record number 2 at
    // offset 47.
    auto then = [&good](B more) { return B().Add(good).Add(more.bytes).bytes; };
    const Bytes png = TwoPixelPng();
    // Most streams stop at the faulty record and have no end record, so they also show that the
    // earlier fault is the one reported. Where the fault is in record 3, the offset adds the
    // record between: 47 + 8 = 55 after a bare marker, and 4 bytes of name plus the PNG more after
    // a bitmap. A missing end record is reported where the next record would have started, so the
    // header-only stream gives number 2 at offset 47.
    const FaultCase cases[] = {
        {"reversed signature", B().Raw("ADNQ").Add({0xA3, 0xA3, 0x0D, 0x0A}).Rec(3).bytes, 0, 0,
         "signature"},
        {"short signature", B().Raw("QNDA").bytes, 0, 0, "signature"},
        {"frame cut short", then(B().U32(3).U8(0)), 2, 47, "inside a record's tag and size"},
        {"payload past the end", then(B().U32(45).U32(17).Add(Bytes(16))), 2, 47,
         "runs past the end"},
        {"unknown tag", then(B().Rec(9999)), 2, 47, "unknown tag"},
        {"wrong fixed size", then(B().Rec(45, Bytes(16))), 2, 47, "the tag's size is 17"},
        {"size on a marker", then(B().Rec(3, {0})), 2, 47, "the tag's size is 0"},
        {"unterminated name", then(B().Rec(48, B().U8(13).Wide(u"L").bytes)), 2, 47,
         "unterminated"},
        {"bytes after the name", then(B().Rec(48, B().U8(13).Wz(u"L").U8(0).bytes)), 2, 47,
         "after the last field"},
        {"header with a missing text",
         B().Sig()
             .Rec(2, B().Raw("QDV").U32(123).U32(0).U32(0).Az("RasterGate").Az("7.0").bytes)
             .bytes,
         1, 8, "extra"},
        {"wrong property key", then(B().Rec(189, B().Wz(u"Name").Wz(u"x").bytes)), 2, 47,
         "Gallery"},
        {"face names differ",
         then(B().Rec(2000, B().Wz(u"Arial").Wz(u"Arimo").Add(Bytes(10)).bytes)), 2, 47, "differ"},
        {"odd text string", then(B().Rec(2201, {0x41, 0, 0x42})), 2, 47, "odd byte count"},
        {"reference to the wrong tag", then(B().Rec(4115, B().U32(1).U8(1).Add(Bytes(7)).bytes)), 2,
         47, "refers to record 1 of tag 2"},
        {"reference forward", then(B().Rec(198, B().Add(Bytes(32)).U32(2).bytes)), 2, 47,
         "not an earlier record"},
        {"font reference 0", then(B().Rec(2907, B().U32(0).bytes)), 2, 47, "not an earlier record"},
        {"font reference -2", then(B().Rec(2907, B().U32(0xFFFFFFFE).bytes)), 2, 47,
         "not an earlier record"},
        {"colour reference to a bitmap",
         then(B().Rec(68, B().Wz(u"b").Add(png).bytes).Rec(151, B().U32(2).bytes)), 3,
         47 + 8 + 4 + png.size(), "of tag 68"},
        {"bad PNG", then(B().Rec(68, B().Wz(u"b").Raw("not a png").bytes)), 2, 47, "PNG"},
        {"empty PNG", then(B().Rec(68, B().Wz(u"b").bytes)), 2, 47, "no PNG data"},
        {"close without a level", then(B().Rec(0)), 2, 47, "none is open"},
        {"open as the first record", B().Sig().Rec(1).bytes, 1, 8, "no record before it"},
        {"open right after an open", then(B().Rec(1).Rec(1)), 3, 55, "no record before it"},
        {"end with a level open", then(B().Rec(1).Rec(3)), 3, 55, "levels open"},
        {"bytes after the end", then(B().Rec(3).Rec(40)), 3, 55, "follow record 3"},
        {"no end record", good, 2, 47, "without record 3"},
    };
    for (const FaultCase& c : cases) {
        try {
            // Only QndFormatError is caught below; another exception type would leave the loop and
            // fail the whole test.
            ReadQnd(c.bytes);
            ADD_FAILURE() << c.name << ": no fault reported";
        } catch (const QndFormatError& error) {
            EXPECT_EQ(error.RecordNumber(), c.number) << c.name << ": " << error.what();
            EXPECT_EQ(error.Offset(), c.offset) << c.name << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

TEST(QndReader, FontReferenceMinusOneIsTheDefaultFont) {
    // For this tag -1 is a legal value, although 0 and -2 are faults in the table above.
    const QndDocument doc = ReadQnd(
        B().Sig().Rec(2, HeaderPayload()).Rec(2907, B().U32(0xFFFFFFFF).bytes).Rec(3).bytes);
    EXPECT_EQ(doc.Record(2).Int("font"), -1);
}

TEST(QndReader, IncompleteDocumentsOnRequest) {
    // The stream stops with a level open and no end record. Either is a fault by default, and
    // allowIncomplete accepts both.
    const Bytes bytes = B().Sig().Rec(2, HeaderPayload()).Rec(40).Rec(1).Rec(41).bytes;
    EXPECT_THROW(ReadQnd(bytes), QndFormatError);
    const QndDocument doc = ReadQnd(bytes, QndReadOptions{.allowIncomplete = true});
    EXPECT_FALSE(doc.complete);
    EXPECT_EQ(doc.ChildTags(2), (std::vector<uint32_t>{41}));
    // A record cut short stays a fault.
    Bytes cut = bytes;
    // Leaves 7 of the last record's 8 bytes of tag and size.
    cut.pop_back();
    EXPECT_THROW(ReadQnd(cut, QndReadOptions{.allowIncomplete = true}), QndFormatError);
}

TEST(QndReader, DumpShowsOneIndentedRecordPerLine) {
    // The details payload is 19 bytes: 1 for the flags, 16 for the eight UTF-16 units of the name
    // and 2 for the terminator.
    const Bytes bytes =
        B().Sig().Rec(43).Rec(1).Rec(48, B().U8(13).Wz(u"Layer \u00e91").bytes).Rec(0).Rec(3).bytes;
    // The name comes out as UTF-8. Its literal is split before the 1 because a hex escape takes in
    // every hex digit that follows, so \xA9 and 1 would otherwise merge.
    EXPECT_EQ(ReadQnd(bytes).Dump(),
              "#1 43 REC_LAYER\n"
              "#2 1 REC_OPEN_LEVEL\n"
              "  #3 48 REC_LAYER_DETAILS size=19 flags=13 name=u\"Layer \xC3\xA9"
              "1\"\n"
              "#4 0 REC_CLOSE_LEVEL\n"
              "#5 3 REC_FILE_END\n");
    // A faulty stream dumps what came before the fault, then the fault.
    Bytes bad = bytes;
    // Cuts off the end record, which is a bare 8-byte marker, to make room for the bad one.
    bad.resize(bad.size() - 8);
    // Tag 0x270F is 9999 with an empty payload.
    bad.insert(bad.end(), {0x0F, 0x27, 0, 0, 0, 0, 0, 0});
    const std::string dump = DumpQnd(bad);
    EXPECT_NE(dump.find("#4 0 REC_CLOSE_LEVEL\nerror: record #5 (tag 9999) at offset"),
              std::string::npos)
        << dump;
}

TEST(QndReader, DumpShowsStoriesWithTheirTextAndFixedValues) {
    // Fixed-point values carry 16 fraction bits: 0x18000 is 98304, and 98304 / 65536 = 1.5.
    // 0xFFFF8000 is read as signed -32768 and gives -0.5.
    const Bytes bytes = B().Sig()
                            .Rec(2101, B().U32(0x10000)
                                           .U32(0)
                                           .U32(0xFFFF8000)
                                           .U32(0x20000)
                                           .U32(1000)
                                           .U32(2000)
                                           .U32(0)
                                           .bytes)
                            .Rec(1)
                            .Rec(2919, B().U32(0x18000).bytes)
                            .Rec(2200)
                            .Rec(1)
                            .Rec(2201, B().Wide(u"Hi \"x\"").bytes)
                            .Rec(2202, B().U16(0xE9).bytes)
                            .Rec(2203)
                            .Rec(0)
                            .Rec(0)
                            .Rec(3)
                            .bytes;
    // Fixed-point fields show the raw number with the scaled one in brackets, while x and y appear
    // as plain numbers. The string has no terminator, so its six characters make 12 bytes, and its
    // quotes are escaped in the dump.
    EXPECT_EQ(ReadQnd(bytes).Dump(),
              "#1 2101 REC_TEXT_STORY_MATRIX size=28 a=65536(1) b=0(0) c=-32768(-0.5) "
              "d=131072(2) x=1000 y=2000 value=0\n"
              "#2 1 REC_OPEN_LEVEL\n"
              "  #3 2919 REC_TEXT_ASPECT size=4 value=98304(1.5)\n"
              "  #4 2200 REC_TEXT_LINE\n"
              "  #5 1 REC_OPEN_LEVEL\n"
              "    #6 2201 REC_TEXT_STRING size=12 text=u\"Hi \\\"x\\\"\"\n"
              "    #7 2202 REC_TEXT_CHAR size=2 text=u\"\xC3\xA9\"\n"
              "    #8 2203 REC_TEXT_LINE_END\n"
              "  #9 0 REC_CLOSE_LEVEL\n"
              "#10 0 REC_CLOSE_LEVEL\n"
              "#11 3 REC_FILE_END\n");
}

}  // namespace
