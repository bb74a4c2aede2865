/*
 * Tests how CFontMapper turns a PostScript font name into a face name, weight, bold and italic. A
 * test fills a fake catalogue with faces and raw font data, Build has the mapper read it into a
 * table keyed by the lower-cased PostScript name, and Map looks names up. A name without an entry
 * is answered by a guess made from its spelling, so many tests pick face names that the guess
 * could not produce. The catalogue also counts reads, which shows what was skipped before its data
 * was touched. The byte-order flag and the default catalogue are global, so tests that change them
 * set them back.
 */
#include "fonts/font_mapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "base/byte_order.h"
#include "support/fake_font_catalog.h"

namespace {

using rgtest::BuildNameTable;
using rgtest::FakeFontCatalog;
using rgtest::NameRecord;
using rgtest::Utf16BeBytes;

// The starting values -1 and 9 are not valid answers, so an output that MapPostScriptName leaves
// unwritten stands out.
struct Mapped {
    std::u16string face;
    int32_t weight = -1;
    BYTE bold = 9;
    BYTE italic = 9;
};

Mapped Map(CFontMapper& mapper, const std::u16string& name) {
    Mapped m;
    m.face = mapper.MapPostScriptName(name, m.weight, m.bold, m.italic);
    return m;
}

// A mapper built over `catalog`.
std::unique_ptr<CFontMapper> Build(std::shared_ptr<FakeFontCatalog> catalog) {
    // The mapper takes over this reference. Tests that keep their own pointer can still ask the
    // catalogue for its read counts.
    auto mapper = std::make_unique<CFontMapper>(std::move(catalog));
    mapper->BuildFontTable();
    return mapper;
}

struct GuessCase {
    std::u16string name;
    std::u16string face;
    int32_t weight;
    BYTE bold;
    BYTE italic;
};

// Copies unit by unit, so it fits ASCII names only.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

void PrintTo(const GuessCase& c, std::ostream* os) {
    *os << Narrow(c.name);
}

class GuessTest : public ::testing::TestWithParam<GuessCase> {};

TEST_P(GuessTest, NameNotInstalledBecomesAPlausibleFace) {
    const GuessCase& c = GetParam();
    // The catalogue is empty, so every lookup misses and the guess has to answer.
    auto mapper = Build(std::make_shared<FakeFontCatalog>());
    const Mapped m = Map(*mapper, c.name);
    EXPECT_EQ(m.face, c.face);
    EXPECT_EQ(m.weight, c.weight);
    EXPECT_EQ(m.bold, c.bold);
    EXPECT_EQ(m.italic, c.italic);
}

// SampleSerifPS-BoldItalicMT loses "MT", then "-BoldItalic", which gives 700 and both flags; a
// space goes in where a capital follows a small letter, giving Sample Serif PS. A capital after a
// digit is split off too, but a run of capitals such as ABCSans is not. Hyphens that are left
// become spaces. Endings are matched with their case, so "-bold" stays in the name and the weight
// stays 400.
INSTANTIATE_TEST_SUITE_P(
    Heuristic, GuessTest,
    ::testing::Values(GuessCase{u"SampleSansMT", u"Sample Sans", 400, 0, 0},
                      GuessCase{u"SampleSans-BoldMT", u"Sample Sans", 700, 1, 0},
                      GuessCase{u"SampleSerifPS-BoldItalicMT", u"Sample Serif PS", 700, 1, 1},
                      GuessCase{u"SampleSans-BoldOblique", u"Sample Sans", 700, 1, 1},
                      GuessCase{u"SampleSans-Oblique", u"Sample Sans", 400, 0, 1},
                      GuessCase{u"SampleSans-Italic", u"Sample Sans", 400, 0, 1},
                      GuessCase{u"SampleSans-RegularMT", u"Sample Sans", 400, 0, 0},
                      GuessCase{u"SampleSerif-Roman", u"Sample Serif", 400, 0, 0},
                      GuessCase{u"SampleCode-Mono", u"Sample Code", 400, 0, 0},
                      // Each suffix is tried once: the second "MT" stays.
                      GuessCase{u"SampleMTMT", u"Sample MT", 400, 0, 0},
                      GuessCase{u"SampleSans-bold", u"Sample Sans bold", 400, 0, 0},
                      GuessCase{u"ABCSans", u"ABCSans", 400, 0, 0},
                      GuessCase{u"Sample2Sans", u"Sample2 Sans", 400, 0, 0},
                      GuessCase{u"Sample-Sans-Wide", u"Sample Sans Wide", 400, 0, 0},
                      GuessCase{u"aB", u"a B", 400, 0, 0}, GuessCase{u"-", u" ", 400, 0, 0}));

TEST(FontMapperTest, EmptyNameKeepsTheCallersWeight) {
    auto mapper = Build(std::make_shared<FakeFontCatalog>());
    // The three outputs start with values that are not defaults: the flags must be cleared, while
    // the weight must be left alone.
    int32_t weight = 123;
    BYTE bold = 1;
    BYTE italic = 1;
    EXPECT_EQ(mapper->MapPostScriptName(u"", weight, bold, italic), u"");
    EXPECT_EQ(weight, 123);
    EXPECT_EQ(bold, 0);
    EXPECT_EQ(italic, 0);
}

TEST(FontMapperTest, LookupIgnoresAsciiCase) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    // The guess for this name would be Sample Sans at 400 without italic, so the answers below can
    // come only from the entry.
    catalog->AddTrueTypeFace(u"Installed Sans", 500, true, {u"SampleSansMT"});
    auto mapper = Build(catalog);
    for (const std::u16string name : {u"samplesansmt", u"SAMPLESANSMT", u"SampleSansMT"}) {
        const Mapped m = Map(*mapper, name);
        EXPECT_EQ(m.face, u"Installed Sans");
        EXPECT_EQ(m.weight, 500);
        EXPECT_EQ(m.italic, 1);
    }
}

