#include "qnd/record_stream_writer.h"

#include "base/error_state.h"
#include "files/oryx_lex_file.h"
#include "qnd/quenda_file_record.h"

void RecordStreamWriter::Reset() {
    file = nullptr;
    recordCount = 0;
    byteTotal = 0;
}

bool RecordStreamWriter::Open(OryxLexFile* target) {
    if (target == nullptr) {
        RG_SET_FILE_LINE_ERROR("cqfile", 220);
        return false;
    }
    file = target;
    recordCount = 0;
    byteTotal = 0;
    return WriteUINT32(kQndSignatureWord1) && WriteUINT32(kQndSignatureWord2);
}

bool RecordStreamWriter::WriteUINT32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return WriteBytes(bytes, sizeof bytes);
}

bool RecordStreamWriter::WriteBytes(const void* data, uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (data == nullptr || file == nullptr) {
        return false;
    }
    // The file keeps its own state of what it made of the bytes (see CExporter::Flush).
    file->Write(data, count);
    byteTotal += count;
    return true;
}

int32_t RecordStreamWriter::WriteRecord(const CQuendaFileRecord* record) {
    if (record == nullptr) {
        RG_SET_FILE_LINE_ERROR("cqfile", 1541);
        return 0;
    }
    const uint32_t size = record->GetSize();
    // A record that claims a payload it does not have is left out entirely: a tag and size
    // without their bytes would make the reader take the next record as its payload.
    if (size > 0 && record->GetBuffer() == nullptr) {
        return 0;
    }
    const bool written =
        WriteUINT32(record->GetTag()) && WriteUINT32(size) && WriteBytes(record->GetBuffer(), size);
    ++recordCount;
    return written ? static_cast<int32_t>(recordCount) : 0;
}

void RecordStreamWriter::Close() {}
