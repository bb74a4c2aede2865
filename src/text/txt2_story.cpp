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

namespace {

// Element `index` of an array as a number; elements the array does not hold read as 0.
double ElementNumber(const DictValue& array, size_t index) {
    const std::vector<DictValue>& items = array.Items();
    return index < items.size() ? items[index].GetNumber() : 0.0;
}

// The element of an array, or an empty value.
DictValue Element(const DictValue& array, size_t index) {
    const std::vector<DictValue>& items = array.Items();
    return index < items.size() ? items[index] : DictValue();
}

bool IsLineBreak(char16_t unit) {
    return unit == u'\r' || unit == u'\n';
}

// The sheets beneath a story's runs: the document's style sheets (root "0"/"5"/"0", each
// element's "0"/"6" its character values) and paragraph sheets ("0"/"6"/"0", values at
// "0"/"5"), of which the text settings name the normal ones ("1"/"0"/"1" and "1"/"0"/"2").
// A run's own sheet ("0"/"0") names its parent: "5" in a style run, "6" in a paragraph run.
class Txt2Sheets {
public:
    explicit Txt2Sheets(const DictValue& root)
        : m_styleSheets(root.Get("0").Get("5").Get("0")),
          m_paragraphSheets(root.Get("0").Get("6").Get("0")) {
        const DictValue settings = root.Get("1").Get("0");
        m_normalStyle = SheetOfSet(m_styleSheets, settings.Get("1")).Get("0").Get("6");
        m_normalParagraph = SheetOfSet(m_paragraphSheets, settings.Get("2")).Get("0").Get("5");
    }

    SheetValues Character(const DictValue& styleRun) const {
        const DictValue sheet = styleRun.Get("0").Get("0");
        return SheetValues(sheet.Get("6"),
                           SheetOfSet(m_styleSheets, sheet.Get("5")).Get("0").Get("6"),
                           m_normalStyle);
    }

    SheetValues Paragraph(const DictValue& paragraphRun) const {
        const DictValue sheet = paragraphRun.Get("0").Get("0");
        return SheetValues(sheet.Get("5"),
                           SheetOfSet(m_paragraphSheets, sheet.Get("6")).Get("0").Get("5"),
                           m_normalParagraph);
    }

private:
    DictValue m_styleSheets;
    DictValue m_paragraphSheets;
    DictValue m_normalStyle;
    DictValue m_normalParagraph;
};

}  // namespace

Txt2Runs::Txt2Runs(const DictValue& runArray) : m_runs(runArray.Items()) {
    m_lengths.reserve(m_runs.size());
    m_ends.reserve(m_runs.size());
    int64_t end = 0;
    for (const DictValue& run : m_runs) {
        const int64_t length = std::max<int64_t>(0, TruncToInt32(run.Get("1").GetNumber()));
        m_lengths.push_back(length);
        end += length;
        m_ends.push_back(end);
    }
}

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

TextContext::TextContext(CQndExport* exporter, const uint8_t* data, uint32_t size)
    : m_exporter(exporter), m_processor(data, size), m_record(REC_CLOSE_LEVEL, 0) {}

TextContext::~TextContext() = default;

bool TextContext::SetTypeToolHeader(const uint8_t* block, uint32_t size) {
    m_hasHeader = false;
    if (block == nullptr || size < kTypeToolHeaderSize) {
        return false;
    }
    std::memcpy(m_typeToolHeader, block, kTypeToolHeaderSize);
    ConvertTypeToolHeader(m_typeToolHeader);
    m_hasHeader = true;
    return true;
}

DictValue TextContext::ParagraphSheets() const {
    return m_processor.Root().Get("0").Get("6").Get("0");
}

bool TextContext::HasParagraphSheet() const {
    return !ParagraphSheets().Items().empty();
}

bool TextContext::HasSecondParagraphSheet() const {
    return ParagraphSheets().Items().size() >= 2;
}

DictValue TextContext::FirstParagraphSheetProperties() const {
    return Element(ParagraphSheets(), 0).Get("0").Get("5");
}

DictValue TextContext::SecondParagraphSheetProperties() const {
    return Element(ParagraphSheets(), 1).Get("0").Get("5");
}

DictValue TextContext::TextSettings() const {
    return m_processor.Root().Get("1").Get("0");
}

bool TextContext::DefaultDirectionFlag() const {
    if (HasSecondParagraphSheet()) {
        return SecondParagraphSheetProperties().Get("33").GetNumber() == 1.0;
    }
    if (HasParagraphSheet()) {
        return FirstParagraphSheetProperties().Get("33").GetNumber() == 1.0;
    }
    return false;
}

