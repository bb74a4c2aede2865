// An IStream over a file on disk, as a host hands one to the filter, and the host's other file
// calls that differ between the systems.
#pragma once

#include <string>

#include "platform/services.h"
#include "platform/win32.h"

// Opens (creating or truncating) the file for reading and writing. Null on failure, with
// errno set. The stream starts with a reference count of 1.
IStream* CreateFileStream(const std::string& path);

// A write-only stream over an open descriptor (a pipe, a device, standard output), written at
// the descriptor's own offset; it cannot seek. It owns the descriptor. `name` is what Stat
// reports.
IStream* CreateDescriptorStream(int fd, const std::string& name);

#ifdef _WIN32
// Windows: a stream over a new file that others may delete while it is open (the console
// handler removes the temporary so), and one over the standard output handle. Null on failure,
// with errno set.
IStream* CreateDeletableFileStream(const std::string& path);
IStream* CreateStandardOutputStream();
// A write-only stream over an open handle (a device, a pipe), written at the handle's own
// position; it cannot seek. It owns the handle.
IStream* CreateHandleStream(HANDLE handle);
#endif

// errno of the first write that failed on a stream made here, 0 when none did (or the stream
// comes from elsewhere). A filter does not see such failures, so the host asks.
int StreamWriteError(IStream* stream);

// Empty when `path` names a file that can be read and sought in (a regular file, or a block
// device), else why not. Never waits: a FIFO or a device is refused without being opened for
// reading.
std::string InputProblem(const std::string& path);

// Whether `in` and `out` (OUT "-": standard output) are one file, through any links: the same
// device and file number.
bool IsSameFile(const std::string& in, const std::string& out);

// A path in UTF-8 as UTF-16, for the W calls and the filter; empty when it is not UTF-8.
inline std::u16string WidenUtf8(const std::string& text) {
    return Widen(text, CP_UTF8).value_or(std::u16string());
}

// Whether the standard input is a terminal that a person can answer at.
bool InputIsTerminal();
