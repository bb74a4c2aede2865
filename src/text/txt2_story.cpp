/*
 * Turns one text object of the parsed block into a sequence of story records. WriteTxt2TextStory
 * gathers what it needs into a Story, then writes placement, object records, frame, font
 * definitions and paragraphs in that order. The order matters: placement yields the scale that
 * leading and characters use, and the font definitions yield the record numbers that pieces refer
 * to. Each paragraph is cut into pieces lying within one paragraph run and one style run, and each
 * piece goes to the character run writers. The writing steps share m_record, which is rebuilt for
 * each record, so nothing may be kept in it between steps.
 */
#include "text/text_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qnd/millipoints.h"
#include "qnd/qnd_export.h"
#include "qnd/record_catalogue.h"
#include "qnd/resolution.h"
#include "text/letter_case.h"
#include "text/numeric.h"
#include "text/story_records.h"
#include "text/txt2_keys.h"

namespace {

// Element `index` of an array as a number; elements the array does not hold read as 0.
double ElementNumber(const DictValue& array, size_t index) {
    const std::vector<DictValue>& items = array.Items();
    return index < items.size() ? items[index].GetNumber() : 0.0;
}

// The element of an array, or an empty value.
DictValue Element(const DictValue& array, size_t index) {
    // Returned by value, so a caller can go on chaining lookups when the element is missing.
    const std::vector<DictValue>& items = array.Items();
    return index < items.size() ? items[index] : DictValue();
}

bool IsLineBreak(char16_t unit) {
    return unit == u'\r' || unit == u'\n';
}

// The sheets beneath a story's runs: the document's style and paragraph sheet sets, of which
// the text settings name the normal sheets, and the parent that a run's own sheet names.
class Txt2Sheets {
public:
    // The normal sheets are resolved once here, since they lie beneath every run of the story; a
    // run's parent is looked up for each run.
    explicit Txt2Sheets(const DictValue& root) {
        using namespace txt2;
        const DictValue resources = root.Get(root::kResources);
        m_styleSheets = resources.Get(resources::kStyleSheetSet).Get(set::kList);
        m_paragraphSheets = resources.Get(resources::kParagraphSheetSet).Get(set::kList);
        const DictValue textSettings = root.Get(root::kEngine).Get(engine::kSettings);
        m_normalStyle =
            StyleValues(SheetOfSet(m_styleSheets, textSettings.Get(settings::kNormalStyleSheet)));
        m_normalParagraph = ParagraphValues(
            SheetOfSet(m_paragraphSheets, textSettings.Get(settings::kNormalParagraphSheet)));
    }

    // The run's own values come first, then its parent's, then the normal sheet's. Only one parent
    // is followed here: a parent that names a parent of its own is not pursued.
    SheetValues Character(const DictValue& styleRun) const {
        const DictValue sheet = styleRun.Get(txt2::run::kData).Get(txt2::run::kSheet);
        return SheetValues(
            sheet.Get(txt2::style_sheet::kValues),
            StyleValues(SheetOfSet(m_styleSheets, sheet.Get(txt2::style_sheet::kParent))),
            m_normalStyle);
    }

    // The same layering as Character, but the keys are swapped: a paragraph sheet keeps its values
    // under "5" and its parent under "6", a style sheet the other way round. The two key sets must
    // not be mixed.
    SheetValues Paragraph(const DictValue& paragraphRun) const {
        const DictValue sheet = paragraphRun.Get(txt2::run::kData).Get(txt2::run::kSheet);
        return SheetValues(sheet.Get(txt2::paragraph_sheet::kValues),
                           ParagraphValues(SheetOfSet(m_paragraphSheets,
                                                      sheet.Get(txt2::paragraph_sheet::kParent))),
                           m_normalParagraph);
    }

private:
    // An element of a set wraps its sheet in a resource dictionary, whereas a run's sheet holds
    // its values directly; this is the extra step for the former.
    static DictValue StyleValues(const DictValue& element) {
        return element.Get(txt2::set::kResource).Get(txt2::style_sheet::kValues);
    }
    static DictValue ParagraphValues(const DictValue& element) {
        return element.Get(txt2::set::kResource).Get(txt2::paragraph_sheet::kValues);
    }

