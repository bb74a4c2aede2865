/*
 * Implements 2 x 3 transformations in 16.16 fixed point with integer translations. Compose builds
 * a scale and skew matrix, multiplies it by a rotation and then translates, while Multiply and
 * Translate change the object in place. Sums wrap at 32 bits instead of saturating.
 */
#include "qnd/matrix.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// 32-bit sums wrap as the document's arithmetic does, without signed overflow.
int32_t WrapAdd(int32_t x, int32_t y) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}

// (e * p + f * q + 0x8000) >> 16 with one rounding; the sum is formed modulo 2^64.
int32_t TranslatePart(int32_t e, FIXED16 p, int32_t f, FIXED16 q) {
    // Adding 0x8000 before the shift rounds halves upwards: e = 3 with p at raw 0x8000 gives 2,
    // and e = -3 gives -1.
    const uint64_t sum = static_cast<uint64_t>(static_cast<int64_t>(e) * p.value) +
                         static_cast<uint64_t>(static_cast<int64_t>(f) * q.value) + 0x8000u;
    return static_cast<int32_t>(static_cast<int64_t>(sum) >> 16);
}

}  // namespace

Matrix::Matrix() : a(kFixedOne), d(kFixedOne) {}

void Matrix::Set(FIXED16 na, FIXED16 nb, FIXED16 nc, FIXED16 nd, int32_t ne, int32_t nf) {
    a = na;
    b = nb;
    c = nc;
    d = nd;
    e = ne;
    f = nf;
    // The values are not examined, so even a pure rotation passed in here is marked general.
    kind = kGeneral;
    angle = FIXED16();
}

Matrix Matrix::MakeRotation(FIXED16 degrees) {
    Matrix m;
    const FIXED16 cosine = FixedCos(degrees);
    const FIXED16 sine = FixedSin(degrees);
    m.a = cosine;
    m.b = sine;
    // Negating through unsigned arithmetic avoids signed overflow for INT32_MIN.
    m.c = FIXED16::FromRaw(static_cast<int32_t>(0u - static_cast<uint32_t>(sine.value)));
    m.d = cosine;
    m.e = 0;
    m.f = 0;
    m.kind = kRotation;
    m.angle = degrees;
    return m;
}

void Matrix::Multiply(const Matrix& o) {
    // Both results need the old e and f, so neither field is assigned until the end.
    const int32_t ne = WrapAdd(TranslatePart(e, o.a, f, o.c), o.e);
    const int32_t nf = WrapAdd(TranslatePart(e, o.b, f, o.d), o.f);
    // Without cross terms each output axis is only scaled, and a factor of one is skipped.
    if (o.b.value == 0 && o.c.value == 0) {
        if (o.a != kFixedOne) {
            a = FixedMul(a, o.a);
            c = FixedMul(c, o.a);
        }
        if (o.d != kFixedOne) {
            b = FixedMul(b, o.d);
            d = FixedMul(d, o.d);
        }
    } else {
        // Each product uses the old coefficients, so all four are computed before the first is
        // replaced.
        const FIXED16 na =
            FIXED16::FromRaw(WrapAdd(FixedMul(a, o.a).value, FixedMul(b, o.c).value));
        const FIXED16 nb =
            FIXED16::FromRaw(WrapAdd(FixedMul(a, o.b).value, FixedMul(b, o.d).value));
        const FIXED16 nc =
            FIXED16::FromRaw(WrapAdd(FixedMul(c, o.a).value, FixedMul(d, o.c).value));
        const FIXED16 nd =
            FIXED16::FromRaw(WrapAdd(FixedMul(c, o.b).value, FixedMul(d, o.d).value));
        a = na;
        b = nb;
        c = nc;
        d = nd;
    }
    e = ne;
    f = nf;
    kind = kGeneral;
    angle = FIXED16();
}

bool Matrix::Compose(FIXED16 scale, FIXED16 aspect, FIXED16 rotation, FIXED16 skew, int32_t tx,
                     int32_t ty) {
    const FIXED16 t(std::tan(skew.value / 65536.0));
    // The magnitude of INT32_MIN does not fit; it wraps back to itself as in 32-bit code.
    const FIXED16 magnitude = FIXED16::FromRaw(
        static_cast<int32_t>(static_cast<uint32_t>(std::llabs(static_cast<int64_t>(scale.value)))));
    // The sign of scale reaches c and d but not a, which uses the magnitude.
    Set(FixedMul(magnitude, aspect), FIXED16(), FixedMul(scale, t), scale, 0, 0);

    const FIXED16 r180 = FixedMul(rotation, FIXED16(180.0));
    const double pi = FIXED16(std::numbers::pi).value;  // 205887
    // Both operands are raw 16.16 values, so their ratio times 65536 is again raw: a rotation of
    // 205887 gives 180 * 65536, which is 180 degrees.
    const FIXED16 degrees = FIXED16::FromRaw(RoundToInt32Saturated(r180.value * 65536.0 / pi));
    Multiply(MakeRotation(degrees));
    // Translating last keeps the offsets from being rotated.
    Translate(tx, ty);
    return true;
}

void Matrix::GetComponents(FIXED16* abcd, int32_t* ef) const {
    if (abcd != nullptr) {
        abcd[0] = a;
        abcd[1] = b;
        abcd[2] = c;
        abcd[3] = d;
    }
    if (ef != nullptr) {
        ef[0] = e;
        ef[1] = f;
    }
}

void Matrix::Translate(int32_t dx, int32_t dy) {
    e = WrapAdd(e, dx);
    f = WrapAdd(f, dy);
}
