/*
 * Folds ASCII case and converts strings between UTF-16 and Windows code pages. Both conversions
 * first ask Windows for the output length, then size a buffer and fill it. An empty, oversized or
 * unconvertible input gives an empty string, so callers cannot tell these cases apart.
 */
#include "fonts/font_text.h"

#include <algorithm>
#include <climits>

#include "platform/win32.h"

namespace fontmap {

char16_t AsciiLower(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

std::u16string AsciiLowerCase(std::u16string text) {
    std::transform(text.begin(), text.end(), text.begin(), AsciiLower);
    return text;
}

// The lengths are compared first because std::equal reads as many units from b as a has. Letters
// outside A-Z must match exactly.
bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

std::u16string AnsiToUtf16(const uint8_t* bytes, size_t count) {
    // The Windows call takes a signed 32-bit length and treats 0 as an error, so both ends are cut
    // off here.
    if (count == 0 || count > static_cast<size_t>(INT32_MAX)) {
        return {};
    }
    const char* source = reinterpret_cast<const char*>(bytes);
    const int32_t length = static_cast<int32_t>(count);
    // The explicit length means that no terminator is counted and that zero bytes inside the text
    // are converted too.
    const int32_t units = MultiByteToWideChar(CP_THREAD_ACP, 0, source, length, nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::u16string text(static_cast<size_t>(units), u'\0');
    const int32_t written =
        MultiByteToWideChar(CP_THREAD_ACP, 0, source, length, text.data(), units);
    text.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return text;
}

std::string Utf16ToNarrow(UINT codePage, const std::u16string& text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) {
        return {};
    }
    const int32_t units = static_cast<int32_t>(text.size());
    // The last two arguments must be null for CP_UTF8, or the call fails.
    const int32_t bytes =
        WideCharToMultiByte(codePage, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return {};
    }
    std::string narrow(static_cast<size_t>(bytes), '\0');
    const int32_t written = WideCharToMultiByte(codePage, 0, text.data(), units, narrow.data(),
                                                bytes, nullptr, nullptr);
    narrow.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return narrow;
}

}  // namespace fontmap
