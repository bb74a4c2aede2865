// Payload builders of the records of fixed layout. Each one re-initialises the given record
// with its tag and size and writes the fields in order; it answers false when any step
// failed. The caller hands the record to the exporter afterwards.
#pragma once

#include <cstdint>

#include "qnd/doc_coord.h"
#include "qnd/fixed16.h"
#include "qnd/matrix.h"
#include "qnd/panose.h"
#include "qnd/quenda_file_record.h"
#include "qnd/record_tags.h"

// Record 2: "QDV", 123, 0, 0, "RasterGate", "7.0", "" (31 bytes, open-ended).
bool BuildFileHeaderRecord(CQuendaFileRecord& record);
// Record 80: 0, 0, width, height in millipoints.
bool BuildDocumentExtentRecord(CQuendaFileRecord& record, int32_t width, int32_t height);
// Record 87: the references -13 and -7.
bool BuildRecord87(CQuendaFileRecord& record);
// Record 45: width, height, 864000, 0, 2.
bool BuildPageSizeRecord(CQuendaFileRecord& record, uint32_t width, uint32_t height);
// Record 48: flags, then the name (UTF-16 with terminator).
bool BuildLayerDetailsRecord(CQuendaFileRecord& record, uint8_t flags, const char16_t* name);
// Record 50.
bool BuildColourRGBRecord(CQuendaFileRecord& record, uint8_t red, uint8_t green, uint8_t blue);
// Record 51: display colour, model (3 four components, 5 grey) and four components scaled by
// 16777216.
bool BuildColourComponentsRecord(CQuendaFileRecord& record, uint8_t red, uint8_t green,
                                 uint8_t blue, uint8_t model, const uint32_t components[4]);
// BuildBitmapPngRecord that takes over `png` (a std::malloc block of at least `pngSize`
// bytes, freed or kept by the record whatever the answer) instead of copying it.
bool BuildBitmapPngRecordTaking(CQuendaFileRecord& record, const char16_t* name, uint8_t* png,
                                uint32_t pngSize);
// Record 68: the name, then the PNG data; sized to 2k + 2 + n.
bool BuildBitmapPngRecord(CQuendaFileRecord& record, const char16_t* name, const void* png,
                          uint32_t pngSize);
// Record 4151: the bytes of an ICC profile.
bool BuildColourProfileRecord(CQuendaFileRecord& record, const void* profile, uint32_t size);
// Record 4115: the bitmap record's number, 1, seven zero bytes.
bool BuildRecord4115(CQuendaFileRecord& record, int32_t bitmapNumber);
// Record 198: the four corners, then the bitmap record's number.
bool BuildBitmapObjectRecord(CQuendaFileRecord& record, const DocCoord& topLeft,
                             const DocCoord& topRight, const DocCoord& bottomRight,
                             const DocCoord& bottomLeft, int32_t bitmapNumber);
// Record 166 (or 173, same layout): amount (0 opaque, 255 transparent) and type.
bool BuildTransparencyRecord(CQuendaFileRecord& record, uint8_t amount, uint8_t type,
                             uint32_t tag = REC_TRANSPARENCY);
// Record 189: the key "Gallery\Name" and the value.
bool BuildNamedPropertyRecord(CQuendaFileRecord& record, const char16_t* value);
// Record 2000: the face name twice, then the Panose bytes.
bool BuildFontDefinitionRecord(CQuendaFileRecord& record, const char16_t* faceName,
                               const Panose& panose);
// Record 2100: anchor and value.
bool BuildTextStoryRecord(CQuendaFileRecord& record, const DocCoord& anchor, int32_t value);
// Record 2101: a, b, c, d of the matrix, the story's position and value.
bool BuildTextStoryMatrixRecord(CQuendaFileRecord& record, const Matrix& matrix, int32_t x,
                                int32_t y, int32_t value);
// Record 2150: width and whether the story is area text.
bool BuildTextStoryWidthRecord(CQuendaFileRecord& record, uint32_t width, bool areaText);
// Record 2201: count UTF-16 units without terminator.
bool BuildTextStringRecord(CQuendaFileRecord& record, const char16_t* units, uint32_t count);
// Record 2202: one UTF-16 unit.
bool BuildTextCharRecord(CQuendaFileRecord& record, char16_t unit);
// Record 2204: the coordinate (amount, 0).
bool BuildTextKernRecord(CQuendaFileRecord& record, int32_t amount);
// Records of one 32-bit field (2901, 2906, 2907, 2918, 2920, 4141, 4201 ... 4209, 150, 151,
// 152).
bool BuildInt32Record(CQuendaFileRecord& record, uint32_t tag, int32_t value);
bool BuildUInt32Record(CQuendaFileRecord& record, uint32_t tag, uint32_t value);
// Record 2919 and the like.
bool BuildFixed16Record(CQuendaFileRecord& record, uint32_t tag, FIXED16 value);
// Record 2914.
bool BuildTwoFixed16Record(CQuendaFileRecord& record, uint32_t tag, FIXED16 first, FIXED16 second);
// Records of one byte (174, 176, 4190).
bool BuildByteRecord(CQuendaFileRecord& record, uint32_t tag, uint8_t value);
