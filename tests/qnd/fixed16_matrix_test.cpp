/*
 * Tests 16.16 fixed-point numbers, the affine matrix built on them and the ten-byte Panose value.
 * Results are compared as raw integers, so an error of a single unit, 1/65536, shows. FixedCos,
 * FixedSin and MakeRotation take degrees, whereas Compose takes radians. Points behave as row
 * vectors, x' = a*x + c*y + e and y' = b*x + d*y + f, and Multiply applies the other matrix after
 * the present one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "qnd/fixed16.h"
#include "qnd/matrix.h"
#include "qnd/panose.h"

namespace {

constexpr int32_t kOne = 0x10000;

struct Fixed16Case {
    double input;
    int32_t raw;
};

// Each input is scaled by 65536 and then rounded. For example 32767.99998 becomes about
// 2147483646.69, which still rounds to the largest int32_t, while anything beyond the range,
// infinities included, sticks at the nearer limit. NaN has no nearer limit and becomes 0.
TEST(Fixed16, ConvertsRoundingHalvesToEvenAndSaturates) {
    const Fixed16Case cases[] = {
        {1.0, kOne},
        {-1.0, -kOne},
        {0.5 / 65536, 0},  // half a unit goes to the even neighbour
        {1.5 / 65536, 2},
        {2.5 / 65536, 2},
        {-1.5 / 65536, -2},
        {0.75, 0xC000},
        {32767.99998, 2147483647},  // just inside: rounds up to the largest value
        {40000.0, std::numeric_limits<int32_t>::max()},
        {-40000.0, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FIXED16(c.input).Raw(), c.raw) << "input " << c.input;
    }
}

TEST(Fixed16, CosineAndSineOfDegrees) {
    const int32_t ninety = 90 * kOne;
    EXPECT_EQ(FixedCos(FIXED16::FromRaw(0)).Raw(), kOne);
    EXPECT_EQ(FixedSin(FIXED16::FromRaw(0)).Raw(), 0);
    // 90 * 65536, the raw form of ninety degrees.
    EXPECT_EQ(ninety, 5898240);
    EXPECT_EQ(FixedSin(FIXED16::FromRaw(ninety)).Raw(), kOne);
    EXPECT_EQ(FixedCos(FIXED16::FromRaw(ninety)).Raw(), 0);
    EXPECT_EQ(FixedCos(FIXED16::FromRaw(180 * kOne)).Raw(), -kOne);
    EXPECT_EQ(FixedSin(FIXED16::FromRaw(30 * kOne)).Raw(), 32768);
}

TEST(Fixed16, MultiplicationRoundsHalvesUp) {
    EXPECT_EQ(FixedMul(FIXED16(1.5), FIXED16(2.0)).Raw(), 3 * kOne);
    // 1 * 0x8000 = half a unit: rounds toward positive infinity, for negatives too.
    EXPECT_EQ(FixedMul(FIXED16::FromRaw(1), FIXED16::FromRaw(0x8000)).Raw(), 1);
    // The product is -32768, exactly minus half a unit. Adding half a unit before dropping the low
    // 16 bits gives 0, where rounding away from zero would give -1. The constructor differs: it
    // sends halves to the even neighbour.
    EXPECT_EQ(FixedMul(FIXED16::FromRaw(-1), FIXED16::FromRaw(0x8000)).Raw(), 0);
    EXPECT_EQ(FixedMul(FIXED16(-2.0), FIXED16(0.25)).Raw(), -kOne / 2);
}

// The first four coefficients are fixed-point and compared raw; e and f are plain integers and
// carry no 16-bit fraction.
void ExpectCoefficients(const Matrix& m, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                        int32_t f) {
    EXPECT_EQ(m.a.Raw(), a);
    EXPECT_EQ(m.b.Raw(), b);
    EXPECT_EQ(m.c.Raw(), c);
    EXPECT_EQ(m.d.Raw(), d);
    EXPECT_EQ(m.e, e);
    EXPECT_EQ(m.f, f);
}

TEST(Matrix, IdentityRotationAndSet) {
    const Matrix identity;
    ExpectCoefficients(identity, kOne, 0, 0, kOne, 0, 0);
    EXPECT_EQ(identity.kind, Matrix::kIdentity);

    const Matrix rotation = Matrix::MakeRotation(FIXED16::FromRaw(90 * kOne));
    // A rotation is laid out as cos, sin, -sin, cos, so a quarter turn leaves only b = 1 and c =
    // -1.
    ExpectCoefficients(rotation, 0, kOne, -kOne, 0, 0, 0);
    EXPECT_EQ(rotation.kind, Matrix::kRotation);
    EXPECT_EQ(rotation.angle.Raw(), 90 * kOne);

    // Starting from a rotation makes the reset visible: Set must drop both the rotation kind and
    // its angle, or they would no longer describe the coefficients.
    Matrix set = rotation;
    set.Set(FIXED16(2.0), FIXED16(), FIXED16(), FIXED16(3.0), 10, 20);
    EXPECT_EQ(set.kind, Matrix::kGeneral);
    EXPECT_EQ(set.angle.Raw(), 0);

    FIXED16 abcd[4];
    int32_t ef[2];
    set.GetComponents(abcd, ef);
    EXPECT_EQ(abcd[0].Raw(), 2 * kOne);
    EXPECT_EQ(abcd[3].Raw(), 3 * kOne);
    EXPECT_EQ(ef[0], 10);
    EXPECT_EQ(ef[1], 20);
    set.GetComponents(nullptr, nullptr);  // either output may be left out
}

// Without rotation or skew, a is |scale| * aspect and d is the signed scale: 2 and 0.5 give a = 1
// and d = 2. The translation passes through unchanged, and the kind is general even where the
// coefficients are those of the identity.
TEST(Matrix, ComposeCases) {
    struct Case {
        double scale, aspect, rotation, skew;
        int32_t tx, ty;
        int32_t a, b, c, d;
    };
    const Case cases[] = {
        {1.0, 1.0, 0.0, 0.0, 1000, -2000, kOne, 0, 0, kOne},
        {-1.0, 1.0, 0.0, 0.0, 0, 0, kOne, 0, 0, -kOne},  // |scale| goes into a
        {2.0, 0.5, 0.0, 0.0, 0, 0, kOne, 0, 0, 2 * kOne},
        // A quarter turn: pi / 2 as FIXED16 (102944) becomes 5898269, a hair over 90
        // degrees, whose cosine rounds to -1 unit.
        {1.0, 1.0, std::numbers::pi / 2, 0.0, 5, 6, -1, kOne, -kOne, -1},
        // A skew of 45 degrees puts tan = 1 into c.
        {1.0, 1.0, 0.0, std::numbers::pi / 4, 0, 0, kOne, 0, kOne, kOne},
    };
    for (const Case& c : cases) {
        Matrix m;
        EXPECT_TRUE(m.Compose(FIXED16(c.scale), FIXED16(c.aspect), FIXED16(c.rotation),
                              FIXED16(c.skew), c.tx, c.ty));
        SCOPED_TRACE(testing::Message()
                     << "scale " << c.scale << " rotation " << c.rotation << " skew " << c.skew);
        ExpectCoefficients(m, c.a, c.b, c.c, c.d, c.tx, c.ty);
        EXPECT_EQ(m.kind, Matrix::kGeneral);
    }
}

TEST(Matrix, MultiplyByScaleOnlyAndGeneral) {
    Matrix m;
    m.Set(FIXED16(2.0), FIXED16(0.5), FIXED16(0.25), FIXED16(3.0), 100, 200);
    Matrix translate;
    translate.Set(kFixedOne, FIXED16(), FIXED16(), kFixedOne, 7, -9);
    Matrix copy = m;
    copy.Multiply(translate);
    // Only the translation moves: 100 + 7 = 107 and 200 - 9 = 191.
    ExpectCoefficients(copy, 2 * kOne, kOne / 2, kOne / 4, 3 * kOne, 107, 191);

    Matrix scale;
    scale.Set(FIXED16(2.0), FIXED16(), FIXED16(), FIXED16(0.5), 0, 0);
    // Each product starts again from m, so the cases do not build on one another.
    copy = m;
    copy.Multiply(scale);
    // a and c take other.a, b and d take other.d; e and f go through the whole matrix.
    ExpectCoefficients(copy, 4 * kOne, kOne / 4, kOne / 2, 3 * kOne / 2, 200, 100);

    copy = m;
    copy.Multiply(Matrix::MakeRotation(FIXED16::FromRaw(90 * kOne)));
    // (a, b) = (2, 0.5) turns into (-0.5, 2); (c, d) = (0.25, 3) into (-3, 0.25).
    ExpectCoefficients(copy, -kOne / 2, 2 * kOne, -3 * kOne, kOne / 4, -200, 100);
    EXPECT_EQ(copy.kind, Matrix::kGeneral);
    EXPECT_EQ(copy.angle.Raw(), 0);
}

// The sum runs past the largest int32_t and comes out as the smallest. Signed overflow is
// undefined in C++, so a plain int32_t addition in Translate would not guarantee this.
TEST(Matrix, TranslateWrapsInsteadOfOverflowing) {
    Matrix m;
    m.Translate(std::numeric_limits<int32_t>::max(), -5);
    m.Translate(1, 5);
    EXPECT_EQ(m.e, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(m.f, 0);
}

TEST(Panose, StartsZeroAndCopies) {
    Panose p;
    for (uint8_t byte : p.bytes) {
        EXPECT_EQ(byte, 0);
    }
    p.Set(2, 11, 6, 4, 2, 2, 2, 2, 2, 4);
    Panose q;
    q.CopyFrom(p);
    EXPECT_EQ(q, p);
    // Set stores its ten arguments in order, so the second lands in bytes[1] and the tenth in
    // bytes[9].
    EXPECT_EQ(q.bytes[1], 11);
    q.SetZero();
    EXPECT_EQ(q, Panose());
    Panose r;
    // Assignment must return the object on its left, which the address comparison proves.
    EXPECT_EQ(&(r = p), &r);
    EXPECT_EQ(r.bytes[9], 4);
}

}  // namespace
