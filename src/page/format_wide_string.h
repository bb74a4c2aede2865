// printf-style formatting into a UTF-16 string.
#pragma once

#include <string>

// The format and any narrow text arguments are ASCII; the result is sized from the formatted
// length, so nothing is cut. Numbers are formatted as in the C locale (no grouping).
std::u16string FormatWideString(const char* format, ...) __attribute__((format(printf, 1, 2)));
