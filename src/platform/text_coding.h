// Whole texts between a code page and UTF-16, through MultiByteToWideChar and
// WideCharToMultiByte (the real ones on Windows, the code-page layer on Linux): the size call,
// then the conversion. Empty text converts to empty text; nullopt means it does not convert
// (the flags refuse a character, or it is longer than the calls take).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32.h"

inline std::optional<std::u16string> Widen(std::string_view text, UINT codePage, DWORD flags = 0) {
    if (text.empty()) {
        return std::u16string();
    }
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        return std::nullopt;
    }
    const auto bytes = static_cast<int32_t>(text.size());
    const int32_t units = MultiByteToWideChar(codePage, flags, text.data(), bytes, nullptr, 0);
    if (units <= 0) {
        return std::nullopt;
    }
    std::u16string wide(static_cast<size_t>(units), u'\0');
    const int32_t written =
        MultiByteToWideChar(codePage, flags, text.data(), bytes, wide.data(), units);
    if (written <= 0) {
        return std::nullopt;
    }
    wide.resize(static_cast<size_t>(written));
    return wide;
}

inline std::optional<std::string> Narrow(std::u16string_view text, UINT codePage, DWORD flags = 0) {
    if (text.empty()) {
        return std::string();
    }
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        return std::nullopt;
    }
    const auto units = static_cast<int32_t>(text.size());
    const int32_t bytes =
        WideCharToMultiByte(codePage, flags, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return std::nullopt;
    }
    std::string narrow(static_cast<size_t>(bytes), '\0');
    const int32_t written = WideCharToMultiByte(codePage, flags, text.data(), units, narrow.data(),
                                                bytes, nullptr, nullptr);
    if (written <= 0) {
        return std::nullopt;
    }
    narrow.resize(static_cast<size_t>(written));
    return narrow;
}
