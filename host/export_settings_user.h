// Who answers the export settings dialog for `rastergate export-settings`: the choices of
// the command line, or the person at the terminal (or the screen) when there are none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/iqpfilter.h"

// Control ids of the export settings dialog.
inline constexpr int32_t kResolution = 201;
inline constexpr int32_t kCompressionNone = 202;
inline constexpr int32_t kCompressionLzw = 203;
inline constexpr int32_t kCompressionZip = 204;
inline constexpr int32_t kCompressionJpeg = 205;
inline constexpr int32_t kQualitySlider = 207;
inline constexpr int32_t kPixelInterleaved = 208;
inline constexpr int32_t kPixelPerChannel = 209;
inline constexpr int32_t kByteOrderPc = 210;
inline constexpr int32_t kByteOrderMac = 211;
inline constexpr int32_t kSaveTransparency = 212;

// The command line's choices; `any` when there was at least one.
struct Choices {
    std::optional<std::string> resolution;
    std::optional<int32_t> compressionButton;
    std::optional<int32_t> quality;
    std::optional<int32_t> pixelOrderButton;
    std::optional<int32_t> byteOrderButton;
    bool saveTransparency = false;
    bool cancel = false;
    bool any = false;
};

// Calls the filter's GetExportOptions while the choices are made in its dialog.
HRESULT AskExportSettings(const Choices& choices, IQPFilter* filter, BSTR* text);
