/*
 * Turns one layer's colour bitmap into a PNG held in memory and writes the run of records that
 * places it on the page. HasWritableBitmap tells which layers qualify, EncodeLayerPng makes the
 * PNG, and WriteBitmapObject takes it over and writes the records in a fixed order. One shared
 * record object is rebuilt for each record, so each must be written before the next is built.
 */
#include "page/layer_bitmap.h"

#include <vector>

#include "files/growing_memory_file.h"
#include "image/icc_profile.h"
#include "image/png_encode.h"
#include "page/format_wide_string.h"
#include "page/layer_records.h"
#include "qnd/layer_helpers.h"
#include "qnd/millipoints.h"
#include "qnd/qnd_export.h"
#include "qnd/record_catalogue.h"
#include "qnd/resolution.h"

namespace {

constexpr int32_t kRecord152Value = 72;

// Keeps just the latest result, so a later success replaces an earlier failure. It also returns
// the result, so that a caller can branch on it.
bool Note(bool* lastWrite, bool result) {
    if (lastWrite != nullptr) {
        *lastWrite = result;
    }
    return result;
}

// Layer rows count down from the top, page coordinates up from the bottom: with docHeight 1000, y
// 200 becomes 800 pixels and y -50 becomes 1050. The subtraction is done in 64 bits so that it
// cannot wrap.
DocCoord PagePoint(const LayerInfo& layer, int32_t x, int32_t y) {
    return DocCoord{PixelsToMillipoints(x, g_HorzDpi),
                    PixelsToMillipoints(static_cast<int64_t>(layer.docHeight) - y, g_VertDpi)};
}

}  // namespace

bool HasWritableBitmap(const LayerInfo& layer) {
    const DIB* dib = layer.colourDib;
    if (dib == nullptr || dib->biWidth == 0 || dib->biHeight == 0) {
        return false;
    }
    switch (dib->biBitCount) {
        case 1:
        case 4:
            // Bilevel and 4-bit grey pages; no layer of a Photoshop page has such a bitmap.
            return layer.flatPage != 0;
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

bool EncodeLayerPng(const LayerInfo& layer, bool firstLayerIs8Bit, LayerPng& png) {
    // The block grows with the PNG: reserved at the bitmap's raw size, a large page would take
    // address space that a 32-bit process needs for the bitmap itself.
    GrowingMemoryFile file;
    file.Open(kFileModeReadWrite);
    const bool encoded = layer.alphaDib == nullptr
                             ? EncodeDibAsPng(&file, layer.colourDib, false, false, true)
                             : EncodeDibWithMaskAsPng(&file, layer.colourDib, layer.alphaDib,
                                                      !firstLayerIs8Bit, true);
    // The length is read while the file still owns the block; after the detach, png owns it.
    const uint32_t size = file.GetLength();
    png.data.reset(file.DetachBuffer());
    // A null block forces size 0, so a true result guarantees data. On false, png may still hold a
    // partial block, so go by the result.
    png.size = png.data ? size : 0;
    file.Close();
    return encoded && png.size > 0;
}

void WriteBitmapObject(BitmapObjectWrite& write, const LayerInfo& layer, uint32_t index,
                       LayerPng png) {
    CQndExport* exporter = write.exporter;
    CQuendaFileRecord& record = *write.record;

    const bool named = layer.name[0] != u'\0';
    std::u16string name;
    if (named) {
        name = layer.name;
        std::vector<std::u16string> groups;
        SplitLayerPath(name, groups);
        name = CutWideName(name, kBitmapNameMaxUnits);
    } else {
        // Index 0 gives "Bitmap1".
        name = FormatWideString("Bitmap%u", index + 1);
    }

    if (write.profile != nullptr && write.profile->HasData()) {
        Note(write.lastWrite,
             BuildColourProfileRecord(record, write.profile->GetData(), write.profile->GetSize()) &&
                 exporter->WriteRecord(&record));
    }
    // Filled in when the bitmap record is written; the two records that follow refer to the bitmap
    // by this number.
    int32_t bitmapNumber = 0;
    // The record takes the PNG's block over: a page's PNG is never held twice.
    Note(write.lastWrite,
         BuildBitmapPngRecordTaking(record, name.c_str(), png.data.release(), png.size) &&
             exporter->WriteRecord(&record, &bitmapNumber));
    // The shared record lets the block go before the next record is built in it.
    record.Reinit(REC_BITMAP_PNG, 0);

    Note(write.lastWrite, BuildRecord4115(record, bitmapNumber) && exporter->WriteRecord(&record));
    // The corners run top left, top right, bottom right, bottom left.
    Note(write.lastWrite, BuildBitmapObjectRecord(
                              record, PagePoint(layer, layer.layerLeft, layer.layerTop),
                              PagePoint(layer, layer.layerRight, layer.layerTop),
                              PagePoint(layer, layer.layerRight, layer.layerBottom),
                              PagePoint(layer, layer.layerLeft, layer.layerBottom), bitmapNumber) &&
                              exporter->WriteRecord(&record));
    const bool opened = Note(write.lastWrite, exporter->WriteZeroSizeRecord(REC_OPEN_LEVEL));

    if (write.layersAsObjects) {
        Note(write.lastWrite, WriteLayerFlagsRecord(exporter, layer.hidden == 0, false));
        if (named && opened) {
            Note(write.lastWrite,
                 BuildNamedPropertyRecord(record, name.c_str()) && exporter->WriteRecord(&record));
        }
    }
    // An opaque layer with blend mode 0 gets no such record. The record stores the complement of
    // opacity: 255 becomes 0, 191 becomes 64.
    if (layer.blendMode != 0 || layer.opacity < 255) {
        Note(write.lastWrite,
             BuildTransparencyRecord(record, static_cast<uint8_t>(255 - layer.opacity),
                                     BlendModeToTransparencyType(layer.blendMode)) &&
                 exporter->WriteRecord(&record));
    }
    Note(write.lastWrite,
         BuildInt32Record(record, REC_152, kRecord152Value) && exporter->WriteRecord(&record));
    Note(write.lastWrite, exporter->WriteZeroSizeRecord(REC_190));
    Note(write.lastWrite, exporter->WriteZeroSizeRecord(REC_193));
    // Ends the level opened after the bitmap object, so attribute records must be written before
    // it.
    Note(write.lastWrite, exporter->WriteZeroSizeRecord(REC_CLOSE_LEVEL));
}
