// Abstract base of the file family: positioned reading and writing, iostream-like state
// queries, error reporting into the process-wide error state and a read-side decompression
// switch. Stream-based files (OryxStreamFile and its subclasses) and the memory file derive
// from it through OryxLexFile.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "base/path_name.h"
#include "base/string_base.h"
#include "files/open_mode.h"
#include "files/simple_string_buffer.h"
#include "platform/win32.h"

// WriteOneByte's argument: the byte to write is the one `byte` points at.
struct OneByteSource {
    uint32_t reserved;
    const uint8_t* byte;
};

class OryxFile {
public:
    OryxFile(BOOL reportErrors, BOOL throwExceptions);
    OryxFile(const OryxFile&) = delete;
    OryxFile& operator=(const OryxFile&) = delete;
    virtual ~OryxFile();

    virtual bool IsStreamBased(int32_t unused) = 0;
    virtual bool IsOpen() = 0;
    // origin: 0 start, 1 current, 2 end.
    virtual OryxFile& SeekGet(int64_t offset, int32_t origin) = 0;
    virtual OryxFile& SeekGetTo(int64_t position) = 0;
    virtual int64_t TellGet() = 0;
    virtual OryxFile& SeekPut(int64_t position) = 0;
    virtual int64_t TellPut() = 0;
    virtual OryxFile& ReadChar(char& c) = 0;
    virtual OryxFile& ReadLine(CBaseSimpleStringBuffer& buffer) = 0;
    virtual OryxFile& Read(void* buffer, uint32_t count) = 0;
    virtual OryxFile& WriteChar(char c) = 0;
    virtual OryxFile& WriteString(const std::string& text, uint32_t count) = 0;
    virtual OryxFile& Write(const void* buffer, uint32_t count) = 0;
    virtual uint32_t GetSize() = 0;
    virtual bool IsEof() = 0;
    virtual void Close() = 0;
    virtual bool IsGood();
    virtual bool IsBad();
    virtual bool IsFail();
    virtual void SetBad() = 0;
    virtual void ClearState() = 0;
    virtual std::iostream* GetStream() = 0;
    virtual OryxFile& Flush();
    virtual OryxFile& Get(char& c);
    virtual OryxFile& Put(char c);
    virtual OryxFile& ReadByte(void* place);
    virtual OryxFile& WriteOneByte(const OneByteSource& source);
    virtual BOOL SetReportErrors(BOOL report);
    virtual BOOL SetThrowExceptions(BOOL throwExceptions);
    virtual BOOL GetReportErrors();
    virtual BOOL GetThrowExceptions();
    // Records the error, leaves the file bad and clears the error state again.
    virtual void GotError(int32_t id);
    virtual int32_t GotErrorWithText(int32_t id, const char* text);
    virtual bool GetDisplayName(StringBase& out);
    virtual PathName GetPathName();
    virtual bool RecordFileError(int32_t id);
    virtual bool RecordCompressionError(int32_t id);
    virtual int32_t GetDescriptor() = 0;
    virtual bool IsCompressed();
    virtual bool SetCompression(bool on);
    virtual bool CreateCompressedReader(int32_t value) = 0;
    virtual bool StartCompressedReading() = 0;
    virtual bool StopCompressedReading() = 0;

    int32_t CompressionStatus() const { return compressionStatus_; }

protected:
    BOOL reportErrors_;
    BOOL throwExceptions_;
    BOOL compressed_ = 0;
    int32_t compressionStatus_ = 0;
};
