/*
 * Turns the block into a flat array of paragraph, style and character runs.
 * ParseLegacyTypeToolData clears the layer's text and hands a cursor to Parse, which reads the
 * transform, the face and style tables, the text units and the colour in stored order, since each
 * read moves the cursor on. Two passes over the units follow: one counts the runs, the other fills
 * an array of that size, so both must apply the same rules. Units name styles by mark and styles
 * name faces by mark, which FindLegacyStyle resolves.
 */
#include "psd/legacy_type_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "fonts/font_mapper.h"
#include "image/heap_block.h"
#include "psd/data_cursor.h"

namespace {

constexpr uint16_t kColourSpaceHsb = 1;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kFirstPrintable = 0x20;

struct TextUnit {
    uint8_t character;  // the low-order byte of the stored 16-bit value
    uint16_t styleMark;
};

struct TextColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
double RoundHalfUp(double x) {
    const double floor = std::floor(x);
    return x - floor >= 0.5 ? floor + 1 : floor;
}

std::string PascalString(DataCursor& cursor) {
    const uint8_t length = cursor.U8();
    // The string is built straight from the cursor's pointer, so the length has to be checked
    // before the bytes are touched.
    cursor.Require(length);
    std::string text(reinterpret_cast<const char*>(cursor.Here()), length);
    cursor.Skip(length);
    return text;
}

LegacyFace ReadFace(DataCursor& cursor) {
    LegacyFace face;
    face.mark = cursor.U16();
    face.fontType = cursor.U32();
    face.fontName = PascalString(cursor);
    face.secondName = PascalString(cursor);
    face.styleName = PascalString(cursor);
    face.script = cursor.U16();
    const uint32_t axes = cursor.U32();
    // The product is taken in 64 bits; in 32 bits a count of 0x40000000 would wrap to a skip of 0.
    cursor.Skip(uint64_t{axes} * 4);  // the design vector is not used
    return face;
}

LegacyStyle ReadStyle(DataCursor& cursor) {
    LegacyStyle style;
    style.mark = cursor.U16();
    style.faceMark = cursor.U16();
    style.sizeInteger = cursor.U16();
    style.sizeFraction = cursor.U16();
    style.tracking = cursor.I32();
    style.kerning = cursor.I32();
    style.leading = cursor.I32();
    style.baselineShift = cursor.I32();
    style.autoKern = cursor.U8();
    style.rotation = cursor.U8();
    return style;
}

// Fills one zeroed run from the style and face that the mark leads to. The leading goes out
// separately because it belongs to the paragraph run before this one. On false neither the run nor
// the leading has been changed.
bool FillStyleRun(LegacyTextRun& run, uint16_t mark, const std::vector<LegacyFace>& faces,
                  const std::vector<LegacyStyle>& styles, const TextColour& colour,
                  int32_t& leading) {
    size_t styleIndex = 0;
    size_t faceIndex = 0;
    if (!FindLegacyStyle(faces, styles, mark, styleIndex, faceIndex)) {
        return false;
    }
    const LegacyStyle& style = styles[styleIndex];
    const LegacyFace& face = faces[faceIndex];
    run.runKind = LegacyRunStyle;
    int32_t weight = 400;
    BYTE bold = 0;
    BYTE italic = 0;
    const std::string mapped =
        LegacyTypeFontMapper().MapPostScriptNameA(face.secondName, weight, bold, italic);
    // A mapped name too long for the fixed array is cut, leaving room for the terminator.
    const size_t length = std::min(mapped.size(), sizeof run.faceName - 1);
    std::memcpy(run.faceName, mapped.data(), length);
    run.faceName[length] = '\0';
    run.weight = weight;
    // The slant comes from the block's own style name, compared exactly, and not from the mapper's
    // italic result.
    run.italic = face.styleName == "Italic" || face.styleName == "Bold Italic" ? 1 : 0;
    run.fontSize = style.sizeInteger + style.sizeFraction / 65535.0;
    run.autoKern = style.autoKern != 0 ? 1 : 0;
    // Automatic kerning overrides the stored value, which is then reported as 0.
    run.kerning = style.autoKern != 0 ? 0.0 : static_cast<double>(style.kerning);
    run.baselineShift = style.baselineShift;
    run.tracking = style.tracking;
    run.colourRed = colour.red;
    run.colourGreen = colour.green;
    run.colourBlue = colour.blue;
    leading = style.leading;
    return true;
}

BErrorCode Parse(DataCursor& cursor, LegacyTextBlock& text) {
    const uint16_t version = cursor.U16();
    double matrix[6];  // xx, xy, yx, yy, tx, ty
    for (double& value : matrix) {
        value = cursor.Double();
    }
    const uint16_t fontVersion = cursor.U16();
    const uint16_t faceCount = cursor.U16();
    if (version != 1 && fontVersion != 6) {
        return BERR_BAD_PSD;
    }
    std::vector<LegacyFace> faces;
    for (uint32_t i = 0; i < faceCount; ++i) {
        faces.push_back(ReadFace(cursor));
    }
    const uint16_t styleCount = cursor.U16();
    // A style takes 26 bytes: four 16-bit values, four 32-bit values and two single bytes.
    // Checking the whole table first keeps a false count from reserving memory the block cannot
    // back.
    cursor.Require(uint64_t{styleCount} * 26);
    std::vector<LegacyStyle> styles;
    styles.reserve(styleCount);
    for (uint32_t i = 0; i < styleCount; ++i) {
        styles.push_back(ReadStyle(cursor));
    }

    cursor.U16();  // type
    cursor.U32();  // scaling factor
    const uint32_t characterCount = cursor.U32();
    const int32_t horizontal = cursor.I32();
    const int32_t vertical = cursor.I32();
    cursor.U32();  // selection start
    cursor.U32();  // selection end
    const uint16_t itemCount = cursor.U16();
    cursor.Skip(8);  // the first item's character count, orientation and alignment

    // The remaining items' headers lie among the units as characters below 0x20.
    const int64_t unitCount = 2 * int64_t{itemCount} + characterCount - 2;
    // An item header fills two units and the first was skipped above, so 3 items and 10 characters
    // give 6 + 10 - 2 = 14 units. The sum is negative only with no items and fewer than two
    // characters.
    if (unitCount < 0) {
        return BERR_BAD_PSD;
    }
    // A unit is four bytes. The check comes before the allocation, so a huge character count fails
    // here instead of asking for memory.
    cursor.Require(static_cast<uint64_t>(unitCount) * 4);
    std::vector<TextUnit> units(static_cast<size_t>(unitCount));
    for (TextUnit& unit : units) {
        unit.character = static_cast<uint8_t>(cursor.U16() & 0xFF);
        unit.styleMark = cursor.U16();
    }

    const uint16_t colourSpace = cursor.U16();
    uint16_t components[4];
    for (uint16_t& component : components) {
        component = cursor.U16();
    }
    cursor.U8();  // anti-aliasing
    TextColour colour;
    if (colourSpace == kColourSpaceHsb) {
        HsbToRgb(components[0], components[1], components[2], colour.red, colour.green,
                 colour.blue);
    } else {
        // The high byte of each 16-bit component is kept, so 0x80FF becomes 0x80.
        colour.red = static_cast<uint8_t>(components[0] >> 8);
        colour.green = static_cast<uint8_t>(components[1] >> 8);
        colour.blue = static_cast<uint8_t>(components[2] >> 8);
    }

    // First pass, counting only. "AB", a carriage return and "C", all with mark 1, give 3
    // characters, 2 style runs and 1 break; with the opening paragraph that makes 7 runs. The
    // style is counted again after the break although its mark is unchanged.
    uint64_t characters = 0;
    uint64_t styleRuns = 0;
    uint64_t breaks = 0;
    {
        uint16_t current = 0;
        bool pending = false;
        for (const TextUnit& unit : units) {
            if (unit.character < kFirstPrintable) {
                if (unit.character == kCarriageReturn) {
                    ++breaks;
                    pending = true;
                }
                continue;
            }
            if (unit.styleMark != current || pending) {
                ++styleRuns;
                current = unit.styleMark;
                pending = false;
            }
            ++characters;
        }
    }
    // At most two runs per unit, and units are at most a quarter of a 32-bit size.
    const auto runCount = static_cast<uint32_t>(characters + styleRuns + breaks + 1);

    // Zeroed memory leaves the fields a run kind does not use at 0. The holder releases the array
    // on the early return below.
    HeapPtr<LegacyTextRun> runs(
        static_cast<LegacyTextRun*>(std::calloc(runCount, sizeof(LegacyTextRun))));
    if (runs == nullptr) {
        return BERR_OUT_OF_MEMORY;
    }
    LegacyTextRun* out = runs.get();
    out[0].runKind = LegacyRunParagraph;
    // No return precedes the first paragraph, so its leading comes from the first entry of the
    // style table.
    out[0].leading = styles.empty() ? 0 : styles[0].leading;
    uint32_t filled = 1;
    uint16_t current = 0;
    bool pending = false;
    // The latest paragraph begun by a carriage return, until the next style run supplies its
    // leading. A paragraph followed by another return or by the end of the text keeps 0. The
    // pointer stays valid because the array never grows.
    LegacyTextRun* waitingForLeading = nullptr;
    size_t index = 0;
    while (filled < runCount && index < units.size()) {
        const TextUnit& unit = units[index];
        if (unit.character < kFirstPrintable) {
            if (unit.character == kCarriageReturn) {
                out[filled].runKind = LegacyRunParagraph;
                waitingForLeading = &out[filled];
                ++filled;
                pending = true;
            }
            ++index;
            continue;
        }
        // A character is written only once its style is in force; otherwise the code below emits
        // the style run and leaves the index alone.
        if (unit.styleMark == current && !pending) {
            out[filled].runKind = LegacyRunCharacter;
            out[filled].charCode = unit.character;
            ++filled;
            ++index;
            continue;
        }
        int32_t leading = 0;
        if (!FillStyleRun(out[filled], unit.styleMark, faces, styles, colour, leading)) {
            return BERR_BAD_PSD;
        }
        if (waitingForLeading != nullptr) {
            waitingForLeading->leading = leading;
            waitingForLeading = nullptr;
        }
        ++filled;
        current = unit.styleMark;
        pending = false;
        // The same unit is taken again and then gives its character run.
    }

    // The result is stored only after every step that can fail, so an error leaves the cleared
    // text block as it was. Releasing the holder passes the array to the layer, where std::free
    // must be used on it.
    text.anchorX = horizontal;
    text.anchorY = vertical;
    text.matrixXX = matrix[0];
    text.matrixXY = matrix[1];
    text.matrixYX = matrix[2];
    text.matrixYY = matrix[3];
    text.matrixTX = matrix[4];
    text.matrixTY = matrix[5];
    text.runCount = filled;
    text.runs = runs.release();
    return BERR_NONE;
}

}  // namespace

