/*
 * Builds and reads the payload of one tagged record in a heap buffer, with one cursor shared by
 * writing and reading. Init must come first, since it allocates the buffer and the type list; the
 * typed writers then end in WriteBYTE, WriteBuffer or WriteInPlace, which move the cursor and
 * enforce the size. StartReading rewinds, after which the typed readers draw their bytes through
 * ReadBYTE. A declared size of -1 makes the record open-ended, so that writing grows it, while a
 * sized record sets the overflow flag when it runs out of room.
 */
#include "qnd/quenda_file_record.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/error_state.h"
#include "base/string_base.h"
#include "platform/win32.h"

// UTF-16 text and stored 4-byte values go into the payload as they lie in memory, which is the
// document's byte order on every target this is built for.
static_assert(std::endian::native == std::endian::little);

namespace {

// Open-ended payloads start with this many bytes and grow in multiples of it, which avoids a
// reallocation for every byte written.
constexpr uint32_t kOpenEndedStep = 256;
constexpr uint32_t kTypeListStep = 16;
constexpr uint32_t kLengthBytes = 4;

int32_t WrapAdd(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FTTypeList

FTTypeList::~FTTypeList() {
    std::free(codes);
}

bool FTTypeList::Grow(uint32_t extra) {
    // Written as a subtraction, the check keeps capacity + extra from wrapping in 32 bits.
    if (capacity > UINT32_MAX - extra) {
        return false;
    }
    auto* grown = static_cast<uint8_t*>(ReallocNoThrow(codes, capacity + extra));
    if (grown == nullptr) {
        return false;
    }
    codes = grown;
    capacity += extra;
    return true;
}

bool FTTypeList::AppendCode(uint8_t code) {
    if (length == capacity && !Grow(kTypeListStep)) {
        return false;
    }
    codes[length++] = code;
    return true;
}

// A length follows its code as four bytes, low byte first, so 300 becomes 2C 01 00 00. Growing by
// four is enough even when little room is left: with 15 of 16 bytes used, capacity becomes 20 and
// the length ends at 19.
bool FTTypeList::AppendLength(uint32_t value) {
    if (capacity - length < kLengthBytes && !Grow(kLengthBytes)) {
        return false;
    }
    for (uint32_t i = 0; i < kLengthBytes; ++i) {
        codes[length++] = static_cast<uint8_t>(value >> (8 * i));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Type code of the outermost typed write; the writes it makes underneath record nothing.

class CQuendaFileRecord::TypeCodeScope {
public:
    // The busy flag lives in the list, so scopes opened by nested writes see it and stay passive.
    // The code is appended before the bytes are written, which puts the codes in the order in
    // which the outer writes began. Without a list nothing is recorded.
    TypeCodeScope(CQuendaFileRecord* record, uint8_t code) : list_(record->typeList) {
        if (list_ != nullptr && !list_->IsBusy()) {
            list_->SetBusy(true);
            owner_ = true;
            appended_ = list_->AppendCode(code);
        }
    }
    TypeCodeScope(CQuendaFileRecord* record, uint8_t code, uint32_t length)
        : TypeCodeScope(record, code) {
        // A nested scope, or one whose code could not be stored, must not add a length, because it
        // would stand in the list without its code.
        if (appended_) {
            list_->AppendLength(length);
        }
    }
    TypeCodeScope(const TypeCodeScope&) = delete;
    TypeCodeScope& operator=(const TypeCodeScope&) = delete;
    ~TypeCodeScope() {
        // Only the scope that set the flag clears it. If an inner one did, the rest of the outer
        // write would start adding codes of its own.
        if (owner_) {
            list_->SetBusy(false);
        }
    }

private:
    FTTypeList* list_;
    bool owner_ = false;
    bool appended_ = false;
};

// ---------------------------------------------------------------------------------------------
// Life cycle

CQuendaFileRecord::CQuendaFileRecord(uint32_t recordTag, int32_t size)
    : tag(recordTag), declaredSize(size), sizeKnown(size != -1 ? 1 : 0) {}

CQuendaFileRecord::~CQuendaFileRecord() {
    Release();
    initialised = 0;
}

// The payload is released with std::free and the type list with delete, so each must come from the
// matching allocator. Nulling both pointers lets the destructor run after an earlier Release
// without freeing anything twice.
void CQuendaFileRecord::Release() {
    std::free(buffer);
    buffer = nullptr;
    delete typeList;
    typeList = nullptr;
}

// The copy is a sized record even when the source is open-ended, because it is built from the
// current GetSize. The tag, the payload and a positive record number are carried over; the cursor
// and the type list are not.
std::unique_ptr<CQuendaFileRecord> CQuendaFileRecord::GetCopy() {
    const uint32_t size = GetSize();
    // declaredSize is signed, so a larger size would turn negative, and 0xFFFFFFFF would become -1
    // and mean open-ended.
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        return nullptr;
    }
    std::unique_ptr<CQuendaFileRecord> copy(new (std::nothrow)
                                                CQuendaFileRecord(tag, static_cast<int32_t>(size)));
    if (!copy) {
        return nullptr;
    }
    if (size != 0) {
        if (!copy->Init(false) || buffer == nullptr) {
            return nullptr;
        }
        std::memcpy(copy->buffer, buffer, size);
    }
    if (recordNumber > 0) {
        copy->recordNumber = recordNumber;
    }
    return copy;
}

// The first call allocates by declaredSize: 256 bytes for -1, nothing for 0, the exact size above
// that, and failure for other negative values. A later call keeps the buffer and the cursor, and
// clears the payload only if zeroFill is set. After a failure initialised stays 0, so the next
// call tries the allocation again.
bool CQuendaFileRecord::Init(bool zeroFill) {
    if (initialised == 0) {
        bool ok = false;
        if (declaredSize == -1) {
            buffer = static_cast<BYTE*>(AllocNoThrow(kOpenEndedStep));
            ok = buffer != nullptr;
            bufferLength = ok ? kOpenEndedStep : 0;
        } else if (declaredSize == 0) {
            ok = true;  // nothing to allocate
        } else if (declaredSize > 0) {
            buffer = static_cast<BYTE*>(AllocNoThrow(static_cast<uint32_t>(declaredSize)));
            ok = buffer != nullptr;
            bufferLength = ok ? static_cast<uint32_t>(declaredSize) : 0;
        }
        // A fresh buffer is always cleared: a sized record whose writer leaves a byte out
        // carries zeros, never stale heap contents.
        if (ok && buffer != nullptr) {
            std::memset(buffer, 0, bufferLength);
        }
        initialised = ok ? 1 : 0;
    } else if (zeroFill && buffer != nullptr) {
        std::memset(buffer, 0, bufferLength);
    }
    // Each successful call starts a new type list. If that allocation fails the record still
    // works, and the writers merely record no codes.
    if (initialised != 0) {
        delete typeList;
        typeList = new (std::nothrow) FTTypeList();
    }
    return initialised != 0;
}

bool CQuendaFileRecord::Reinit(uint32_t newTag, int32_t size) {
    Release();
    tag = newTag;
    declaredSize = size;
    sizeKnown = size != -1 ? 1 : 0;
    // This must be 0 before Init runs, or Init would take its repeat path and leave the released
    // buffer null.
    initialised = 0;
    bufferLength = 0;
    recordNumber = 0;
    cursor = 0;
    overflow = 0;
    return Init(false);
}

// Takes ownership of block on every path: it either becomes the payload or is freed here, so the
// caller must not free it. The block has to come from an allocator that std::free matches. A null
// block or a size out of range leaves an empty record with the new tag.
bool CQuendaFileRecord::ReinitWithBuffer(uint32_t newTag, BYTE* block, uint32_t size) {
    if (block == nullptr || size == 0 || size > static_cast<uint32_t>(INT32_MAX)) {
        std::free(block);
        Reinit(newTag, 0);
        return false;
    }
    // With a size of 0 Init allocates no buffer, so attaching the block afterwards leaks nothing.
    // The cursor is at 0, ready for reading.
    if (!Reinit(newTag, 0)) {
        std::free(block);
        return false;
    }
    buffer = block;
    bufferLength = size;
    declaredSize = static_cast<int32_t>(size);
    sizeKnown = 1;
    return true;
}

// Claims count bytes already lying in the buffer by moving the cursor over them; nothing is
// copied. The buffer is not grown, so an open-ended record also overflows when the range passes
// bufferLength.
bool CQuendaFileRecord::WriteInPlace(uint32_t count) {
    if (overflow != 0) {
        return false;
    }
    TypeCodeScope scope(this, FT_BUFFER, count);
    // The sum needs 64 bits: cursor 16 with count 0xFFFFFFF8 would wrap to 8 in 32 bits and pass
    // the test.
    if (uint64_t{cursor} + count > bufferLength) {
        overflow = 1;
        return false;
    }
    cursor += count;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writers

bool CQuendaFileRecord::WriteBOOL(bool value) {
    return WriteBYTE(value ? 0xFF : 0x00);
}

// The overflow flag is sticky: once a sized record has run out of room, further bytes are refused
// until Reinit clears it. Failed growth of an open-ended record returns false without setting the
// flag, so a later call may try again.
bool CQuendaFileRecord::WriteBYTE(BYTE value) {
    if (overflow != 0) {
        return false;
    }
    TypeCodeScope scope(this, FT_BYTE);
    if (cursor >= bufferLength) {
        if (declaredSize != -1) {
            overflow = 1;
            return false;
        }
        uint64_t grownLength = bufferLength;
        // Adds whole steps until the cursor lies inside the buffer; with cursor and bufferLength
        // both at 256, one pass gives 512.
        while (grownLength <= cursor) {
            grownLength += kOpenEndedStep;
        }
        if (grownLength > UINT32_MAX) {
            return false;
        }
        auto* grown =
            static_cast<BYTE*>(ReallocNoThrow(buffer, static_cast<uint32_t>(grownLength)));
        if (grown == nullptr) {
            return false;
        }
        // The added tail holds arbitrary bytes; clearing it keeps the rule set in Init that
        // unwritten payload is zero.
        std::memset(grown + bufferLength, 0, static_cast<size_t>(grownLength - bufferLength));
        buffer = grown;
        bufferLength = static_cast<uint32_t>(grownLength);
    }
    buffer[cursor++] = value;
    return true;
}

// At most 8 bytes can be requested, the size of data. Shifting makes the result independent of the
// host's byte order: 0x12345678 with 4 bytes goes out as 78 56 34 12.
bool CQuendaFileRecord::WriteLittleEndian(uint64_t value, uint32_t bytes) {
    BYTE data[8];
    for (uint32_t i = 0; i < bytes; ++i) {
        data[i] = static_cast<BYTE>(value >> (8 * i));
    }
    return WriteEachByte(data, bytes);
}

bool CQuendaFileRecord::WriteUINT32(uint32_t value) {
    TypeCodeScope scope(this, FT_UINT32);
    return WriteLittleEndian(value, 4);
}

bool CQuendaFileRecord::WriteINT32(int32_t value) {
    TypeCodeScope scope(this, FT_INT32);
    return WriteLittleEndian(static_cast<uint32_t>(value), 4);
}

// The payload bytes equal those of WriteINT32; only the FT_REFERENCE code in the type list sets a
// reference apart.
bool CQuendaFileRecord::WriteReference(int32_t number) {
    TypeCodeScope scope(this, FT_REFERENCE);
    return WriteLittleEndian(static_cast<uint32_t>(number), 4);
}

bool CQuendaFileRecord::WriteUINT16(uint16_t value) {
    TypeCodeScope scope(this, FT_UINT16);
    return WriteLittleEndian(value, 2);
}

bool CQuendaFileRecord::WriteINT16(int16_t value) {
    TypeCodeScope scope(this, FT_INT16);
    return WriteLittleEndian(static_cast<uint16_t>(value), 2);
}

// Numbers and texts go byte by byte through WriteBYTE, which a derived record may watch;
// only bulk buffers are copied at once.
bool CQuendaFileRecord::WriteEachByte(const void* data, uint32_t count) {
    // This code appears only when no scope is open yet. The number and text writers have already
    // claimed the list, so under them the scope stays passive.
    TypeCodeScope scope(this, FT_BUFFER, count);
    const auto* bytes = static_cast<const BYTE*>(data);
    for (uint32_t i = 0; i < count; ++i) {
        if (!WriteBYTE(bytes[i])) {
            return false;
        }
    }
    return true;
}

// A null pointer fails even for a count of 0. A zero count with a valid pointer succeeds, even
// after an overflow, and a direct call still records a buffer of length 0.
bool CQuendaFileRecord::WriteBuffer(const void* data, uint32_t count) {
    if (data == nullptr) {
        return false;
    }
    TypeCodeScope scope(this, FT_BUFFER, count);
    if (count == 0) {
        return true;
    }
    if (overflow != 0) {
        return false;
    }
    const auto* bytes = static_cast<const BYTE*>(data);
    const uint64_t end = uint64_t{cursor} + count;
    if (end > bufferLength) {
        // As byte-by-byte writing would: a sized record takes what fits and overflows; an
        // open-ended one grows in whole steps past the end.
        const uint32_t fits = bufferLength > cursor ? bufferLength - cursor : 0;
        if (declaredSize != -1) {
            if (fits != 0) {
                std::memcpy(buffer + cursor, bytes, fits);
            }
            cursor += fits;
            overflow = 1;
            return false;
        }
        // Rounds the shortfall up to whole steps. With bufferLength 256, cursor 250 and count 300,
        // end is 550 and 294 bytes are lacking, so two steps bring the buffer to 768.
        const uint64_t steps = (end - bufferLength + kOpenEndedStep - 1) / kOpenEndedStep;
        const uint64_t grownLength = bufferLength + steps * kOpenEndedStep;
        auto* grown =
            grownLength > UINT32_MAX
                ? nullptr
                : static_cast<BYTE*>(ReallocNoThrow(buffer, static_cast<uint32_t>(grownLength)));
        // When growth fails the bytes that fit are still kept, as they would be if written singly,
        // and overflow stays clear.
        if (grown == nullptr) {
            if (fits != 0) {
                std::memcpy(buffer + cursor, bytes, fits);
            }
            cursor += fits;
            return false;
        }
        std::memset(grown + bufferLength, 0, static_cast<size_t>(grownLength - bufferLength));
        buffer = grown;
        bufferLength = static_cast<uint32_t>(grownLength);
    }
    std::memcpy(buffer + cursor, bytes, count);
    cursor += count;
    return true;
}

// The four bytes are copied in one go, so they do not pass through WriteBYTE as those of
// WriteUINT32 do, although the payload comes out the same.
bool CQuendaFileRecord::WriteValue32(uint32_t value) {
    TypeCodeScope scope(this, FT_VALUE32);
    return WriteBuffer(&value, sizeof value);
}

// The bit pattern is stored without conversion, low byte first, so 1.0 becomes six zero bytes
// followed by F0 3F.
bool CQuendaFileRecord::WriteDOUBLE(double value) {
    TypeCodeScope scope(this, FT_DOUBLE);
    return WriteLittleEndian(std::bit_cast<uint64_t>(value), 8);
}

// The raw 16.16 integer goes out under the plain FT_INT32 code, so the type list does not tell it
// from an integer. A raw value of 0x18000, which is 1.5, becomes 00 80 01 00.
bool CQuendaFileRecord::WriteFIXED16(FIXED16 value) {
    TypeCodeScope scope(this, FT_INT32);
    return WriteLittleEndian(static_cast<uint32_t>(value.value), 4);
}

bool CQuendaFileRecord::WriteINT32Alt1(int32_t value) {
    TypeCodeScope scope(this, FT_INT32);
    return WriteLittleEndian(static_cast<uint32_t>(value), 4);
}

bool CQuendaFileRecord::WriteINT32Alt2(int32_t value) {
    TypeCodeScope scope(this, FT_INT32);
    return WriteLittleEndian(static_cast<uint32_t>(value), 4);
}

bool CQuendaFileRecord::WriteWCHAR(char16_t unit) {
    TypeCodeScope scope(this, FT_WCHAR);
    return WriteLittleEndian(unit, 2);
}

// Null is accepted with a count of 0. Each unit opens its own scope, so a direct call records one
// FT_WCHAR per unit, and no terminator is added.
bool CQuendaFileRecord::WriteWCHARs(const char16_t* units, uint32_t count) {
    if (units == nullptr && count > 0) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!WriteWCHAR(units[i])) {
            return false;
        }
    }
    return true;
}

bool CQuendaFileRecord::WriteCoord(const DocCoord& coord) {
    // Holding the scope here makes the pair count as one FT_COORD code, since the two WriteINT32
    // calls inside stay silent.
    TypeCodeScope scope(this, FT_COORD);
    return WriteINT32(coord.x) && WriteINT32(coord.y);
}

bool CQuendaFileRecord::WriteCoordTrans(const DocCoord& coord, int32_t dx, int32_t dy) {
    TypeCodeScope scope(this, FT_COORD);
    return WriteINT32(WrapAdd(coord.x, dx)) && WriteINT32(WrapAdd(coord.y, dy));
}

bool CQuendaFileRecord::WriteCoordInterleaved(const DocCoord& coord) {
    TypeCodeScope scope(this, FT_COORD_INTERLEAVED);
    return WriteCoordTransInterleaved(coord, 0, 0);
}

bool CQuendaFileRecord::WriteCoordTransInterleaved(const DocCoord& coord, int32_t dx, int32_t dy) {
    TypeCodeScope scope(this, FT_COORD_INTERLEAVED);
    const auto x = static_cast<uint32_t>(WrapAdd(coord.x, dx));
    const auto y = static_cast<uint32_t>(WrapAdd(coord.y, dy));
    // Alternates the bytes of x and y from the highest down, unlike the other numbers, which start
    // with the low byte. For x = 0x11223344 and y = 0x55667788 the payload is 11 55 22 66 33 77 44
    // 88.
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!WriteBYTE(static_cast<BYTE>(x >> shift)) ||
            !WriteBYTE(static_cast<BYTE>(y >> shift))) {
            return false;
        }
    }
    return true;
}