    DictValue m_styleSheets;
    DictValue m_paragraphSheets;
    // These two hold the values themselves, already taken out of their sheets, unlike the two
    // lists above.
    DictValue m_normalStyle;
    DictValue m_normalParagraph;
};

}  // namespace

// The three vectors share one index. Stored lengths 3, -2 and 4 become lengths 3, 0, 4 and ends 3,
// 3, 7. Because no length is negative the ends never decrease, which the binary search in Find
// depends on.
Txt2Runs::Txt2Runs(const DictValue& runArray) : m_runs(runArray.Items()) {
    m_lengths.reserve(m_runs.size());
    m_ends.reserve(m_runs.size());
    int64_t end = 0;
    for (const DictValue& run : m_runs) {
        const int64_t length =
            std::max<int64_t>(0, TruncToInt32(run.Get(txt2::run::kLength).GetNumber()));
        m_lengths.push_back(length);
        end += length;
        m_ends.push_back(end);
    }
}

// With ends 3, 3, 7, position 3 finds run 2 with end 7, passing over the empty run 1, and position
// 7 finds none. On failure `index` and `end` keep their values.
bool Txt2Runs::Find(int64_t position, size_t& index, int64_t& end) const {
    if (position < 0) {
        return false;
    }
    // The first run whose end lies beyond the position; empty runs hold nothing.
    const auto found = std::upper_bound(m_ends.begin(), m_ends.end(), position);
    if (found == m_ends.end()) {
        return false;
    }
    index = static_cast<size_t>(found - m_ends.begin());
    end = *found;
    return true;
}

// Nothing is parsed here; the first story asked for triggers that. The record starts as an empty
// placeholder.
TextContext::TextContext(CQndExport* exporter, const uint8_t* data, uint32_t size)
    : m_exporter(exporter), m_processor(data, size), m_record(REC_CLOSE_LEVEL, 0) {}

TextContext::~TextContext() = default;

bool TextContext::SetTypeToolHeader(const uint8_t* block, uint32_t size) {
    // Cleared first, so a declined block also invalidates the header of the previous layer instead
    // of leaving it in force.
    m_hasHeader = false;
    if (block == nullptr || size < kTypeToolHeaderSize) {
        return false;
    }
    std::memcpy(m_typeToolHeader, block, kTypeToolHeaderSize);
    // The conversion works in place, hence on the copy and not on the caller's block.
    ConvertTypeToolHeader(m_typeToolHeader);
    m_hasHeader = true;
    return true;
}

// Reads the tree as it stands and does not start a parse, so the public sheet queries mean
// something only once a story has been requested.
DictValue TextContext::ParagraphSheets() const {
    return m_processor.Root()
        .Get(txt2::root::kResources)
        .Get(txt2::resources::kParagraphSheetSet)
        .Get(txt2::set::kList);
}

bool TextContext::HasParagraphSheet() const {
    return !ParagraphSheets().Items().empty();
}

bool TextContext::HasSecondParagraphSheet() const {
    return ParagraphSheets().Items().size() >= 2;
}

DictValue TextContext::FirstParagraphSheetProperties() const {
    return Element(ParagraphSheets(), 0)
        .Get(txt2::set::kResource)
        .Get(txt2::paragraph_sheet::kValues);
}

DictValue TextContext::SecondParagraphSheetProperties() const {
    return Element(ParagraphSheets(), 1)
        .Get(txt2::set::kResource)
        .Get(txt2::paragraph_sheet::kValues);
}

DictValue TextContext::TextSettings() const {
    return m_processor.Root().Get(txt2::root::kEngine).Get(txt2::engine::kSettings);
}

bool TextContext::DefaultDirectionFlag() const {
    // When there are two or more sheets the second alone decides; the first is not consulted even
    // if the second holds no direction.
    if (HasSecondParagraphSheet()) {
        return SecondParagraphSheetProperties().Get(txt2::paragraph::kDirection).GetNumber() == 1.0;
    }
    if (HasParagraphSheet()) {
        return FirstParagraphSheetProperties().Get(txt2::paragraph::kDirection).GetNumber() == 1.0;
    }
    return false;
}

