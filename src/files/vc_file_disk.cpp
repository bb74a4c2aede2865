/*
 * Implements a disk file over a C stdio stream, where the mode and the stream together decide
 * which calls are accepted. Open sets both, Close clears both, and a successful Delete leaves the
 * object closed with its path kept, so it can be opened again. Failures are not thrown: the
 * operations that can fail reset the last error on entry and set it when they go wrong, so a
 * caller has to check it after each call, before the next one overwrites it.
 */
#include "files/vc_file_disk.h"

#include <cstdio>
#include <utility>

#include "platform/services.h"

CFileDisk::CFileDisk(std::u16string path) : m_WideName(std::move(path)) {}

CFileDisk::~CFileDisk() {
    if (m_Stream != nullptr) {
        std::fclose(m_Stream);
    }
}

void CFileDisk::Open(int32_t mode) {
    m_LastError = BERR_NONE;
    // An object that is already open is refused and keeps its current stream and mode; Close has
    // to come first.
    if (m_WideName.empty() || m_Mode != kFileModeClosed || m_Stream != nullptr) {
        m_LastError = BERR_INVALID_PARAMETER;
        return;
    }
    const char* flags = nullptr;
    // "rb+" needs an existing file and keeps its contents, while "wb+" creates the file or empties
    // an existing one.
    switch (mode) {
        case kFileModeRead:
            flags = "rb";
            break;
        case kFileModeReadWrite:
            flags = "rb+";
            break;
        case kFileModeCreate:
            flags = "wb+";
            break;
        default:
            break;
    }
    // An unknown mode leaves the flags null and so takes the same failure path as a refused open,
    // reported as BERR_CANT_CREATE_FILE.
    m_Stream = flags != nullptr ? WideFOpen(m_WideName.c_str(), flags) : nullptr;
    if (m_Stream == nullptr) {
        m_Mode = kFileModeClosed;
        m_LastError = mode == kFileModeRead ? BERR_CANT_OPEN_FILE : BERR_CANT_CREATE_FILE;
        return;
    }
    m_Mode = mode;
}

void CFileDisk::Write(const void* data, uint32_t count) {
    m_LastError = BERR_NONE;
    if ((m_Mode != kFileModeReadWrite && m_Mode != kFileModeCreate) || m_Stream == nullptr ||
        data == nullptr) {
        m_LastError = BERR_INVALID_PARAMETER;
        return;
    }
    // One item of `count` bytes: a zero count writes no item and counts as a failure too.
    if (std::fwrite(data, count, 1, m_Stream) != 1) {
        m_LastError = BERR_FILE_WRITE;
    }
}

void CFileDisk::Flush() {
    m_LastError = BERR_NONE;
    if ((m_Mode != kFileModeReadWrite && m_Mode != kFileModeCreate) || m_Stream == nullptr) {
        m_LastError = BERR_INVALID_PARAMETER;
        return;
    }
    if (std::fflush(m_Stream) != 0) {
        m_LastError = BERR_FILE_WRITE;
    }
}

uint32_t CFileDisk::Read(void* buffer, uint32_t count, bool /*exact*/) {
    m_LastError = BERR_NONE;
    if ((m_Mode != kFileModeRead && m_Mode != kFileModeReadWrite) || m_Stream == nullptr ||
        buffer == nullptr) {
        m_LastError = BERR_INVALID_PARAMETER;
        return 0;
    }
    const size_t got = std::fread(buffer, 1, count, m_Stream);
    // A short read is no error: with 10 bytes left and a count of 16 the result is 10, and the
    // next call returns 0, still with BERR_NONE because the end was reached.
    if (got == 0 && count != 0 && !std::feof(m_Stream)) {
        m_LastError = BERR_FILE_READ;
    }
    return static_cast<uint32_t>(got);
}

// Can be repeated without harm, and leaves the last error as it was.
void CFileDisk::Close() {
    if (m_Stream != nullptr) {
        std::fclose(m_Stream);
        m_Stream = nullptr;
    }
    m_Mode = kFileModeClosed;
}

void CFileDisk::Delete() {
    m_LastError = BERR_NONE;
    if (m_WideName.empty()) {
        m_LastError = BERR_INVALID_PARAMETER;
        return;
    }
    Close();
    if (!WideRemove(m_WideName.c_str())) {
        m_LastError = BERR_FILE_DELETE;
    }
}

bool CFileDisk::IsEOF() {
    if (m_Stream == nullptr) {
        return true;
    }
    if (m_Mode != kFileModeRead) {
        return false;
    }
    // The end shows only after a read has tried to pass it; taking exactly the remaining bytes
    // still gives false.
    return std::feof(m_Stream) != 0;
}

uint32_t CFileDisk::GetLength() {
    m_LastError = BERR_NONE;
    if (m_Mode == kFileModeClosed || m_Stream == nullptr) {
        m_LastError = BERR_INVALID_PARAMETER;
        return 0;
    }
    SeekFile64(m_Stream, 0, SEEK_END);
    const int64_t length = TellFile64(m_Stream);
    // The position afterwards is the start of the file, not where it was.
    SeekFile64(m_Stream, 0, SEEK_SET);
    // The largest length that can be reported is 4294967295 bytes.
    if (length < 0 || length > int64_t{UINT32_MAX}) {
        m_LastError = BERR_FILE_SIZE;
        return 0;
    }
    return static_cast<uint32_t>(length);
}

// A result of 0 can be the start of the file or a failure; only the last error tells them apart.
uint32_t CFileDisk::Seek(int32_t offset, int32_t origin) {
    m_LastError = BERR_NONE;
    if (m_Mode == kFileModeClosed || m_Stream == nullptr) {
        m_LastError = BERR_INVALID_PARAMETER;
        return 0;
    }
    int whence = SEEK_SET;
    switch (origin) {
        case kSeekFromStart:
            whence = SEEK_SET;
            break;
        case kSeekFromCurrent:
            whence = SEEK_CUR;
            break;
        case kSeekFromEnd:
            whence = SEEK_END;
            break;
        default:
            m_LastError = BERR_FILE_SIZE;
            return 0;
    }
    // The seek's own answer is not needed: the position reached is what counts.
    SeekFile64(m_Stream, offset, whence);
    const int64_t position = TellFile64(m_Stream);
    if (position < 0 || position > int64_t{UINT32_MAX}) {
        m_LastError = BERR_FILE_SIZE;
        return 0;
    }
    return static_cast<uint32_t>(position);
}

std::string CFileDisk::GetName() {
    return m_NarrowName;
}
