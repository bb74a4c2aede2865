/*
 * Writes the records that open a story and its paragraphs, turning pixel lengths into millipoints
 * at g_HorzDpi. The caller's record object is refilled for each record with content and sent on
 * before the next is built. WriteFontDefinition looks names up in g_FontMapper but does not build
 * its table; EnsureFontMapperBuilt does that, once, guarded by a global flag.
 */
#include "text/story_records.h"

#include <cmath>
#include <vector>

#include "fonts/font_mapper.h"
#include "qnd/layer_helpers.h"
#include "qnd/millipoints.h"
#include "qnd/qnd_export.h"
#include "qnd/record_catalogue.h"
#include "qnd/resolution.h"
#include "text/numeric.h"

namespace {

std::u16string LayerName(const LayerInfo& layer) {
    size_t length = 0;
    // The bound is tested before the unit is read, so a name that fills the whole array needs no
    // terminator.
    while (length < static_cast<size_t>(kLayerNameUnits) && layer.name[length] != 0) {
        ++length;
    }
    return std::u16string(layer.name, length);
}

}  // namespace

bool WriteStoryObjectRecords(CQndExport* exporter, CQuendaFileRecord& record,
                             const LayerInfo& layer, bool visible) {
    // This level is still open on return, so the records that follow the object records fall
    // inside it.
    exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
    WriteLayerFlagsRecord(exporter, visible, false);
    const bool ok = exporter->WriteZeroSizeRecord(REC_4432);

    std::u16string name = LayerName(layer);
    if (!name.empty()) {
        std::vector<std::u16string> groups;
        // Leaves only the last path component in name; the groups are not used here.
        SplitLayerPath(name, groups);
        if (ok && BuildNamedPropertyRecord(record, name.c_str())) {
            exporter->WriteRecord(&record);
        }
    }
    if (layer.opacity < 255 || layer.blendMode != 0) {
        // Opacity becomes transparency: 204 gives 51.
        BuildTransparencyRecord(record, static_cast<uint8_t>(255 - layer.opacity),
                                BlendModeToTransparencyType(layer.blendMode));
        exporter->WriteRecord(&record);
    }
    return ok;
}

void EnsureFontMapperBuilt() {
    if (g_FontMapperBuilt == 0) {
        g_FontMapper.BuildFontTable();
        g_FontMapperBuilt = 1;
    }
}

FontEntry WriteFontDefinition(CQndExport* exporter, CQuendaFileRecord& record,
                              const std::u16string& postScriptName) {
    FontEntry entry;
    int32_t weight = 400;
    BYTE bold = 0;
    BYTE italic = 0;
    std::u16string face = g_FontMapper.MapPostScriptName(postScriptName, weight, bold, italic);
    // The default entry still gives the caller something to store, so the font table keeps the
    // order of the font set.
    if (face.empty()) {
        return entry;
    }
    // The classification is not known from a PostScript name; zeros stand in for it.
    if (BuildFontDefinitionRecord(record, face.c_str(), Panose())) {
        // If the record cannot be built, the number stays -1 while the face, weight and style are
        // still filled in.
        exporter->WriteRecord(&record, &entry.recordNumber);
    }
    entry.weight = weight;
    entry.bold = bold != 0;
    entry.italic = italic != 0;
    entry.faceName = std::move(face);
    return entry;
}

namespace {

void WriteParagraphAlignment(CQndExport* exporter, int32_t alignment) {
    switch (alignment) {
        case 1:
            exporter->WriteZeroSizeRecord(REC_2904);
            break;
        case 2:
            exporter->WriteZeroSizeRecord(REC_2903);
            break;
        case 3:
        case 4:
        case 5:
        case 6:
            exporter->WriteZeroSizeRecord(REC_2905);
            break;
        default:
            break;
    }
}

void WriteParagraphSpacing(CQndExport* exporter, CQuendaFileRecord& record,
                           const ParagraphSpacing& spacing) {
    constexpr double kUnset = 1e-8;
    const auto write = [&](uint32_t tag, double pixels) {
        if (BuildInt32Record(record, tag, PixelsToMillipoints(pixels, g_HorzDpi))) {
            exporter->WriteRecord(&record);
        }
    };
    // Either indent brings out the sum: a start of 20 with a first line of -20 writes 0 here,
    // which states that the first line begins at the edge.
    if (std::fabs(spacing.firstLineIndent) > kUnset || std::fabs(spacing.startIndent) > kUnset) {
        write(REC_TEXT_FIRST_INDENT, spacing.startIndent + spacing.firstLineIndent);
    }
    if (std::fabs(spacing.startIndent) > kUnset) {
        write(REC_TEXT_START_INDENT, spacing.startIndent);
    }
    if (std::fabs(spacing.endIndent) > kUnset) {
        write(REC_TEXT_END_INDENT, spacing.endIndent);
    }
    if (std::fabs(spacing.spaceBefore) > kUnset) {
        write(REC_TEXT_SPACE_BEFORE, spacing.spaceBefore);
    }
    if (std::fabs(spacing.spaceAfter) > kUnset) {
        write(REC_TEXT_SPACE_AFTER, spacing.spaceAfter);
    }
}

}  // namespace

bool WriteParagraphStart(CQndExport* exporter, CQuendaFileRecord& record,
                         const ParagraphStart& start) {
    WriteParagraphAlignment(exporter, start.alignment);
    WriteParagraphSpacing(exporter, record, start.spacing);
    if (!start.fixedLeading) {
        return true;
    }
    // The return above ensures that the optional holds a value here.
    return BuildInt32Record(record, REC_TEXT_LEADING,
                            PixelsToMillipoints(*start.fixedLeading, g_HorzDpi)) &&
           exporter->WriteRecord(&record);
}
