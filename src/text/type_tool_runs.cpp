/*
 * Cuts a story's text into pieces that share one paragraph run and one style run, and sends each
 * piece to the exporter as records. RunLengths turns run lengths into end positions;
 * FindParagraphEnd walks them to the next break, and FindStyleRunAtIndex intersects the two run
 * lists to size a piece. WriteTypeToolPieces then reads the piece's style through the sheets and
 * passes it on to the attribute, small-capitals and text writers, which share one reusable record.
 * g_AreaText must be set for the story before paragraphs are searched or pieces written, because
 * both steps depend on it.
 */
#include "text/type_tool_runs.h"

#include <algorithm>
#include <cmath>

#include "qnd/millipoints.h"
#include "qnd/qnd_export.h"
#include "qnd/record_catalogue.h"
#include "qnd/resolution.h"
#include "text/letter_case.h"
#include "text/numeric.h"

bool g_AreaText = false;

namespace {

constexpr char16_t kEndOfText = 3;
constexpr double kSmallCapsRatio = 0.66;

// v × 72000 ÷ dpi, in that order, for the unsigned fields.
uint32_t UnsignedMillipoints(double pixels) {
    return TruncToUInt32(pixels * 72000.0 / g_HorzDpi);
}

uint8_t ColourByte(double component) {
    // The factor 255.5 with truncation takes 1.0 to 255 and 0.5 to 127 (from 127.75); the mask
    // keeps the low byte of anything outside 0 to 255.
    return static_cast<uint8_t>(TruncToInt32(component * 255.5) & 0xFF);
}

// The fill colour record of a run, answering its number; 0 when the model has none.
int32_t WriteFillColour(CQndExport* exporter, CQuendaFileRecord& record,
                        const TypeToolCharStyle& style) {
    // A style without a fill keeps type 1 and zero components, so it is written as RGB black; a
    // type other than 1 or 2 leaves built false and the number 0.
    bool built = false;
    if (style.fillType == 1) {
        built = BuildColourRGBRecord(record, ColourByte(style.fill[0]), ColourByte(style.fill[1]),
                                     ColourByte(style.fill[2]));
    } else if (style.fillType == 2) {
        uint32_t components[4];
        for (int i = 0; i < 4; ++i) {
            // Fractions of 2^24: 1.0 becomes 16777216 and 0.5 becomes 8388608.
            components[i] = TruncToUInt32(style.fill[i] * 16777216.0);
        }
        built = BuildColourComponentsRecord(record, 255, 255, 255, 3, components);
    }
    int32_t number = 0;
    if (built) {
        exporter->WriteRecord(&record, &number);
    }
    return number;
}

}  // namespace

RunLengths::RunLengths(const DictValue& runLengthArray) {
    const std::vector<DictValue>& items = runLengthArray.Items();
    m_lengths.reserve(items.size());
    m_ends.reserve(items.size());
    int64_t end = 0;
    for (const DictValue& item : items) {
        const int64_t length = std::max<int32_t>(0, TruncToInt32(item.GetNumber()));
        m_lengths.push_back(length);
        end += length;  // at most 2^31 per element of an input below 2^32 bytes
        m_ends.push_back(end);
    }
}

bool RunLengths::Find(int64_t position, size_t& run, int64_t& end) const {
    // Ends never decrease, so the first run ending beyond the position is the first holding
    // it, unless the position lies before every run.
    const auto found = std::upper_bound(m_ends.begin(), m_ends.end(), position);
    if (found == m_ends.end()) {
        return false;
    }
    // Lengths 3, 0, 4 have the ends 3, 3, 7. Position 3 lands on the third run: the empty second
    // run is passed over because its end is not beyond the position.
    run = static_cast<size_t>(found - m_ends.begin());
    end = *found;
    return end - m_lengths[run] <= position;
}

bool IsParagraphBreakChar(char16_t unit) {
    // Tab (9) is above the limit and stays in the text; the end-of-text unit 3 is below it and
    // counts as a break even in area text, where FindParagraphEnd does not stop at it.
    return unit == 13 || unit == 10 || unit < 9;
}