// The two lists run in parallel: bold[i] is the flag expected for weights[i].
struct BoldCase {
    const char* label;
    std::vector<int32_t> weights;
    std::vector<BYTE> bold;  // expected, per weight
};

void PrintTo(const BoldCase& c, std::ostream* os) {
    *os << c.label;
}

class BoldRuleTest : public ::testing::TestWithParam<BoldCase> {};

TEST_P(BoldRuleTest, BoldOnlyWhenTheFaceHasAtMostTwoWeights) {
    const BoldCase& c = GetParam();
    auto catalog = std::make_shared<FakeFontCatalog>();
    for (int32_t weight : c.weights) {
        // The hundreds digit becomes a character, 700 giving "W7", so the weights have to be
        // multiples of 100 from 100 to 900.
        const std::u16string suffix = u"W" + std::u16string(1, u'0' + weight / 100);
        catalog->AddTrueTypeFace(u"Family", weight, false, {u"Family-" + suffix});
        // The italic twin has the same weight. Two weights therefore make four faces, which shows
        // that the rule counts distinct weights and not faces.
        catalog->AddTrueTypeFace(u"Family", weight, true, {u"Family-" + suffix + u"It"});
    }
    auto mapper = Build(catalog);
    for (size_t i = 0; i < c.weights.size(); ++i) {
        const std::u16string suffix = u"W" + std::u16string(1, u'0' + c.weights[i] / 100);
        // Upright and italic faces of one weight must get the same bold flag.
        for (const std::u16string& name : {u"Family-" + suffix, u"Family-" + suffix + u"It"}) {
            const Mapped m = Map(*mapper, name);
            EXPECT_EQ(m.face, u"Family");
            EXPECT_EQ(m.weight, c.weights[i]);
            EXPECT_EQ(m.bold, c.bold[i]) << "weight " << c.weights[i];
        }
    }
}

