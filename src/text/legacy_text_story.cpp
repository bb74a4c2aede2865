/*
 * Turns the flat run array of one layer's legacy text into a stream of records for the exporter.
 * The writer class first appends a line feed and takes the row scale out of the matrix, then
 * writes placement, object records, font definitions and lines. One record object is refilled for
 * each record with content, so a build is followed at once by its write. Font definitions come
 * before the lines because style records refer to them by number. The free functions after the
 * class grow, search and collect runs and hold no state.
 */
#include "text/legacy_text_story.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "qnd/layer_helpers.h"
#include "qnd/millipoints.h"
#include "qnd/qnd_export.h"
#include "qnd/quenda_file_record.h"
#include "qnd/record_catalogue.h"
#include "qnd/resolution.h"
#include "text/numeric.h"

namespace {

constexpr char16_t kLineFeed = 10;
constexpr double kIdentityTolerance = 1e-11;
constexpr double kKerningTolerance = 1e-10;
constexpr int32_t kNormalWeight = 400;
constexpr double kDefaultFontSize = 12.0;

// The parser terminates the name; the bound keeps a block filled elsewhere safe.
std::string FaceKey(const LegacyTextRun& run) {
    // Font definitions and style lookups both take their key from here, so the two agree byte for
    // byte.
    return std::string(run.faceName, strnlen(run.faceName, sizeof run.faceName));
}

// One object writes one story: a second Write would append another line feed and start with a
// filled font map. It borrows the record, exporter and layer, which must outlive it.
class LegacyStoryWriter {
public:
    LegacyStoryWriter(CQuendaFileRecord& record, CQndExport* exporter, LayerInfo& layer)
        : record_(record), exporter_(exporter), layer_(layer), text_(layer.legacyText) {}

    void Write(bool visible);

private:
    // Stored 16.16 values (leading, baseline shift) to millipoints; 65535.5 as the stored
    // data was made with.
    int32_t FixedMillipoints(int32_t value) const {
        // MulDiv holds the product in 64 bits and rounds. At 96 dpi the divisor is 6291408, so a
        // stored 12.0 (786432) gives 9000 millipoints.
        return MulDiv(value, 72000, TruncToInt32(g_HorzDpi * 65535.5));
    }
    bool Zero(uint32_t tag) { return exporter_->WriteZeroSizeRecord(tag); }
    int32_t Write() {
        // Stays 0 when the exporter stores no number.
        int32_t number = 0;
        exporter_->WriteRecord(&record_, &number);
        return number;
    }

    void WritePlacement(int32_t autoKern);
    void WriteObjectRecords(bool visible, bool applied, double rowScale);
    void WriteLines();
    void OpenLine();
    void CloseLine();
    // Writes the character runs from `first` on with `style`; answers the index after them.
    uint32_t WriteStretches(const LegacyTextRun& style, uint32_t first);
    LegacyTextRun LeadingStyle() const;
    void WriteFontAndSize(const LegacyTextRun& style);
    void WriteAttributes(const LegacyTextRun& style);

