/*
 * Turns a layer's type-tool block into one text story in the export. WriteTypeToolTextStory
 * converts the header, finds and parses the EngineData, and then writes the placement, the object
 * records, the frame, the font definitions and the paragraphs, in that order. The order carries
 * state: the placement yields the scale for widths, sizes and leading, the frame sets g_AreaText,
 * which decides where paragraphs end, and the font list must be filled before styles index it. One
 * record object is refilled from step to step, and the layer's block is freed once the story is
 * done.
 */
#include "text/type_tool_story.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "psd/adobe_dict_processor.h"
#include "qnd/millipoints.h"
#include "qnd/qnd_export.h"
#include "qnd/record_catalogue.h"
#include "qnd/resolution.h"
#include "text/numeric.h"
#include "text/story_records.h"
#include "text/type_tool_header.h"
#include "text/type_tool_runs.h"

namespace {

constexpr char kEngineDataKey[] = "EngineDatatdta";
constexpr size_t kEngineDataKeyLength = sizeof kEngineDataKey - 1;

// A missing array where the EngineData should hold one. Thrown and caught while the text box
// is read; point text has no box, so it never reaches the user.
class ObjException : public std::exception {
public:
    ObjException(std::string file, int32_t line, std::string message)
        : m_file(std::move(file)), m_message(std::move(message)), m_line(line) {}

private:
    std::string m_file;
    std::string m_message;
    [[maybe_unused]] int32_t m_line;  // kept with the exception; nothing reads it
};

int32_t SaturatingSum(int32_t a, int32_t b) {
    // Added as doubles, two 32-bit values cannot overflow: 2147483647 + 1 is 2147483648 before the
    // conversion back to 32 bits.
    return TruncToInt32(static_cast<double>(a) + static_cast<double>(b));
}

// Offset of the EngineData item at or after the header, or 0 when the block has none.
size_t FindEngineData(const uint8_t* block, uint32_t size) {
    // The size must be at least kTypeToolHeaderSize, or the search would start past its end;
    // WriteTypeToolTextStory checks that first.
    const uint8_t* begin = block + kTypeToolHeaderSize;
    const uint8_t* end = block + size;
    const uint8_t* found =
        std::search(begin, end, kEngineDataKey, kEngineDataKey + kEngineDataKeyLength);
    // A match lies at offset 56 or later, so 0 is free to mean none.
    return found == end ? 0 : static_cast<size_t>(found - block);
}

void ReleaseTypeToolData(LayerInfo& layer) {
    std::free(layer.typeToolData);
    // Pointer and size are cleared with the block, so a second story call for this layer returns
    // kTypeToolStoryNoData instead of reading freed memory.
    layer.typeToolData = nullptr;
    layer.typeToolSize = 0;
}

}  // namespace

// False means point text. The outputs are then untouched, so the caller's zeros stand, and
// WritePlacement relies on them when it adds the box offsets.
bool ReadTextBoxBounds(const LayerInfo& layer, const DictValue& engineDict, DocCoord& corner1,
                       DocCoord& corner2, double& left, double& top, double& right,
                       double& bottom) {
    const DictValue children = engineDict.Get("Rendered").Get("Shapes").Get("Children");
    if (children.Items().empty()) {
        return false;
    }
    try {
        const DictValue bounds =
            children.Items()[0].Get("Cookie").Get("Photoshop").Get("BoxBounds");
        if (!bounds.IsPresent()) {
            throw ObjException("Type6TextTool", 427, "Array does not exist");
        }
        const std::vector<DictValue>& box = bounds.Items();
        if (box.size() < 4) {
            return false;
        }
        left = box[0].GetNumber();
        top = box[1].GetNumber();
        right = box[2].GetNumber();
        bottom = box[3].GetNumber();
    } catch (const ObjException&) {
        return false;
    }
    const double height = layer.docHeight;
    // The y axis is turned over here: with a height of 100, bottom 40 becomes 60 for corner1 and
    // top 10 becomes 90 for corner2, before conversion, so corner1 is the lower left and the box
    // height comes out positive.
    corner1 = DocCoord{PixelsToMillipoints(left, g_HorzDpi),
                       PixelsToMillipoints(height - bottom, g_HorzDpi)};
    corner2 = DocCoord{PixelsToMillipoints(right, g_HorzDpi),
                       PixelsToMillipoints(height - top, g_HorzDpi)};
    return true;
}

void WriteTypeToolFontDefinitions(std::vector<FontEntry>& fonts, CQuendaFileRecord& record,
                                  CQndExport* exporter, const DictValue& fontSet) {
    EnsureFontMapperBuilt();
    for (const DictValue& font : fontSet.Items()) {
        const DictValue name = font.Get("Name");
        // A font without a name still takes a slot: styles refer to fonts by position in this
        // list, and a gap would shift all later ones.
        fonts.push_back(name.IsPresent() ? WriteFontDefinition(exporter, record, name.GetText())
                                         : FontEntry());
    }
}