bool CQuendaFileRecord::WriteINT32Fwd1(int32_t value) {
    return WriteINT32(value);
}

bool CQuendaFileRecord::WriteINT32Fwd2(int32_t value) {
    return WriteINT32(value);
}

bool CQuendaFileRecord::WritePanose(const Panose& panose) {
    // No scope surrounds the loop, so a direct call adds a separate FT_BYTE code for each of the
    // ten bytes.
    for (BYTE value : panose.bytes) {
        if (!WriteBYTE(value)) {
            return false;
        }
    }
    return true;
}

bool CQuendaFileRecord::WriteASCII(const char* text) {
    if (text == nullptr) {
        return false;
    }
    TypeCodeScope scope(this, FT_ASCII);
    // The count includes the terminating zero, so a two-character text takes three bytes.
    return WriteBuffer(text, static_cast<uint32_t>(std::strlen(text) + 1));
}

// Turns each character code into one UTF-16 unit and ends with a zero unit. With DBCS enabled a
// lead byte and the byte after it form a single code, as 82 A0 would form 0x82A0; otherwise each
// byte is a code by itself.
bool CQuendaFileRecord::WriteUnicodeFromNarrow(const char* text) {
    if (text == nullptr) {
        return false;
    }
    TypeCodeScope scope(this, FT_UNICODE);
    const bool dbcs = IsDbcsEnabled();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; bytes[i] != 0;) {
        uint16_t code = bytes[i];
        // A lead byte right before the terminator stays a character of its own.
        if (dbcs && IsDBCSLeadByte(bytes[i]) && bytes[i + 1] != 0) {
            code = static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
        const char16_t unit = AnsiCodeToUnicode(code);
        if (!WriteBuffer(&unit, sizeof unit)) {
            return false;
        }
    }
    const char16_t terminator = 0;
    return WriteBuffer(&terminator, sizeof terminator);
}

