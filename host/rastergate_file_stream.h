// An IStream over a file on disk, as a host hands one to the filter.
#pragma once

#include <string>

#include "platform/win32.h"

// Opens (creating or truncating) the file for reading and writing. Null on failure, with
// errno set. The stream starts with a reference count of 1.
IStream* CreateFileStream(const std::string& path);
