// Dialog templates, read from the resource script text that the module carries (the DIALOGEX
// statement with generic CONTROL lines, as the resource compiler of the Windows build reads it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

struct DialogControlTemplate {
    int32_t id = 0;
    std::string className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "msctls_trackbar32"
    DWORD style = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;  // dialog units
    std::string text;
};

struct DialogTemplate {
    uint32_t id = 0;
    DWORD style = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::string caption;
    int32_t fontPoints = 0;
    std::string fontName;
    std::vector<DialogControlTemplate> controls;
};

// Finds dialog `id` in a resource script. Returns nothing when the dialog is missing or its
// text does not parse; `error` then says why.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view script, uint32_t id,
                                                  std::string* error = nullptr);
