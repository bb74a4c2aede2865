// Files named by UTF-16 paths, as the wide C run-time calls take them. On Linux a path is
// UTF-8; a path that has no UTF-8 form (an unpaired surrogate) names no file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win_types.h"

// False for a null path or one without a UTF-8 form.
bool WidePathToNative(LPCWSTR path, std::string& native);

// fopen with a UTF-16 path; null (errno set) when the file cannot be opened.
FILE* WideFOpen(LPCWSTR path, const char* mode);

// remove() with a UTF-16 path; false when the file could not be removed.
bool WideRemove(LPCWSTR path);

// fseek and ftell with 64-bit positions, so a large file is never mistaken for a small one.
int SeekFile64(FILE* file, int64_t offset, int whence);
int64_t TellFile64(FILE* file);

// Reads the first `size` bytes of a regular file or device into head. Never waits on a pipe or
// a socket: those, a missing file and a shorter file answer false.
bool ReadFileHead(LPCWSTR path, unsigned char* head, size_t size);
