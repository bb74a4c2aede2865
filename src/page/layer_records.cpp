/*
 * Writes the records that start a layer and keeps the nesting of groups in step with the layer
 * path. SyncGroupHierarchy compares the caller's list of open groups with the wanted path, closes
 * what differs and opens the rest. The caller must pass the same list each time, since it is the
 * only memory of which levels are still open.
 */
#include "page/layer_records.h"

#include "page/format_wide_string.h"
#include "qnd/layer_helpers.h"
#include "qnd/qnd_export.h"
#include "qnd/record_catalogue.h"

namespace {

constexpr uint8_t kLayerFlagVisible = 1;
constexpr uint8_t kLayerFlagAlways = 4;
constexpr uint8_t kLayerFlagFlatPage = 8;

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

std::u16string CutWideName(const std::u16string& text, size_t maxUnits) {
    if (text.size() <= maxUnits) {
        return text;
    }
    size_t length = maxUnits;
    // The unit at length - 1 would be the last one kept; a high surrogate there has lost its
    // partner, so it is dropped too.
    if (length > 0 && IsHighSurrogate(text[length - 1])) {
        --length;
    }
    return text.substr(0, length);
}

bool WriteLayerRecord(CQndExport* exporter, bool flatPage, bool hidden, const char16_t* name,
                      int32_t index) {
    if (exporter == nullptr) {
        return false;
    }
    const uint8_t flags = static_cast<uint8_t>((flatPage ? kLayerFlagFlatPage : 0) |
                                               kLayerFlagAlways | (hidden ? 0 : kLayerFlagVisible));
    const std::u16string text = (name == nullptr || *name == u'\0')
                                    ? FormatWideString("Layer %d", index + 1)
                                    : CutWideName(name, kLayerNameMaxUnits);
    CQuendaFileRecord record(REC_LAYER_DETAILS, -1);
    if (!BuildLayerDetailsRecord(record, flags, text.c_str())) {
        return false;
    }
    return exporter->WriteRecord(&record);
}

bool SyncGroupHierarchy(CQndExport* exporter, std::vector<std::u16string>& openGroups,
                        const std::vector<bool>& visibility,
                        const std::vector<std::u16string>& components) {
    if (exporter == nullptr) {
        return false;
    }
    bool ok = true;
    size_t keep = 0;
    // Going from A/B/C to A/D keeps 1 group, closes C and B, then opens D. A match deeper down
    // doesn't count once a parent differs.
    while (keep < openGroups.size() && keep < components.size() &&
           openGroups[keep] == components[keep]) {
        ++keep;
    }
    // The list shrinks even after a failed write, so it ends up equal to `components` either way.
    while (openGroups.size() > keep) {
        if (ok) {
            ok = exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL);
        }
        openGroups.pop_back();
    }
    CQuendaFileRecord record(REC_NAMED_PROPERTY, -1);
    for (size_t j = openGroups.size(); j < components.size(); ++j) {
        if (ok) {
            ok = exporter->WriteZeroSizeRecord(REC_GROUP) &&
                 exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL);
        }
        openGroups.push_back(components[j]);
        const bool visible = j < visibility.size() ? visibility[j] : true;
        // The call comes before `&& ok` so that it runs even after an earlier failure, without
        // clearing that failure.
        ok = WriteLayerFlagsRecord(exporter, visible, false) && ok;
        if (!components[j].empty() && ok) {
            ok = BuildNamedPropertyRecord(record, components[j].c_str()) &&
                 exporter->WriteRecord(&record);
        }
    }
    return ok;
}