// The list's size serves as the next text position, so `list` has to be empty on entry. With first
// value 5, runs of 0 for 2 units and -20 for 3 units, and a text of 5 units, the result is 5, 0,
// 0, -20, -20: the last run is cut to the room left.
bool TextContext::BuildKerningList(const DictValue& object, std::vector<int32_t>& list,
                                   size_t textLength) {
    const DictValue model = object.Get(txt2::object::kModel);
    // Position 0 has a value of its own, stored apart from the runs, so the runs fill the list
    // from position 1.
    list.push_back(TruncToInt32(model.Get(txt2::model::kFirstKerning).GetNumber()));
    const DictValue runs = model.Get(txt2::model::kKerningRuns);
    if (!runs.IsPresent()) {
        return false;
    }
    // Positions past the text are never read, so a stored count cannot make the list grow
    // beyond it.
    for (const DictValue& run : runs.Get(txt2::run::kList).Items()) {
        const int32_t value =
            TruncToInt32(run.Get(txt2::run::kData).Get(txt2::kerning::kValue).GetNumber());
        // A run without a length covers one position. Counts of zero or less are dropped before
        // the cast to size_t, which would turn a negative one into a huge number.
        const int32_t count = TruncToInt32(run.Get(txt2::run::kLength).NumberOr(1.0));
        if (count <= 0) {
            continue;
        }
        // The comparison keeps the unsigned subtraction from wrapping when the list is already as
        // long as the text.
        const size_t room = textLength > list.size() ? textLength - list.size() : 0;
        list.insert(list.end(), std::min<size_t>(room, static_cast<size_t>(count)), value);
        if (list.size() >= textLength) {
            break;
        }
    }
    return true;
}

// `position` must be the start of `firstRun`, since lengths are added from there. Only the last
// unit of each run is examined, so a break inside a run ends nothing. For "ab", CR, "cd" in runs
// of 2, 1 and 2 the first run ends on "b" and is passed, the second ends on CR, and the result is
// 3 with one extra run.
int64_t TextContext::FindTxt2ParagraphEnd(int64_t position, const std::u16string& text,
                                          size_t firstRun, const Txt2Runs& paragraphRuns,
                                          size_t& extraRuns, bool areaText) {
    const auto length = static_cast<int64_t>(text.size());
    for (size_t i = firstRun; i < paragraphRuns.Count(); ++i) {
        position += paragraphRuns.Length(i);
        if (position > length) {
            // A run reaching past the text ends the paragraph at the text's end.
            extraRuns = i - firstRun;
            return length;
        }
        // Empty runs at the very start leave the position at 0, where there is no preceding unit
        // to look at.
        if (position <= 0) {
            continue;
        }
        const char16_t c = text[static_cast<size_t>(position - 1)];
        if (IsLineBreak(c) || (!areaText && c < 9)) {
            extraRuns = i - firstRun;
            return position;
        }
    }
    // No run ended on a break, so the paragraph takes all remaining runs and the caller's loop
    // finishes after it. The comparison guards the unsigned subtraction when `firstRun` is past
    // the last run.
    extraRuns = paragraphRuns.Count() > firstRun ? paragraphRuns.Count() - firstRun - 1 : 0;
    return length;
}

// At position 4, with a paragraph run ending at 10 and a style run ending at 6, the result is 2.
// Both searches must succeed before `styleRunIndex` is touched.
int64_t TextContext::CommonRunLength(int64_t position, size_t& styleRunIndex,
                                     const Txt2Runs& paragraphRuns, const Txt2Runs& styleRuns) {
    size_t paragraph = 0;
    int64_t paragraphEnd = 0;
    if (!paragraphRuns.Find(position, paragraph, paragraphEnd)) {
        return 0;
    }
    size_t style = 0;
    int64_t styleEnd = 0;
    if (!styleRuns.Find(position, style, styleEnd)) {
        return 0;
    }
    styleRunIndex = style;
    return std::min(paragraphEnd, styleEnd) - position;
}

