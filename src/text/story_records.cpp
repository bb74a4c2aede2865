#include "text/story_records.h"

#include <vector>

#include "fonts/font_mapper.h"
#include "qnd/layer_helpers.h"
#include "qnd/qnd_export.h"
#include "qnd/record_catalogue.h"

namespace {

std::u16string LayerName(const LayerInfo& layer) {
    size_t length = 0;
    while (length < static_cast<size_t>(kLayerNameUnits) && layer.name[length] != 0) {
        ++length;
    }
    return std::u16string(layer.name, length);
}

}  // namespace

bool WriteStoryObjectRecords(CQndExport* exporter, CQuendaFileRecord& record,
                             const LayerInfo& layer, bool visible) {
    exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
    WriteLayerFlagsRecord(exporter, visible, false);
    const bool ok = exporter->WriteZeroSizeRecord(REC_4432);

    std::u16string name = LayerName(layer);
    if (!name.empty()) {
        std::vector<std::u16string> groups;
        SplitLayerPath(name, groups);
        if (ok && BuildNamedPropertyRecord(record, name.c_str())) {
            exporter->WriteRecord(&record);
        }
    }
    if (layer.opacity < 255 || layer.blendMode != 0) {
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
    if (face.empty()) {
        return entry;
    }
    // The classification is not known from a PostScript name; zeros stand in for it.
    if (BuildFontDefinitionRecord(record, face.c_str(), Panose())) {
        exporter->WriteRecord(&record, &entry.recordNumber);
    }
    entry.weight = weight;
    entry.bold = bold != 0;
    entry.italic = italic != 0;
    entry.faceName = std::move(face);
    return entry;
}
