/*
 * Turns values into record payloads by chaining typed writes with &&, so the first write that
 * fails stops the later ones and the record may be left partly filled. The order of the calls is
 * the order of the bytes. Builders that know their length declare it up front, and it has to match
 * the sum of the fields written; those with free-length text pass -1 and let the record grow.
 * Argument checks come before the record is reset, so a call refused by them leaves the record as
 * it was.
 */
#include "qnd/record_catalogue.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/error_state.h"

namespace {

constexpr uint32_t kFileHeaderVersion = 123;
constexpr uint32_t kPageSizeValue = 864000;
constexpr uint8_t kPageSizeLastByte = 2;

// Bytes of a UTF-16 text with its terminator, or -1 when it does not fit a record size.
int64_t WideZBytes(const char16_t* text) {
    // The length is widened to 64 bits before the sum, so a long text cannot wrap to a small size.
    // A name of two units gives (2 + 1) * 2 = 6 bytes.
    return (static_cast<int64_t>(std::char_traits<char16_t>::length(text)) + 1) * 2;
}

// Reinit takes a signed 32-bit size in which -1 means open-ended. Without this check a size of
// 0xFFFFFFFF would be cast to -1 and start a growing record instead of being refused.
bool FitsRecordSize(int64_t size) {
    return size >= 0 && size <= INT32_MAX;
}

}  // namespace

bool BuildFileHeaderRecord(CQuendaFileRecord& r) {
    // "QDV" is written with an explicit count of 3, which leaves out the literal's terminator.
    return r.Reinit(REC_FILE_HEADER, -1) && r.WriteBuffer("QDV", 3) &&
           r.WriteUINT32(kFileHeaderVersion) && r.WriteUINT32(0) && r.WriteUINT32(0) &&
           r.WriteASCII("RasterGate") && r.WriteASCII("7.0") && r.WriteASCII("");
}

bool BuildDocumentExtentRecord(CQuendaFileRecord& r, int32_t width, int32_t height) {
    return r.Reinit(REC_DOCUMENT_EXTENT, kDocumentExtentRecordSize) && r.WriteINT32(0) &&
           r.WriteINT32(0) && r.WriteINT32(width) && r.WriteINT32(height);
}

bool BuildRecord87(CQuendaFileRecord& r) {
    return r.Reinit(REC_87, kRecord87Size) && r.WriteReference(kRecord87FirstReference) &&
           r.WriteReference(kRecord87SecondReference);
}

bool BuildPageSizeRecord(CQuendaFileRecord& r, uint32_t width, uint32_t height) {
    return r.Reinit(REC_PAGE_SIZE, kPageSizeRecordSize) && r.WriteUINT32(width) &&
           r.WriteUINT32(height) && r.WriteUINT32(kPageSizeValue) && r.WriteUINT32(0) &&
           r.WriteBYTE(kPageSizeLastByte);
}

bool BuildLayerDetailsRecord(CQuendaFileRecord& r, uint8_t flags, const char16_t* name) {
    // The null test has to stay first: && then skips Reinit and the write that would read the
    // name.
    return name != nullptr && r.Reinit(REC_LAYER_DETAILS, -1) && r.WriteBYTE(flags) &&
           r.WriteUnicode(name);
}

bool BuildColourRGBRecord(CQuendaFileRecord& r, uint8_t red, uint8_t green, uint8_t blue) {
    return r.Reinit(REC_COLOUR_RGB, kColourRGBRecordSize) && r.WriteBYTE(red) &&
           r.WriteBYTE(green) && r.WriteBYTE(blue);
}

bool BuildColourComponentsRecord(CQuendaFileRecord& r, uint8_t red, uint8_t green, uint8_t blue,
                                 uint8_t model, const uint32_t components[4]) {
    // The array parameter is really a pointer, so null is possible and the caller must supply four
    // readable elements.
    if (components == nullptr ||
        !(r.Reinit(REC_COLOUR_COMPONENTS, kColourComponentsRecordSize) && r.WriteBYTE(red) &&
          r.WriteBYTE(green) && r.WriteBYTE(blue) && r.WriteBYTE(model) && r.WriteBYTE(0) &&
          r.WriteUINT32(0) && r.WriteUINT32(0))) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!r.WriteUINT32(components[i])) {
            return false;
        }
    }
    return r.WriteUINT16(0);
}

