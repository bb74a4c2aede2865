/*
 * Translates the family's mode and state bits to the standard library's flags one at a time,
 * because the numeric values need not agree. Bits without a branch here are dropped without an
 * error, so callers must act on those themselves.
 */
#include "files/open_mode.h"

std::ios_base::openmode ToStdOpenMode(uint32_t mode) {
    std::ios_base::openmode out{};
    if (mode & kModeIn) {
        out |= std::ios_base::in;
    }
    if (mode & kModeOut) {
        out |= std::ios_base::out;
    }
    if (mode & kModeAtEnd) {
        out |= std::ios_base::ate;
    }
    if (mode & kModeAppend) {
        out |= std::ios_base::app;
    }
    if (mode & kModeTruncate) {
        out |= std::ios_base::trunc;
    }
    if (mode & kModeBinary) {
        out |= std::ios_base::binary;
    }
    return out;
}

std::ios_base::iostate ToStdState(uint32_t state) {
    std::ios_base::iostate out = std::ios_base::goodbit;
    if (state & kStateEof) {
        out |= std::ios_base::eofbit;
    }
    if (state & kStateFail) {
        out |= std::ios_base::failbit;
    }
    if (state & kStateBad) {
        out |= std::ios_base::badbit;
    }
    return out;
}

// Reverses ToStdState for the three error bits: eofbit with failbit gives 0x3, and goodbit gives
// 0.
uint32_t FromStdState(std::ios_base::iostate state) {
    uint32_t out = 0;
    if (state & std::ios_base::eofbit) {
        out |= kStateEof;
    }
    if (state & std::ios_base::failbit) {
        out |= kStateFail;
    }
    if (state & std::ios_base::badbit) {
        out |= kStateBad;
    }
    return out;
}
