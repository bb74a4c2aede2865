/*
 * Folds only A-Z, unit by unit and without consulting a locale, and turns a failed conversion into
 * an empty string instead of an error.
 */
#include "fonts/font_text.h"

#include <algorithm>
#include <string_view>

#include "platform/services.h"

namespace fontmap {

char16_t AsciiLower(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

std::u16string AsciiLowerCase(std::u16string text) {
    std::transform(text.begin(), text.end(), text.begin(), AsciiLower);
    return text;
}

bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b) {
    // The sizes are compared first because std::equal reads as many units from b as a holds; two
    // empty views are equal.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

std::u16string AnsiToUtf16(const uint8_t* bytes, size_t count) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    return Widen(text, CP_THREAD_ACP).value_or(std::u16string());
}

std::string Utf16ToNarrow(UINT codePage, const std::u16string& text) {
    return Narrow(text, codePage).value_or(std::string());
}

}  // namespace fontmap
