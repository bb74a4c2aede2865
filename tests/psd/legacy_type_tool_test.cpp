/*
 * Checks how a legacy type-tool block becomes a list of paragraph, style and character runs. The
 * parsing tests start from BaseText, change a few fields, let the builder turn the result into
 * bytes and pass those to Parse, which sets the shared byte order around the parser call and
 * returns a Parsed that owns the runs. Shape reduces the runs to a string, or a test reads single
 * runs by index. FindLegacyStyle and HsbToRgb are also called directly.
 */
#include "psd/legacy_type_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "fonts/font_mapper.h"
#include "support/fake_font_environment.h"
#include "support/psd_builder.h"

namespace {

using rgtest::LegacyTypeText;
using rgtest::LegacyTypeUnit;

// Registered during static initialisation; googletest sets it up ahead of the first test and
// deletes the object itself, so nothing here may free it.
const auto* const g_Fonts = ::testing::AddGlobalTestEnvironment(
    new rgtest::FakeFontEnvironment(rgtest::AddSampleSans, [] { LegacyTypeFontMapper(); }));

// Owns the run array and returns it with std::free. Copying is deleted because two copies would
// free the same array; that leaves no move either, so Parse hands out a unique_ptr.
struct Parsed {
    BErrorCode code = BERR_NONE;
    LayerInfo layer{};
    Parsed() = default;
    Parsed(const Parsed&) = delete;
    ~Parsed() { std::free(layer.legacyText.runs); }
    const LegacyTextRun& Run(uint32_t i) const { return layer.legacyText.runs[i]; }
};

std::unique_ptr<Parsed> Parse(const std::vector<uint8_t>& block, bool littleEndian = false) {
    auto parsed = std::make_unique<Parsed>();
    // The parser takes no byte-order argument, so the guard has to stay alive until it has
    // returned.
    const ByteOrderGuard order(littleEndian ? 1 : 0);
    parsed->code =
        ParseLegacyTypeToolData(block.data(), static_cast<uint32_t>(block.size()), parsed->layer);
    return parsed;
}

std::unique_ptr<Parsed> Parse(const LegacyTypeText& typeText, bool littleEndian = false) {
    return Parse(rgtest::WriteLegacyTypeTool(typeText, littleEndian), littleEndian);
}

std::vector<LegacyTypeUnit> Units(const std::string& text, uint16_t mark) {
    std::vector<LegacyTypeUnit> units;
    for (char c : text) {
        // The step through uint8_t prevents sign extension where char is signed: 0xE9 becomes
        // 0x00E9, not 0xFFE9.
        units.push_back({static_cast<uint16_t>(static_cast<uint8_t>(c)), mark});
    }
    return units;
}

// One face (mark 1, PostScript name `font`), style 0 (leading 11) and style 1 (leading 22).
LegacyTypeText BaseText(const std::string& font = "SampleSans") {
    LegacyTypeText typeText;
    typeText.faces.push_back({1, "Sample Sans", font, "Regular", {}});
    typeText.styles.push_back({0, 1, 10, 0, 0, 0, 11, 0, 0});
    // The second value ties this style to the face with mark 1. The tests read the rest back as
    // size 12 plus a fraction of 32768, tracking 5, kerning 3, leading 22 and baseline shift -4.
    typeText.styles.push_back({1, 1, 12, 32768, 5, 3, 22, -4, 0});
    return typeText;
}

// "P" paragraph, "S" style, a character stands for itself.
std::string Shape(const Parsed& parsed) {
    std::string shape;
    for (uint32_t i = 0; i < parsed.layer.legacyText.runCount; ++i) {
        const LegacyTextRun& run = parsed.Run(i);
        if (run.runKind == LegacyRunParagraph) {
            shape += 'P';
        } else if (run.runKind == LegacyRunStyle) {
            shape += 'S';
        } else {
            // The brackets keep a text character P or S apart from the run letters.
            shape += '[' + std::string(1, static_cast<char>(run.charCode)) + ']';
        }
    }
    return shape;
}

TEST(LegacyTypeTool, RunShapes) {
    struct Case {
        const char* name;
        std::vector<LegacyTypeUnit> units;
        std::string shape;
    };
    // The marks go 0, 0, 1, 0. A style run appears at each change, also on the way back to 0,
    // though a paragraph that opens with mark 0 gets none.
    std::vector<LegacyTypeUnit> mixed = Units("ab", 0);
    mixed.push_back({'c', 1});
    mixed.push_back({'d', 0});
    // In the first case the mark stays 1 across the break, yet the style run is repeated: a style
    // does not carry over into the next paragraph. The control-character literal is split before
    // "b" because a hex escape swallows every hex digit after it, and b is one.
    const Case cases[] = {
        {"all style mark 1 with a break", Units("Ab\rc", 1), "PS[A][b]PS[c]"},
        {"style mark 0 needs no style run", Units("AB", 0), "P[A][B]"},
        {"a style change", mixed, "P[a][b]S[c]S[d]"},
        {"other control characters count for nothing",
         Units("a\x01\x1F"
               "b",
               0),
         "P[a][b]"},
        {"a break at the end", Units("a\r", 0), "P[a]P"},
        {"high characters keep their low byte", {{0x01E9, 0}}, "P[\xE9]"},
    };
    for (const Case& c : cases) {
        LegacyTypeText typeText = BaseText();
        typeText.units = c.units;
        const auto parsed = Parse(typeText);
        ASSERT_EQ(parsed->code, BERR_NONE) << c.name;
        EXPECT_EQ(Shape(*parsed), c.shape) << c.name;
    }
}

TEST(LegacyTypeTool, ParagraphLeadingAndStyleFields) {
    LegacyTypeText typeText = BaseText();
    typeText.units = Units("Ab\rc", 1);
    typeText.units.push_back({'\r', 1});
    typeText.matrix = {2, 0.5, -0.5, 3, 10, 20};
    typeText.horizontal = -7;
    typeText.vertical = 42;
    const auto parsed = Parse(typeText);
    ASSERT_EQ(parsed->code, BERR_NONE);
    const LegacyTextBlock& text = parsed->layer.legacyText;
    // "Ab\rc\r" in mark 1 gives P S A b P S c P, so the paragraphs are runs 0, 4 and 7. Stopping
    // here on a wrong count keeps Run(7) inside the array.
    ASSERT_EQ(text.runCount, 8u);
    EXPECT_EQ(parsed->Run(0).leading, 11);  // the first style of the list
    EXPECT_EQ(parsed->Run(4).runKind, LegacyRunParagraph);
    EXPECT_EQ(parsed->Run(4).leading, 22);  // from the style run that follows it
    EXPECT_EQ(parsed->Run(7).leading, 0);   // no style follows the last break
    const LegacyTextRun& style = parsed->Run(1);
    EXPECT_STREQ(style.faceName, "Sample Sans");
    EXPECT_EQ(style.weight, 400);
    // The fraction counts in 65535ths, not 65536ths: 32768 adds about 0.5000076, and
    // EXPECT_DOUBLE_EQ is strict enough to tell that from 0.5.
    EXPECT_DOUBLE_EQ(style.fontSize, 12 + 32768 / 65535.0);
    EXPECT_EQ(style.tracking, 5);
    EXPECT_DOUBLE_EQ(style.kerning, 3);
    EXPECT_EQ(style.autoKern, 0);
    EXPECT_EQ(style.baselineShift, -4);
    EXPECT_EQ(text.anchorX, -7);
    EXPECT_EQ(text.anchorY, 42);
    EXPECT_EQ(text.matrixXX, 2);
    EXPECT_EQ(text.matrixXY, 0.5);
    EXPECT_EQ(text.matrixYX, -0.5);
    EXPECT_EQ(text.matrixYY, 3);
    EXPECT_EQ(text.matrixTX, 10);
    EXPECT_EQ(text.matrixTY, 20);
}

TEST(LegacyTypeTool, FacesStylesAndColour) {
    struct Case {
        const char* name;
        std::string postScriptName;
        std::string styleName;
        uint8_t autoKern;
        uint16_t colourSpace;
        std::array<uint16_t, 4> colour;
        std::string face;
        int32_t weight;
        uint8_t italic;
        std::array<uint8_t, 3> rgb;
    };
    // In colour space 0 each component keeps its high byte: 0x8034 gives 0x80, which is 128, and
    // 0x0056 gives 0. In space 1 the values act as hue, saturation and brightness, so {0, 0,
    // 65535} is white. The last three cases share one PostScript name, so the italic flag there
    // follows the style name alone.
    const Case cases[] = {
        {"installed bold face",
         "SampleSans-Bold",
         "Bold",
         0,
         0,
         {0xFF12, 0x8034, 0x0056, 0},
         "Sample Sans",
         700,
         0,
         {255, 128, 0}},
        {"not installed: the name heuristic",
         "OtherSerif-BoldItalicMT",
         "Bold Italic",
         1,
         1,
         {0, 0, 65535, 0},
         "Other Serif",
         700,
         1,
         {255, 255, 255}},
        {"Italic",
         "SampleSans",
         "Italic",
         0,
         1,
         {65535, 65535, 65535, 0},
         "Sample Sans",
         400,
         1,
         {255, 0, 0}},
        {"oblique is not italic",
         "SampleSans",
         "Oblique",
         0,
         0,
         {0, 0, 0, 0},
         "Sample Sans",
         400,
         0,
         {0, 0, 0}},
        {"style names are exact",
         "SampleSans",
         "italic",
         0,
         0,
         {0, 0, 0, 0},
         "Sample Sans",
         400,
         0,
         {0, 0, 0}},
    };
    for (const bool littleEndian : {false, true}) {
        for (const Case& c : cases) {
            LegacyTypeText typeText = BaseText(c.postScriptName);
            typeText.faces[0].styleName = c.styleName;
            typeText.styles[1].autoKern = c.autoKern;
            typeText.colourSpace = c.colourSpace;
            typeText.colour = c.colour;
            typeText.units = Units("x", 1);
            const auto parsed = Parse(typeText, littleEndian);
            ASSERT_EQ(parsed->code, BERR_NONE) << c.name;
            const LegacyTextRun& style = parsed->Run(1);
            ASSERT_EQ(style.runKind, LegacyRunStyle) << c.name;
            EXPECT_STREQ(style.faceName, c.face.c_str()) << c.name;
            EXPECT_EQ(style.weight, c.weight) << c.name;
            EXPECT_EQ(style.italic, c.italic) << c.name;
            EXPECT_EQ(style.autoKern, c.autoKern) << c.name;
            // Automatic kerning overrides the stored amount: BaseText stores 3, but the run
            // reports 0 once the flag is set.
            EXPECT_DOUBLE_EQ(style.kerning, c.autoKern ? 0.0 : 3.0) << c.name;
            EXPECT_EQ(style.colourRed, c.rgb[0]) << c.name << " LE " << littleEndian;
            EXPECT_EQ(style.colourGreen, c.rgb[1]) << c.name;
            EXPECT_EQ(style.colourBlue, c.rgb[2]) << c.name;
        }
    }
}

TEST(LegacyTypeTool, MappedFaceNameIsCutToItsField) {
    std::string longName;
    // Stops at 254 characters, or 127 pairs. A blank before every B would make the mapped name 381
    // long, so it must be cut, and reading it as a C string needs a terminator after the 258 that
    // remain.
    while (longName.size() < 254) {
        longName += "aB";  // the word split puts a blank before every B
    }
    LegacyTypeText typeText = BaseText(longName);
    typeText.units = Units("x", 1);
    const auto parsed = Parse(typeText);
    ASSERT_EQ(parsed->code, BERR_NONE);
    const std::string face = parsed->Run(1).faceName;
    EXPECT_EQ(face.size(), 258u);
    EXPECT_EQ(face.substr(0, 6), "a Ba B");
}

TEST(LegacyTypeTool, TheFirstStyleWithAKnownFaceAnswers) {
    LegacyTypeText typeText = BaseText();
    // This entry has the same mark 1 and stands ahead of the usable one, so a lookup that stopped
    // at the first matching mark would end up with size 99 or no face.
    typeText.styles.insert(typeText.styles.begin() + 1,
                           {1, 9, 99, 0, 0, 0, 0, 0, 0});     // face 9: none
    typeText.faces.push_back({2, "x", "y", "z", {1, 2, 3}});  // a design vector is skipped
    typeText.units = Units("x", 1);
    const auto parsed = Parse(typeText);
    ASSERT_EQ(parsed->code, BERR_NONE);
    EXPECT_DOUBLE_EQ(parsed->Run(1).fontSize, 12 + 32768 / 65535.0);

    std::vector<LegacyFace> faces(1);
    faces[0].mark = 4;
    std::vector<LegacyStyle> styles(2);
    styles[0].mark = 7;
    styles[0].faceMark = 3;
    styles[1].mark = 7;
    styles[1].faceMark = 4;
    // Index 9 lies outside both lists, so an output that was never written shows. Style 0 matches
    // mark 7 but names face 3, which is not listed; style 1 names face 4, found at index 0.
    size_t style = 9;
    size_t face = 9;
    ASSERT_TRUE(FindLegacyStyle(faces, styles, 7, style, face));
    EXPECT_EQ(style, 1u);
    EXPECT_EQ(face, 0u);
    EXPECT_FALSE(FindLegacyStyle(faces, styles, 8, style, face));
}

TEST(LegacyTypeTool, VersionsAndMalformedBlocks) {
    struct Case {
        const char* name;
        uint16_t version;
        uint16_t fontVersion;
        std::vector<LegacyTypeUnit> units;
        std::optional<uint32_t> characterCount;
        uint16_t itemCount;
        BErrorCode code;
    };
    // With N as itemCount and C as characterCount, one item and one character make 2 + 1 - 2 = 1
    // unit. The last case makes 4 + 4294967295 - 2 = 4294967297, which would wrap to a plausible 1
    // in 32 bits.
    const Case cases[] = {
        {"version 1, font version 5", 1, 5, Units("a", 0), {}, 1, BERR_NONE},
        {"version 2, font version 6", 2, 6, Units("a", 0), {}, 1, BERR_NONE},
        {"version 2, font version 5", 2, 5, Units("a", 0), {}, 1, BERR_BAD_PSD},
        {"a style mark without a style", 1, 6, Units("a", 5), {}, 1, BERR_BAD_PSD},
        {"2N + C - 2 below zero", 1, 6, {}, 1, 0, BERR_BAD_PSD},
        {"more units than the block holds", 1, 6, Units("a", 0), 0x40000000, 1, BERR_BAD_PSD},
        {"2N + C - 2 near 2^32", 1, 6, {}, 0xFFFFFFFF, 2, BERR_BAD_PSD},
    };
    for (const Case& c : cases) {
        LegacyTypeText typeText = BaseText();
        typeText.version = c.version;
        typeText.fontVersion = c.fontVersion;
        typeText.units = c.units;
        typeText.itemCount = c.itemCount;
        typeText.characterCount = c.characterCount;
        // For a huge claimed count only the units present are written; otherwise the builder would
        // throw instead of producing a block for the parser to refuse.
        if (c.characterCount && *c.characterCount > 0x1000) {
            typeText.unitsWritten = static_cast<uint32_t>(typeText.units.size());
        }
        const std::vector<uint8_t> block = rgtest::WriteLegacyTypeTool(typeText, false);
        const auto parsed = Parse(block);
        EXPECT_EQ(parsed->code, c.code) << c.name;
        // A refused block leaves no array and a zero count, so its caller has nothing to walk or
        // release.
        if (c.code != BERR_NONE) {
            EXPECT_EQ(parsed->layer.legacyText.runs, nullptr) << c.name;
            EXPECT_EQ(parsed->layer.legacyText.runCount, 0u) << c.name;
        }
    }
}

// The builder refuses to pad a claimed count with gigabytes of units, so a case that forgets
// `unitsWritten` fails at once instead of exhausting the machine.
TEST(LegacyTypeTool, BuilderRefusesRunawayPadding) {
    LegacyTypeText typeText = BaseText();
    typeText.units = Units("a", 0);
    typeText.characterCount = 0x40000000;
    EXPECT_THROW(rgtest::WriteLegacyTypeTool(typeText, false), std::invalid_argument);
}

TEST(LegacyTypeTool, EveryTruncatedPrefixIs325) {
    LegacyTypeText typeText = BaseText();
    typeText.faces[0].designVector = {1, 2};
    typeText.units = Units("Hi\rthere", 1);
    for (const bool littleEndian : {false, true}) {
        const std::vector<uint8_t> block = rgtest::WriteLegacyTypeTool(typeText, littleEndian);
        // Runs from an empty block to one that lacks just its last byte. The full block parsed
        // after the loop shows that the cut alone causes the errors.
        for (size_t size = 0; size < block.size(); ++size) {
            // With a vector of its own, a read past the prefix leaves the allocation and a memory
            // checker can see it; a pointer into the full block would hide it.
            const std::vector<uint8_t> prefix(block.begin(), block.begin() + size);
            EXPECT_EQ(Parse(prefix, littleEndian)->code, BERR_BAD_PSD) << size;
        }
        EXPECT_EQ(Parse(block, littleEndian)->code, BERR_NONE);
    }
}

TEST(HsbToRgb, Cases) {
    struct Case {
        uint16_t h, s, b;
        uint8_t red, green, blue;
    };
    // The full circle is 65535, so a sixth is 10922.5, and 10923 lies just past 60 degrees.
    // Brightness 32768 gives 255 * 32768 / 65535 = 127.502, rounded to 128; the same saturation at
    // full brightness leaves 127.498, rounded to 127.
    const Case cases[] = {
        {0, 0, 65535, 255, 255, 255},        // no saturation: grey of the brightness
        {12345, 0, 32768, 128, 128, 128},    //
        {65535, 65535, 65535, 255, 0, 0},    // hue 360 is taken as 0
        {0, 65535, 65535, 255, 0, 0},        //
        {21845, 65535, 65535, 0, 255, 0},    // 120 degrees
        {10923, 65535, 65535, 255, 255, 0},  // 60 degrees
        {0, 32768, 65535, 255, 127, 127},    // half saturation
        {5461, 65535, 65535, 255, 128, 0},   // 30 degrees: t rounds half up
        {54613, 65535, 65535, 255, 0, 255},  // 300 degrees
    };
    for (const Case& c : cases) {
        // No case expects a 1, so an output left unwritten fails the comparison.
        uint8_t red = 1;
        uint8_t green = 1;
        uint8_t blue = 1;
        HsbToRgb(c.h, c.s, c.b, red, green, blue);
        EXPECT_EQ(red, c.red) << c.h << "/" << c.s << "/" << c.b;
        EXPECT_EQ(green, c.green) << c.h << "/" << c.s << "/" << c.b;
        EXPECT_EQ(blue, c.blue) << c.h << "/" << c.s << "/" << c.b;
    }
}

}  // namespace