// With 400 and 700 the heavier is bold. A lone 700 is not, since the family has nothing lighter to
// set it against, and with three weights none is.
INSTANTIATE_TEST_SUITE_P(Weights, BoldRuleTest,
                         ::testing::Values(BoldCase{"RegularAndBold", {400, 700}, {0, 1}},
                                           BoldCase{"BoldOnly", {700}, {0}},
                                           BoldCase{"ThreeWeights", {300, 400, 700}, {0, 0, 0}}),
                         [](const ::testing::TestParamInfo<BoldCase>& param) {
                             // The label becomes part of the test's name, where googletest takes
                             // only letters, digits and underscores.
                             return std::string(param.param.label);
                         });

TEST(FontMapperTest, FirstFaceUnderAPostScriptNameAnswers) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    catalog->AddTrueTypeFace(u"First", 400, false, {u"Shared-Name"});
    // Differs from the first name only in case, so both fold to the same key.
    catalog->AddTrueTypeFace(u"Second", 700, false, {u"shared-name"});
    auto mapper = Build(catalog);
    EXPECT_EQ(Map(*mapper, u"Shared-Name").face, u"First");
    // The later face does not replace the entry under the shared key, but it is still listed among
    // the faces.
    EXPECT_EQ(mapper->ByPostScriptName().size(), 1u);
    EXPECT_EQ(mapper->Faces().size(), 2u);
}

TEST(FontMapperTest, OnlyUtf16NamesBeginningWithAZeroByteAreTaken) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    // Single-byte (Macintosh) records and a UTF-16 name whose first character is above U+00FF.
    catalog->AddFace({u"Narrow", 400, false, FontKind::TrueType},
                     {{kFontTableName, BuildNameTable({{6, {'N', 'a', 'r', 'r', 'o', 'w'}, 1, 0, 0},
                                                       {6, Utf16BeBytes(u"\u0100Wide")}})}});
    // The capital N would be 00 4E in UTF-16, but the first record starts with 'N' itself. U+0100
    // is stored as 01 00, so the second record does not begin with a zero byte either.
    auto mapper = Build(catalog);
    EXPECT_TRUE(mapper->ByPostScriptName().empty());
    EXPECT_EQ(Map(*mapper, u"Narrow").face, u"Narrow");
    // The added space shows that this is the guess and not an installed name.
    EXPECT_EQ(Map(*mapper, u"\u0100Wide").face, u"\u0100 Wide");
}

TEST(FontMapperTest, NameRecordsShorterThanOneUnitAreSkipped) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    // Without the skip, the one-byte record would enter the regular face with no PostScript
    // name, hiding it from the weight statistics and making both entries come out wrong.
    catalog->AddFace({u"Short", 400, false, FontKind::TrueType},
                     {{kFontTableName,
                       BuildNameTable({{6, {0}}, {6, {}}, {6, Utf16BeBytes(u"Short-Regular")}})}});
    catalog->AddTrueTypeFace(u"Short", 700, false, {u"Short-Bold"});
    auto mapper = Build(catalog);
    // Neither the one-byte record nor the empty one may leave an entry under the empty name.
    EXPECT_EQ(mapper->ByPostScriptName().count(u""), 0u);
    EXPECT_EQ(Map(*mapper, u"Short-Regular").bold, 0);
    // Both faces have entered with their names, so the family has the weights 400 and 700 and the
    // heavier is bold.
    EXPECT_EQ(Map(*mapper, u"Short-Bold").bold, 1);
}

