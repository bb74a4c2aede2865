#include "files/vc_file_disk.h"

#include <cstdio>
#include <utility>

#ifdef _WIN32
#include <cwchar>
#else
#include <sys/types.h>

#include "platform/win32.h"
#endif

namespace {

#ifndef _WIN32
// File names are UTF-8 on this platform.
std::string ToUtf8(const std::u16string& path) {
    const auto units = static_cast<int32_t>(path.size());
    const int32_t bytes =
        WideCharToMultiByte(CP_UTF8, 0, path.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), units, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}
#endif

std::FILE* OpenWide(const std::u16string& path, const char* mode) {
#ifdef _WIN32
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), wideMode.c_str());
#else
    const std::string narrow = ToUtf8(path);
    return narrow.empty() ? nullptr : std::fopen(narrow.c_str(), mode);
#endif
}

bool RemoveWide(const std::u16string& path) {
#ifdef _WIN32
    return _wremove(reinterpret_cast<const wchar_t*>(path.c_str())) == 0;
#else
    const std::string narrow = ToUtf8(path);
    return !narrow.empty() && std::remove(narrow.c_str()) == 0;
#endif
}

// 64-bit positions, so a large file is never mistaken for a small one.
int SeekStream(std::FILE* stream, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(stream, offset, whence);
#else
    return fseeko(stream, static_cast<off_t>(offset), whence);
#endif
}

int64_t TellStream(std::FILE* stream) {
#ifdef _WIN32
    return _ftelli64(stream);
#else
    return static_cast<int64_t>(ftello(stream));
#endif
}

}  // namespace

CFileDisk::CFileDisk(std::u16string path) : m_WideName(std::move(path)) {}

CFileDisk::~CFileDisk() {
    if (m_Stream != nullptr) {
        std::fclose(m_Stream);
    }
}

void CFileDisk::Open(int32_t mode) {
    m_LastError = BERR_NONE;
    if (m_WideName.empty() || m_Mode != kFileModeClosed || m_Stream != nullptr) {
        m_LastError = BERR_INVALID_PARAMETER;
        return;
    }
    const char* flags = nullptr;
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
    m_Stream = flags != nullptr ? OpenWide(m_WideName, flags) : nullptr;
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
    if (got == 0 && count != 0 && !std::feof(m_Stream)) {
        m_LastError = BERR_FILE_READ;
    }
    return static_cast<uint32_t>(got);
}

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
    if (!RemoveWide(m_WideName)) {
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
    return std::feof(m_Stream) != 0;
}

uint32_t CFileDisk::GetLength() {
    m_LastError = BERR_NONE;
    if (m_Mode == kFileModeClosed || m_Stream == nullptr) {
        m_LastError = BERR_INVALID_PARAMETER;
        return 0;
    }
    SeekStream(m_Stream, 0, SEEK_END);
    const int64_t length = TellStream(m_Stream);
    // The position afterwards is the start of the file, not where it was.
    SeekStream(m_Stream, 0, SEEK_SET);
    if (length < 0 || length > int64_t{UINT32_MAX}) {
        m_LastError = BERR_FILE_SIZE;
        return 0;
    }
    return static_cast<uint32_t>(length);
}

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
    SeekStream(m_Stream, offset, whence);
    const int64_t position = TellStream(m_Stream);
    if (position < 0 || position > int64_t{UINT32_MAX}) {
        m_LastError = BERR_FILE_SIZE;
        return 0;
    }
    return static_cast<uint32_t>(position);
}

std::string CFileDisk::GetName() {
    return m_NarrowName;
}
