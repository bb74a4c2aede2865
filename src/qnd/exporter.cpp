/*
 * Sends records to one destination, which is a host stream, a disk file or a memory block. A start
 * method creates and opens the destination, then OpenWriter puts a record writer on top of it;
 * writing, counting and flushing need that writer. An exporter serves a single export: once a
 * destination object exists, further starts are refused until the exporter is destroyed.
 */
#include "qnd/exporter.h"

#include <new>

#include "base/path_name.h"
#include "base/string_base.h"
#include "files/open_mode.h"
#include "files/oryx_disk_file.h"
#include "files/oryx_mem_file.h"
#include "files/oryx_ole_stream.h"

namespace {

constexpr int32_t kStreamFileBufferSize = 1024;
constexpr uint32_t kDiskShareDenyNone = 0x40;

}  // namespace

CExporter* CreateExporter() {
    return new (std::nothrow) CExporter();
}

CExporter::CExporter() = default;

// The writer goes first because it works on the destination, which must still be open while the
// writer closes.
CExporter::~CExporter() {
    if (writer) {
        writer->Close();
        writer.reset();
    }
    if (diskFile) {
        diskFile->Close();
        diskFile.reset();
    }
    if (memFile) {
        memFile->Close();
        memFile.reset();
    }
    if (oleStream) {
        oleStream->Close();
        oleStream.reset();
    }
}

bool CExporter::Started() const {
    return writer || diskFile || memFile || oleStream;
}

// At most one of the three is set, since each start refuses when Started is true, so the order of
// the tests does not matter. Null before a start.
OryxLexFile* CExporter::Destination() const {
    if (oleStream) {
        return oleStream.get();
    }
    if (diskFile) {
        return diskFile.get();
    }
    return memFile.get();
}

// The writer only borrows the file, which stays owned by the exporter and has to be open already.
bool CExporter::OpenWriter(OryxLexFile* file) {
    writer.reset(new (std::nothrow) RecordStreamWriter());
    if (!writer) {
        return false;
    }
    writer->Reset();
    return writer->Open(file);
}

bool CExporter::StartExportToStream(IStream* stream) {
    if (stream == nullptr || Started()) {
        return false;
    }
    oleStream.reset(new (std::nothrow) OryxOleStream(stream, kStreamFileBufferSize, 0, 0));
    if (!oleStream) {
        return false;
    }
    // Taken only once the stream object exists, so a failed allocation leaves the caller's
    // reference count unchanged.
    stream->AddRef();
    return OpenWriter(oleStream.get());
}

bool CExporter::StartExportToFile(const char* path) {
    if (Started()) {
        return false;
    }
    diskFile.reset(new (std::nothrow) OryxDiskFile(kStreamFileBufferSize, 0, 0));
    if (!diskFile) {
        return false;
    }
    const String_256 text(path);
    const PathName pathName(text);
    // An unopened file is kept, so later starts answer false as well.
    if (!diskFile->Open(pathName, kModeOut | kModeBinary, kDiskShareDenyNone)) {
        return false;
    }
    return OpenWriter(diskFile.get());
}

bool CExporter::StartExportToMemory() {
    if (Started()) {
        return false;
    }
    memFile.reset(new (std::nothrow) OryxMemFile(0, 0));
    if (!memFile) {
        return false;
    }
    if (!memFile->OpenBuffer(nullptr, 0, OryxMemFile::kModeWrite)) {
        return false;
    }
    return OpenWriter(memFile.get());
}

// True means that the record was handed to the writer; the writer's own result goes to number,
// which may be null.
bool CExporter::WriteRecord(CQuendaFileRecord* record, int32_t* number) {
    if (record == nullptr || !writer) {
        return false;
    }
    const int32_t written = writer->WriteRecord(record);
    if (number != nullptr) {
        *number = written;
    }
    return true;
}

bool CExporter::WriteZeroSizeRecord(uint32_t tag, int32_t* number) {
    if (!writer) {
        return false;
    }
    // A record without payload can live on the stack, as it is needed only during this call.
    CQuendaFileRecord record(tag, 0);
    record.Init(false);
    const int32_t written = writer->WriteRecord(&record);
    if (number != nullptr) {
        *number = written;
    }
    return true;
}

// Answers only for an export to memory; stream and file exports give false and leave both outputs
// unwritten.
bool CExporter::GetMemoryBuffer(void** data, uint32_t* size) {
    if (data == nullptr || size == nullptr || !memFile) {
        return false;
    }
    return memFile->DescribeBlock(data, size);
}

uint32_t CExporter::GetRecordCount() {
    return writer ? writer->GetRecordCount() : 0;
}

bool CExporter::Flush() {
    OryxLexFile* file = Destination();
    if (!writer || file == nullptr) {
        return false;
    }
    // The file keeps a write failure in its state: a rejected write, or a flush that could
    // not hand over every pending byte, leaves it bad.
    file->Flush();
    return file->IsGood();
}