    CQuendaFileRecord& record_;
    CQndExport* exporter_;
    LayerInfo& layer_;
    LegacyTextBlock& text_;
    LegacyFontRecords fonts_;
    uint32_t storyWidth_ = 0;
    // True while a line's level is open, so that it is closed once, by CloseLine or by a line feed
    // in WriteStretches.
    bool lineOpen_ = false;
};

void LegacyStoryWriter::Write(bool visible) {
    // Growing replaces the run array, so it comes before any reference into the array is taken.
    // The added line feed lets the last stretch end its line as an inner line feed does.
    LegacyTextRun* end = GrowLegacyTextRuns(text_, 1);
    end->runKind = LegacyRunCharacter;
    end->charCode = kLineFeed;

    const int64_t firstStyle = FindLegacyRunOfKind(text_.runs, LegacyRunStyle, 0, text_.runCount);
    const int32_t autoKern = firstStyle >= 0 && text_.runs[firstStyle].autoKern != 0 ? 1 : 0;

    // A zero scale (a degenerate first row) is left alone rather than divided by.
    const double rowScale =
        std::sqrt(text_.matrixXY * text_.matrixXY + text_.matrixXX * text_.matrixXX);
    const bool applied = (rowScale < 0.9999999999 || rowScale > 1.0000000001) && rowScale != 0.0;
    // A first row of (1.5, 0) becomes (1, 0), and the 1.5 goes out later as REC_TEXT_ASPECT. This
    // has to precede WritePlacement, which tests and writes the reduced matrix; the second row
    // keeps its values.
    if (applied) {
        text_.matrixXX /= rowScale;
        text_.matrixXY /= rowScale;
    }
    WritePlacement(autoKern);
    storyWidth_ = static_cast<uint32_t>(
        PixelsToMillipoints(static_cast<double>(layer_.layerRight) - layer_.layerLeft, g_HorzDpi));
    WriteObjectRecords(visible, applied, rowScale);
    WriteLegacyFontDefinitions(fonts_, record_, exporter_, text_.runs, text_.runCount);
    Zero(REC_193);
    WriteLines();
    // Ends the level that WriteObjectRecords opened and left open around the fonts and lines.
    Zero(REC_CLOSE_LEVEL);
}

void LegacyStoryWriter::WritePlacement(int32_t autoKern) {
    if (IsIdentityLegacyTransform(text_)) {
        // Heights are turned over, from the top edge to the bottom one: in a document 1000 pixels
        // high, an anchor at 200 lies at 800.
        const DocCoord anchor{
            PixelsToMillipoints(text_.anchorX, g_HorzDpi),
            PixelsToMillipoints(static_cast<double>(layer_.docHeight) - text_.anchorY, g_HorzDpi)};
        if (BuildTextStoryRecord(record_, anchor, autoKern)) {
            Write();
        }
        return;
    }
    Matrix matrix;
    // The matrix carries no translation of its own; the offset is passed separately in
    // millipoints, its height turned over like the anchor's.
    matrix.Set(FIXED16(text_.matrixXX), FIXED16(text_.matrixYX), FIXED16(text_.matrixXY),
               FIXED16(text_.matrixYY), 0, 0);
    if (BuildTextStoryMatrixRecord(
            record_, matrix, PixelsToMillipoints(text_.matrixTX, g_HorzDpi),
            PixelsToMillipoints(layer_.docHeight - text_.matrixTY, g_HorzDpi), autoKern)) {
        Write();
    }
}

void LegacyStoryWriter::WriteObjectRecords(bool visible, bool applied, double rowScale) {
    const bool opened = Zero(REC_OPEN_LEVEL);
    WriteLayerFlagsRecord(exporter_, visible, false);
    // The name depends on the open-level record having been accepted. The split works on a copy,
    // so the layer keeps its full path, and only the last component is written.
    if (layer_.name[0] != 0 && opened) {
        std::u16string last(layer_.name);
        std::vector<std::u16string> groups;
        SplitLayerPath(last, groups);
        if (BuildNamedPropertyRecord(record_, last.c_str())) {
            Write();
        }
    }
    Zero(REC_4432);
    if (layer_.opacity < 255 || layer_.blendMode != 0) {
        // Opacity is turned into transparency: 204 gives 51, and 255 with blend mode 0 needs no
        // record.
        if (BuildTransparencyRecord(record_, static_cast<uint8_t>(255 - layer_.opacity),
                                    BlendModeToTransparencyType(layer_.blendMode))) {
            Write();
        }
    }
    if (BuildTextStoryWidthRecord(record_, storyWidth_, false)) {
        Write();
    }
    // Puts back the scale that Write divided out of the matrix; without this record the story
    // would lose it.
    if (applied && BuildFixed16Record(record_, REC_TEXT_ASPECT, FIXED16(rowScale))) {
        Write();
    }
    if (BuildUInt32Record(record_, REC_152, storyWidth_)) {
        Write();
    }
}

void LegacyStoryWriter::OpenLine() {
    Zero(REC_TEXT_LINE);
    Zero(REC_OPEN_LEVEL);
    lineOpen_ = true;
}

void LegacyStoryWriter::CloseLine() {
    // This line end has no attribute level after it, unlike the one WriteStretches writes for a
    // line feed.
    Zero(REC_TEXT_LINE_END);
    Zero(REC_CLOSE_LEVEL);
    lineOpen_ = false;
}

// The parser starts a style run only where the style mark changes, so characters of mark 0
// at the start of the text have none: they take the block's first style, or with none the
// defaults of a normal face at 12.
LegacyTextRun LegacyStoryWriter::LeadingStyle() const {
    const int64_t first = FindLegacyRunOfKind(text_.runs, LegacyRunStyle, 0, text_.runCount);
    if (first >= 0) {
        return text_.runs[first];
    }
    // Reached only when the block has no style run, so the font map is empty and no font reference
    // is written. The fields not set below stay zero, which leaves out kerning, tracking and
    // baseline shift.
    LegacyTextRun defaults{};
    defaults.runKind = LegacyRunStyle;
    defaults.fontSize = kDefaultFontSize;
    defaults.weight = kNormalWeight;
    return defaults;
}

void LegacyStoryWriter::WriteLines() {
    const LegacyTextRun leadingStyle = LeadingStyle();
    bool firstParagraph = true;
    bool styled = false;
    for (uint32_t i = 0; i < text_.runCount; ++i) {
        const LegacyTextRun& run = text_.runs[i];
        if (run.runKind == LegacyRunParagraph) {
            if (!firstParagraph && lineOpen_) {
                CloseLine();
            }
            OpenLine();
            firstParagraph = false;
            // A line carries the leading of the paragraph after it.
            const int64_t next =
                FindLegacyRunOfKind(text_.runs, LegacyRunParagraph, i + 1, text_.runCount);
            // The last paragraph has no follower and so gets no leading record; a stored leading
            // of 0 gets none either.
            if (next >= 0 && text_.runs[next].leading != 0 &&
                BuildInt32Record(record_, REC_4141, FixedMillipoints(text_.runs[next].leading))) {
                Write();
            }
        } else if (run.runKind == LegacyRunStyle) {
            styled = true;
            // The answer is the index after the stretches, and the loop adds 1 again. A style at 4
            // with characters at 5 to 9 gets 10, sets i to 9 and goes on at 10; with no
            // characters, i stays at 4.
            i = WriteStretches(run, i + 1) - 1;
        } else if (run.runKind == LegacyRunCharacter && !styled && i + 1 < text_.runCount) {
            // (The line feed this writer appends, on its own, is no character of the text.)
            i = WriteStretches(leadingStyle, i) - 1;
        }
    }
    // A text that ends with a paragraph break leaves an empty line open after its last style.
    if (lineOpen_) {
        CloseLine();
    }
}

// Each pass writes one stretch and then a level with its attributes. The characters a, b, line
// feed, c become a string record for "ab", a line end and a character record for "c".
uint32_t LegacyStoryWriter::WriteStretches(const LegacyTextRun& style, uint32_t first) {
    std::u16string units;
    uint32_t i = first;
    uint32_t n = CollectLegacyRunChars(text_.runs, i, text_.runCount, units);
    while (n > 0) {
        bool endOfLine = false;
        if (n == 1 && units[0] == kLineFeed) {
            Zero(REC_TEXT_LINE_END);
            endOfLine = true;
        } else if (n == 1) {
            if (BuildTextCharRecord(record_, units[0])) {
                Write();
            }
        } else if (BuildTextStringRecord(record_, units.data(), n)) {
            Write();
        }
        Zero(REC_OPEN_LEVEL);
        WriteAttributes(style);
        Zero(REC_CLOSE_LEVEL);
        // Kerning follows the stretch as a record of its own, with its own font and size level; a
        // line end gets none.
        if (std::fabs(style.kerning) > kKerningTolerance && !endOfLine) {
            if (BuildTextKernRecord(record_, RoundHalfAwayToInt32(style.kerning))) {
                Write();
            }
            Zero(REC_OPEN_LEVEL);
            Zero(REC_4504);
            WriteFontAndSize(style);
            Zero(REC_CLOSE_LEVEL);
        }
        // Only a line this story opened is closed, so the story's own level stays open.
        if (endOfLine && lineOpen_) {
            Zero(REC_CLOSE_LEVEL);
            lineOpen_ = false;
        }
        i += n;
        // CollectLegacyRunChars appends and answers the total held, so leftover units would be
        // written twice and push i too far.
        units.clear();
        n = CollectLegacyRunChars(text_.runs, i, text_.runCount, units);
    }
    return i;
}

void LegacyStoryWriter::WriteFontAndSize(const LegacyTextRun& style) {
    const auto font = fonts_.find(FaceKey(style));
    if (font != fonts_.end() && BuildUInt32Record(record_, REC_TEXT_FONT_REF, font->second)) {
        Write();
    }
    // The size is written even when the face has no definition. A size of 16 at 96 dpi gives
    // 12000; a negative or NaN size gives 0.
    if (BuildUInt32Record(record_, REC_TEXT_FONT_SIZE,
                          TruncToUInt32(style.fontSize * 72000 / g_HorzDpi))) {
        Write();
    }
}

void LegacyStoryWriter::WriteAttributes(const LegacyTextRun& style) {
    WriteFontAndSize(style);
    // The comparison is unsigned: 700 is bold and 400 is not, while a negative weight wraps to a
    // large number and counts as bold.
    if (static_cast<uint32_t>(style.weight) > kNormalWeight) {
        Zero(REC_TEXT_BOLD);
    }
    if (style.italic != 0) {
        Zero(REC_TEXT_ITALIC);
    }
    if (style.baselineShift != 0 &&
        BuildInt32Record(record_, REC_TEXT_BASELINE_SHIFT, FixedMillipoints(style.baselineShift))) {
        Write();
    }
    // The added half rounds a positive value to the nearest whole: 100 gives 1.83, then 2.33, and
    // is written as 2.
    if (style.tracking != 0 && BuildInt32Record(record_, REC_TEXT_TRACKING,
                                                TruncToInt32(style.tracking * 96.0 / 5240 + 0.5))) {
        Write();
    }
    // The colour goes out first because the fill reference holds its record number, which stays 0
    // when no colour record could be built.
    int32_t colour = 0;
    if (BuildColourRGBRecord(record_, style.colourRed, style.colourGreen, style.colourBlue)) {
        colour = Write();
    }
    if (BuildUInt32Record(record_, REC_FILL_COLOUR_REF, static_cast<uint32_t>(colour))) {
        Write();
    }
}

}  // namespace