bool TextContext::BuildKerningList(const DictValue& object, std::vector<int32_t>& list,
                                   size_t textLength) {
    const DictValue settings = object.Get("0");
    list.push_back(TruncToInt32(settings.Get("7").GetNumber()));
    const DictValue runs = settings.Get("8");
    if (!runs.IsPresent()) {
        return false;
    }
    // Positions past the text are never read, so a stored count cannot make the list grow
    // beyond it.
    for (const DictValue& run : runs.Get("0").Items()) {
        const int32_t value = TruncToInt32(run.Get("0").Get("0").GetNumber());
        const int32_t count = TruncToInt32(run.Get("1").NumberOr(1.0));
        if (count <= 0) {
            continue;
        }
        const size_t room = textLength > list.size() ? textLength - list.size() : 0;
        list.insert(list.end(), std::min<size_t>(room, static_cast<size_t>(count)), value);
        if (list.size() >= textLength) {
            break;
        }
    }
    return true;
}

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
        if (position <= 0) {
            continue;
        }
        const char16_t c = text[static_cast<size_t>(position - 1)];
        if (IsLineBreak(c) || (!areaText && c < 9)) {
            extraRuns = i - firstRun;
            return position;
        }
    }
    extraRuns = paragraphRuns.Count() > firstRun ? paragraphRuns.Count() - firstRun - 1 : 0;
    return length;
}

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
        const DictValue name = font.Get("0").Get("0").Get("0");
        if (!name.IsPresent()) {
            fonts.emplace_back();
            continue;
        }
        fonts.push_back(WriteFontDefinition(m_exporter, m_record, name.GetText()));
    }
}