TEST(FontMapperTest, NameReadAsEmptyIsStoredUnderTheEmptyKey) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    // The four bytes are two units, zero and then 'x'. The first byte is zero, so the record is
    // taken, but the text ends at the zero unit and reads as empty.
    catalog->AddFace({u"Blank", 400, false, FontKind::TrueType},
                     {{kFontTableName, BuildNameTable({{6, {0, 0, 0, 'x'}}})}});
    auto mapper = Build(catalog);
    ASSERT_EQ(mapper->ByPostScriptName().count(u""), 1u);
    int32_t weight = 1;
    BYTE bold = 0;
    BYTE italic = 0;
    // Even with an entry under the empty key, an empty name is not looked up: otherwise the face
    // would be Blank and the weight 400.
    EXPECT_EQ(mapper->MapPostScriptName(u"", weight, bold, italic), u"");
    EXPECT_EQ(weight, 1);
}

TEST(FontMapperTest, EveryTruncationOfTheNameTableIsReadSafely) {
    // The table has two names so that cuts fall in the header, in either record and in either
    // string.
    const std::vector<uint8_t> table =
        BuildNameTable({{1, Utf16BeBytes(u"Cut")}, {6, Utf16BeBytes(u"Cut-Regular")}});
    // The full size is included as the one length at which the name must be found.
    for (size_t size = 0; size <= table.size(); ++size) {
        auto catalog = std::make_shared<FakeFontCatalog>();
        catalog->AddFace(
            {u"Cut", 400, false, FontKind::TrueType},
            {{kFontTableName, std::vector<uint8_t>(table.begin(), table.begin() + size)}});
        auto mapper = Build(catalog);
        // A table short by a single byte must give no entry at all, not one under a shortened
        // name.
        EXPECT_EQ(mapper->ByPostScriptName().count(u"cut-regular"), size == table.size() ? 1u : 0u)
            << "size " << size;
    }
}

TEST(FontMapperTest, RecordsPointingOutsideTheTableArePassedOver) {
    std::vector<uint8_t> table =
        BuildNameTable({{6, Utf16BeBytes(u"Outside")}, {6, Utf16BeBytes(u"Inside")}});
    // First record: offset far past the end; the count claims more records than there are.
    table[6 + 10] = 0xFF;
    table[6 + 11] = 0xF0;
    // Low byte of the big-endian record count at bytes 2 and 3: the count goes from 2 to 255.
    table[3] = 0xFF;
    auto catalog = std::make_shared<FakeFontCatalog>();
    catalog->AddFace({u"Bounds", 400, false, FontKind::TrueType}, {{kFontTableName, table}});
    auto mapper = Build(catalog);
    EXPECT_EQ(mapper->ByPostScriptName().count(u"outside"), 0u);
    // Reading has to go on past the bad record to reach this name, and then stop without trusting
    // the count.
    EXPECT_EQ(Map(*mapper, u"Inside").face, u"Bounds");
}

// Raw font data and the two names expected in the entry made from it.
struct Type1Case {
    const char* label;
    std::string data;
    std::u16string postScriptName;  // empty: nothing added
    std::u16string face;
};

void PrintTo(const Type1Case& c, std::ostream* os) {
    *os << c.label;
}

class Type1Test : public ::testing::TestWithParam<Type1Case> {};

TEST_P(Type1Test, PostScriptNameComesFromTheFontData) {
    const Type1Case& c = GetParam();
    auto catalog = std::make_shared<FakeFontCatalog>();
    catalog->AddType1Face(u"Reported", 400, false, c.data);
    auto mapper = Build(catalog);
    // One entry is expected in every case. Where a driver marker is found but no name follows it,
    // the entry is still made, with that name empty.
    ASSERT_EQ(mapper->ByPostScriptName().size(), 1u);
    const FontFaceInfo& entry = mapper->ByPostScriptName().begin()->second;
    EXPECT_EQ(entry.postScriptName, c.postScriptName);
    EXPECT_EQ(entry.faceName, c.face);
}