void TextContext::WriteFontDefinitions(std::vector<FontEntry>& fonts, const DictValue& fontSet) {
    EnsureFontMapperBuilt();
    for (const DictValue& font : fontSet.Items()) {
        const DictValue name =
            font.Get(txt2::set::kResource).Get(txt2::font::kIdentifier).Get(txt2::font::kName);
        if (!name.IsPresent()) {
            // A nameless font still takes a slot, because styles refer to fonts by their index in
            // the set; skipping it would shift every later font.
            fonts.emplace_back();
            continue;
        }
        fonts.push_back(WriteFontDefinition(m_exporter, m_record, name.GetText()));
    }
}

// What one story is written from.
struct TextContext::Story {
    explicit Story(const DictValue& root) : sheets(root) {}

    std::u16string text;
    Txt2Runs paragraphRuns;
    Txt2Runs styleRuns;
    Txt2Sheets sheets;
    DictValue defaultStyle;
    int32_t defaultFont = 0;
    bool defaultDirection = false;
    // Indexed by text position; shared by all pieces through a pointer.
    std::vector<int32_t> kerning;
    // Pieces point into this vector, so it must be complete before the first one is written;
    // growing it later could move the entries.
    std::vector<FontEntry> fonts;
    TypeToolHeader header{};
    double anchorX = 0.0;
    double anchorY = 0.0;
    double boxWidth = 0.0;
    double boxHeight = 0.0;
    // Set by ReadFrame, and from then on decides the frame records, the paragraph ends and the
    // closing mark of a run.
    bool areaText = false;
    // Stays 1 until WritePlacement has answered; whatever is scaled has to be written after that.
    double scale = 1.0;
};

int TextContext::WriteTxt2TextStory(uint32_t storyIndex, const LayerInfo& layer, bool visible) {
    using namespace txt2;
    if (!m_hasHeader) {
        return 0;
    }
    // The block is parsed on first use and the tree is reused for the page's later stories.
    if (!m_processor.Parsed()) {
        m_processor.Parse();
    }
    const DictValue& parsed = m_processor.Root();
    const DictValue document = parsed.Get(root::kResources);
    const DictValue engineData = parsed.Get(root::kEngine);
    if (!document.IsPresent() || !engineData.IsPresent()) {
        return 0;
    }
    const std::vector<DictValue>& objects = engineData.Get(engine::kObjects).Items();
    if (storyIndex >= objects.size()) {
        return 0;
    }
    const DictValue objectData = objects[storyIndex];
    const DictValue modelData = objectData.Get(object::kModel);
    const DictValue textValue = modelData.Get(model::kText);
    if (!textValue.IsPresent()) {
        return 0;
    }

    Story story(parsed);
    story.text = textValue.GetText();
    const DictValue frameEntry = Element(
        Element(objectData.Get(object::kView).Get(view::kFrames), 0).Get(view::kFrameEntries), 0);
    DictValue paragraphArray = modelData.Get(model::kParagraphRuns).Get(run::kList);
    story.styleRuns = Txt2Runs(modelData.Get(model::kStyleRuns).Get(run::kList));
    const DictValue fontSet = document.Get(resources::kFontSet).Get(set::kList);
    story.defaultStyle = engineData.Get(engine::kDefaultStyle);
    story.defaultFont = TruncToInt32(story.defaultStyle.Get(style::kFont).GetNumber());
    story.defaultDirection = DefaultDirectionFlag();

    // The answer is not needed: without kerning runs the list just holds the first value, and
    // positions beyond it count as unkerned.
    BuildKerningList(objectData, story.kerning, story.text.size());

    if (paragraphArray.Items().empty()) {
        // One run over the whole text; made apart from the tree, which stays as parsed.
        DictValue whole;
        whole.CreateNode(DictValue::kArray);
        // The run has a length but no data, so Txt2Sheets::Paragraph is left with the normal
        // sheet. An empty text still gives one run, of length 0, and thus one paragraph without
        // pieces.
        whole.AppendNewDict().SetNumber(run::kLength, static_cast<double>(story.text.size()));
        paragraphArray = whole;
    }
    story.paragraphRuns = Txt2Runs(paragraphArray);

    // Must come before ReadFrame, which maps the anchor through this header.
    story.header = ReadTypeToolHeader(m_typeToolHeader);
    ReadFrame(story, frameEntry);

    story.scale = WritePlacement(story, layer);
    WriteStoryObjectRecords(m_exporter, m_record, layer, visible);
    bool ok = WriteFrame(story);
    // Done whether or not the frame was written; a failed frame only holds back the records that
    // depend on `ok`.
    WriteFontDefinitions(story.fonts, fontSet);
    ok = WriteParagraphs(story, ok);

    if (!ok) {
        return 0;
    }
    return m_exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL) ? 1 : 0;
}