CFontMapper& LegacyTypeFontMapper() {
    static CFontMapper mapper;
    static bool built = false;
    if (!built) {
        // Set before the build, so a build that throws is not tried again on the next call.
        built = true;
        mapper.BuildFontTable();
    }
    return mapper;
}

// A style whose face is missing does not end the search: a later style with the same mark may
// still match. The indexes are written only on success.
bool FindLegacyStyle(const std::vector<LegacyFace>& faces, const std::vector<LegacyStyle>& styles,
                     uint16_t mark, size_t& styleIndex, size_t& faceIndex) {
    for (size_t s = 0; s < styles.size(); ++s) {
        if (styles[s].mark != mark) {
            continue;
        }
        for (size_t f = 0; f < faces.size(); ++f) {
            if (faces[f].mark == styles[s].faceMark) {
                styleIndex = s;
                faceIndex = f;
                return true;
            }
        }
    }
    return false;
}

// Scales hue to whole degrees and the other two to 0..255, then blends within one of six 60-degree
// sectors. Hue 21845 with full saturation and brightness gives 120 degrees, sector 2, p = 0 and t
// = 0, hence pure green (0, 255, 0).
void HsbToRgb(uint16_t hue, uint16_t saturation, uint16_t brightness, uint8_t& red, uint8_t& green,
              uint8_t& blue) {
    const double H = RoundHalfUp(hue * 360.0 / 65535.0);
    const double S = RoundHalfUp(saturation * 255.0 / 65535.0);
    const double V = RoundHalfUp(brightness * 255.0 / 65535.0);
    const auto v = static_cast<uint8_t>(V);
    if (S == 0) {
        red = green = blue = v;
        return;
    }
    // A hue that rounds to 360 is the same as 0; without this it would give sector 6 and fall into
    // the default case meant for sector 5.
    const int32_t h = H < 360 ? static_cast<int32_t>(H) : 0;
    const int32_t sector = h / 60;
    const double f = h % 60;
    const auto p = static_cast<uint8_t>(RoundHalfUp((255 - S) * V / 255));
    const auto q = static_cast<uint8_t>(RoundHalfUp((255 - S * f / 60) * V / 255));
    const auto t =
        static_cast<uint8_t>(RoundHalfUp((255 - (255 - f * 255 / 60) * S / 255) * V / 255));
    switch (sector) {
        case 0:
            red = v, green = t, blue = p;
            break;
        case 1:
            red = q, green = v, blue = p;
            break;
        case 2:
            red = p, green = v, blue = t;
            break;
        case 3:
            red = p, green = q, blue = v;
            break;
        case 4:
            red = t, green = p, blue = v;
            break;
        default:
            red = v, green = p, blue = q;
            break;
    }
}

// The old runs are freed first, so a layer can be parsed again without leaking; the pointer must
// therefore be null or come from the malloc family. Exceptions from the cursor and the vectors
// stop here and become error codes.
BErrorCode ParseLegacyTypeToolData(const uint8_t* block, uint32_t size, LayerInfo& layer) {
    std::free(layer.legacyText.runs);
    layer.legacyText = LegacyTextBlock{};
    DataCursor cursor(block, size);
    try {
        return Parse(cursor, layer.legacyText);
    } catch (const PsdDataOverrun&) {
        return BERR_BAD_PSD;
    } catch (const std::bad_alloc&) {
        return BERR_OUT_OF_MEMORY;
    }
}
