// The fixed header of a layer's type-tool (TySh) block: versions and the text's transform. A
// point (x, y) of the text's own space lands at (xx·x + yx·y + tx, xy·x + yy·y + ty) in
// document pixels, y downward.
#pragma once

#include <cstdint>

#include "qnd/fixed16.h"

constexpr uint32_t kTypeToolHeaderSize = 56;

struct TypeToolHeader {
    uint16_t version = 0;
    double xx = 1.0;
    double xy = 0.0;
    double yx = 0.0;
    double yy = 1.0;
    double tx = 0.0;
    double ty = 0.0;
    uint16_t textVersion = 0;
    uint32_t descriptorVersion = 0;
};

// Converts the kTypeToolHeaderSize bytes at `header` from the byte order of the Photoshop
// data (g_DataLittleEndian) to host order, in place. The caller has checked that the block
// holds them.
void ConvertTypeToolHeader(uint8_t* header);

// The fields of kTypeToolHeaderSize bytes already in host order.
TypeToolHeader ReadTypeToolHeader(const uint8_t* header);

// True when xx, xy, yx, yy are within 1e-11 of the identity; the translation is not looked at.
bool IsIdentityTypeTransform(const TypeToolHeader& header);

// A transform that is not the identity, as the story matrix records take it: the coefficients
// a, b, c, d of the matrix composed from the transform's orientation (mirroring, rotation,
// skew) without its size, and the size apart as the story scale and aspect.
struct TypeTransformParts {
    FIXED16 abcd[4];
    double scale = 1.0;   // |det / sx|, applied to font sizes and leading
    double aspect = 1.0;  // sx / |det / sx|; 1 when the scale is 0
};

// Degenerate transforms (a zero first row, coefficients that are not numbers or overflow)
// give finite parts: scale 0 and aspect 1 when det / sx is not a finite number.
TypeTransformParts DecomposeTypeTransform(const TypeToolHeader& header);