void TextContext::ReadFrame(Story& story, const DictValue& frameEntry) {
    const TypeToolHeader& h = story.header;
    // Without a usable anchor point the transform's translation alone places the story.
    story.anchorX = h.tx;
    story.anchorY = h.ty;
    const DictValue anchor = frameEntry.Get(txt2::frame::kAnchor);
    const DictValue point = anchor.Get(txt2::frame::kPoint);
    if (anchor.IsDict() && point.IsArray()) {
        const double x0 = ElementNumber(point, 0);
        const double y0 = ElementNumber(point, 1);
        // The point goes through the full transform: xx = yy = 2, xy = yx = 0, tx = 10, ty = 20
        // take (3, 4) to (16, 28).
        story.anchorX = h.xx * x0 + h.yx * y0 + h.tx;
        story.anchorY = h.xy * x0 + h.yy * y0 + h.ty;
    }
    const DictValue bounds = frameEntry.Get(txt2::frame::kBounds);
    if (bounds.IsArray()) {
        // Elements 2 and 3 serve directly as width and height.
        story.boxWidth = ElementNumber(bounds, 2);
        story.boxHeight = ElementNumber(bounds, 3);
    }
    // A missing or zero width makes this point text.
    story.areaText = story.boxWidth > 0.0;
}

double TextContext::WritePlacement(const Story& story, const LayerInfo& layer) {
    // The vertical axis is turned over by measuring from the document's height: an anchor at 300
    // in a height of 1000 is placed at 700. Both axes use the same resolution.
    const int32_t x = PixelsToMillipoints(story.anchorX, g_HorzDpi);
    const int32_t y =
        PixelsToMillipoints(static_cast<double>(layer.docHeight) - story.anchorY, g_HorzDpi);
    if (IsIdentityTypeTransform(story.header)) {
        if (BuildTextStoryRecord(m_record, DocCoord{x, y}, 0)) {
            m_exporter->WriteRecord(&m_record);
        }
        return 1.0;
    }
    const TypeTransformParts parts = DecomposeTypeTransform(story.header);
    Matrix matrix;
    matrix.Set(parts.abcd[0], parts.abcd[1], parts.abcd[2], parts.abcd[3], x, y);
    if (BuildTextStoryMatrixRecord(m_record, matrix, x, y, 0)) {
        m_exporter->WriteRecord(&m_record);
    }
    // The scale leaves the matrix record's side here and is applied by the callers to font size,
    // leading, baseline shift and stroke width.
    return parts.scale;
}

bool TextContext::WriteFrame(const Story& story) {
    bool ok = BuildTextStoryWidthRecord(
                  m_record, static_cast<uint32_t>(PixelsToMillipoints(story.boxWidth, g_HorzDpi)),
                  story.areaText) &&
              m_exporter->WriteRecord(&m_record);
    if (story.areaText) {
        ok =
            BuildInt32Record(m_record, REC_4205, PixelsToMillipoints(story.boxHeight, g_HorzDpi)) &&
            m_exporter->WriteRecord(&m_record);
    }
    return ok;
}