bool BuildBitmapPngRecord(CQuendaFileRecord& r, const char16_t* name, const void* png,
                          uint32_t pngSize) {
    // A null PNG pointer is accepted only together with a size of 0, which gives a record holding
    // just the name.
    if (name == nullptr || (png == nullptr && pngSize > 0)) {
        return false;
    }
    // The name's size is 64-bit, so adding the unsigned 32-bit PNG size cannot wrap. A two-unit
    // name and 100 PNG bytes give 6 + 100 = 106.
    const int64_t size = WideZBytes(name) + pngSize;
    if (!FitsRecordSize(size)) {
        return false;
    }
    return r.Reinit(REC_BITMAP_PNG, static_cast<int32_t>(size)) && r.WriteUnicode(name) &&
           (pngSize == 0 || r.WriteBuffer(png, pngSize));
}

// Ownership of the block passes in at the call: the early exits free it, and from ReinitWithBuffer
// on the record owns it. The caller must not use or free the pointer afterwards, whatever the
// answer.
bool BuildBitmapPngRecordTaking(CQuendaFileRecord& r, const char16_t* name, uint8_t* png,
                                uint32_t pngSize) {
    // An empty PNG is refused here, unlike in the copying builder. Freeing a null pointer does
    // nothing, so one exit serves all three cases.
    if (name == nullptr || png == nullptr || pngSize == 0) {
        std::free(png);
        return false;
    }
    const int64_t nameBytes = WideZBytes(name);
    const int64_t size = nameBytes + pngSize;
    if (!FitsRecordSize(size)) {
        std::free(png);
        return false;
    }
    // The name goes in front of the PNG in its own block: widened, not copied.
    auto* block = static_cast<uint8_t*>(ReallocNoThrow(png, static_cast<uint32_t>(size)));
    if (block == nullptr) {
        std::free(png);
        return false;
    }
    // Source and destination overlap, which memmove allows and memcpy does not. With a 6-byte name
    // and 100 PNG bytes, bytes 0 to 99 move to 6 to 105. This must come before the name is
    // written, since the name overwrites the front of the block.
    std::memmove(block + nameBytes, block, pngSize);
    // The name fills exactly the gap at the front, which leaves the cursor on the first PNG byte;
    // WriteInPlace then only counts the bytes already there. A failure here must not free the
    // block, because the record already holds it.
    return r.ReinitWithBuffer(REC_BITMAP_PNG, block, static_cast<uint32_t>(size)) &&
           r.WriteUnicode(name) && r.WriteInPlace(pngSize);
}

bool BuildColourProfileRecord(CQuendaFileRecord& r, const void* profile, uint32_t size) {
    // The size is checked as a 64-bit value, so 0x80000000 is refused rather than turning negative
    // in the cast below. A null profile of size 0 is allowed and gives an empty payload.
    if ((profile == nullptr && size > 0) || !FitsRecordSize(size)) {
        return false;
    }
    return r.Reinit(REC_COLOUR_PROFILE, static_cast<int32_t>(size)) &&
           (size == 0 || r.WriteBuffer(profile, size));
}

bool BuildRecord4115(CQuendaFileRecord& r, int32_t bitmapNumber) {
    if (!(r.Reinit(REC_4115, kRecord4115Size) && r.WriteReference(bitmapNumber) &&
          r.WriteBYTE(1))) {
        return false;
    }
    // These zeros are part of the declared 12 bytes; without them the record would stay 7 bytes
    // short.
    for (int i = 0; i < 7; ++i) {
        if (!r.WriteBYTE(0)) {
            return false;
        }
    }
    return true;
}

bool BuildBitmapObjectRecord(CQuendaFileRecord& r, const DocCoord& topLeft,
                             const DocCoord& topRight, const DocCoord& bottomRight,
                             const DocCoord& bottomLeft, int32_t bitmapNumber) {
    // The corners run clockwise from the top left, so swapping two of them changes the shape that
    // is stored.
    return r.Reinit(REC_BITMAP_OBJECT, kBitmapObjectRecordSize) && r.WriteCoord(topLeft) &&
           r.WriteCoord(topRight) && r.WriteCoord(bottomRight) && r.WriteCoord(bottomLeft) &&
           r.WriteReference(bitmapNumber);
}

bool BuildTransparencyRecord(CQuendaFileRecord& r, uint8_t amount, uint8_t type, uint32_t tag) {
    // The tag comes from the caller because two record kinds share this layout of two single
    // bytes.
    return r.Reinit(tag, 2) && r.WriteBYTE(amount) && r.WriteBYTE(type);
}