int TextContext::WriteTxt2TextStory(uint32_t storyIndex, const LayerInfo& layer, bool visible) {
    if (!m_hasHeader) {
        return 0;
    }
    if (!m_processor.Parsed()) {
        m_processor.Parse();
    }
    const DictValue& root = m_processor.Root();
    const DictValue document = root.Get("0");
    const DictValue engine = root.Get("1");
    if (!document.IsPresent() || !engine.IsPresent()) {
        return 0;
    }
    const std::vector<DictValue>& objects = engine.Get("1").Items();
    if (storyIndex >= objects.size()) {
        return 0;
    }
    const DictValue object = objects[storyIndex];
    const DictValue textValue = object.Get("0").Get("0");
    if (!textValue.IsPresent()) {
        return 0;
    }

    std::u16string text = textValue.GetText();
    const DictValue frame = Element(Element(object.Get("1").Get("2"), 0).Get("6"), 0);
    DictValue paragraphArray = object.Get("0").Get("5").Get("0");
    const Txt2Runs styleRuns(object.Get("0").Get("6").Get("0"));
    const DictValue fontSet = document.Get("1").Get("0");
    const DictValue defaultStyle = engine.Get("2");
    const int32_t defaultFont = TruncToInt32(defaultStyle.Get("0").GetNumber());
    const bool defaultDirection = DefaultDirectionFlag();
    const Txt2Sheets sheets(root);

    std::vector<int32_t> kerning;
    BuildKerningList(object, kerning, text.size());

    if (paragraphArray.Items().empty()) {
        // One run over the whole text; made apart from the tree, which stays as parsed.
        DictValue whole;
        whole.CreateNode(DictValue::kArray);
        whole.AppendNewDict().SetNumber("1", static_cast<double>(text.size()));
        paragraphArray = whole;
    }
    const Txt2Runs paragraphRuns(paragraphArray);

    const TypeToolHeader header = ReadTypeToolHeader(m_typeToolHeader);
    double anchorX = header.tx;
    double anchorY = header.ty;
    double boxWidth = 0.0;
    double boxHeight = 0.0;
    const DictValue anchor = frame.Get("0");
    if (anchor.IsDict() && anchor.Get("0").IsArray()) {
        const double x0 = ElementNumber(anchor.Get("0"), 0);
        const double y0 = ElementNumber(anchor.Get("0"), 1);
        anchorX = header.xx * x0 + header.yx * y0 + header.tx;
        anchorY = header.xy * x0 + header.yy * y0 + header.ty;
    }
    const DictValue bounds = frame.Get("1");
    if (bounds.IsArray()) {
        boxWidth = ElementNumber(bounds, 2);
        boxHeight = ElementNumber(bounds, 3);
    }

    const int32_t x = PixelsToMillipoints(anchorX, g_HorzDpi);
    const int32_t y =
        PixelsToMillipoints(static_cast<double>(layer.docHeight) - anchorY, g_HorzDpi);
    double k = 1.0;
    if (IsIdentityTypeTransform(header)) {
        if (BuildTextStoryRecord(m_record, DocCoord{x, y}, 0)) {
            m_exporter->WriteRecord(&m_record);
        }
    } else {
        const TypeTransformParts parts = DecomposeTypeTransform(header);
        Matrix matrix;
        matrix.Set(parts.abcd[0], parts.abcd[1], parts.abcd[2], parts.abcd[3], x, y);
        if (BuildTextStoryMatrixRecord(m_record, matrix, x, y, 0)) {
            m_exporter->WriteRecord(&m_record);
        }
        k = parts.scale;
    }

    WriteStoryObjectRecords(m_exporter, m_record, layer, visible);

    const bool areaText = boxWidth > 0.0;
    bool ok =
        BuildTextStoryWidthRecord(
            m_record, static_cast<uint32_t>(PixelsToMillipoints(boxWidth, g_HorzDpi)), areaText) &&
        m_exporter->WriteRecord(&m_record);
    if (areaText) {
        ok = BuildInt32Record(m_record, REC_4205, PixelsToMillipoints(boxHeight, g_HorzDpi)) &&
             m_exporter->WriteRecord(&m_record);
    }

    std::vector<FontEntry> fonts;
    WriteFontDefinitions(fonts, fontSet);

    int64_t position = 0;
    size_t p = 0;
    while (p < paragraphRuns.Count()) {
        if (ok) {
            ok = m_exporter->WriteZeroSizeRecord(REC_TEXT_LINE) &&
                 m_exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
        }
        const SheetValues props = sheets.Paragraph(paragraphRuns.Run(p));
        int32_t alignment = TruncToInt32(props.Get("0").GetNumber());
        const DictValue direction = props.Get("33");
        if (direction.IsPresent() ? direction.GetNumber() == 1.0 : defaultDirection) {
            alignment = alignment == 0 ? 1 : alignment == 1 ? 0 : alignment;
        }
        WriteParagraphAlignment(m_exporter, alignment);
        ParagraphSpacing spacing;
        spacing.firstLineIndent = props.Get("1").GetNumber();
        spacing.startIndent = props.Get("2").GetNumber();
        spacing.endIndent = props.Get("3").GetNumber();
        spacing.spaceBefore = props.Get("4").GetNumber();
        spacing.spaceAfter = props.Get("5").GetNumber();
        WriteParagraphSpacing(m_exporter, m_record, spacing);

        size_t extra = 0;
        const int64_t end = FindTxt2ParagraphEnd(position, text, p, paragraphRuns, extra, areaText);

        size_t styleIndex = 0;
        CommonRunLength(position, styleIndex, paragraphRuns, styleRuns);
        const SheetValues leadingStyle = sheets.Character(
            styleIndex < styleRuns.Count() ? styleRuns.Run(styleIndex) : DictValue());
        if (!leadingStyle.Get("4").BoolOr(true)) {
            ok = BuildInt32Record(
                     m_record, REC_TEXT_LEADING,
                     PixelsToMillipoints(leadingStyle.Get("5").GetNumber() * k, g_HorzDpi)) &&
                 m_exporter->WriteRecord(&m_record);
        }

        while (position < end) {
            const int64_t length = CommonRunLength(position, styleIndex, paragraphRuns, styleRuns);
            if (length <= 0) {
                break;  // no run covers the position: nothing further to write here
            }
            const int64_t take = std::min(length, end - position);
            std::u16string piece =
                text.substr(static_cast<size_t>(position), static_cast<size_t>(take));
            Txt2Piece with;
            with.style = sheets.Character(styleRuns.Run(styleIndex));
            with.defaultStyle = defaultStyle;
            with.font = &FontAt(
                fonts,
                TruncToInt32(with.style.Get("0").NumberOr(static_cast<double>(defaultFont))));
            with.kerning = &kerning;
            with.position = position;
            with.scale = k;
            with.areaText = areaText;
            const int32_t caps = TruncToInt32(with.style.Get("12").GetNumber());
            if (caps == 2) {
                UpperCaseAsciiLetters(piece);
            }
            if (ok) {
                ok = (caps == 1 ? WriteSmallCapsRun(piece, with) : WriteTextRun(piece, with)) != 0;
            }
            position += take;
        }

        p += extra;
        position = end;
        if (ok) {
            ok = m_exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
        }
        ++p;
    }

    if (!ok) {
        return 0;
    }
    return m_exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL) ? 1 : 0;
}
