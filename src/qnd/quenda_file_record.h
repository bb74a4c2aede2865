// One Qnd record while it is being built: tag, declared size (or open-ended), payload buffer
// with a cursor, and typed writers and readers in the document's little-endian encodings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32.h"
#include "qnd/doc_coord.h"
#include "qnd/fixed16.h"
#include "qnd/matrix.h"
#include "qnd/panose.h"

class StringBase;

// Type codes of the values written into a record, in the order written.
enum FTTypeCode : uint8_t {
    FT_BYTE = 1,
    FT_UINT32 = 2,
    FT_INT32 = 3,
    FT_UINT16 = 4,
    FT_INT16 = 5,
    FT_VALUE32 = 6,
    FT_DOUBLE = 7,
    FT_BUFFER = 8,  // followed by the byte count, 4 bytes little-endian
    FT_WCHAR = 9,
    FT_ASCII = 10,
    FT_UNICODE = 11,
    FT_COORD = 12,
    FT_COORD_INTERLEAVED = 13,
    FT_REFERENCE = 14,
};

class FTTypeList {
public:
    FTTypeList() = default;
    FTTypeList(const FTTypeList&) = delete;
    FTTypeList& operator=(const FTTypeList&) = delete;
    virtual ~FTTypeList();

    // Only the outermost typed write of a call chain records its code.
    bool IsBusy() const { return busy != 0; }
    void SetBusy(bool value) { busy = value ? 1 : 0; }
    // A failed growth leaves the code (or length) out; the allocator records kErrorOutOfMemory.
    bool AppendCode(uint8_t code);
    bool AppendLength(uint32_t length);

    uint32_t GetLength() const { return length; }
    const uint8_t* GetCodes() const { return codes; }

private:
    bool Grow(uint32_t extra);

    uint32_t capacity = 0;
    uint32_t length = 0;
    uint32_t busy = 0;
    uint8_t* codes = nullptr;
};

// The string wrapper that WriteBSTR takes by value: a shared, reference-counted text (null for
// an absent string). Its reference is given back when the call returns.
using SharedBSTR = std::shared_ptr<const std::u16string>;

class CQuendaFileRecord {
public:
    // size -1 makes an open-ended record that grows as it is written.
    CQuendaFileRecord(uint32_t tag, int32_t size);
    CQuendaFileRecord(const CQuendaFileRecord&) = delete;
    CQuendaFileRecord& operator=(const CQuendaFileRecord&) = delete;
    virtual ~CQuendaFileRecord();

    // A new record with this one's tag and payload (null when it cannot be made).
    virtual std::unique_ptr<CQuendaFileRecord> GetCopy();
    virtual bool Init(bool zeroFill);
    virtual bool Reinit(uint32_t tag, int32_t size);
    // Reinit as a sized record of `size` bytes whose buffer is `block` (from std::malloc,
    // `size` bytes), taken over as it stands instead of a fresh cleared one. The block is the
    // record's from the call on, also when it answers false (size 0 or above INT32_MAX).
    bool ReinitWithBuffer(uint32_t tag, BYTE* block, uint32_t size);
    // Counts the next `count` bytes of the buffer as written with WriteBuffer, for bytes that
    // were already there; false, and an overflow, when fewer are left.
    bool WriteInPlace(uint32_t count);

    virtual bool WriteBOOL(bool value);
    virtual bool WriteBYTE(BYTE value);
    virtual bool WriteUINT32(uint32_t value);
    virtual bool WriteINT32(int32_t value);
    virtual bool WriteReference(int32_t number);
    virtual bool WriteUINT16(uint16_t value);
    virtual bool WriteINT16(int16_t value);
    virtual bool WriteBuffer(const void* data, uint32_t count);
    virtual bool WriteValue32(uint32_t value);
    virtual bool WriteDOUBLE(double value);
    virtual bool WriteFIXED16(FIXED16 value);
    virtual bool WriteINT32Alt1(int32_t value);
    virtual bool WriteINT32Alt2(int32_t value);
    virtual bool WriteWCHAR(char16_t unit);
    virtual bool WriteWCHARs(const char16_t* units, uint32_t count);
    virtual bool WriteCoord(const DocCoord& coord);
    virtual bool WriteCoordTrans(const DocCoord& coord, int32_t dx, int32_t dy);
    virtual bool WriteCoordInterleaved(const DocCoord& coord);
    virtual bool WriteCoordTransInterleaved(const DocCoord& coord, int32_t dx, int32_t dy);
    virtual bool WriteINT32Fwd1(int32_t value);
    virtual bool WriteINT32Fwd2(int32_t value);
    virtual bool WritePanose(const Panose& panose);
    virtual bool WriteASCII(const char* text);
    virtual bool WriteUnicodeFromNarrow(const char* text);
    virtual bool WriteBSTR(SharedBSTR text);
    virtual bool WriteUnicode(const char16_t* text);
    virtual bool WriteMatrix(const Matrix& matrix);
    virtual bool WriteMatrixTrans(const Matrix& matrix, int32_t dx, int32_t dy);