// After the driver marker come the face name and then the PostScript name, each ended by a zero
// byte or by the end of the data, and this face name replaces the one the catalogue reported. A
// header gives only the PostScript name, up to the next blank or the end, so the face stays
// Reported. The s suffix keeps the bytes behind the embedded zeros in the string.
INSTANTIATE_TEST_SUITE_P(
    Markers, Type1Test,
    ::testing::Values(
        Type1Case{"DriverInfo", "..PostScript\0Face Name\0Face-PS\0tail"s, u"Face-PS",
                  u"Face Name"},
        Type1Case{"DriverInfoInAnsi", "PostScript\0Caf\xE9\0Caf\xE9-PS"s, u"Caf\u00E9-PS",
                  u"Caf\u00E9"},
        Type1Case{"DriverInfoAtTheEnd", "xxPostScript", u"", u""},
        Type1Case{"DriverInfoUnterminated", "PostScript\0Face"s, u"", u"Face"},
        Type1Case{"Header", "\x80\x01\x10\x00\x00\x00%!PS-AdobeFont-1.0: Sample-Roman 1.00\n"s,
                  u"Sample-Roman", u"Reported"},
        Type1Case{"HeaderToTheEnd", "%!PS-AdobeFont-1.0: Sample-End", u"Sample-End", u"Reported"},
        // The driver marker wins over the header wherever each stands.
        Type1Case{"BothMarkers", "%!PS-AdobeFont-1.0: Hdr 1\nPostScript\0Drv\0Drv-PS"s, u"Drv-PS",
                  u"Drv"}),
    [](const ::testing::TestParamInfo<Type1Case>& param) {
        return std::string(param.param.label);
    });

TEST(FontMapperTest, Type1WithoutMarkerIsReportedInUtf8AndLeftOut) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    // The data resembles a Type 1 header but contains neither marker; in the next face the leading
    // percent sign is absent.
    catalog->AddType1Face(u"S\u00FC\u00DF Face", 400, false, "%!FontType1-1.0: Other 1.0");
    catalog->AddType1Face(u"Partial", 400, false, "!PS-AdobeFont-1.0");
    ::testing::internal::CaptureStderr();
    // The messages are written during the build, so the capture has to surround it.
    auto mapper = Build(catalog);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The face name is UTF-16 in the catalogue and UTF-8 in the message: U+00FC becomes C3 BC and
    // U+00DF becomes C3 9F.
    EXPECT_EQ(err, "Type1 not added: S\xC3\xBC\xC3\x9F Face\nType1 not added: Partial\n");
    EXPECT_TRUE(mapper->ByPostScriptName().empty());
}

TEST(FontMapperTest, UnreadableFaceEndsItsFamilyOnly) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    catalog->AddTrueTypeFace(u"Broken", 400, false, {u"Broken-Regular"});
    // AddTrueTypeFace returns the face's index, which FailReads and ReadCount take.
    const size_t failing = catalog->AddTrueTypeFace(u"Broken", 500, false, {u"Broken-Medium"});
    const size_t after = catalog->AddTrueTypeFace(u"Broken", 700, false, {u"Broken-Bold"});
    catalog->AddTrueTypeFace(u"Other", 400, false, {u"Other-Regular"});
    // An empty name table counts as unreadable as well.
    catalog->AddFace({u"Empty", 400, false, FontKind::TrueType}, {{kFontTableName, {}}});
    catalog->AddTrueTypeFace(u"Empty", 700, false, {u"Empty-Bold"});
    // Has to come before Build, which is when the data is read.
    catalog->FailReads(failing);
    auto mapper = Build(catalog);
    // What was read before the failure keeps its entry.
    EXPECT_EQ(Map(*mapper, u"Broken-Regular").face, u"Broken");
    EXPECT_EQ(mapper->ByPostScriptName().count(u"broken-medium"), 0u);
    EXPECT_EQ(mapper->ByPostScriptName().count(u"broken-bold"), 0u);
    // The rest of the family is not even asked for its data, while the next family is read as
    // usual.
    EXPECT_EQ(catalog->ReadCount(after), 0);
    EXPECT_EQ(mapper->ByPostScriptName().count(u"other-regular"), 1u);
    EXPECT_EQ(mapper->ByPostScriptName().count(u"empty-bold"), 0u);
}

