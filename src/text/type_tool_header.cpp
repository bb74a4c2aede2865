/*
 * Brings the bytes of a type-tool header to host order, reads them into a struct, and splits the
 * transform into an orientation matrix and a size. The conversion works in place and must run
 * exactly once before reading, since a second pass would undo any swap.
 */
#include "text/type_tool_header.h"

#include <cmath>
#include <cstring>

#include "base/byte_order.h"
#include "qnd/matrix.h"

namespace {

// The doubles start right after a two-byte version, so they are not aligned; this is why values
// are copied with memcpy rather than read through a pointer.
constexpr size_t kDoubleOffsets[] = {2, 10, 18, 26, 34, 42};
constexpr double kHalfPi = 1.5707963267948966;

template <typename T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void SwapAt(uint8_t* at, void (*swap)(T&)) {
    T value = Load<T>(at);
    swap(value);
    std::memcpy(at, &value, sizeof value);
}

}  // namespace

void ConvertTypeToolHeader(uint8_t* header) {
    SwapAt<int16_t>(header, SwapInt16);
    for (size_t offset : kDoubleOffsets) {
        SwapAt<double>(header + offset, SwapDouble);
    }
    SwapAt<int16_t>(header + 50, SwapInt16);
    SwapAt<uint32_t>(header + 52, SwapUInt32);
}

TypeToolHeader ReadTypeToolHeader(const uint8_t* header) {
    TypeToolHeader h;
    h.version = Load<uint16_t>(header);
    h.xx = Load<double>(header + 2);
    h.xy = Load<double>(header + 10);
    h.yx = Load<double>(header + 18);
    h.yy = Load<double>(header + 26);
    h.tx = Load<double>(header + 34);
    h.ty = Load<double>(header + 42);
    h.textVersion = Load<uint16_t>(header + 50);
    h.descriptorVersion = Load<uint32_t>(header + 52);
    return h;
}

bool IsIdentityTypeTransform(const TypeToolHeader& h) {
    constexpr double kTolerance = 1e-11;
    return std::fabs(h.xx - 1.0) < kTolerance && std::fabs(h.xy) < kTolerance &&
           std::fabs(h.yx) < kTolerance && std::fabs(h.yy - 1.0) < kTolerance;
}

// With xx 3, yy 2 and no skew, det is 6 and sx is 3, so r is 2: the scale becomes 2 and the aspect
// 1.5, and the matrix keeps no size.
TypeTransformParts DecomposeTypeTransform(const TypeToolHeader& h) {
    const double det = h.xx * h.yy - h.xy * h.yx;
    const double sx = std::sqrt(h.xx * h.xx + h.xy * h.xy);
    const double sy = std::sqrt(h.yx * h.yx + h.yy * h.yy);
    // This is the height of the transformed unit square measured across its first axis. A negative
    // value means the transform mirrors.
    double r = det / sx;
    if (!std::isfinite(r)) {
        r = 0.0;  // a collapsed first row or an overflow: no size left to keep
    }
    double rotation = std::atan2(-h.xy, h.xx);
    if (!std::isfinite(rotation)) {
        rotation = 0.0;
    }
    // Rounding can push the cosine of nearly parallel axes past ±1, and collapsed axes give
    // no angle at all; those read as the limit, or as no skew.
    const double cosine = -(h.xx * h.yx + h.xy * h.yy) / (sx * sy);
    const double w =
        std::isfinite(cosine) ? std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))) : kHalfPi;
    // Perpendicular axes give w as half pi, and so no skew unless mirrored.
    const double skew = r > 0 ? kHalfPi - w : w + kHalfPi;
    const double sign = r > 0 ? 1.0 : -1.0;

    Matrix matrix;
    matrix.Compose(FIXED16(sign), FIXED16(1.0), FIXED16(rotation), FIXED16(skew), 0, 0);
    TypeTransformParts parts;
    matrix.GetComponents(parts.abcd, nullptr);
    parts.scale = std::fabs(r);
    parts.aspect = r == 0.0 ? 1.0 : sx / std::fabs(r);
    return parts;
}