    virtual uint32_t GetTag() const;
    virtual uint32_t GetSize() const;
    virtual const BYTE* GetBuffer() const;
    virtual uint32_t GetBytesLeft() const;
    virtual const FTTypeList* GetTypeList() const;
    virtual int32_t GetRecordNumber() const;
    virtual void SetRecordNumber(int32_t number);
    virtual bool IsComplete() const;
    virtual void StartReading();
    virtual bool Skip(uint32_t count);

    virtual bool ReadBOOL(BOOL* out);
    virtual bool ReadBYTE(BYTE* out);
    virtual bool ReadBYTEAlt(BYTE* out);
    virtual bool ReadUINT32(uint32_t* out);
    virtual bool ReadINT32(int32_t* out);
    virtual bool ReadINT32Optional(int32_t* out);
    virtual bool ReadUINT16(uint16_t* out);
    virtual bool ReadINT16(int16_t* out);
    virtual bool ReadBuffer(void* out, uint32_t count);
    virtual bool ReadBufferOptional(void* out, uint32_t count);
    virtual bool ReadValue32(uint32_t* out);
    virtual bool ReadDOUBLE(double* out);
    virtual bool ReadDOUBLEOptional(double* out);
    virtual bool ReadFIXED16(FIXED16* out);
    virtual bool ReadINT32Alt1(int32_t* out);
    virtual bool ReadINT32Alt2(int32_t* out);
    virtual bool ReadWCHAR(char16_t* out);
    virtual bool ReadCoord(DocCoord* out);
    virtual bool ReadCoordTrans(DocCoord* out, int32_t dx, int32_t dy);
    virtual bool ReadCoordInterleaved(DocCoord* out);
    virtual bool ReadCoordTransInterleaved(DocCoord* out, int32_t dx, int32_t dy);
    virtual bool ReadINT32Fwd1(int32_t* out);
    virtual bool ReadINT32Fwd2(int32_t* out);
    virtual bool ReadPanose(Panose* out);
    // Stops after a converted 0 unit, or with true and no terminator when the buffer fills.
    virtual bool ReadUnicodeToNarrow(char* out, uint32_t maxBytes);
    virtual bool ReadUnicodeToString(StringBase* text);
    virtual bool ReadASCII(char* out, uint32_t maxBytes);
    virtual bool ReadBSTR(std::u16string* text, uint32_t maxUnits);
    virtual bool ReadUnicode(char16_t* out, uint32_t maxUnits);
    virtual bool ReadMatrix(Matrix* out);
    virtual bool ReadMatrixTrans(Matrix* out, int32_t dx, int32_t dy);

    bool IsOpenEnded() const { return declaredSize == -1; }
    bool HasOverflowed() const { return overflow != 0; }

private:
    class TypeCodeScope;
    bool WriteLittleEndian(uint64_t value, uint32_t bytes);
    bool WriteEachByte(const void* data, uint32_t count);
    bool ReadLittleEndian(uint64_t* value, uint32_t bytes);
    template <typename T>
    bool ReadNumber(T* out, bool optional);
    void Release();

    uint32_t initialised = 0;
    uint32_t tag;
    uint32_t bufferLength = 0;
    int32_t declaredSize;
    uint32_t sizeKnown;
    int32_t recordNumber = 0;
    BYTE* buffer = nullptr;
    uint32_t cursor = 0;
    uint32_t overflow = 0;
    FTTypeList* typeList = nullptr;
};

// Character conversion through the process's ANSI code page.
bool IsDbcsEnabled();
// code is a single byte or lead * 256 + trail; 0x0080 when it does not convert.
char16_t AnsiCodeToUnicode(uint16_t code);
// lead * 256 + trail for a double-byte result, else the byte; 128 when it does not convert.
uint16_t UnicodeToAnsiCode(char16_t unit);
void SplitCharCode(uint16_t code, BYTE* high, BYTE* low);