bool WriteLegacyTypeToolTextStory(CQuendaFileRecord& record, CQndExport* exporter, LayerInfo& layer,
                                  bool visible) {
    // Without an exporter nothing is written and the block is left unchanged.
    if (exporter != nullptr) {
        LegacyStoryWriter(record, exporter, layer).Write(visible);
    }
    return true;
}

LegacyTextRun* GrowLegacyTextRuns(LegacyTextBlock& block, uint32_t n) {
    // Summed in 64 bits, since 4294967295 + 1 would wrap to 0 in 32 bits and pass the check.
    const uint64_t count = static_cast<uint64_t>(block.runCount) + n;
    if (count > UINT32_MAX || count > SIZE_MAX / sizeof(LegacyTextRun)) {
        throw std::bad_alloc();
    }
    auto* grown =
        static_cast<LegacyTextRun*>(std::calloc(static_cast<size_t>(count), sizeof(LegacyTextRun)));
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    // Both throws lie above this point, so a failed growth leaves the block as it was. The old
    // array is released with free, so it must come from the malloc family, and pointers into it
    // end here.
    if (block.runs != nullptr && block.runCount > 0) {
        std::memcpy(grown, block.runs, sizeof(LegacyTextRun) * block.runCount);
    }
    std::free(block.runs);
    // Taken before runCount changes: growing 5 runs by 1 answers the run at index 5.
    LegacyTextRun* first = grown + block.runCount;
    block.runs = grown;
    block.runCount = static_cast<uint32_t>(count);
    return first;
}