// `p` and `position` advance together: at the top of the loop `p` is the paragraph's first run and
// `position` its first unit. The loop runs on when `ok` is false so that both keep in step.
bool TextContext::WriteParagraphs(const Story& story, bool ok) {
    using namespace txt2;
    int64_t position = 0;
    size_t p = 0;
    while (p < story.paragraphRuns.Count()) {
        if (ok) {
            ok = m_exporter->WriteZeroSizeRecord(REC_TEXT_LINE) &&
                 m_exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
        }
        // The sheet of the first run governs the whole paragraph, even when it spans further runs.
        const SheetValues props = story.sheets.Paragraph(story.paragraphRuns.Run(p));
        ParagraphStart start;
        start.alignment = TruncToInt32(props.Get(paragraph::kJustification).GetNumber());
        const DictValue direction = props.Get(paragraph::kDirection);
        if (direction.IsPresent() ? direction.GetNumber() == 1.0 : story.defaultDirection) {
            // For direction 1 the alignments 0 and 1 change places; other values stay as they are.
            start.alignment = start.alignment == 0 ? 1 : start.alignment == 1 ? 0 : start.alignment;
        }
        start.spacing.firstLineIndent = props.Get(paragraph::kFirstLineIndent).GetNumber();
        start.spacing.startIndent = props.Get(paragraph::kStartIndent).GetNumber();
        start.spacing.endIndent = props.Get(paragraph::kEndIndent).GetNumber();
        start.spacing.spaceBefore = props.Get(paragraph::kSpaceBefore).GetNumber();
        start.spacing.spaceAfter = props.Get(paragraph::kSpaceAfter).GetNumber();

        size_t extra = 0;
        const int64_t end = FindTxt2ParagraphEnd(position, story.text, p, story.paragraphRuns,
                                                 extra, story.areaText);

        // Stays 0 when no style run holds the position, so the first style run then supplies the
        // leading; with no style runs at all, the normal sheet does.
        size_t styleIndex = 0;
        CommonRunLength(position, styleIndex, story.paragraphRuns, story.styleRuns);
        const SheetValues leadingStyle = story.sheets.Character(
            styleIndex < story.styleRuns.Count() ? story.styleRuns.Run(styleIndex) : DictValue());
        // An absent switch counts as automatic leading, and `fixedLeading` is then left unset.
        if (!leadingStyle.Get(style::kAutoLeading).BoolOr(true)) {
            start.fixedLeading = leadingStyle.Get(style::kLeading).GetNumber() * story.scale;
        }
        const bool leadingWritten = WriteParagraphStart(m_exporter, m_record, start);
        if (start.fixedLeading) {
            ok = leadingWritten;
        }

        ok = WritePieces(story, position, end, styleIndex, ok);

        // Skips the further runs the paragraph swallowed; the increment at the loop's end accounts
        // for its first run. A paragraph from run 0 with one extra run leads on to run 2.
        p += extra;
        position = end;
        if (ok) {
            ok = m_exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
        }
        ++p;
    }
    return ok;
}

bool TextContext::WritePieces(const Story& story, int64_t position, int64_t end, size_t styleIndex,
                              bool ok) {
    while (position < end) {
        const int64_t length =
            CommonRunLength(position, styleIndex, story.paragraphRuns, story.styleRuns);
        if (length <= 0) {
            break;  // no run covers the position: nothing further to write here
        }
        // Runs may reach past the text, where the paragraph ends earlier than they do: from
        // position 4, a common length of 6 with an end of 7 takes 3 units.
        const int64_t take = std::min(length, end - position);
        std::u16string piece =
            story.text.substr(static_cast<size_t>(position), static_cast<size_t>(take));
        Txt2Piece with;
        with.style = story.sheets.Character(story.styleRuns.Run(styleIndex));
        with.defaultStyle = story.defaultStyle;
        // The style's font number is an index into the story's font list; a style without one uses
        // the document default's.
        with.font = &FontAt(story.fonts,
                            TruncToInt32(with.style.Get(txt2::style::kFont)
                                             .NumberOr(static_cast<double>(story.defaultFont))));
        with.kerning = &story.kerning;
        with.position = position;
        with.scale = story.scale;
        with.areaText = story.areaText;
        const int32_t caps = TruncToInt32(with.style.Get(txt2::style::kFontCaps).GetNumber());
        // Value 2 capitalises the piece at full size, while value 1 goes to the small capitals
        // writer, which needs the original case to tell its stretches apart.
        if (caps == 2) {
            UpperCaseAsciiLetters(piece);
        }
        if (ok) {
            ok = (caps == 1 ? WriteSmallCapsRun(piece, with) : WriteTextRun(piece, with)) != 0;
        }
        // Advances even when nothing was written, so the loop always reaches its end.
        position += take;
    }
    return ok;
}
