// The one implementation of CQndExport, over the files of the OryxFile family.
#pragma once

#include <memory>

#include "qnd/qnd_export.h"
#include "qnd/record_stream_writer.h"

class OryxDiskFile;
class OryxMemFile;
class OryxOleStream;
class OryxLexFile;

class CExporter : public CQndExport {
public:
    CExporter();
    // Closes the writer and the destination; the host stream's reference goes back here.
    ~CExporter() override;

    // Adds a reference to the stream, which the stream file gives back when it is closed.
    bool StartExportToStream(IStream* stream) override;
    bool StartExportToFile(const char* path) override;
    bool StartExportToMemory() override;
    bool WriteRecord(CQuendaFileRecord* record, int32_t* number = nullptr) override;
    bool WriteZeroSizeRecord(uint32_t tag, int32_t* number = nullptr) override;
    bool GetMemoryBuffer(void** data, uint32_t* size) override;
    uint32_t GetRecordCount() override;
    bool Flush() override;

private:
    bool Started() const;
    OryxLexFile* Destination() const;
    bool OpenWriter(OryxLexFile* file);

    std::unique_ptr<RecordStreamWriter> writer;
    std::unique_ptr<OryxDiskFile> diskFile;
    std::unique_ptr<OryxMemFile> memFile;
    std::unique_ptr<OryxOleStream> oleStream;
};

// A new exporter with nothing started, or null when memory is exhausted.
CExporter* CreateExporter();