// The 64-bit result leaves room for -1 beside every 32-bit index; a start at or past the count
// finds nothing.
int64_t FindLegacyRunOfKind(const LegacyTextRun* runs, int32_t kind, uint32_t from,
                            uint32_t count) {
    if (runs == nullptr) {
        return -1;
    }
    for (uint32_t i = from; i < count; ++i) {
        if (runs[i].runKind == kind) {
            return i;
        }
    }
    return -1;
}

uint32_t CollectLegacyRunChars(const LegacyTextRun* runs, uint32_t from, uint32_t count,
                               std::u16string& units) {
    for (uint32_t i = from; runs != nullptr && i < count; ++i) {
        if (runs[i].runKind != LegacyRunCharacter) {
            break;
        }
        const auto unit = static_cast<char16_t>(runs[i].charCode);
        if (unit == kLineFeed) {
            // With units already collected, the line feed is left for the next call, which then
            // starts on it and takes it alone.
            if (units.empty()) {
                units.push_back(unit);
            }
            break;
        }
        units.push_back(unit);
    }
    return static_cast<uint32_t>(units.size());
}

bool IsIdentityLegacyTransform(const LegacyTextBlock& block) {
    // A NaN fails these comparisons, so such a block is placed by its matrix.
    return std::fabs(block.matrixXX - 1) < kIdentityTolerance &&
           std::fabs(block.matrixXY) < kIdentityTolerance &&
           std::fabs(block.matrixTX) < kIdentityTolerance &&
           std::fabs(block.matrixYX) < kIdentityTolerance &&
           std::fabs(block.matrixYY - 1) < kIdentityTolerance &&
           std::fabs(block.matrixTY) < kIdentityTolerance;
}

void WriteLegacyFontDefinitions(LegacyFontRecords& fonts, CQuendaFileRecord& record,
                                CQndExport* exporter, const LegacyTextRun* runs, uint32_t count) {
    for (uint32_t i = 0; runs != nullptr && i < count; ++i) {
        const LegacyTextRun& run = runs[i];
        if (run.runKind != LegacyRunStyle) {
            continue;
        }
        const std::string face = FaceKey(run);
        // Names are compared byte for byte, so two spellings that differ in case get a definition
        // each.
        if (fonts.count(face) != 0) {
            continue;
        }
        Panose panose;
        QueryFontOutlineMetrics(face.c_str(), panose);
        int32_t number = 0;
        // The chain stops at the first failure, so a partly filled record is not written.
        if (record.Reinit(REC_FONT_DEFINITION, -1) && record.WriteUnicodeFromNarrow(face.c_str()) &&
            record.WriteUnicodeFromNarrow(face.c_str()) && record.WritePanose(panose)) {
            exporter->WriteRecord(&record, &number);
        }
        // Entered even when nothing was written, with number 0, so later runs of this face do not
        // query the metrics again.
        fonts.emplace(face, number);
    }
}
