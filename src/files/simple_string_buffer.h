// Fixed-capacity narrow character buffers that the line readers fill.
#pragma once

#include <cstdint>

class CBaseSimpleStringBuffer {
public:
    virtual ~CBaseSimpleStringBuffer() = default;
    virtual char* Buffer() = 0;
    virtual const char* Buffer() const = 0;
    // Size of the buffer in characters, the terminating zero included.
    virtual int32_t Capacity() const = 0;
};

template <int32_t N>
class CSimpleStringBuffer : public CBaseSimpleStringBuffer {
    static_assert(N > 0);

public:
    CSimpleStringBuffer() = default;
    char* Buffer() override { return text_; }
    const char* Buffer() const override { return text_; }
    int32_t Capacity() const override { return capacity_; }

private:
    int32_t capacity_ = N;
    char text_[N] = {};
};
