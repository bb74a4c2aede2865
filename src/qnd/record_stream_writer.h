// Frames records onto a file of the family: the signature, then for each record its tag, its
// size and its payload, little-endian, back to back.
#pragma once

#include <cstdint>

class OryxLexFile;
class CQuendaFileRecord;

// "QNDA" followed by A3 A3 0D 0A, as two little-endian words.
constexpr uint32_t kQndSignatureWord1 = 0x41444E51;
constexpr uint32_t kQndSignatureWord2 = 0x0A0DA3A3;

class RecordStreamWriter {
public:
    void Reset();
    // Writes the signature; false without a file.
    bool Open(OryxLexFile* file);
    // The record's number, or 0 when it was not written (and then not counted).
    int32_t WriteRecord(const CQuendaFileRecord* record);
    bool WriteUINT32(uint32_t value);
    bool WriteBytes(const void* data, uint32_t count);
    // Releases the writer's own resources; the file stays open.
    void Close();

    uint32_t GetRecordCount() const { return recordCount; }
    uint32_t GetByteTotal() const { return byteTotal; }
    OryxLexFile* GetFile() const { return file; }

private:
    OryxLexFile* file = nullptr;
    uint32_t recordCount = 0;
    uint32_t byteTotal = 0;
};
