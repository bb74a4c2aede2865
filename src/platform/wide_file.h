// Files named by UTF-16 paths, as the wide C run-time calls take them. On Linux a path is
// UTF-8; a path that has no UTF-8 form (an unpaired surrogate) names no file.
#pragma once

#include <cstdio>
#include <string>

#include "platform/win_types.h"

// False for a null path or one without a UTF-8 form.
bool WidePathToNative(LPCWSTR path, std::string& native);

// fopen with a UTF-16 path; null (errno set) when the file cannot be opened.
FILE* WideFOpen(LPCWSTR path, const char* mode);
