// The character runs of a type-tool text story: the story's text cut into paragraphs and
// pieces (each inside one paragraph run and one style run of the EngineData), and each piece
// written with its characters, attributes, kerning, tracking, colour and baseline shift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "psd/dict_value.h"
#include "text/font_entry.h"
#include "text/sheet_values.h"

class CQndExport;
class CQuendaFileRecord;

// True while the story being written is area text (its frame record says so); point text
// ends paragraphs on more control characters than area text does.
extern bool g_AreaText;

// The lengths of an EngineData "RunLengthArray", in text units. Lengths are truncated to
// integers; a negative one counts as 0, so positions never move backwards.
class RunLengths {
public:
    RunLengths() = default;
    explicit RunLengths(const DictValue& runLengthArray);

    size_t Count() const { return m_lengths.size(); }
    int64_t Length(size_t run) const { return m_lengths[run]; }
    // The first run that holds `position` (start <= position < end), with its end.
    bool Find(int64_t position, size_t& run, int64_t& end) const;

private:
    std::vector<int64_t> m_lengths;
    std::vector<int64_t> m_ends;  // running sums, for a search in logarithmic time
};

// CR, LF and every unit below 9.
bool IsParagraphBreakChar(char16_t unit);

struct ParagraphEnd {
    int64_t end = 0;   // text position where the paragraph ends
    size_t extra = 0;  // further paragraph runs that the paragraph spans
};

// Adds the lengths of the runs from `first` on to `position` until one ends on a paragraph
// break inside the text (CR or LF; in point text any unit below 9). Without one the paragraph
// ends at the text's end and spans every run left.
ParagraphEnd FindParagraphEnd(int64_t position, const std::u16string& text, size_t first,
                              const RunLengths& lengths);

// The length of the stretch from `position` that lies inside one paragraph run and one style
// run; `styleIndex` becomes the style run holding the position. 0 when no paragraph run or no
// style run holds it (the index is then left alone).
int64_t FindStyleRunAtIndex(int64_t position, size_t& styleIndex, const RunLengths& paragraphs,
                            const RunLengths& styles);

// The character values of one style run ("StyleSheetData"), read once per piece.
struct TypeToolCharStyle {
    int32_t font = 0;
    int32_t fontCaps = 0;  // 1 small capitals, 2 all capitals
    double kerning = 0;
    double fontSize = 0;  // pixels
    double verticalScale = 1;
    double horizontalScale = 1;
    bool fauxBold = false;
    bool fauxItalic = false;
    bool underline = false;
    bool strikethrough = false;
    int32_t fontBaseline = 0;  // 1 superscript, 2 subscript
    double tracking = 0;
    bool hasFill = false;
    int32_t fillType = 1;           // 1 RGB, 2 four components, others none
    double fill[4] = {0, 0, 0, 0};  // "Values" elements 1 to 4
    double baselineShift = 0;       // pixels
};

TypeToolCharStyle ReadTypeToolCharStyle(const SheetValues& values);

// The sheets beneath the runs of one story, from the EngineData's "ResourceDict": the
// "StyleSheetSet" and "ParagraphSheetSet", whose normal sheets "TheNormalStyleSheet" and
// "TheNormalParagraphSheet" name. A run's own sheet may name its parent with "Parent".
class TypeToolSheets {
public:
    TypeToolSheets() = default;
    explicit TypeToolSheets(const DictValue& resourceDict);

    // A style run's "StyleSheet" / "StyleSheetData" over its parent's and the normal sheet's.
    SheetValues Character(const DictValue& styleRun) const;
    // A paragraph run's "ParagraphSheet" / "Properties" over its parent's and the normal one's.
    SheetValues Paragraph(const DictValue& paragraphRun) const;

private:
    DictValue m_styleSheets;
    DictValue m_paragraphSheets;
    DictValue m_normalStyle;
    DictValue m_normalParagraph;
};

// What the pieces of one story are written with.
struct TypeToolStoryRuns {
    CQndExport* exporter = nullptr;
    CQuendaFileRecord* record = nullptr;
    const std::u16string* text = nullptr;
    const RunLengths* paragraphLengths = nullptr;
    const RunLengths* styleLengths = nullptr;
    const std::vector<DictValue>* styleRuns = nullptr;  // the style "RunArray"
    const TypeToolSheets* sheets = nullptr;             // none: the runs' own values only
    const std::vector<FontEntry>* fonts = nullptr;
    double scale = 1.0;  // the story scale
};

// The character values of style run `index`; an index the "RunArray" does not hold reads as
// an empty style.
TypeToolCharStyle StyleOfRun(const TypeToolStoryRuns& story, size_t index);

// Writes the pieces of one paragraph from `position` up to `end`. `styleIndex` is the style
// run found for the paragraph's first position.
void WriteTypeToolPieces(const TypeToolStoryRuns& story, int64_t position, int64_t end,
                         size_t styleIndex);

// 2907, 2906, [2919], [2908], [2910], [2912], [2921], [2916 | 2917]. True when the last write
// succeeded.
bool WriteTypeToolCharAttributes(CQndExport* exporter, CQuendaFileRecord& record,
                                 const FontEntry& font, const TypeToolCharStyle& style,
                                 double scale);

// The piece in small capitals: lower-case stretches upper-cased at 0.66 of the size, the
// other stretches as they are. Always 1.
int WriteTypeToolSmallCapsRun(CQndExport* exporter, CQuendaFileRecord& record,
                              const std::u16string& piece, const FontEntry& font,
                              const TypeToolCharStyle& style, double scale);

// One text record (2201, or 2202 for one unit) with its attributes, tracking, fill colour and
// baseline shift, closed by a 0 (whose result it answers); then 4211 for area text whose
// piece ends in unit 3. A piece whose units are all dropped (CR, LF, below 9) writes its
// attributes alone, as a one-unit break piece does.
bool WriteTypeToolTextRun(CQndExport* exporter, CQuendaFileRecord& record,
                          const std::u16string& piece, const FontEntry& font,
                          const TypeToolCharStyle& style, double scale);
