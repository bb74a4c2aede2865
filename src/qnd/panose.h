// The ten-byte PANOSE font classification that follows a face name in a font record.
#pragma once

#include <cstdint>

class Panose {
public:
    static constexpr int kSize = 10;

    Panose() = default;
    Panose(const Panose&) = default;
    Panose& operator=(const Panose& other) = default;

    void Set(uint8_t familyType, uint8_t serifStyle, uint8_t weight, uint8_t proportion,
             uint8_t contrast, uint8_t strokeVariation, uint8_t armStyle, uint8_t letterform,
             uint8_t midline, uint8_t xHeight);
    void SetZero() { Set(0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
    void CopyFrom(const Panose& other) { *this = other; }

    uint8_t bytes[kSize] = {};

    friend bool operator==(const Panose&, const Panose&) = default;
};
static_assert(sizeof(Panose) == Panose::kSize);
