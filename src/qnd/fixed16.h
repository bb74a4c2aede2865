// The document's signed 16.16 fixed-point number (1.0 is 0x10000).
#pragma once

#include <cstdint>

struct FIXED16 {
    int32_t value = 0;

    constexpr FIXED16() = default;
    // Rounds to the nearest unit, halves to even. Values beyond the 32-bit range saturate and
    // NaN gives 0, so a stray ratio never wraps to the opposite sign.
    explicit FIXED16(double x);

    static constexpr FIXED16 FromRaw(int32_t raw) {
        FIXED16 f;
        f.value = raw;
        return f;
    }
    constexpr int32_t Raw() const { return value; }
    double ToDouble() const { return value / 65536.0; }

    friend constexpr bool operator==(FIXED16 a, FIXED16 b) { return a.value == b.value; }
};
static_assert(sizeof(FIXED16) == 4);

constexpr FIXED16 kFixedOne = FIXED16::FromRaw(0x10000);

// Cosine and sine of an angle in degrees.
FIXED16 FixedCos(FIXED16 degrees);
FIXED16 FixedSin(FIXED16 degrees);

// x * y with the 64-bit product rounded halves up: (x * y + 0x8000) >> 16.
FIXED16 FixedMul(FIXED16 x, FIXED16 y);

// Saturating conversion of an already scaled value (raw units) to 32 bits, halves to even.
int32_t RoundToInt32Saturated(double raw);
