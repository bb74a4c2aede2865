// Text helpers of the font mapper: ASCII case folding and ANSI / UTF-8 conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32.h"

namespace fontmap {

char16_t AsciiLower(char16_t unit);
// A-Z to a-z; every other unit unchanged.
std::u16string AsciiLowerCase(std::u16string text);
bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b);
// From the thread's ANSI code page; empty when nothing converts.
std::u16string AnsiToUtf16(const uint8_t* bytes, size_t count);
// To `codePage` (the thread's ANSI code page, or CP_UTF8); empty when nothing converts.
std::string Utf16ToNarrow(UINT codePage, const std::u16string& text);

}  // namespace fontmap