// The length comes from size(), so zero units inside the text are written too, whereas
// WriteUnicode stops at the first one. The terminator is added separately under the same
// FT_UNICODE code.
bool CQuendaFileRecord::WriteBSTR(SharedBSTR text) {
    if (!text) {
        return false;
    }
    TypeCodeScope scope(this, FT_UNICODE);
    const auto bytes = static_cast<uint64_t>(text->size()) * sizeof(char16_t);
    if (bytes > UINT32_MAX) {
        return false;
    }
    return WriteBuffer(text->data(), static_cast<uint32_t>(bytes)) && WriteWCHAR(0);
}

bool CQuendaFileRecord::WriteUnicode(const char16_t* text) {
    if (text == nullptr) {
        return false;
    }
    TypeCodeScope scope(this, FT_UNICODE);
    // The terminator is counted, so a two-unit text needs (2 + 1) * 2 = 6 bytes.
    const uint64_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    if (bytes > UINT32_MAX) {
        return false;
    }
    return WriteEachByte(text, static_cast<uint32_t>(bytes));
}

bool CQuendaFileRecord::WriteMatrix(const Matrix& matrix) {
    return WriteMatrixTrans(matrix, 0, 0);
}

// Only the translation is shifted; the four coefficients go out unchanged. With no scope around
// the sequence, a direct call records six FT_INT32 codes.
bool CQuendaFileRecord::WriteMatrixTrans(const Matrix& matrix, int32_t dx, int32_t dy) {
    return WriteFIXED16(matrix.a) && WriteFIXED16(matrix.b) && WriteFIXED16(matrix.c) &&
           WriteFIXED16(matrix.d) && WriteINT32(WrapAdd(matrix.e, dx)) &&
           WriteINT32(WrapAdd(matrix.f, dy));
}

