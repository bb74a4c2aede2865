// 2 x 3 transformation of the text-story records: (x, y) maps to
// (a*x + c*y + e, b*x + d*y + f), e and f in millipoints.
#pragma once

#include <cstdint>

#include "qnd/fixed16.h"

class Matrix {
public:
    // Values of `kind`.
    static constexpr int32_t kIdentity = 0;
    static constexpr int32_t kRotation = 2;
    static constexpr int32_t kGeneral = 5;

    Matrix();

    void Set(FIXED16 a, FIXED16 b, FIXED16 c, FIXED16 d, int32_t e, int32_t f);
    // Rotation by an angle in degrees.
    static Matrix MakeRotation(FIXED16 degrees);
    void Copy(const Matrix& other) { *this = other; }
    // This transformation followed by other.
    void Multiply(const Matrix& other);
    // Rotation and skew are angles in radians.
    bool Compose(FIXED16 scale, FIXED16 aspect, FIXED16 rotation, FIXED16 skew, int32_t tx,
                 int32_t ty);
    // Any output may be null.
    void GetComponents(FIXED16* abcd, int32_t* ef) const;
    void Translate(int32_t dx, int32_t dy);

    FIXED16 a;
    FIXED16 b;
    FIXED16 c;
    FIXED16 d;
    int32_t e = 0;
    int32_t f = 0;
    int32_t kind = kIdentity;
    FIXED16 angle;
};