ParagraphEnd FindParagraphEnd(int64_t position, const std::u16string& text, size_t first,
                              const RunLengths& lengths) {
    const int64_t textLength = static_cast<int64_t>(text.size());
    for (size_t i = first; i < lengths.Count(); ++i) {
        // Only run ends are tested, so a break in the middle of a run does not end the paragraph.
        // For the text "ab", CR, "cd" and lengths 2, 1, 2, position 2 ends on b and position 3 on
        // the CR, giving end 3 and extra 1.
        position += lengths.Length(i);
        if (position > 0 && position <= textLength) {
            const char16_t c = text[static_cast<size_t>(position - 1)];
            if (c == 13 || c == 10 || (!g_AreaText && c < 9)) {
                return {position, i - first};
            }
        }
    }
    // With more paragraph elements than lengths the walk can start past the last run: the
    // paragraph then spans no further run, so the caller still moves on by one.
    const size_t left = lengths.Count() > first ? lengths.Count() - first - 1 : 0;
    return {textLength, left};
}

int64_t FindStyleRunAtIndex(int64_t position, size_t& styleIndex, const RunLengths& paragraphs,
                            const RunLengths& styles) {
    size_t run = 0;
    int64_t paragraphEnd = 0;
    if (!paragraphs.Find(position, run, paragraphEnd)) {
        return 0;
    }
    int64_t styleEnd = 0;
    if (!styles.Find(position, run, styleEnd)) {
        return 0;
    }
    styleIndex = run;
    // Both ends lie beyond the position, so the result is at least 1 and the caller's loop
    // advances. Position 4 with a paragraph run ending at 10 and a style run ending at 7 gives 3.
    return std::min(paragraphEnd, styleEnd) - position;
}

TypeToolCharStyle ReadTypeToolCharStyle(const SheetValues& data) {
    TypeToolCharStyle style;
    style.font = TruncToInt32(data.Get("Font").GetNumber());
    style.fontCaps = TruncToInt32(data.Get("FontCaps").GetNumber());
    style.kerning = data.Get("Kerning").GetNumber();
    style.fontSize = data.Get("FontSize").GetNumber();
    const DictValue vertical = data.Get("VerticalScale");
    const DictValue horizontal = data.Get("HorizontalScale");
    // A scale that is absent means unscaled, so presence is tested before the number is read; a
    // scale of 0 in the data stays 0.
    style.verticalScale = vertical.IsPresent() ? vertical.GetNumber() : 1.0;
    style.horizontalScale = horizontal.IsPresent() ? horizontal.GetNumber() : 1.0;
    style.fauxBold = data.Get("FauxBold").GetBool();
    style.fauxItalic = data.Get("FauxItalic").GetBool();
    style.underline = data.Get("Underline").GetBool();
    style.strikethrough = data.Get("Strikethrough").GetBool();
    style.fontBaseline = TruncToInt32(data.Get("FontBaseline").GetNumber());
    style.tracking = data.Get("Tracking").GetNumber();
    style.baselineShift = data.Get("BaselineShift").GetNumber();

    const DictValue fill = data.Get("FillColor");
    style.hasFill = fill.IsPresent();
    if (style.hasFill) {
        const DictValue type = fill.Get("Type");
        if (type.IsPresent()) {
            style.fillType = TruncToInt32(type.GetNumber());
        }
        const std::vector<DictValue>& values = fill.Get("Values").Items();
        const size_t count = style.fillType == 1 ? 3 : 4;
        for (size_t i = 0; i < count; ++i) {
            // Element 0 of "Values" is skipped: RGB takes elements 1 to 3, the other types 1 to 4,
            // and elements the array lacks read as 0.
            style.fill[i] = i + 1 < values.size() ? values[i + 1].GetNumber() : 0.0;
        }
    }
    return style;
}

// The normal sheets are looked up in m_styleSheets and m_paragraphSheets, so those two members
// must stay declared before them: members are initialised in declaration order.
TypeToolSheets::TypeToolSheets(const DictValue& resourceDict)
    : m_styleSheets(resourceDict.Get("StyleSheetSet")),
      m_paragraphSheets(resourceDict.Get("ParagraphSheetSet")),
      m_normalStyle(
          SheetOfSet(m_styleSheets, resourceDict.Get("TheNormalStyleSheet")).Get("StyleSheetData")),
      m_normalParagraph(SheetOfSet(m_paragraphSheets, resourceDict.Get("TheNormalParagraphSheet"))
                            .Get("Properties")) {}

SheetValues TypeToolSheets::Character(const DictValue& styleRun) const {
    const DictValue sheet = styleRun.Get("StyleSheet");
    return SheetValues(sheet.Get("StyleSheetData"),
                       SheetOfSet(m_styleSheets, sheet.Get("Parent")).Get("StyleSheetData"),
                       m_normalStyle);
}

