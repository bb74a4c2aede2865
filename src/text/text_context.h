// The Txt2 story writer: one page's document-level text-engine block (Txt2), parsed once, from
// which each type layer of the page is written as a native text story, with its placement,
// frame, fonts, paragraphs and character runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "psd/adobe_dict_processor.h"
#include "psd/dict_value.h"
#include "psd/layer_info.h"
#include "qnd/quenda_file_record.h"
#include "text/font_entry.h"
#include "text/sheet_values.h"
#include "text/type_tool_header.h"

class CQndExport;

// The runs of a Txt2 run array (paragraph or style runs): each element's "1" is its length in
// text units. Lengths are truncated, a negative one counts as 0, and the running ends are kept
// in 64 bits, so no stored length can wrap a position or move it backwards.
class Txt2Runs {
public:
    Txt2Runs() = default;
    explicit Txt2Runs(const DictValue& runArray);

    size_t Count() const { return m_runs.size(); }
    const DictValue& Run(size_t index) const { return m_runs[index]; }
    int64_t Length(size_t index) const { return m_lengths[index]; }
    // The run that holds `position` (start <= position < end) and its end; false for none.
    bool Find(int64_t position, size_t& index, int64_t& end) const;

private:
    std::vector<DictValue> m_runs;
    std::vector<int64_t> m_lengths;
    std::vector<int64_t> m_ends;
};

// What one piece of text is written with.
struct Txt2Piece {
    const FontEntry* font = nullptr;
    SheetValues style;       // the run's character style over its sheets
    DictValue defaultStyle;  // the document's default character style
    const std::vector<int32_t>* kerning = nullptr;
    int64_t position = 0;  // text position of the piece's first unit
    double scale = 1.0;    // the story scale
    bool areaText = false;
    // Multiplies the font size; small capitals set it for their reduced stretches, so the
    // shared tree never changes.
    double sizeRatio = 1.0;
};

class TextContext {
public:
    // Keeps its own copy of the page's Txt2 block (none when data or size is 0).
    TextContext(CQndExport* exporter, const uint8_t* data, uint32_t size);
    TextContext(const TextContext&) = delete;
    TextContext& operator=(const TextContext&) = delete;
    ~TextContext();

    // Copies the layer's type-tool header (the first 56 bytes of its TySh block) into host
    // order. A block shorter than the header is declined: false, and the next story is not
    // written until a header is set.
    bool SetTypeToolHeader(const uint8_t* block, uint32_t size);

    // Writes the story of text object `storyIndex` for the layer. 1 when the story was written
    // through to its closing record; 0 when it was not (nothing is written when the block does
    // not parse, lacks the object or its text, or no header was set).
    int WriteTxt2TextStory(uint32_t storyIndex, const LayerInfo& layer, bool visible);

    // Appends one font-table entry per element of the font set, writing a font-definition
    // record for each name that maps to an installed face.
    void WriteFontDefinitions(std::vector<FontEntry>& fonts, const DictValue& fontSet);

    // Appends the object's kerning list, one value per text position, at most `textLength`
    // values. True when the object has kerning runs.
    static bool BuildKerningList(const DictValue& object, std::vector<int32_t>& list,
                                 size_t textLength);

    // Where the paragraph that starts at `position` with run `firstRun` ends: after the first
    // run that ends on CR or LF (in point text also on any unit below 9), else at the text's
    // end. `extraRuns` gets the number of further runs the paragraph spans.
    static int64_t FindTxt2ParagraphEnd(int64_t position, const std::u16string& text,
                                        size_t firstRun, const Txt2Runs& paragraphRuns,
                                        size_t& extraRuns, bool areaText);

    // The length of the stretch from `position` that lies inside one paragraph run and one
    // style run; `styleRunIndex` gets the style run holding the position. 0 (index unchanged)
    // when no run of either kind holds it.
    static int64_t CommonRunLength(int64_t position, size_t& styleRunIndex,
                                   const Txt2Runs& paragraphRuns, const Txt2Runs& styleRuns);

    bool HasParagraphSheet() const;
    bool HasSecondParagraphSheet() const;
    DictValue FirstParagraphSheetProperties() const;
    DictValue SecondParagraphSheetProperties() const;
    DictValue TextSettings() const;

    // Character runs. Both answer non-zero on success: WriteTextRun the last write's success
    // (1 when nothing is written), WriteSmallCapsRun always 1.
    int WriteTextRun(const std::u16string& piece, const Txt2Piece& with);
    int WriteSmallCapsRun(const std::u16string& piece, const Txt2Piece& with);
    // The attribute records of one text item; true when the last write succeeded.
    bool WriteCharAttributes(const Txt2Piece& with);
    // The colour record of a colour value, with a transparency record when its alpha is below
    // 1 (166 for a fill, 173 for a stroke). The colour record's number, or -1 when none was
    // written (also for an absent colour value).
    int32_t WriteColourRecord(const DictValue& colour, bool isFill);

    const AdobeEPSDictProcessor& Processor() const { return m_processor; }

private:
    struct Story;

    DictValue ParagraphSheets() const;
    bool DefaultDirectionFlag() const;

    // The story's anchor (through the header's transform) and box from its frame entry.
    static void ReadFrame(Story& story, const DictValue& frameEntry);
    // Record 2100, or 2101 for a transform that is not the identity; answers the story scale.
    double WritePlacement(const Story& story, const LayerInfo& layer);
    // Record 2150, and 4205 for area text; answers whether the last of them was written.
    bool WriteFrame(const Story& story);
    // Each paragraph with its pieces, while `ok` holds; answers whether it still holds.
    bool WriteParagraphs(const Story& story, bool ok);
    // The pieces of one paragraph from `position` up to `end`.
    bool WritePieces(const Story& story, int64_t position, int64_t end, size_t styleIndex, bool ok);

    CQndExport* m_exporter;
    AdobeEPSDictProcessor m_processor;
    uint8_t m_typeToolHeader[kTypeToolHeaderSize] = {};
    bool m_hasHeader = false;
    CQuendaFileRecord m_record;
};
