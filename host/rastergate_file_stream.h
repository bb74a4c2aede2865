// An IStream over a file on disk, as a host hands one to the filter.
#pragma once

#include <string>

#include "platform/win32.h"

// Opens (creating or truncating) the file for reading and writing. Null on failure, with
// errno set. The stream starts with a reference count of 1.
IStream* CreateFileStream(const std::string& path);

// A write-only stream over an open descriptor (a pipe, a device, standard output), written at
// the descriptor's own offset; it cannot seek. It owns the descriptor. `name` is what Stat
// reports.
IStream* CreateDescriptorStream(int fd, const std::string& name);

// errno of the first write that failed on a stream made here, 0 when none did (or the stream
// comes from elsewhere). A filter does not see such failures, so the host asks.
int StreamWriteError(IStream* stream);