TEST(FontMapperTest, FamiliesAndFacesAreEnumeratedOnce) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    const size_t first = catalog->AddTrueTypeFace(u"Twice", 400, false, {u"Twice-A"});
    catalog->AddTrueTypeFace(u"Between", 400, false, {u"Between-Regular"});
    // Same face again (case differs): skipped before its data is read.
    const size_t again = catalog->AddTrueTypeFace(u"TWICE", 400, false, {u"Twice-B"});
    // The same family in another spelling, but with a new weight, so this is a face of its own and
    // is read.
    const size_t bold = catalog->AddTrueTypeFace(u"twice", 700, false, {u"Twice-Bold"});
    auto mapper = Build(catalog);
    EXPECT_EQ(catalog->ReadCount(first), 1);
    EXPECT_EQ(catalog->ReadCount(again), 0);
    EXPECT_EQ(catalog->ReadCount(bold), 1);
    // The skipped face's PostScript name is lost with it, although no other face has that name.
    EXPECT_EQ(mapper->ByPostScriptName().count(u"twice-b"), 0u);
    // The entry keeps the spelling of its own face, not that of the family's first face.
    EXPECT_EQ(Map(*mapper, u"Twice-Bold").face, u"twice");
    // Twice at 400, Between at 400 and twice at 700; the repeated 400 is not counted.
    EXPECT_EQ(mapper->Faces().size(), 3u);
}

TEST(FontMapperTest, VerticalAndOtherFacesAreLeftOut) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    // On Windows a leading @ marks the variant of a face for vertical writing.
    const size_t vertical = catalog->AddTrueTypeFace(u"@Vertical", 400, false, {u"Vertical"});
    // The name table is well formed, so only the kind of the face can keep it out.
    const size_t bitmap = catalog->AddFace(
        {u"Bitmap", 400, false, FontKind::Other},
        {{kFontTableName, BuildNameTable({{6, Utf16BeBytes(u"Bitmap-Regular")}})}});
    auto mapper = Build(catalog);
    EXPECT_TRUE(mapper->ByPostScriptName().empty());
    // Both faces are rejected by name or kind before any data is requested.
    EXPECT_EQ(catalog->ReadCount(vertical), 0);
    EXPECT_EQ(catalog->ReadCount(bitmap), 0);
}

TEST(FontMapperTest, BuildReadsBigEndianTablesAndRestoresTheByteOrderFlag) {
    // Both settings are tried: sfnt tables are big-endian, so with the flag at 1 on entry the
    // build must switch it for reading and then put back the caller's value.
    for (BYTE flag : {BYTE{0}, BYTE{1}}) {
        g_DataLittleEndian = flag;
        auto catalog = std::make_shared<FakeFontCatalog>();
        catalog->AddTrueTypeFace(u"Order", 400, false, {u"Order-Regular"});
        auto mapper = Build(catalog);
        EXPECT_EQ(g_DataLittleEndian, flag);
        EXPECT_EQ(mapper->ByPostScriptName().count(u"order-regular"), 1u) << int{flag};
    }
    // The loop ends with the flag at 1, and later tests share this global.
    g_DataLittleEndian = 0;
}

// Notes the byte-order flag at every read and can make a face's read throw.
class FlagWatchingCatalog : public FakeFontCatalog {
public:
    bool ReadFontData(size_t face, uint32_t tag, std::vector<uint8_t>& data) const override {
        // Noted before the throw, so a failing read is recorded too.
        flagsSeen.push_back(g_DataLittleEndian);
        if (face == throwingFace) {
            throw std::runtime_error("font data unavailable");
        }
        return FakeFontCatalog::ReadFontData(face, tag, data);
    }
    // SIZE_MAX matches no face, so nothing throws until a test picks an index.
    size_t throwingFace = SIZE_MAX;
    // Mutable because the overridden read is const.
    mutable std::vector<BYTE> flagsSeen;
};