// ---------------------------------------------------------------------------------------------
// State

uint32_t CQuendaFileRecord::GetTag() const {
    return tag;
}

// A sized record reports its whole buffer however little has been written. An open-ended one
// reports the cursor, so 10 bytes written into the first 256-byte block give 10.
uint32_t CQuendaFileRecord::GetSize() const {
    return sizeKnown != 0 ? bufferLength : cursor;
}

const BYTE* CQuendaFileRecord::GetBuffer() const {
    return buffer;
}

uint32_t CQuendaFileRecord::GetBytesLeft() const {
    const uint32_t size = GetSize();
    return size > cursor ? size - cursor : 0;
}

const FTTypeList* CQuendaFileRecord::GetTypeList() const {
    return typeList;
}

int32_t CQuendaFileRecord::GetRecordNumber() const {
    return recordNumber;
}

void CQuendaFileRecord::SetRecordNumber(int32_t number) {
    recordNumber = number;
}

// A sized record is complete once the cursor has reached the declared size; an open-ended record
// being written is complete at any length.
bool CQuendaFileRecord::IsComplete() const {
    return !(sizeKnown != 0 && cursor < static_cast<uint32_t>(declaredSize));
}

void CQuendaFileRecord::StartReading() {
    // Freezes an open-ended record at what was written, so that reads stop there and do not run on
    // into the cleared slack. This has to happen before the cursor is rewound, because until then
    // the cursor is the only record of the size.
    if (sizeKnown == 0) {
        bufferLength = GetSize();
        sizeKnown = 1;
    }
    cursor = 0;
}