namespace {

// The text box of area text: its corners in millipoints and its edges in pixels of the text's
// own space, all 0 for point text.
struct TextBox {
    bool area = false;
    DocCoord corner1;
    DocCoord corner2;
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// What the placement gives the rest of the story.
struct StoryTransform {
    double scale = 1.0;
    double aspect = 1.0;
};

// Record 2100 at the anchor, or 2101 with the matrix of a transform that is not the identity.
StoryTransform WritePlacement(CQndExport* exporter, CQuendaFileRecord& record,
                              const LayerInfo& layer, const TypeToolHeader& header,
                              const TextBox& box, bool autoKerning) {
    StoryTransform transform;
    const double height = layer.docHeight;
    const int32_t y = PixelsToMillipoints(height - header.ty - box.top, g_HorzDpi);
    if (IsIdentityTypeTransform(header)) {
        const DocCoord anchor{
            SaturatingSum(PixelsToMillipoints(header.tx, g_HorzDpi), box.corner1.x), y};
        BuildTextStoryRecord(record, anchor, autoKerning ? 1 : 0);
    } else {
        const TypeTransformParts parts = DecomposeTypeTransform(header);
        Matrix matrix;
        matrix.Set(parts.abcd[0], parts.abcd[1], parts.abcd[2], parts.abcd[3], 0, 0);
        BuildTextStoryMatrixRecord(record, matrix,
                                   PixelsToMillipoints(box.left + header.tx, g_HorzDpi), y,
                                   autoKerning ? 1 : 0);
        // The size was taken out of the matrix, so it has to be applied separately to the frame,
        // font sizes, leading and baseline shifts; an identity transform leaves both values at 1.
        transform.scale = parts.scale;
        transform.aspect = parts.aspect;
    }
    exporter->WriteRecord(&record);
    return transform;
}

// The frame: 2150 with the story's width (and 4205 with its height for area text), the
// story's aspect 2919 when it is not 1, then 152 and 193.
void WriteFrame(CQndExport* exporter, CQuendaFileRecord& record, const LayerInfo& layer,
                const TextBox& box, const StoryTransform& transform) {
    // Assigned for point text too, so that a value from the story before does not linger.
    g_AreaText = box.area;
    if (box.area) {
        // Subtracting as doubles avoids 32-bit overflow between distant corners. The corners are
        // already millipoints, unlike the layer edges used for point text, which are converted
        // below.
        const double width = static_cast<double>(box.corner2.x) - box.corner1.x;
        const double boxHeight = static_cast<double>(box.corner2.y) - box.corner1.y;
        BuildTextStoryWidthRecord(record, TruncToUInt32(width * transform.scale), true);
        exporter->WriteRecord(&record);
        BuildInt32Record(record, REC_4205, TruncToInt32(boxHeight * transform.scale));
    } else {
        const double width = static_cast<double>(layer.layerRight) - layer.layerLeft;
        BuildTextStoryWidthRecord(record, TruncToUInt32(width * 72000.0 / g_HorzDpi), false);
    }
    // Sends whichever record was built last: the height for area text, the width for point text.
    exporter->WriteRecord(&record);

    if (transform.aspect < 0.999999 || transform.aspect > 1.000001) {
        BuildFixed16Record(record, REC_TEXT_ASPECT, FIXED16(transform.aspect));
        exporter->WriteRecord(&record);
    }
    BuildUInt32Record(record, REC_152, 0);
    exporter->WriteRecord(&record);
    exporter->WriteZeroSizeRecord(REC_193);
}

// Each paragraph: 2200 and 1, its start (alignment, spacing, fixed leading), its pieces, 2203
// and 0.
void WriteParagraphs(const TypeToolStoryRuns& runs, const std::vector<DictValue>& paragraphs) {
    CQndExport* exporter = runs.exporter;
    const std::vector<DictValue>& styles = *runs.styleRuns;
    int64_t position = 0;
    size_t p = 0;
    while (p < paragraphs.size()) {
        exporter->WriteZeroSizeRecord(REC_TEXT_LINE);
        exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
        // Paragraph values come from the first run alone; further runs the paragraph spans add
        // text but no settings.
        const SheetValues properties = runs.sheets->Paragraph(paragraphs[p]);
        ParagraphStart start;
        start.alignment = TruncToInt32(properties.Get("Justification").GetNumber());
        start.spacing.firstLineIndent = properties.Get("FirstLineIndent").GetNumber();
        start.spacing.startIndent = properties.Get("StartIndent").GetNumber();
        start.spacing.endIndent = properties.Get("EndIndent").GetNumber();
        start.spacing.spaceBefore = properties.Get("SpaceBefore").GetNumber();
        start.spacing.spaceAfter = properties.Get("SpaceAfter").GetNumber();

        const ParagraphEnd end = FindParagraphEnd(position, *runs.text, p, *runs.paragraphLengths);
        size_t styleIndex = 0;
        // Only the index is wanted. When no style run holds the position it stays 0, and the size
        // check below covers an empty run array.
        FindStyleRunAtIndex(position, styleIndex, *runs.paragraphLengths, *runs.styleLengths);
        const SheetValues styleData =
            runs.sheets->Character(styleIndex < styles.size() ? styles[styleIndex] : DictValue());
        const DictValue autoLeading = styleData.Get("AutoLeading");
        // Leading is fixed only when AutoLeading is present and false; an absent value leaves the
        // default. Leading 24 at scale 1.5 gives 36.
        if (autoLeading.IsPresent() && !autoLeading.GetBool()) {
            start.fixedLeading = styleData.Get("Leading").GetNumber() * runs.scale;
        }
        WriteParagraphStart(exporter, *runs.record, start);

        WriteTypeToolPieces(runs, position, end.end, styleIndex);

        exporter->WriteZeroSizeRecord(REC_TEXT_LINE_END);
        exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
        position = end.end;
        // Moves on by at least one element, so the loop ends even when the text has run out.
        // Position and p advance together: lengths 2, 1, 3 with a break at the end of the second
        // run take p from 0 to 2 and position to 3.
        p += 1 + end.extra;
    }
}

}  // namespace

int WriteTypeToolTextStory(CQndExport* exporter, LayerInfo& layer, bool visible) {
    // The header is converted in place, so a block too short to hold it is refused first.
    if (layer.typeToolData == nullptr || layer.typeToolSize < kTypeToolHeaderSize) {
        return kTypeToolStoryNoData;
    }
    // Needed once per block: where the byte orders differ, a second conversion would swap the
    // fields back.
    ConvertTypeToolHeader(layer.typeToolData);
    const TypeToolHeader header = ReadTypeToolHeader(layer.typeToolData);
    const size_t engineData = FindEngineData(layer.typeToolData, layer.typeToolSize);
    if (engineData == 0) {
        return kTypeToolStoryNoData;
    }
    AdobeDictProcessor processor;
    processor.SetInput(layer.typeToolData + engineData, layer.typeToolSize - engineData);
    if (!processor.Parse()) {
        return kTypeToolStoryUnparsed;
    }

    const DictValue engineDict = processor.Root().Get("EngineDict");
    const std::u16string text = engineDict.Get("Editor").Get("Text").GetText();
    const DictValue paragraphRun = engineDict.Get("ParagraphRun");
    const RunLengths paragraphLengths(paragraphRun.Get("RunLengthArray"));
    const DictValue styleRun = engineDict.Get("StyleRun");
    const RunLengths styleLengths(styleRun.Get("RunLengthArray"));
    const DictValue resources = processor.Root().Get("ResourceDict");
    const TypeToolSheets sheets(resources);
    const DictValue paragraphArray = paragraphRun.Get("RunArray");
    const DictValue styleArray = styleRun.Get("RunArray");
    const std::vector<DictValue>& styles = styleArray.Items();

    TextBox box;
    box.area = ReadTextBoxBounds(layer, engineDict, box.corner1, box.corner2, box.left, box.top,
                                 box.right, box.bottom);
    // The first style run decides for the whole story; the flag goes into the placement record.
    const bool autoKerning = paragraphLengths.Count() > 0 && !styles.empty() &&
                             sheets.Character(styles[0]).Get("AutoKerning").GetBool();

    CQuendaFileRecord record(REC_TEXT_STORY, kTextStoryRecordSize);
    const StoryTransform transform =
        WritePlacement(exporter, record, layer, header, box, autoKerning);
    WriteStoryObjectRecords(exporter, record, layer, visible);
    WriteFrame(exporter, record, layer, box, transform);

    std::vector<FontEntry> fonts;
    // Text pieces refer to a font by its record number, so the definitions are written ahead of
    // the paragraphs.
    WriteTypeToolFontDefinitions(fonts, record, exporter, resources.Get("FontSet"));

    TypeToolStoryRuns runs;
    runs.exporter = exporter;
    runs.record = &record;
    runs.text = &text;
    runs.paragraphLengths = &paragraphLengths;
    runs.styleLengths = &styleLengths;
    runs.styleRuns = &styles;
    runs.sheets = &sheets;
    runs.fonts = &fonts;
    runs.scale = transform.scale;
    WriteParagraphs(runs, paragraphArray.Items());

    exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
    // Comes last because the parser was given a pointer into this block.
    ReleaseTypeToolData(layer);
    return kTypeToolStoryWritten;
}
