/*
 * Splits layer paths into group names, maps blend codes to transparency bytes and writes the flags
 * record of an object. The functions share no state, so they can be called in any order.
 */
#include "qnd/layer_helpers.h"

#include "qnd/qnd_export.h"
#include "qnd/record_tags.h"

void SplitLayerPath(std::u16string& path, std::vector<std::u16string>& groups) {
    groups.clear();
    const size_t length = path.size();
    size_t start = 0;
    for (size_t i = 0; i < length;) {
        if (path[i] != u'\\') {
            ++i;
        } else if (i + 1 < length && path[i + 1] == u'\\') {
            i += 2;  // a doubled backslash belongs to the name
        } else if (i + 1 == length) {
            break;  // a final backslash stays in the last component
        } else {
            groups.push_back(path.substr(start, i - start));
            start = ++i;
        }
    }
    path.erase(0, start);
}

uint8_t BlendModeToTransparencyType(int32_t blendCode) {
    switch (blendCode) {
        case 5:  // "colr"
        case 19:
            return 55;
        case 6:  // "lum "
        case 20:
            return 52;
        case 7:  // "mul "
            return 2;
        case 8:  // "scrn"
            return 3;
        case 10:  // "over"
            return 43;
        case 11:  // "hLit"
            return 46;
        case 12:  // "sLit"
            return 49;
        case 14:  // "div "
            return 61;
        case 15:  // "idiv"
            return 58;
        default:
            return 1;
    }
}

bool WriteLayerFlagsRecord(CQndExport* exporter, bool visible, bool secondFlag) {
    // This test comes before the null check, so the default state succeeds even without an
    // exporter.
    if (visible && !secondFlag) {
        return true;
    }
    if (exporter == nullptr) {
        return false;
    }
    CQuendaFileRecord record(REC_VISIBILITY, 1);
    // WriteBYTE needs the one-byte buffer that Init allocates; without it the record would
    // overflow at once.
    record.Init(false);
    record.WriteBYTE(static_cast<BYTE>((visible ? 1 : 0) | (secondFlag ? 2 : 0)));
    return exporter->WriteRecord(&record);
}