TEST(FontMapperTest, ByteOrderFlagIsRestoredWhenAnExceptionPassesTheBuild) {
    for (BYTE flag : {BYTE{0}, BYTE{1}}) {
        auto catalog = std::make_shared<FlagWatchingCatalog>();
        catalog->AddTrueTypeFace(u"Read", 400, false, {u"Read-Regular"});
        // One face is read normally first, so the exception arrives in the middle of a build.
        catalog->throwingFace = catalog->AddTrueTypeFace(u"Throws", 400, false, {u"Throws"});
        // Made directly and not through Build, so that the flag is set and the exception caught
        // around BuildFontTable alone.
        CFontMapper mapper(catalog);
        g_DataLittleEndian = flag;
        EXPECT_THROW(mapper.BuildFontTable(), std::runtime_error);
        EXPECT_EQ(g_DataLittleEndian, flag);
        g_DataLittleEndian = 0;
        // Both reads saw 0 whatever the flag was on entry. The extra parentheses keep the comma in
        // the list from splitting the macro's arguments.
        EXPECT_EQ(catalog->flagsSeen, (std::vector<BYTE>{0, 0})) << int{flag};
    }
}

TEST(FontMapperTest, NarrowLookupGoesThroughTheAnsiCodePage) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    catalog->AddTrueTypeFace(u"Caf\u00E9 Installed", 600, false, {u"Caf\u00E9-PS"});
    auto mapper = Build(catalog);
    int32_t weight = 400;
    BYTE bold = 0;
    BYTE italic = 0;
    // The byte E9 becomes U+00E9 on the way in and E9 again on the way out; "CAF" folds to "caf",
    // so the entry is found.
    EXPECT_EQ(mapper->MapPostScriptNameA("CAF\xE9-ps", weight, bold, italic), "Caf\xE9 Installed");
    EXPECT_EQ(weight, 600);
    // Only ASCII letters are folded.
    EXPECT_EQ(mapper->MapPostScriptNameA("CAF\xC9-ps", weight, bold, italic), "CAF\xC9 ps");
    // The guess works on converted text too: "-Bold" gives 700 and bold, and the split falls
    // before "Sans".
    EXPECT_EQ(mapper->MapPostScriptNameA("Caf\xE9Sans-Bold", weight, bold, italic), "Caf\xE9 Sans");
    EXPECT_EQ(weight, 700);
    EXPECT_EQ(bold, 1);
    // The empty name must leave this value alone in the narrow form as well.
    weight = 77;
    EXPECT_EQ(mapper->MapPostScriptNameA("", weight, bold, italic), "");
    EXPECT_EQ(weight, 77);
}

TEST(FontMapperTest, SharedMapperBuildsFromTheDefaultCatalogue) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    catalog->AddTrueTypeFace(u"Default Face", 400, false, {u"DefaultFace"});
    // Set before the shared mapper builds, because the build is what reads the catalogue.
    SetDefaultFontCatalog(catalog);
    g_FontMapper.BuildFontTable();
    EXPECT_EQ(Map(g_FontMapper, u"defaultface").face, u"Default Face");
    // Its own catalogue takes precedence over the default one.
    auto own = std::make_shared<FakeFontCatalog>();
    // The same PostScript name as in the default catalogue but another face, so the answer shows
    // which catalogue was read.
    own->AddTrueTypeFace(u"Own Face", 400, false, {u"DefaultFace"});
    CFontMapper mapper(own);
    mapper.BuildFontTable();
    EXPECT_EQ(Map(mapper, u"DefaultFace").face, u"Own Face");
    // Takes the fake out again, so that later tests do not find it as the default.
    SetDefaultFontCatalog(nullptr);
}

}  // namespace
