// The byte-stream file abstraction of the import pipeline: a file on disk (CFileDisk) or a
// growable heap block (CFileMemory).
#pragma once

#include <cstdint>
#include <string>

// Open modes.
constexpr int32_t kFileModeClosed = 0;
constexpr int32_t kFileModeRead = 1;
constexpr int32_t kFileModeReadWrite = 2;
constexpr int32_t kFileModeCreate = 3;  // write, replacing an existing file

// Seek origins.
constexpr int32_t kSeekFromStart = 0;
constexpr int32_t kSeekFromCurrent = 1;
constexpr int32_t kSeekFromEnd = 2;

class vcFile {
public:
    virtual ~vcFile() = default;
    virtual void Open(int32_t mode) = 0;
    virtual void Write(const void* data, uint32_t count) = 0;
    virtual void Flush() = 0;
    // Returns the number of bytes read; `exact` asks for all `count` of them.
    virtual uint32_t Read(void* buffer, uint32_t count, bool exact) = 0;
    virtual void Close() = 0;
    virtual void Delete() = 0;
    virtual bool IsEOF() = 0;
    virtual uint32_t GetLength() = 0;
    // Returns the new position.
    virtual uint32_t Seek(int32_t offset, int32_t origin) = 0;
    virtual std::string GetName() = 0;
};
