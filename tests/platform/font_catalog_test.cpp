/*
 * Checks which faces a font catalogue lists for a set of files, what it says of each, and which
 * bytes it hands out. The tests on real fonts share a fixture that finds the installed files or
 * skips the test. The naming and style tests build their own font: they rewrite tables of
 * Liberation Sans in memory, save the result to a temporary file and open a catalogue over it.
 * Faces are addressed by their index in Faces(), which is also the index ReadFontData takes.
 */
#include "platform/font_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_font_catalog.h"

namespace {

using FaceTuple = std::tuple<std::u16string, int32_t, bool, FontKind>;

// Reduces the faces to values that compare and sort as a whole, keeping the catalogue's order.
std::vector<FaceTuple> Tuples(const FontCatalog& catalog) {
    std::vector<FaceTuple> tuples;
    for (const CatalogFace& face : catalog.Faces()) {
        tuples.emplace_back(face.faceName, face.weight, face.italic, face.kind);
    }
    return tuples;
}

// A skip in SetUp keeps the test body from running, so one missing font file skips the test
// instead of failing it. The parameterized fixtures below derive from this class because they
// start from an installed font.
class InstalledFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> missing;
        files_ = rgtest::TestFontFiles(&missing);
        if (!missing.empty()) {
            GTEST_SKIP() << "font packages not installed (scripts/setup.sh installs them), "
                            "missing "
                         << missing.front();
        }
    }
    std::vector<std::string> files_;
};

TEST_F(InstalledFontsTest, FacesCarryTheirOwnFamilyNameWeightAndStyle) {
    const auto catalog = CreateFontCatalogForFiles(files_);
    // This list must stay in tuple order, since it is compared with a sorted copy: name, then
    // weight, then upright before italic. Liberation Sans therefore runs 400 upright, 400 italic,
    // 700 upright, 700 italic.
    const std::vector<FaceTuple> expected = {
        {u"C059", 400, false, FontKind::Type1},
        {u"DejaVu Sans", 400, false, FontKind::TrueType},
        {u"DejaVu Sans", 700, false, FontKind::TrueType},
        {u"DejaVu Sans Mono", 400, false, FontKind::TrueType},
        {u"DejaVu Serif", 400, false, FontKind::TrueType},
        {u"Liberation Mono", 400, false, FontKind::TrueType},
        {u"Liberation Sans", 400, false, FontKind::TrueType},
        {u"Liberation Sans", 400, true, FontKind::TrueType},
        {u"Liberation Sans", 700, false, FontKind::TrueType},
        {u"Liberation Sans", 700, true, FontKind::TrueType},
        {u"Liberation Sans Narrow", 400, false, FontKind::TrueType},
        {u"Nimbus Roman", 400, false, FontKind::TrueType},
        {u"Nimbus Roman", 700, false, FontKind::TrueType},
        {u"Nimbus Sans", 400, false, FontKind::Type1},
        {u"Nimbus Sans", 400, true, FontKind::Type1},
        {u"Nimbus Sans", 700, false, FontKind::Type1},
        {u"URW Bookman", 300, false, FontKind::TrueType},
        {u"URW Bookman", 600, false, FontKind::TrueType},
        // The Type 1 copies of the same faces are left out.
        {u"URW Gothic", 400, false, FontKind::TrueType},
        {u"URW Gothic", 600, false, FontKind::TrueType},
    };
    std::vector<FaceTuple> actual = Tuples(*catalog);
    // Ordered by face name first.
    EXPECT_TRUE(std::is_sorted(
        catalog->Faces().begin(), catalog->Faces().end(),
        [](const CatalogFace& a, const CatalogFace& b) { return a.faceName < b.faceName; }));
    // The check above covers the order of names alone, so faces that share a name are sorted here
    // before the comparison.
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
}

TEST_F(InstalledFontsTest, OrderDoesNotDependOnTheOrderOfTheFiles) {
    std::vector<std::string> reversed(files_.rbegin(), files_.rend());
    const auto forward = CreateFontCatalogForFiles(files_);
    const auto backward = CreateFontCatalogForFiles(reversed);
    ASSERT_EQ(Tuples(*forward), Tuples(*backward));
    // Equal tuples do not prove that the same file was chosen where several offer the same face,
    // so the bytes are compared as well. The assertion above makes every index valid in both
    // catalogues.
    for (size_t i = 0; i < forward->Faces().size(); ++i) {
        std::vector<uint8_t> a;
        std::vector<uint8_t> b;
        ASSERT_TRUE(forward->ReadFontData(i, kFontWholeFile, a));
        ASSERT_TRUE(backward->ReadFontData(i, kFontWholeFile, b));
        EXPECT_EQ(a, b) << "face " << i;
    }
}