SheetValues TypeToolSheets::Paragraph(const DictValue& paragraphRun) const {
    const DictValue sheet = paragraphRun.Get("ParagraphSheet");
    return SheetValues(sheet.Get("Properties"),
                       SheetOfSet(m_paragraphSheets, sheet.Get("Parent")).Get("Properties"),
                       m_normalParagraph);
}

TypeToolCharStyle StyleOfRun(const TypeToolStoryRuns& story, size_t index) {
    static const TypeToolSheets kNoSheets;
    const TypeToolSheets& sheets = story.sheets != nullptr ? *story.sheets : kNoSheets;
    if (story.styleRuns == nullptr || index >= story.styleRuns->size()) {
        // An empty run has no sheet of its own, yet the lookup still goes through the sheets, so
        // the normal sheet's values can apply.
        return ReadTypeToolCharStyle(sheets.Character(DictValue()));
    }
    return ReadTypeToolCharStyle(sheets.Character((*story.styleRuns)[index]));
}

void WriteTypeToolPieces(const TypeToolStoryRuns& story, int64_t position, int64_t end,
                         size_t styleIndex) {
    CQndExport* exporter = story.exporter;
    CQuendaFileRecord& record = *story.record;
    const std::u16string& text = *story.text;
    while (position < end) {
        // styleIndex is updated here for each piece. The length follows the runs, not end: with 5
        // units of text, position 3 and runs ending at 13, it is 10, substr stops after 2 units
        // and the position becomes 13, which ends the loop.
        const int64_t length =
            FindStyleRunAtIndex(position, styleIndex, *story.paragraphLengths, *story.styleLengths);
        // No run holds the position, so it could not advance; returning keeps the loop from
        // running forever.
        if (length == 0) {
            return;
        }
        // The paragraph's end lies inside the text, so the piece has at least one unit.
        std::u16string piece =
            text.substr(static_cast<size_t>(position), static_cast<size_t>(length));
        const TypeToolCharStyle style = StyleOfRun(story, styleIndex);
        const FontEntry& font = FontAt(*story.fonts, style.font);
        if (style.fontCaps == 2) {
            UpperCaseAsciiLetters(piece);
        }

        if (piece.size() == 1 && IsParagraphBreakChar(piece[0])) {
            WriteTypeToolCharAttributes(exporter, record, font, style, story.scale);
        } else {
            const int32_t kern = RoundHalfAwayToInt32(style.kerning);
            // The kern goes ahead of the text it belongs to and has its own level with the
            // attributes repeated. Rounding comes first, so a kerning of 0.4 writes nothing.
            if (kern != 0) {
                if (BuildTextKernRecord(record, kern)) {
                    exporter->WriteRecord(&record);
                }
                exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
                WriteTypeToolCharAttributes(exporter, record, font, style, story.scale);
                exporter->WriteZeroSizeRecord(REC_4504);
                exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
            }
            if (style.fontCaps == 1) {
                WriteTypeToolSmallCapsRun(exporter, record, piece, font, style, story.scale);
            } else {
                WriteTypeToolTextRun(exporter, record, piece, font, style, story.scale);
            }
        }
        position += length;
    }
}

bool WriteTypeToolCharAttributes(CQndExport* exporter, CQuendaFileRecord& record,
                                 const FontEntry& font, const TypeToolCharStyle& style,
                                 double scale) {
    const double v = style.verticalScale;
    // The vertical scale goes into the size and only the ratio of the two scales into the aspect:
    // size 20, scales 1.5 vertical and 0.75 horizontal and story scale 2 give size 60 and aspect
    // 0.5.
    const double aspect = style.horizontalScale / v;
    const double size = style.fontSize * v * scale;

    bool ok =
        BuildUInt32Record(record, REC_TEXT_FONT_REF, static_cast<uint32_t>(font.recordNumber)) &&
        exporter->WriteRecord(&record);
    ok = BuildUInt32Record(record, REC_TEXT_FONT_SIZE, UnsignedMillipoints(size)) &&
         exporter->WriteRecord(&record);
    // A zero vertical scale makes the ratio infinite: the fixed-point value saturates.
    if (aspect < 0.999999999 || aspect > 1.00000001) {
        ok = BuildFixed16Record(record, REC_TEXT_ASPECT, FIXED16(aspect)) &&
             exporter->WriteRecord(&record);
    }
    if (font.bold || style.fauxBold) {
        ok = exporter->WriteZeroSizeRecord(REC_TEXT_BOLD);
    }
    if (font.italic || style.fauxItalic) {
        ok = exporter->WriteZeroSizeRecord(REC_TEXT_ITALIC);
    }
    if (style.underline) {
        ok = exporter->WriteZeroSizeRecord(REC_TEXT_UNDERLINE);
    }
    if (style.strikethrough) {
        ok = exporter->WriteZeroSizeRecord(REC_TEXT_STRIKETHROUGH);
    }
    if (style.fontBaseline == 1) {
        ok = exporter->WriteZeroSizeRecord(REC_TEXT_SUPERSCRIPT);
    } else if (style.fontBaseline == 2) {
        ok = exporter->WriteZeroSizeRecord(REC_TEXT_SUBSCRIPT);
    }
    return ok;
}