// A skip past the end is cut to the end and still succeeds: from 6 of 8 bytes, Skip(5) stops at 8
// and returns true. It fails only when the cursor is already at the end, even for a count of 0.
bool CQuendaFileRecord::Skip(uint32_t count) {
    if (cursor >= bufferLength) {
        return false;
    }
    cursor = static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(cursor) + count, bufferLength));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Readers

bool CQuendaFileRecord::ReadBOOL(BOOL* out) {
    BYTE value = 0;
    if (out == nullptr || !ReadBYTE(&value)) {
        return false;
    }
    *out = value != 0 ? 1 : 0;
    return true;
}

// The other readers get their bytes here, so this bounds check guards them too. A failure moves
// neither the cursor nor the output.
bool CQuendaFileRecord::ReadBYTE(BYTE* out) {
    if (out == nullptr || cursor >= bufferLength || buffer == nullptr) {
        return false;
    }
    *out = buffer[cursor++];
    return true;
}

bool CQuendaFileRecord::ReadBYTEAlt(BYTE* out) {
    return ReadBYTE(out);
}

// A short payload fails only at the missing byte; the bytes before it are already in out and the
// cursor stays past them.
bool CQuendaFileRecord::ReadBuffer(void* out, uint32_t count) {
    if (out == nullptr) {
        return false;
    }
    auto* bytes = static_cast<BYTE*>(out);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadBYTE(&bytes[i])) {
            return false;
        }
    }
    return true;
}

