// A file on disk reached through the C run-time's buffered streams. It never throws: each
// failure is kept as the last error and answered with 0, false or nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/cb_exception.h"
#include "files/vc_file.h"

class CFileDisk : public vcFile {
public:
    explicit CFileDisk(std::u16string path);
    ~CFileDisk() override;
    CFileDisk(const CFileDisk&) = delete;
    CFileDisk& operator=(const CFileDisk&) = delete;

    void Open(int32_t mode) override;
    void Write(const void* data, uint32_t count) override;
    void Flush() override;
    uint32_t Read(void* buffer, uint32_t count, bool exact) override;
    void Close() override;
    void Delete() override;
    bool IsEOF() override;
    uint32_t GetLength() override;
    uint32_t Seek(int32_t offset, int32_t origin) override;
    std::string GetName() override;

    // The code of the last failure, 0 after a successful operation.
    BErrorCode GetLastError() const { return m_LastError; }
    int32_t GetMode() const { return m_Mode; }
    bool HasStream() const { return m_Stream != nullptr; }

private:
    std::string m_NarrowName;  // stays empty: the file is named by its wide path
    std::u16string m_WideName;
    std::FILE* m_Stream = nullptr;
    int32_t m_Mode = kFileModeClosed;
    BErrorCode m_LastError = BERR_NONE;
};
