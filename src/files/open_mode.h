// Open-mode and state bits of the file family. They are the family's own numbers (stored in
// files and passed between the classes); libstdc++'s std::ios values differ, so they are
// translated only where a real standard stream is opened or queried.
#pragma once

#include <cstdint>
#include <ios>

constexpr uint32_t kModeIn = 0x01;
constexpr uint32_t kModeOut = 0x02;
constexpr uint32_t kModeAtEnd = 0x04;
constexpr uint32_t kModeAppend = 0x08;
constexpr uint32_t kModeTruncate = 0x10;
constexpr uint32_t kModeBinary = 0x20;
constexpr uint32_t kModeNoCreate = 0x40;
constexpr uint32_t kModeNoReplace = 0x80;
// The family's own bit: ReadLine uses the end-of-file-state line reader.
constexpr uint32_t kModeEofLineReader = 0x100;

constexpr uint32_t kStateEof = 0x1;
constexpr uint32_t kStateFail = 0x2;
constexpr uint32_t kStateBad = 0x4;

// The standard open mode for the in, out, at-end, append, truncate and binary bits; no-create
// and no-replace have no standard counterpart and are handled by the caller.
std::ios_base::openmode ToStdOpenMode(uint32_t mode);
std::ios_base::iostate ToStdState(uint32_t state);
uint32_t FromStdState(std::ios_base::iostate state);