bool BuildNamedPropertyRecord(CQuendaFileRecord& r, const char16_t* value) {
    // The doubled backslash is C++ escaping; the key holds a single one. Both texts vary the
    // length or follow one that does, hence the open-ended size.
    return value != nullptr && r.Reinit(REC_NAMED_PROPERTY, -1) &&
           r.WriteUnicode(u"Gallery\\Name") && r.WriteUnicode(value);
}

bool BuildFontDefinitionRecord(CQuendaFileRecord& r, const char16_t* faceName,
                               const Panose& panose) {
    return faceName != nullptr && r.Reinit(REC_FONT_DEFINITION, -1) && r.WriteUnicode(faceName) &&
           r.WriteUnicode(faceName) && r.WritePanose(panose);
}

bool BuildTextStoryRecord(CQuendaFileRecord& r, const DocCoord& anchor, int32_t value) {
    return r.Reinit(REC_TEXT_STORY, kTextStoryRecordSize) && r.WriteCoord(anchor) &&
           r.WriteINT32(value);
}

bool BuildTextStoryMatrixRecord(CQuendaFileRecord& r, const Matrix& matrix, int32_t x, int32_t y,
                                int32_t value) {
    // Only a to d are taken from the matrix. The position comes from x and y, so a translation
    // held in the matrix has to be passed separately.
    return r.Reinit(REC_TEXT_STORY_MATRIX, kTextStoryMatrixRecordSize) &&
           r.WriteFIXED16(matrix.a) && r.WriteFIXED16(matrix.b) && r.WriteFIXED16(matrix.c) &&
           r.WriteFIXED16(matrix.d) && r.WriteINT32(x) && r.WriteINT32(y) && r.WriteINT32(value);
}

bool BuildTextStoryWidthRecord(CQuendaFileRecord& r, uint32_t width, bool areaText) {
    return r.Reinit(REC_TEXT_STORY_WIDTH, kTextStoryWidthRecordSize) && r.WriteUINT32(width) &&
           r.WriteBYTE(areaText ? 1 : 0);
}

bool BuildTextStringRecord(CQuendaFileRecord& r, const char16_t* units, uint32_t count) {
    // Widened before doubling: a count of 0x80000000 would wrap to 0 in 32 bits and pass the size
    // check. Three units give 6 bytes, with nothing added for a terminator.
    const int64_t size = static_cast<int64_t>(count) * 2;
    if ((units == nullptr && count > 0) || !FitsRecordSize(size)) {
        return false;
    }
    return r.Reinit(REC_TEXT_STRING, static_cast<int32_t>(size)) && r.WriteWCHARs(units, count);
}

bool BuildTextCharRecord(CQuendaFileRecord& r, char16_t unit) {
    return r.Reinit(REC_TEXT_CHAR, 2) && r.WriteWCHAR(unit);
}

bool BuildTextKernRecord(CQuendaFileRecord& r, int32_t amount) {
    // The size is 8 and not 4 because the zero second coordinate is written as well.
    return r.Reinit(REC_TEXT_KERN, 8) && r.WriteCoord(DocCoord{amount, 0});
}

// The tag is not checked, so the caller must pick one whose payload is a single 32-bit field.
bool BuildInt32Record(CQuendaFileRecord& r, uint32_t tag, int32_t value) {
    return r.Reinit(tag, 4) && r.WriteINT32(value);
}

bool BuildUInt32Record(CQuendaFileRecord& r, uint32_t tag, uint32_t value) {
    return r.Reinit(tag, 4) && r.WriteUINT32(value);
}

bool BuildFixed16Record(CQuendaFileRecord& r, uint32_t tag, FIXED16 value) {
    return r.Reinit(tag, 4) && r.WriteFIXED16(value);
}

// Each FIXED16 takes 4 bytes, so the pair fills the declared 8; the order of the arguments is the
// order in the payload.
bool BuildTwoFixed16Record(CQuendaFileRecord& r, uint32_t tag, FIXED16 first, FIXED16 second) {
    return r.Reinit(tag, 8) && r.WriteFIXED16(first) && r.WriteFIXED16(second);
}

bool BuildByteRecord(CQuendaFileRecord& r, uint32_t tag, uint8_t value) {
    return r.Reinit(tag, 1) && r.WriteBYTE(value);
}
