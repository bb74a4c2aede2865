// The record sink of every writer: an exporter is started on one destination (the host's
// IStream, a disk file or memory), writes the document signature, then frames and numbers the
// records handed to it.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "qnd/quenda_file_record.h"

class CQndExport {
public:
    CQndExport() = default;
    CQndExport(const CQndExport&) = delete;
    CQndExport& operator=(const CQndExport&) = delete;
    virtual ~CQndExport() = default;

    // Only one start can succeed in an exporter's life.
    virtual bool StartExportToStream(IStream* stream) = 0;
    virtual bool StartExportToFile(const char* path) = 0;
    virtual bool StartExportToMemory() = 0;
    // False only when nothing was started or no record was passed; a record that could not be
    // written gets the number 0.
    virtual bool WriteRecord(CQuendaFileRecord* record, int32_t* number = nullptr) = 0;
    virtual bool WriteZeroSizeRecord(uint32_t tag, int32_t* number = nullptr) = 0;
    // The block of a memory export.
    virtual bool GetMemoryBuffer(void** data, uint32_t* size) = 0;
    virtual uint32_t GetRecordCount() = 0;
    // Hands pending bytes to the destination; true when every byte written so far has
    // reached it. Call after the last record: the destination's write failures surface here.
    virtual bool Flush() = 0;
};
