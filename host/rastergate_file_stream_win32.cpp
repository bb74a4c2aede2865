// Windows: the shell's own file stream, as the host application hands it to the filter.
#include <shlwapi.h>

#include <io.h>
#include <cerrno>
#include <cstdio>

#include "rastergate_file_stream.h"

namespace {

// The first call only measures, the second fills: a two-byte letter followed by .txt is 6 bytes
// but 5 units. Empty text measures 0 and stays empty. Without the strict flag, malformed UTF-8 is
// replaced, not refused.
std::u16string Widen(const std::string& text) {
    const auto bytes = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    std::u16string wide(static_cast<size_t>(units > 0 ? units : 0), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), units);
    return wide;
}

}  // namespace

// An existing file is emptied, and while the stream is open others may read the file but not write
// to it.
IStream* CreateFileStream(const std::string& path) {
    IStream* stream = nullptr;
    const HRESULT hr = SHCreateStreamOnFileEx(Widen(path).c_str(),
                                              STGM_READWRITE | STGM_CREATE | STGM_SHARE_DENY_WRITE,
                                              FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream);
    if (FAILED(hr)) {
        // Reduces the result to two errno values: anything but access denied is reported as
        // ENOENT.
        errno = hr == E_ACCESSDENIED ? EACCES : ENOENT;
        return nullptr;
    }
    return stream;
}

// Tries names such as prefix1234-0.tmp, then prefix1234-1.tmp, up to 100. CREATE_NEW tests and
// creates in one step, so two processes cannot get the same file.
bool CreateTemporaryFile(const std::string& prefix, std::string& path, std::string& error) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%lu-%u.tmp",
                      static_cast<unsigned long>(GetCurrentProcessId()), attempt);
        path = prefix + suffix;
        const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // The empty file stays behind to hold the name; the caller must reopen, move or remove
            // it.
            CloseHandle(file);
            return true;
        }
        // Only a taken name is worth another attempt; other errors would likely recur.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    char code[32];
    std::snprintf(code, sizeof code, "error %lu", static_cast<unsigned long>(GetLastError()));
    error = code;
    return false;
}

// Without the flag that allows copying, a move to another volume fails, so both paths should be on
// the same one.
bool ReplaceFileWith(const std::string& from, const std::string& to) {
    return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void RemoveFile(const std::string& path) {
    DeleteFileW(Widen(path).c_str());
}

bool InputIsTerminal() {
    return _isatty(_fileno(stdin)) != 0;
}
