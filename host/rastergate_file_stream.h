// An IStream over a file on disk, as a host hands one to the filter, and the host's other file
// operations that differ between the systems.
#pragma once

#include <string>

#include "platform/win32.h"

// Opens (creating or truncating) the file for reading and writing. Null on failure, with
// errno set. The stream starts with a reference count of 1.
IStream* CreateFileStream(const std::string& path);

// Creates an empty file with a new name beginning with `prefix`, with the usual mode of a new
// file. False with error set on failure.
bool CreateTemporaryFile(const std::string& prefix, std::string& path, std::string& error);

// Moves from over to (replacing it); false on failure.
bool ReplaceFileWith(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);

// Whether the standard input is a terminal that a person can answer at.
bool InputIsTerminal();
