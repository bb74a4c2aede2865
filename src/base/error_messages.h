// Message texts of the module's string table.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "platform/win32.h"

// Id of the text that stands in for an id without one.
constexpr uint32_t kUndefinedErrorId = BERR_UNDEFINED;

// Copies the text of message id into buffer, cut to capacity - 1 characters and terminated.
// An id without a text gives the text of kUndefinedErrorId used as a format for the id (only
// %u, %d and %% are replaced), and when that is missing too, "Undefined error - <id>". Answers
// the characters stored; nothing is stored for a null buffer or a capacity of 0.
uint32_t LoadErrorString(HINSTANCE instance, uint32_t id, char* buffer, uint32_t capacity);