TEST_F(InstalledFontsTest, TablesAndWholeFilesAreRead) {
    const std::string file = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
    const auto catalog = CreateFontCatalogForFiles({file});
    ASSERT_EQ(catalog->Faces().size(), 1u);
    std::vector<uint8_t> data;
    ASSERT_TRUE(catalog->ReadFontData(0, kFontWholeFile, data));
    EXPECT_EQ(data.size(), std::filesystem::file_size(file));
    ASSERT_TRUE(catalog->ReadFontData(0, kFontTableName, data));
    // Six bytes are the header of a name table; its first two are the format, high byte first.
    ASSERT_GE(data.size(), 6u);
    EXPECT_EQ(data[0], 0);  // name table format 0 or 1
    EXPECT_LE(data[1], 1);
    EXPECT_TRUE(catalog->ReadFontData(0, MakeFontTableTag('O', 'S', '/', '2'), data));
    // No font table has this tag. A failed read also empties the buffer, which still held the OS/2
    // table.
    EXPECT_FALSE(catalog->ReadFontData(0, MakeFontTableTag('z', 'z', 'z', 'z'), data));
    EXPECT_TRUE(data.empty());
    // With a single face, index 1 is just past the end.
    EXPECT_FALSE(catalog->ReadFontData(1, kFontTableName, data));
}

TEST_F(InstalledFontsTest, Type1FacesHaveOnlyTheirFile) {
    const std::string file = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb";
    const auto catalog = CreateFontCatalogForFiles({file});
    ASSERT_EQ(catalog->Faces().size(), 1u);
    EXPECT_EQ(catalog->Faces()[0].kind, FontKind::Type1);
    std::vector<uint8_t> data;
    // A Type 1 font is not an sfnt file and has no tables to look up by tag, so just the whole
    // file can be read.
    EXPECT_FALSE(catalog->ReadFontData(0, kFontTableName, data));
    ASSERT_TRUE(catalog->ReadFontData(0, kFontWholeFile, data));
    EXPECT_EQ(data.size(), std::filesystem::file_size(file));
}

// The caller must make sure that four bytes exist from `at` on. Each byte is widened to uint32_t
// first, because shifting a promoted int by 24 would overflow for bytes of 0x80 and above.
uint32_t ReadBigEndian32(const std::vector<uint8_t>& data, size_t at) {
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
           (uint32_t{data[at + 2]} << 8) | data[at + 3];
}