int WriteTypeToolSmallCapsRun(CQndExport* exporter, CQuendaFileRecord& record,
                              const std::u16string& piece, const FontEntry& font,
                              const TypeToolCharStyle& style, double scale) {
    // The smaller size travels with a copy of the style: the parsed tree stays as it was.
    TypeToolCharStyle small = style;
    // "Ab" at size 10 becomes "A" at 10 and "B" at 6.6, each in a text record of its own.
    small.fontSize = style.fontSize * kSmallCapsRatio;
    for (const CaseStretch& c : SplitCaseStretches(piece)) {
        std::u16string stretch = piece.substr(c.start, c.length);
        if (c.lowerCase) {
            UpperCaseAsciiLetters(stretch);
        }
        WriteTypeToolTextRun(exporter, record, stretch, font, c.lowerCase ? small : style, scale);
    }
    return 1;
}

bool WriteTypeToolTextRun(CQndExport* exporter, CQuendaFileRecord& record,
                          const std::u16string& piece, const FontEntry& font,
                          const TypeToolCharStyle& style, double scale) {
    std::u16string kept;
    kept.reserve(piece.size());
    for (char16_t unit : piece) {
        if (!IsParagraphBreakChar(unit)) {
            kept.push_back(unit);
        }
    }
    if (kept.empty()) {
        // Nothing left to show (a small-capitals stretch that is only its paragraph's CR): the
        // attributes alone, as a piece of one break unit has them, and no character record.
        const bool result = WriteTypeToolCharAttributes(exporter, record, font, style, scale);
        if (g_AreaText && !piece.empty() && piece.back() == kEndOfText) {
            exporter->WriteZeroSizeRecord(REC_4211);
        }
        return result;
    }
    // The choice goes by the length before dropping: "A" followed by CR is a string record of one
    // unit. kept is not empty here, so kept[0] exists.
    const bool built = piece.size() > 1 ? BuildTextStringRecord(record, kept.data(),
                                                                static_cast<uint32_t>(kept.size()))
                                        : BuildTextCharRecord(record, kept[0]);
    if (built) {
        exporter->WriteRecord(&record);
    }
    exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
    WriteTypeToolCharAttributes(exporter, record, font, style, scale);

    const int32_t tracking = RoundHalfAwayToInt32(style.tracking);
    if (tracking != 0) {
        if (BuildInt32Record(record, REC_TEXT_TRACKING, tracking)) {
            exporter->WriteRecord(&record);
        }
        exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
        exporter->WriteZeroSizeRecord(REC_4505);
        exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
    }

    // The colour record has to be written first, because the reference names it by the number that
    // writing returned; 0 refers to none.
    const int32_t colour = WriteFillColour(exporter, record, style);
    if (BuildUInt32Record(record, REC_FILL_COLOUR_REF, static_cast<uint32_t>(colour))) {
        exporter->WriteRecord(&record);
    }

    const double shift = style.baselineShift * scale;
    if (std::fabs(shift) > 1e-7) {
        if (BuildInt32Record(record, REC_TEXT_BASELINE_SHIFT,
                             PixelsToMillipoints(shift, g_HorzDpi))) {
            exporter->WriteRecord(&record);
        }
    }
    const bool result = exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
    // Tests piece, not kept: unit 3 has already been dropped from kept.
    if (g_AreaText && !piece.empty() && piece.back() == kEndOfText) {
        exporter->WriteZeroSizeRecord(REC_4211);
    }
    return result;
}