// Only a cursor exactly at the end counts as absent data and leaves out untouched. If some bytes
// remain but fewer than count, the read fails.
bool CQuendaFileRecord::ReadBufferOptional(void* out, uint32_t count) {
    if (cursor >= bufferLength) {
        return true;
    }
    return ReadBuffer(out, count);
}

// The counterpart of WriteLittleEndian, with the same limit of 8 bytes. The result is assigned
// only after all bytes have arrived, so a short payload leaves it as it was.
bool CQuendaFileRecord::ReadLittleEndian(uint64_t* value, uint32_t bytes) {
    BYTE data[8] = {};
    if (!ReadBuffer(data, bytes)) {
        return false;
    }
    uint64_t result = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        result |= static_cast<uint64_t>(data[i]) << (8 * i);
    }
    *value = result;
    return true;
}

// Shared body of the fixed-width number readers; the size of T sets how many bytes are consumed.
// With optional set, an exhausted record succeeds, but a partly present value, such as 3 bytes
// left for a double, still fails.
template <typename T>
bool CQuendaFileRecord::ReadNumber(T* out, bool optional) {
    if (out == nullptr) {
        return false;
    }
    if (optional && cursor >= bufferLength) {
        return true;  // nothing left: the value keeps what it was
    }
    uint64_t raw = 0;
    if (!ReadLittleEndian(&raw, sizeof(T))) {
        return false;
    }
    // double and FIXED16 are rebuilt from their bits, because a plain numeric conversion of the
    // raw integer would give a different value.
    if constexpr (std::is_same_v<T, double>) {
        *out = std::bit_cast<double>(raw);
    } else if constexpr (std::is_same_v<T, FIXED16>) {
        *out = FIXED16::FromRaw(static_cast<int32_t>(static_cast<uint32_t>(raw)));
    } else {
        *out = static_cast<T>(raw);
    }
    return true;
}