// Overwrites in place, highest byte first, and never grows the vector. For example, 250 in 2 bytes
// is written as 00 FA.
void PutBigEndian(std::vector<uint8_t>& data, size_t at, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        data[at++] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// fsSelection bits: italic, bold, oblique.
constexpr uint16_t kSelectionItalic = 0x0001;
constexpr uint16_t kSelectionBold = 0x0020;
constexpr uint16_t kSelectionOblique = 0x0200;

// A copy of an sfnt file with its name table replaced, its OS/2 weight set and the italic,
// bold and oblique bits of its fsSelection replaced by `styleBits`.
std::vector<uint8_t> RewriteFont(const std::vector<uint8_t>& font,
                                 const std::vector<uint8_t>& nameTable, uint16_t weight,
                                 uint16_t styleBits) {
    // An sfnt file starts with a 12-byte header, whose bytes 4 and 5 count the tables, followed by
    // a 16-byte record for each table. Both are copied first and the tables appended behind them,
    // so with 2 tables the first one starts at 12 + 32 = 44.
    const size_t count = (size_t{font[4]} << 8) | font[5];
    std::vector<uint8_t> out(font.begin(), font.begin() + 12 + 16 * count);
    for (size_t i = 0; i < count; ++i) {
        const size_t record = 12 + 16 * i;
        const uint32_t tag = ReadBigEndian32(font, record);
        const uint32_t offset = ReadBigEndian32(font, record + 8);
        const uint32_t length = ReadBigEndian32(font, record + 12);
        std::vector<uint8_t> table(font.begin() + offset, font.begin() + offset + length);
        if (tag == kFontTableName) {
            table = nameTable;
        } else if (tag == MakeFontTableTag('O', 'S', '/', '2')) {
            // In the OS/2 table the weight class is at byte 4 and fsSelection at byte 62, both 16
            // bits wide.
            PutBigEndian(table, 4, weight, 2);
            // Bits other than the three style bits are kept. For example, 0x0040 with the bold bit
            // asked for becomes 0x0060, and 0x0021 with no style bits becomes 0.
            const uint32_t selection = (uint32_t{table[62]} << 8) | table[63];
            constexpr uint32_t kStyle = kSelectionItalic | kSelectionBold | kSelectionOblique;
            PutBigEndian(table, 62, (selection & ~kStyle) | styleBits, 2);
        }
        // The offset has to be taken before the table is appended, while the end of `out` is still
        // where it will begin. The length is that of the replaced table, without padding.
        PutBigEndian(out, record + 8, static_cast<uint32_t>(out.size()), 4);
        PutBigEndian(out, record + 12, static_cast<uint32_t>(table.size()), 4);
        out.insert(out.end(), table.begin(), table.end());
        // Tables begin on 4-byte boundaries, so the size is rounded up: 45 becomes 48, and 48
        // stays.
        out.resize((out.size() + 3) & ~size_t{3});
    }
    return out;
}

// A catalogue over one file: Liberation Sans rewritten by RewriteFont.
std::unique_ptr<FontCatalog> RewrittenFontCatalog(const std::string& label,
                                                  const std::vector<rgtest::NameRecord>& records,
                                                  uint16_t weight, uint16_t styleBits) {
    std::ifstream in("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                     std::ios::binary);
    const std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty. Anything without more than the 12-byte header
    // is refused here, because RewriteFont indexes into it unchecked; the callers assert that the
    // result is not null.
    if (original.size() <= 12) {
        return nullptr;
    }
    // The label keeps the files of different cases apart, so labels must differ between both
    // parameter lists.
    const std::string path = ::testing::TempDir() + "rg_face_name_" + label + ".ttf";
    {
        const std::vector<uint8_t> font =
            RewriteFont(original, rgtest::BuildNameTable(records), weight, styleBits);
        // The stream closes at the end of this block, which puts all bytes on disk before the
        // catalogue opens the file.
        std::ofstream outFile(path, std::ios::binary | std::ios::trunc);
        outFile.write(reinterpret_cast<const char*>(font.data()),
                      static_cast<std::streamsize>(font.size()));
    }
    auto catalog = CreateFontCatalogForFiles({path});
    // The file is gone when the caller gets the catalogue, so the tests using it look at Faces()
    // and do not read font data.
    std::filesystem::remove(path);
    return catalog;
}

// One name table and the face name expected from it. The label also ends the test's name and is
// part of a file name, so it must be made of letters and digits.
struct NamedFontCase {
    const char* label;
    std::vector<rgtest::NameRecord> records;
    std::u16string faceName;
};

// GoogleTest finds this through the argument's namespace and prints the label instead of the bytes
// of the struct.
void PrintTo(const NamedFontCase& c, std::ostream* os) {
    *os << c.label;
}

class FaceNameTest : public InstalledFontsTest,
                     public ::testing::WithParamInterface<NamedFontCase> {};

// The cases below run down an order of preference for name id 1: the Windows record in US English
// (0x0409), then a Windows record in another language, then the Macintosh one. The typographic
// family, id 16, is passed over even when it is in US English. Names are cut to 31 units, so the
// long one ends in "Characte".
TEST_P(FaceNameTest, FaceNameIsTheLegacyWindowsFamilyName) {
    const NamedFontCase& c = GetParam();
    // A weight of 250 is not a multiple of one hundred, so a rounded value would show.
    const auto catalog = RewrittenFontCatalog(c.label, c.records, 250, kSelectionItalic);
    ASSERT_NE(catalog, nullptr);
    ASSERT_EQ(catalog->Faces().size(), 1u);
    const CatalogFace& face = catalog->Faces()[0];
    EXPECT_EQ(face.faceName, c.faceName);
    EXPECT_EQ(face.weight, 250);
    EXPECT_TRUE(face.italic);
    EXPECT_EQ(face.kind, FontKind::TrueType);
}

// Single-byte text for the Macintosh records, without the terminator.
std::vector<uint8_t> Bytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

// Records are {name id, bytes, platform, encoding, language}.
INSTANTIATE_TEST_SUITE_P(
    NameTables, FaceNameTest,
    ::testing::Values(
        // The typographic family (id 16) is what fontconfig would call the family.
        NamedFontCase{"UsEnglishPreferred",
                      {{1, Bytes("Mac Name"), 1, 0, 0},
                       {1, rgtest::Utf16BeBytes(u"German Name"), 3, 1, 0x0407},
                       {1, rgtest::Utf16BeBytes(u"Sample Face Light"), 3, 1, 0x0409},
                       {16, rgtest::Utf16BeBytes(u"Sample Face"), 3, 1, 0x0409},
                       {2, rgtest::Utf16BeBytes(u"Light"), 3, 1, 0x0409},
                       {6, rgtest::Utf16BeBytes(u"SampleFace-Light"), 3, 1, 0x0409}},
                      u"Sample Face Light"},
        NamedFontCase{"AnyWindowsLanguage",
                      {{1, Bytes("Mac Name"), 1, 0, 0},
                       {1, rgtest::Utf16BeBytes(u"Schrift Ä€"), 3, 1, 0x0407},
                       {16, rgtest::Utf16BeBytes(u"Schrift"), 3, 1, 0x0409}},
                      u"Schrift Ä€"},
        NamedFontCase{
            "CutTo31Units",
            {{1, rgtest::Utf16BeBytes(u"A Family Name Of Forty Characters Long"), 3, 1, 0x0409}},
            u"A Family Name Of Forty Characte"},
        NamedFontCase{"NoWindowsName", {{1, Bytes("Mac Name"), 1, 0, 0}}, u"Mac Name"}),
    [](const ::testing::TestParamInfo<NamedFontCase>& param) {
        return std::string(param.param.label);
    });

// The OS/2 values put into the font and the italic flag expected; the expected weight is
// weightClass itself.
struct StyleCase {
    const char* label;
    uint16_t weightClass;
    uint16_t styleBits;
    bool italic;
};

void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << c.label;
}

class FaceStyleTest : public InstalledFontsTest, public ::testing::WithParamInterface<StyleCase> {};

// FreeType's own style flags count the oblique bit as italic and take the bold bit for bold;
// the weight is usWeightClass and only bit 0 makes a face italic.
TEST_P(FaceStyleTest, WeightAndItalicComeFromOs2) {
    const StyleCase& c = GetParam();
    const auto catalog = RewrittenFontCatalog(
        c.label, {{1, rgtest::Utf16BeBytes(u"Styled"), 3, 1, 0x0409}}, c.weightClass, c.styleBits);
    ASSERT_NE(catalog, nullptr);
    ASSERT_EQ(catalog->Faces().size(), 1u);
    EXPECT_EQ(catalog->Faces()[0].weight, c.weightClass);
    EXPECT_EQ(catalog->Faces()[0].italic, c.italic);
}

// The last two cases separate weight from the bold bit: 400 with the bit stays 400, and 900
// without it stays 900.
INSTANTIATE_TEST_SUITE_P(
    Selection, FaceStyleTest,
    ::testing::Values(StyleCase{"ItalicBit", 400, kSelectionItalic, true},
                      StyleCase{"ObliqueBitOnly", 400, kSelectionOblique, false},
                      StyleCase{"BoldBitWithRegularWeight", 400, kSelectionBold, false},
                      StyleCase{"HeavyWithoutBoldBit", 900, 0, false}),
    [](const ::testing::TestParamInfo<StyleCase>& param) {
        return std::string(param.param.label);
    });

TEST(FontCatalogTest, FilesThatAreNoFontsAreLeftOut) {
    // One path does not exist and the other is a text file. Both are passed over without an error,
    // which leaves an empty catalogue where even index 0 is out of range.
    const auto catalog = CreateFontCatalogForFiles(
        {"/nonexistent/font.ttf", std::string(RG_SOURCE_DIR) + "/CMakeLists.txt"});
    EXPECT_TRUE(catalog->Faces().empty());
    std::vector<uint8_t> data;
    EXPECT_FALSE(catalog->ReadFontData(0, kFontWholeFile, data));
}

TEST(FontCatalogTest, SystemFacesHaveUsableNames) {
    // The faces depend on the machine, so just properties that hold for any face are checked, and
    // an empty list passes too.
    const auto catalog = CreateSystemFontCatalog();
    for (const CatalogFace& face : catalog->Faces()) {
        EXPECT_FALSE(face.faceName.empty());
        EXPECT_LE(face.faceName.size(), kMaxFaceNameUnits);
    }
}

}  // namespace
