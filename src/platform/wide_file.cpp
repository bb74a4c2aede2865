#include "platform/wide_file.h"

#include <cerrno>

#include "platform/codepage.h"

bool WidePathToNative(LPCWSTR path, std::string& native) {
    native.clear();
    if (path == nullptr) {
        return false;
    }
    if (*path == 0) {
        return true;
    }
    const int32_t bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return false;
    }
    native.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, -1, native.data(), bytes, nullptr,
                        nullptr);
    native.resize(static_cast<size_t>(bytes - 1));  // without the terminator
    return true;
}

FILE* WideFOpen(LPCWSTR path, const char* mode) {
    std::string native;
    if (!WidePathToNative(path, native) || native.empty() || mode == nullptr) {
        errno = ENOENT;
        return nullptr;
    }
    return std::fopen(native.c_str(), mode);
}