bool CQuendaFileRecord::ReadUINT32(uint32_t* out) {
    return ReadNumber(out, false);
}
bool CQuendaFileRecord::ReadINT32(int32_t* out) {
    return ReadNumber(out, false);
}
bool CQuendaFileRecord::ReadINT32Optional(int32_t* out) {
    return ReadNumber(out, true);
}
bool CQuendaFileRecord::ReadUINT16(uint16_t* out) {
    return ReadNumber(out, false);
}
bool CQuendaFileRecord::ReadINT16(int16_t* out) {
    return ReadNumber(out, false);
}
bool CQuendaFileRecord::ReadValue32(uint32_t* out) {
    return ReadNumber(out, false);
}
bool CQuendaFileRecord::ReadDOUBLE(double* out) {
    return ReadNumber(out, false);
}
bool CQuendaFileRecord::ReadDOUBLEOptional(double* out) {
    return ReadNumber(out, true);
}
bool CQuendaFileRecord::ReadFIXED16(FIXED16* out) {
    return ReadNumber(out, false);
}
bool CQuendaFileRecord::ReadINT32Alt1(int32_t* out) {
    return ReadNumber(out, false);
}
bool CQuendaFileRecord::ReadINT32Alt2(int32_t* out) {
    return ReadNumber(out, false);
}
bool CQuendaFileRecord::ReadWCHAR(char16_t* out) {
    return ReadNumber(out, false);
}

bool CQuendaFileRecord::ReadCoord(DocCoord* out) {
    // x is stored before y is read, so a failure on y leaves a new x beside the old y.
    return out != nullptr && ReadINT32(&out->x) && ReadINT32(&out->y);
}

bool CQuendaFileRecord::ReadCoordTrans(DocCoord* out, int32_t dx, int32_t dy) {
    if (out == nullptr || !ReadINT32(&out->x) || !ReadINT32(&out->y)) {
        return false;
    }
    // The offsets are applied only after both reads succeed; if y is missing, x keeps the value
    // from the payload without dx.
    out->x = WrapAdd(out->x, dx);
    out->y = WrapAdd(out->y, dy);
    return true;
}

bool CQuendaFileRecord::ReadCoordInterleaved(DocCoord* out) {
    return ReadCoordTransInterleaved(out, 0, 0);
}

bool CQuendaFileRecord::ReadCoordTransInterleaved(DocCoord* out, int32_t dx, int32_t dy) {
    if (out == nullptr) {
        return true;
    }
    uint32_t x = 0;
    uint32_t y = 0;
    bool ok = true;
    // Reverses the interleaved writer: each pass takes one byte of x and one of y, highest first,
    // and the loop ends at the first failed read.
    for (int shift = 24; shift >= 0 && ok; shift -= 8) {
        BYTE xb = 0;
        BYTE yb = 0;
        ok = ReadBYTE(&xb);
        if (ok) {
            ok = ReadBYTE(&yb);
        }
        // After a failed read the missing byte is still 0, so the OR adds nothing.
        x |= static_cast<uint32_t>(xb) << shift;
        y |= static_cast<uint32_t>(yb) << shift;
    }
    // The output is assigned even on failure, from the bytes gathered so far, so callers have to
    // check the result before using it.
    out->x = WrapAdd(dx, static_cast<int32_t>(x));
    out->y = WrapAdd(dy, static_cast<int32_t>(y));
    return ok;
}

bool CQuendaFileRecord::ReadINT32Fwd1(int32_t* out) {
    return ReadINT32(out);
}

bool CQuendaFileRecord::ReadINT32Fwd2(int32_t* out) {
    return ReadINT32(out);
}

bool CQuendaFileRecord::ReadPanose(Panose* out) {
    if (out == nullptr) {
        return false;
    }
    // Entries are overwritten as they arrive, so a short payload leaves a mix of new and old
    // bytes.
    for (BYTE& value : out->bytes) {
        if (!ReadBYTE(&value)) {
            return false;
        }
    }
    return true;
}

