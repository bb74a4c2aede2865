// Blocks of the C heap (std::malloc, std::calloc, std::realloc) that move between rooms of
// the module, as the DIBs and the blocks the layer records hold do: owned until handed on
// (release()) or freed with std::free.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

template <typename T>
using HeapPtr = std::unique_ptr<T, FreeDeleter>;
using HeapBytes = HeapPtr<uint8_t>;
