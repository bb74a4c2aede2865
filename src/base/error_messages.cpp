#include "base/error_messages.h"

#include <algorithm>
#include <string>

#include "platform/win32.h"

namespace {

// printf-like formatting of the stand-in text with the id as its one argument. The text comes
// from the resources, so anything but %u, %d and %% is copied as it stands.
std::string FormatWithId(const char* format, uint32_t id) {
    std::string out;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p == '%' && (p[1] == 'u' || p[1] == 'd')) {
            out += std::to_string(id);
            ++p;
        } else if (*p == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

uint32_t LoadErrorString(HINSTANCE instance, uint32_t id, char* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    // The string call takes a 16-bit count: a larger buffer is used as 65535 bytes.
    const auto count = static_cast<int32_t>(std::min<uint32_t>(capacity, 0xFFFF));
    const int32_t length = LoadStringA(instance, id, buffer, count);
    if (length > 0) {
        return static_cast<uint32_t>(length);
    }
    char scratch[512];
    if (LoadStringA(instance, kUndefinedErrorId, scratch, sizeof scratch) == 0) {
        std::copy_n("Undefined error - %u", sizeof "Undefined error - %u", scratch);
    }
    const std::string text = FormatWithId(scratch, id);
    const size_t stored = std::min<size_t>(text.size(), capacity - 1);
    std::copy_n(text.data(), stored, buffer);
    buffer[stored] = '\0';
    return static_cast<uint32_t>(stored);
}