// Takes UTF-16 units from the payload, converts each to a character code and stores it as one or
// two bytes. The room is checked before a unit is read, so a maxBytes of 0 fails without moving
// the cursor.
bool CQuendaFileRecord::ReadUnicodeToNarrow(char* out, uint32_t maxBytes) {
    if (out == nullptr) {
        return false;
    }
    const bool dbcs = IsDbcsEnabled();
    uint32_t stored = 0;
    for (;;) {
        BYTE low = 0;
        BYTE high = 0;
        if (stored >= maxBytes || !ReadBYTE(&low) || !ReadBYTE(&high)) {
            return false;
        }
        const auto unit = static_cast<char16_t>(low | high << 8);
        const uint16_t code = UnicodeToAnsiCode(unit);
        BYTE codeHigh = 0;
        BYTE codeLow = 0;
        SplitCharCode(code, &codeHigh, &codeLow);
        if (dbcs && codeHigh != 0 && IsDBCSLeadByte(codeHigh)) {
            // A two-byte character is never split: with one byte of room left the call fails
            // before storing the lead byte, though the unit has already been consumed.
            if (maxBytes - stored < 2) {
                return false;
            }
            out[stored++] = static_cast<char>(codeHigh);
        }
        out[stored++] = static_cast<char>(codeLow);
        if (unit == 0 || stored == maxBytes) {
            return true;
        }
    }
}

// Passes half the capacity as the byte limit; a capacity of 1 gives 0, so the call then fails
// without reading. The test for a positive capacity also keeps a negative one from becoming a huge
// unsigned limit.
bool CQuendaFileRecord::ReadUnicodeToString(StringBase* text) {
    if (text == nullptr || text->Text() == nullptr || text->Capacity() <= 0) {
        return false;
    }
    return ReadUnicodeToNarrow(text->Text(), static_cast<uint32_t>(text->Capacity()) / 2);
}

// The limit includes the terminator, so a two-character text needs maxBytes of 3. A longer text
// fails after one byte beyond the limit has been consumed.
bool CQuendaFileRecord::ReadASCII(char* out, uint32_t maxBytes) {
    if (out == nullptr) {
        return false;
    }
    for (uint32_t stored = 0;; ++stored) {
        BYTE value = 0;
        if (!ReadBYTE(&value) || stored >= maxBytes) {
            return false;
        }
        out[stored] = static_cast<char>(value);
        if (value == 0) {
            return true;
        }
    }
}

// Drops the old text and appends units until a zero unit, which is consumed but not stored.
// Reaching maxUnits also succeeds and leaves the following unit unread; a payload that ends
// earlier fails but keeps the units read so far.
bool CQuendaFileRecord::ReadBSTR(std::u16string* text, uint32_t maxUnits) {
    if (text == nullptr) {
        return false;
    }
    text->clear();
    bool result = true;
    while (text->size() < maxUnits) {
        char16_t unit = 0;
        result = ReadWCHAR(&unit);
        if (!result || unit == 0) {
            break;
        }
        text->push_back(unit);
    }
    return result;
}

// As in ReadASCII, the terminator is stored and counts towards the limit, here in units of two
// bytes, low byte first.
bool CQuendaFileRecord::ReadUnicode(char16_t* out, uint32_t maxUnits) {
    if (out == nullptr) {
        return false;
    }
    for (uint32_t stored = 0;; ++stored) {
        BYTE low = 0;
        BYTE high = 0;
        if (!ReadBYTE(&low) || !ReadBYTE(&high) || stored >= maxUnits) {
            return false;
        }
        out[stored] = static_cast<char16_t>(low | high << 8);
        if (out[stored] == 0) {
            return true;
        }
    }
}

bool CQuendaFileRecord::ReadMatrix(Matrix* out) {
    return ReadMatrixTrans(out, 0, 0);
}

bool CQuendaFileRecord::ReadMatrixTrans(Matrix* out, int32_t dx, int32_t dy) {
    if (out == nullptr) {
        return false;
    }
    // Locals collect the entries in the order in which WriteMatrixTrans stores them, since Set
    // replaces the whole matrix at once and marks it general.
    FIXED16 a;
    FIXED16 b;
    FIXED16 c;
    FIXED16 d;
    int32_t e = 0;
    int32_t f = 0;
    const bool ok = ReadFIXED16(&a) && ReadFIXED16(&b) && ReadFIXED16(&c) && ReadFIXED16(&d) &&
                    ReadINT32(&e) && ReadINT32(&f);
    // Runs even after a failed read, with the unread entries at their initial values, so only the
    // return value tells whether the matrix is complete.
    out->Set(a, b, c, d, WrapAdd(e, dx), WrapAdd(f, dy));
    return ok;
}
