/*
 * Formats in two passes, first measuring the text and then writing it, and widens each byte to one
 * UTF-16 unit.
 */
#include "page/format_wide_string.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::u16string FormatWideString(const char* format, ...) {
    if (format == nullptr) {
        return {};
    }
    va_list args;
    va_start(args, format);
    // The measuring pass uses up `args`, so the writing pass needs its own copy.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::u16string result;
    if (length > 0) {
        std::vector<char> narrow(static_cast<size_t>(length) + 1);
        std::vsnprintf(narrow.data(), narrow.size(), format, copy);
        result.reserve(static_cast<size_t>(length));
        for (int i = 0; i < length; ++i) {
            // Going through unsigned char prevents sign extension of bytes above 127.
            result.push_back(static_cast<char16_t>(static_cast<unsigned char>(narrow[i])));
        }
    }
    va_end(copy);
    return result;
}
